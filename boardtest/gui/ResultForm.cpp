/*
 * A statistics window that shows two columns of counters: board receive, ADC and transmit counts
 * on the left, and network stream and unit command counts on the right. Static tables of caption
 * and value label names build both columns, and SetLanguage fills the captions. An event filter
 * installed on the whole application turns each kRefreshEvent into a ShowStatistics call.
 * ShowStatistics reads the run's parser, unit, ADC and transmit counters and the UDP transport's
 * statistics. It keeps the receive speed sample up to date even while the window is hidden.
 */
#include "ResultForm.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <chrono>
#include <span>

#include "network/UdpTransport.h"
#include "run/BoardRun.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"

namespace zelan::boardtest {

namespace {

// One line of a column; a null value makes a heading row with a caption only.
struct Row {
    const char* caption; // label name; its key is "l6_capt_" + name
    const char* text;
    const char* value;
};

// The left column: board stream, ADCs, transmit stream.
const Row kLeft[] = {
    {"Label2", "Принято байт:", "RdBytesLabel"},
    {"Label23", "пакетов АЦП_0:", "RdPkt0Label"},
    {"Label13", "пакетов АЦП_1:", "RdPkt1Label"},
    {"Label15", "пакетов АЦП_2:", "RdPkt2Label"},
    {"Label5", "команд Согл_0:", "CmdRx0Label"},
    {"Label16", "команд Согл_1:", "CmdRx1Label"},
    {"Label19", "команд Согл_2:", "CmdRx2Label"},
    {"Label1", "Скорость Rx:", "streamSpeed"},
    {"Label26", "Текущий блок Rx:", "CurrBlockLabel"},
    {"Label4", "Максимальный блок Rx:", "MaxBlockLabel"},
    {"Label3", "Ошибок синхронизации:", "SyncErrLabel"},
    {"Label9", "Потеряно прерываний", "LostIntLabel"},
    {"Label7", "Ошибок трансфера", "TransfErrLabel"},
    {"Label11", "Переполнений буфера", "FifoOverLabel"},
    {"Label10", "Инициализаций АЦП:", "attemptsADCLabel"},
    {"Label12", "Ошибок иниц. АЦП_0:", "adcErr0Label"},
    {"Label14", "Ошибок иниц. АЦП_1:", "adcErr1Label"},
    {"Label17", "Ошибок иниц. АЦП_2:", "adcErr2Label"},
    {"Label27", "Передано байт:", "SendBytesTxLabel"},
    {"Label31", "Выполнено циклов:", "TxCyclesDoneLabel"},
    {"Label30", "Текущий блок Tx:", "CurTxBlockLabel"},
    {"Label32", "Максимальный блок Tx:", "MaxTxBlockLabel"},
    {"Label29", "Ошибок трансфера:", "TxTransferErrorsLabel"},
    {"Label40", "Потеряно прерываний:", "TxLostInterrLabel"},
    {"Label36", "Опустош. FIFO:", "TxFifoUnderFlowLabel"},
};

// The right column: network stream, then line-matching units and polarity.
const Row kRight[] = {
    {"Label34", "Принято байт:", "DataRecLabel"},
    {"Label39", "Скорость (байт/с):", "RxSpeedLabel"},
    {"Label41", "Скорость средняя (10с):", "RxAverageSpeedLabel"},
    {"Label42", "Приняно пакетов:", "StreamPktReceivedLabel"},
    {"Label43", "Разобрано пакетов:", "StreamPktParsedLabel"},
    {"Label54", "Послано запросов:", nullptr},
    {"Label56", "- первый:", "Resend0Label"},
    {"Label57", "- второй:", "Resend1Label"},
    {"Label58", "- третий:", "Resend2Label"},
    {"Label59", "Принято запрошенных:", "ResendRxLabel"},
    {"Label60", "Макс. очередь запросов:", "MaxResendItemsLabel"},
    {"Label61", "Макс. окно приема:", "MaxNumberDiffLabel"},
    {"Label62", "Потеряно пакетов:", "PktLostLabel"},
    // Of those lost, the packets the reader fell a whole ring behind on.
    {"Label67", "Затёрто в буфере:", "StreamOverrunsLabel"},
    {"Label63", "Срывов синхр. потока:", "ResyncLabel"},
    {"Label64", "Ошибок конфиг. сокета:", "ConfSocketErrorsLabel"},
    {"Label65", "Ошибок рабоч. сокета Rx:", "WorkSocketRxErrorsLabel"},
    {"Label66", "Ошибок рабоч. сокета Tx:", "WorkSocketTxErrorsLabel"},
    {"Label20", "Передано команд:", nullptr},
    {"Label18", "Согл_0:", "CmdTx0Label"},
    {"Label21", "Согл_1:", "CmdTx1Label"},
    {"Label24", "Согл_2:", "CmdTx2Label"},
    {"Label6", "Всего:", "CmdTxLabel"},
    {"Label22", "Опред. полярности_0:", "CheckPolar0Label"},
    {"Label25", "Опред. полярности_1:", "CheckPolar1Label"},
    {"Label28", "Опред. полярности_2:", "CheckPolar2Label"},
    {"Label37", "Передано команд возвр:", "RetCmdTxLabel"},
    {"Label33", "Принято команд возвр:", "RetCmdRxLabel"},
    {"Label8", "Потеряно команд:", "LostCmdLabel"},
    {"Label35", "Принято неопознанных:", "UnrecRxLabel"},
    {"Label38", "Ошибок разбора:", "SoglAnalyseErrLabel"},
};

// Number patterns for FormatFloat: kBoard for board counters and kNet, one group wider, for
// network counters.
constexpr const char* kBoard = "# ### ### ##0";
constexpr const char* kNet = "### ### ### ##0";

} // namespace

TresultForm::TresultForm(TBoardRun& run, TUdpTransport& udp, QWidget* parent)
    : QWidget(parent, Qt::Window), run_(run), udp_(udp) {
    setObjectName("resultForm");
    auto* columns = new QHBoxLayout(this);
    // Both tables are laid out the same way, each as its own grid side by side.
    for (std::span<const Row> table : {std::span<const Row>(kLeft), std::span<const Row>(kRight)}) {
        auto* g = new QGridLayout;
        int r = 0;
        for (const Row& row : table) {
            auto* c = new QLabel(this);
            c->setObjectName(row.caption);
            // Labels are found by name later, so caption and value names must be unique across
            // both tables; a repeated name would replace the earlier map entry.
            captions_[row.caption] = c;
            g->addWidget(c, r, 0);
            if (row.value) {
                auto* v = new QLabel("0", this);
                v->setObjectName(row.value);
                v->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
                v->setMinimumWidth(140);
                values_[row.value] = v;
                g->addWidget(v, r, 1);
            }
            ++r;
        }
        // The stretch row below the last line keeps the rows packed at the top.
        g->setRowStretch(r, 1);
        columns->addLayout(g);
    }
    // Captions are created empty; their text comes only from SetLanguage.
    SetLanguage();
    // tickCount is set before the filter is installed, because the first refresh event calls it.
    tickCount = [] {
        return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                              std::chrono::steady_clock::now().time_since_epoch())
                                              .count());
    };
    // The filter sees events sent to any object, so a refresh event posted anywhere updates this
    // window.
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

