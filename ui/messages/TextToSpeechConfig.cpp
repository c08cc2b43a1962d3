/*
 * Builds a fixed-size settings window over a speech object it keeps a pointer to, given again on
 * each Prepare or ShowConfig. Prepare wires the engine list, the test button and the two sliders
 * to that object, fills the list, and reads speed and pitch back from it. From then on each slider
 * move and each engine choice is applied to the speech object at once. ShowConfig is Prepare
 * followed by a modal run, and saving the settings is left to the caller.
 */
#include "TextToSpeechConfig.h"

#include "speech/TextToSpeech.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>

namespace zelan {

namespace {

// Spoken by the test button through whatever engine, speed and pitch are current at that moment.
constexpr const char* kTestPhrase = "Проверка воспроизведения текста";

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

// A tool window without minimise and maximise. Qt hands the window manager the list
// of the window's functions only when a button is named; without it every manager
// offers them all. The close box closes it as "Закрыть" does.
TTextToSpeechConfig::TTextToSpeechConfig(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
    setObjectName("TextToSpeechConfig");
    setWindowTitle("Text To Speech Configuration");

    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(10, 10, 10, 0);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    lEngine_ = new QLabel(this);
    cb_SpeechEngine = new QComboBox(this);
    cb_SpeechEngine->setObjectName("cb_SpeechEngine");
    cb_SpeechEngine->setMinimumWidth(260);
    // Speed and pitch share this look; the volume slider below is built separately and has no
    // ticks.
    auto slider = [this](const char* name) {
        auto* s = new QSlider(Qt::Horizontal, this);
        s->setObjectName(name);
        s->setTickPosition(QSlider::TicksBelow);
        return s;
    };
    lSpeed_ = new QLabel(this);
    tb_Speed = slider("tb_Speed");
    lPitch_ = new QLabel(this);
    tb_Pitch = slider("tb_Pitch");
    grid->addWidget(lEngine_, 0, 0);
    grid->addWidget(cb_SpeechEngine, 0, 1);
    grid->addWidget(lSpeed_, 1, 0);
    grid->addWidget(tb_Speed, 1, 1);
    grid->addWidget(lPitch_, 2, 0);
    grid->addWidget(tb_Pitch, 2, 1);
    top->addLayout(grid);

    // The volume row exists but is hidden: the engines' volume is not offered.
    volumeRow_ = new QWidget(this);
    auto* vr = new QHBoxLayout(volumeRow_);
    vr->setContentsMargins(0, 0, 0, 0);
    lVolume_ = new QLabel(volumeRow_);
    tb_Volume = new QSlider(Qt::Horizontal, volumeRow_);
    tb_Volume->setObjectName("tb_Volume");
    vr->addWidget(lVolume_);
    vr->addWidget(tb_Volume);
    volumeRow_->hide();
    top->addWidget(volumeRow_);

    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName("PanelBottom");
    PanelBottom->setFixedHeight(44);
    bTest = new QPushButton(PanelBottom);
    bTest->setObjectName("bTest");
    bClose = new QPushButton(PanelBottom);
    bClose->setObjectName("bClose");
    // The buttons are placed by hand, not by a layout: both at y 10 inside the 44-pixel panel, the
    // test button at x 8, the close button at x 0 until PanelBottomResize moves it.
    bTest->setGeometry(8, 10, 90, 25);
    bClose->setGeometry(0, 10, 90, 25);
    top->addWidget(PanelBottom);
    connect(bClose, &QPushButton::clicked, this, &QDialog::accept);

    // Default captions go in before the size is fixed so that their widths count in sizeHint;
    // SetConfigTexts itself does not refit the window, Prepare does.
    SetConfigTexts("Движок", "Скорость", "Тембр", "Громкость", "Тест", "Закрыть");
    setFixedSize(sizeHint());
}

void TTextToSpeechConfig::SetConfigTexts(const std::string& engine, const std::string& speed,
                                         const std::string& pitch, const std::string& volume,
                                         const std::string& test, const std::string& close) {
    lEngine_->setText(q(engine) + ":");
    lSpeed_->setText(q(speed) + ":");
    lPitch_->setText(q(pitch) + ":");
    lVolume_->setText(q(volume) + ":");
    bTest->setText(q(test));
    bClose->setText(q(close));
}

void TTextToSpeechConfig::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    PanelBottomResize();
}

// The close button stands as far from the right edge as the test button from the left.
void TTextToSpeechConfig::PanelBottomResize() {
    // For a panel 300 wide and the 90-wide close button this gives 300 - 8 - 90 = 202.
    bClose->move(PanelBottom->width() - bTest->x() - bClose->width(), bClose->y());
}

void TTextToSpeechConfig::Prepare(TTextToSpeech& speech) {
    speech_ = &speech;
    // Earlier connections are dropped first: a second Prepare would otherwise add a second
    // handler, and one slider move would set the speed twice.
    disconnect(cb_SpeechEngine, nullptr, this, nullptr);
    disconnect(bTest, nullptr, this, nullptr);
    disconnect(tb_Speed, nullptr, this, nullptr);
    disconnect(tb_Pitch, nullptr, this, nullptr);
    connect(cb_SpeechEngine, &QComboBox::currentIndexChanged, this, [this] { engineChanged(); });
    connect(bTest, &QPushButton::clicked, this, [this] { speech_->Speak(kTestPhrase); });
    connect(tb_Speed, &QSlider::valueChanged, this,
            [this](int v) { speech_->SetSpeed(static_cast<std::uint32_t>(v)); });
    connect(tb_Pitch, &QSlider::valueChanged, this,
            [this](int v) { speech_->SetPitch(static_cast<std::uint16_t>(v)); });

    std::vector<std::string> engines;
    {
        // Clearing, filling and selecting would each emit currentIndexChanged; with signals
        // blocked here, engineChanged runs only once below, after the selection is in place.
        const QSignalBlocker block(cb_SpeechEngine);
        cb_SpeechEngine->clear();
        speech.EnumEngines(engines);
        for (const auto& name : engines)
            cb_SpeechEngine->addItem(q(name));
        cb_SpeechEngine->setCurrentIndex(speech.EngineIndex);
    }
    engineChanged();
    // The engine names can widen the combo box, so the window is fitted again and the close button
    // is placed for the new width.
    setFixedSize(sizeHint());
    PanelBottomResize();
}

void TTextToSpeechConfig::ShowConfig(TTextToSpeech& speech) {
    Prepare(speech);
    exec();
}

void TTextToSpeechConfig::engineChanged() {
    // There is nothing to read or select before Prepare has given a speech object.
    if (!speech_)
        return;
    // An empty list gives index -1; then no engine is selected, but the ranges and values are
    // still read.
    if (cb_SpeechEngine->currentIndex() >= 0)
        speech_->SelectEngine(cb_SpeechEngine->currentIndex());
    // Setting the range or the value would emit valueChanged and send the values just read
    // straight back through SetSpeed and SetPitch.
    const QSignalBlocker blockSpeed(tb_Speed);
    const QSignalBlocker blockPitch(tb_Pitch);
    // Without an engine the ranges come back as they went in: the bars' own.
    std::uint32_t smin = static_cast<std::uint32_t>(tb_Speed->minimum());
    std::uint32_t smax = static_cast<std::uint32_t>(tb_Speed->maximum()), speed = 0;
    if (speech_->GetSpeedRange(smin, smax) && smax >= smin) {
        tb_Speed->setRange(static_cast<int>(smin), static_cast<int>(smax));
        // Ten ticks across the range: 0 to 100 gives an interval of 10.
        tb_Speed->setTickInterval(static_cast<int>((smax - smin) / 10));
    }
    if (speech_->GetSpeed(speed))
        tb_Speed->setValue(static_cast<int>(speed));
    std::uint16_t pmin = static_cast<std::uint16_t>(tb_Pitch->minimum());
    std::uint16_t pmax = static_cast<std::uint16_t>(tb_Pitch->maximum()), pitch = 0;
    if (speech_->GetPitchRange(pmin, pmax) && pmax >= pmin) {
        tb_Pitch->setRange(pmin, pmax);
        tb_Pitch->setTickInterval((pmax - pmin) / 10);
    }
    if (speech_->GetPitch(pitch))
        tb_Pitch->setValue(pitch);
}

} // namespace zelan