// Removing the filter keeps the application from calling into a destroyed window.
TresultForm::~TresultForm() {
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

// Returns null for a name no table defines.
QLabel* TresultForm::Value(const std::string& name) const {
    auto it = values_.find(name);
    return it == values_.end() ? nullptr : it->second;
}

void TresultForm::SetLanguage() {
    setWindowTitle(QString::fromStdString(Tr("l6_capt_resultForm", " Результаты тестов")));
    for (std::span<const Row> table : {std::span<const Row>(kLeft), std::span<const Row>(kRight)}) {
        for (const Row& row : table)
            captions_[row.caption]->setText(
                QString::fromStdString(Tr(std::string("l6_capt_") + row.caption, row.text)));
    }
}

bool TresultForm::eventFilter(QObject* watched, QEvent* e) {
    // The refresh event is consumed here, so its own receiver never gets it.
    if (e->type() == kRefreshEvent) {
        ShowStatistics(tickCount());
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void TresultForm::ShowStatistics(std::uint64_t nowMs) {
    TRxCounters& rx = run_.Parser.Counters();
    const std::uint32_t total = rx.TotalBytes.load();
    // Repeated or earlier timestamps skip the speed update and keep the previous speed.
    if (nowMs > lastMs_) {
        const std::uint64_t elapsed = nowMs - lastMs_;
        lastMs_ = nowMs;
        // The byte total is not part of the run reset: a smaller count starts again.
        const std::uint32_t delta = total >= lastBytes_ ? total - lastBytes_ : total;
        // Integer division: 52000 bytes over 100 ms gives 520, then 520 / 26 = 20.
        speed_ = static_cast<std::uint32_t>(delta / elapsed) / 26;
        lastBytes_ = total;
    }
    // The sample above is taken even while hidden, so the first speed shown spans only the time
    // since the last refresh.
    if (!isVisible())
        return;
    auto set = [&](const char* name, double v, const char* pattern = kBoard) {
        values_[name]->setText(QString::fromStdString(FormatFloat(pattern, v)));
    };
    set("RdBytesLabel", total);
    set("RdPkt0Label", rx.AdcFrames[0].load());
    set("RdPkt1Label", rx.AdcFrames[1].load());
    set("RdPkt2Label", rx.AdcFrames[2].load());
    set("streamSpeed", speed_);
    set("SyncErrLabel", rx.SyncErrors.load());
    set("CurrBlockLabel", rx.LastRead.load());
    set("MaxBlockLabel", rx.MaxRead.load());
    set("TransfErrLabel", rx.TransferErrors.load());
    set("LostIntLabel", rx.LostInterrupts.load());
    set("FifoOverLabel", rx.Overflows.load());
    const TSoglState& s = run_.Sogl;
    set("CmdTx0Label", s.CmdTx[0].load());
    set("CmdTx1Label", s.CmdTx[1].load());
    set("CmdTx2Label", s.CmdTx[2].load());
    set("CmdTxLabel", double(s.CmdTx[0].load()) + s.CmdTx[1].load() + s.CmdTx[2].load());
    set("CmdRx0Label", s.CmdRx[0].load());
    set("CmdRx1Label", s.CmdRx[1].load());
    set("CmdRx2Label", s.CmdRx[2].load());
    set("RetCmdTxLabel", s.RetCmdTx.load());
    set("RetCmdRxLabel", s.RetCmdRx.load());
    set("LostCmdLabel", s.LostCmd.load());
    set("UnrecRxLabel", s.Unrecognised.load());
    set("SoglAnalyseErrLabel", s.AnalyseErrors.load());
    set("attemptsADCLabel", run_.Adc.InitAttempts.load());
    set("adcErr0Label", run_.Adc.InitErrors[0].load());
    set("adcErr1Label", run_.Adc.InitErrors[1].load());
    set("adcErr2Label", run_.Adc.InitErrors[2].load());
    // For each unit, counts how many of its ADC channels have finished a polarity check.
    for (unsigned k = 0; k < 3; ++k) {
        double checks = 0;
        for (unsigned c = 0; c < kAdcChannels; ++c)
            checks += run_.Parser.Polarity(k, c).Finished.load();
        static const char* const names[3] = {"CheckPolar0Label", "CheckPolar1Label",
                                             "CheckPolar2Label"};
        set(names[k], checks);
    }
    const TTxCounters& tx = run_.Tx;
    set("SendBytesTxLabel", tx.BytesWritten.load());
    set("CurTxBlockLabel", tx.LastWrite.load());
    set("MaxTxBlockLabel", tx.MaxWrite.load());
    set("TxTransferErrorsLabel", tx.TransferErrors.load());
    set("TxCyclesDoneLabel", tx.Cycles.load());
    set("TxLostInterrLabel", tx.LostInterrupts.load());
    set("TxFifoUnderFlowLabel", tx.FifoUnderflows.load());

    const int index = run_.StreamIndex();
    // Without a stream index the network rows keep their last text.
    if (index < 0)
        return;
    std::uint32_t rxs[4];
    udp_.GetRxStatistics(rxs);
    std::uint32_t st[TStreamReceiver::kStatCount] = {};
    std::uint32_t overruns = 0;
    // While the run is streaming, the live counters are read; otherwise the final counters of the
    // last stream are read. A nonzero return leaves the network rows as they were.
    if (run_.Started.load() && udp_.IsStreaming(index)) {
        if (udp_.GetStreamStatistics(index, st) != 0)
            return;
        overruns = udp_.StreamOverruns(index);
    } else if (udp_.GetFinalStreamStatistics(index, st, &overruns) != 0) {
        return; // no stream: the labels keep their last text
    }
    set("DataRecLabel", rxs[TUdpTransport::kRxBytes], kNet);
    set("RxSpeedLabel", run_.NetSpeed.load(), kNet);
    set("RxAverageSpeedLabel", run_.NetAverageSpeed.load(), kNet);
    set("StreamPktReceivedLabel", rxs[TUdpTransport::kRxPackets], kNet);
    set("StreamPktParsedLabel", st[11], kNet);
    // Resend shares are taken against all received packets; with none received, the share is 0.
    const std::uint32_t packets = rxs[TUdpTransport::kRxPackets];
    static const char* const resend[3] = {"Resend0Label", "Resend1Label", "Resend2Label"};
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t count = st[1 + i];
        // For example, 3 first resends out of 1200 packets give a share of 0.25.
        const float share = packets ? static_cast<float>(count) * 100.0f / packets : 0.0f;
        values_[resend[i]]->setText(QString::fromStdString(
            FormatFloat(kNet, count) + FormatFloat(i == 0 ? "   ##0.00%" : "   ##0.000%", share)));
    }
    set("MaxResendItemsLabel", st[9], kNet);
    set("MaxNumberDiffLabel", st[10], kNet);
    set("ResendRxLabel", st[4], kNet);
    set("PktLostLabel", st[7], kNet);
    set("StreamOverrunsLabel", overruns, kNet);
    set("ResyncLabel", st[5], kNet);
    set("ConfSocketErrorsLabel", rxs[TUdpTransport::kConfRejected], kNet);
    set("WorkSocketRxErrorsLabel", rxs[TUdpTransport::kStreamRejected], kNet);
    set("WorkSocketTxErrorsLabel", st[0], kNet);
}

} // namespace zelan::boardtest
