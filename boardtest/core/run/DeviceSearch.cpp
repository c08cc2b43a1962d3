/*
 * Builds the device table that the windows choose from, and carries out commands on a chosen
 * network board. SearchDevices clears the table, probes up to eight driver indices per local board
 * type through the driver and, for a network search, reads the boards the UDP transport found.
 * Each found device becomes one TDeviceTableEntry with a matching text line, appended together by
 * Add. DeviceNumberChange then copies the chosen entry into current_ and tells the windows what to
 * enable. The command methods look the chosen network board up by its transport index, open the
 * transport when it is not usable and log each failure.
 */
#include "DeviceSearch.h"

#include <cstdio>

#include "texts/Lng.h"
#include "texts/Skin.h"

namespace zelan::boardtest {

using namespace udp;

namespace {

std::string Format2(double v) {
    char b[32];
    std::snprintf(b, sizeof b, "%.2f", v);
    return b;
}

// Fills the placeholders in order from pos, kind and count; a fourth or later %d or %s is dropped,
// and a % followed by any other character is copied as it is.
std::string FormatDaughter(const std::string& fmt, int pos, const std::string& kind, int count) {
    // The language text holds "%d", "%s", "%d" in this order.
    std::string out;
    int arg = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] == '%' && i + 1 < fmt.size() && (fmt[i + 1] == 'd' || fmt[i + 1] == 's')) {
            if (arg == 0)
                out += std::to_string(pos);
            else if (arg == 1)
                out += kind;
            else if (arg == 2)
                out += std::to_string(count);
            ++arg;
            ++i;
        } else {
            out += fmt[i];
        }
    }
    return out;
}

} // namespace

TDeviceSearch::TDeviceSearch(CJdx32Driver& board, TUdpTransport& udp, const CSkin& skin, LogFn log)
    : board_(board), udp_(udp), skin_(skin), log_(std::move(log)) {}

// Prints the low three nibbles as major.minor: 0x123 gives "1.23", 0x1A5 gives "1.A5"; higher bits
// are ignored.
std::string TDeviceSearch::VersionText(std::uint32_t v) {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s += hex[(v >> 8) & 0xF];
    s += '.';
    s += hex[(v >> 4) & 0xF];
    s += hex[v & 0xF];
    return s;
}

std::uint32_t TDeviceSearch::VersionFromHundredths(std::uint32_t h) {
    // 123 -> 0x123: the decimal digits read as hexadecimal ones.
    std::uint32_t v = 0;
    std::uint32_t shift = 0;
    // Each decimal digit, lowest first, fills the next nibble: 123 gives 0x3, then 0x23, then
    // 0x123. The do-loop makes 0 yield 0, and at most eight digits are kept.
    do {
        v |= (h % 10) << shift;
        shift += 4;
        h /= 10;
    } while (h && shift < 32);
    return v;
}

// table_ and lines_ keep the same length and order, so a list line's position is the table index
// that DeviceNumberChange takes.
void TDeviceSearch::Add(const TDeviceTableEntry& entry, const std::string& line) {
    table_.push_back(entry);
    lines_.push_back(line);
}

void TDeviceSearch::SearchDevices(int deviceType) {
    // 255 means no console found (see ConsoleFound); DescribePciBoard sets it to the console's
    // row.
    console_ = 255;
    table_.clear();
    lines_.clear();
    // Drops the previous choice, so current_ is empty while the table is rebuilt.
    DeviceNumberChange(-1);
    log_(Tr("l1_capt_DeviceSearch", "Поиск устройств"));
    // A local search probes the 18L indices 0..7 first, then the PCI2 ones, so 18L boards are
    // listed first. A network search lists network boards first and then takes only a console from
    // the 18L indices, because quiet skips every other board.
    if (deviceType == 0) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (board_.Open(i, kVirk18LDevice)) {
                DescribePciBoard(i, kKind18L, false);
                // Closed right after its status word is read, before the next index is opened.
                board_.Close();
            }
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (board_.Open(i, kZelanPciDevice)) {
                DescribePciBoard(i, kKindPci2, false);
                board_.Close();
            }
        }
    } else {
        ScanNetDevices();
        for (std::uint32_t i = 0; i < 8; ++i) {
            if (board_.Open(i, kVirk18LDevice)) {
                DescribePciBoard(i, kKind18L, true);
                board_.Close();
            }
        }
    }
    if (lines_.empty()) {
        log_(Tr("capt_NoDeviceFound", "Не найдено ни одного устройства"));
        // Without boards (a machine of this platform has none) the simulated ones are
        // what the program can be tried on; they are an option of the command line.
        log_(kSimulatedBoardsHint);
        DeviceNumberChange(-1);
    } else {
        log_(Tr("capt_DeviceFound", "Найдено устройств") + ": " + std::to_string(lines_.size()));
        // Chooses the first found device.
        DeviceNumberChange(0);
    }
}

void TDeviceSearch::DescribePciBoard(std::uint32_t index, int kind, bool quiet) {
    // Beyond kMaxDevices rows, further boards are neither listed nor logged.
    if (lines_.size() >= kMaxDevices)
        return;
    // Status word 2 packs a 4-bit field per position: bits 0-2 the channel count and bit 3 the
    // flag, then bits 12-23 the version. E.g. 0x123046 gives position 0 six channels with flag 0,
    // position 1 four channels, position 2 none, version 0x123.
    const std::uint32_t word = board_.GetStatus(2);
    TDeviceTableEntry e;
    e.driverIndex = index;
    e.kind = kind;
    for (int p = 0; p < 3; ++p) {
        e.channels[p] = static_cast<int>((word >> (4 * p)) & 7);
        e.flags[p] = static_cast<int>((word >> (4 * p + 3)) & 1);
    }
    e.version = (word >> 12) & 0xFFF;
    const std::string number = std::to_string(lines_.size() + 1) + ". ";
    // A console is given one channel at position 0 so DeviceNumberChange treats its row as
    // choosable; it is added even in a quiet probe, and its row is remembered in console_.
    if (e.version == kConsoleVersion) {
        e.channels[0] = 1;
        console_ = static_cast<int>(lines_.size());
        const std::string line = number + Tr("l1_capt_TechnoPult", "Пульт технологический");
        log_(line);
        Add(e, line);
        return;
    }
    if (quiet)
        return;
    const std::string line = number + skin_.GetString(kind == kKind18L ? 43 : 50);
    // A count of 0 or 7 at position 0 marks an unrecognised board: it is logged but not added, so
    // its number is used again by the next board.
    if (e.channels[0] == 0 || e.channels[0] > 6) {
        log_(line + " Unknown version");
        return;
    }
    Add(e, line);
    log_(line + " Version " + VersionText(e.version) + ", " + std::to_string(e.channels[0]) +
         " channels");
    const std::string fmt = Tr("l1_capt_DotDeviceInfo", "Дочерняя плата %d: %s, %d канал(ов)");
    // Positions 1 and 2 are only logged: the flag bit chooses between the Microphone and Telephone
    // texts, and a count of 0 or 7 is shown as the no-text with 0.
    for (int p = 1; p <= 2; ++p) {
        std::string kindText =
            e.flags[p] ? Tr("l1_capt_Microphone", "Микрофон") : Tr("l1_capt_Telephone", "Телефон");
        int count = e.channels[p];
        if (count == 0 || count > 6) {
            kindText = Tr("capt_No", "Нет");
            count = 0;
        }
        log_("    " + FormatDaughter(fmt, p, kindText, count));
    }
}

// Reads the description and address fields at the rec:: offsets into a "description (address)"
// text for the logs.
std::string TDeviceSearch::DescriptionAndAddress(const std::uint8_t* record) const {
    return ReadText(record + rec::kDescription, rec::kDescriptionSize) + " (" +
           AddrText(GetAddr(record + rec::kAddress)) + ")";
}

bool TDeviceSearch::OpenUdp() {
    udp_.SetBroadcastAddress(net_.broadcast);
    const int r = udp_.Open(net_.confPort, 0, net_.logFolder, net_.timeoutMs);
    if (r == 0)
        return true;
    static const char* const keys[12][2] = {
        {"l1_capt_ErrorInitNet", "Ошибка инициализации сети "},
        {"l1_capt_ErrorDefineLoaclAddress", "Ошибка определения локального адреса"},
        {"l1_capt_ErrorOpenConfPort", "Ошибка открытия конфигурационного сокета "},
        {"l1_capt_ErrorSetOptionConfSocket", "Ошибка установки опций конфигурационного сокета "},
        {"l1_capt_ErrorConfSocket", "Ошибка привязки конфигурационного сокета "},
        {"l1_capt_ErrorOpenConfThread", "Ошибка открытия конфигурационного потока "},
        {"l1_capt_ErrorStartConfThread", "Ошибка запуска конфигурационного потока "},
        {"l1_capt_ErrorSetParamsConfThread",
         "Ошибка установки параметров конфигурационного потока "},
        {"l1_capt_ErrorOpenWorkSocket", "Ошибка открытия рабочего сокета "},
        {"l1_capt_ErrorWorkSocket", "Ошибка привязки рабочего сокета "},
        {"l1_capt_ErrorOpenWorkThread", "Ошибка открытия рабочего потока "},
        {"l1_capt_ErrorSetParamsWorkThread", "Ошибка установки параметров рабочего потока "},
    };
    // Open's results 1..12 index keys[r - 1]; from 3 on, the transport's last error number is
    // appended. Other non-zero results are not logged. Each caller closes the transport after
    // false.
    if (r >= 1 && r <= 12) {
        std::string msg = Tr(keys[r - 1][0], keys[r - 1][1]);
        if (r >= 3)
            msg += std::to_string(udp_.LastError());
        log_(msg);
    }
    return false;
}

void TDeviceSearch::ScanNetDevices() {
    if (!OpenUdp()) {
        udp_.Close();
        return;
    }
    // The result is only logged; the found devices are read in any case.
    const int r = udp_.FindDevices(net_.fixed, 4, net_.whileWaiting);
    if (r == 1)
        log_(Tr("l1_capt_DeviceNotOpen", "Устройство не открыто"));
    else if (r == 2)
        log_(Tr("l1_capt_ErrorPacketSend", "Ошибка передачи пакета ") +
             std::to_string(udp_.LastError()));
    const int count = udp_.GetDeviceCount();
    for (int i = 0; i < count; ++i) {
        std::uint8_t record[kRecordSize];
        if (udp_.GetDeviceData(i, record) != 0) {
            log_("Ошибка получения данных устройства");
            continue;
        }
        // Only records of type 2 are listed; the loop keeps reading after the table is full,
        // without adding.
        if (record[rec::kType] != 2 || lines_.size() >= kMaxDevices)
            continue;
        const int channels = record[rec::kChannels];
        const std::string line1 =
            std::to_string(lines_.size() + 1) + ". " + DescriptionAndAddress(record) + ", " +
            "Analog (" + skin_.GetString(46) + ")" + ", channels: " + std::to_string(channels);
        log_(line1);
        TDeviceTableEntry e;
        // Here driverIndex is the transport's list index, which NetIndexOfChosen hands to the
        // commands.
        e.driverIndex = static_cast<std::uint32_t>(i);
        e.kind = kKindNet;
        e.channels[0] = channels;
        const std::uint32_t hw = Get16(record + rec::kHwVersion);
        const std::uint32_t fw = Get16(record + rec::kFwVersion);
        // The hardware version comes in hundredths: 123 becomes 0x123, which VersionText prints as
        // 1.23, the same form the local boards use.
        e.version = VersionFromHundredths(hw);
        Add(e, line1);
        std::string line2 = "    Version " + Format2(hw / 100.0) + " / " + Format2(fw / 100.0);
        // State bit 0 clear means stopped; the busy holder's address is read only when fw is above
        // 105.
        if (!(record[rec::kState] & 1))
            line2 += ", stoped";
        else if (fw <= 105)
            line2 += ", started";
        else
            line2 += ", started c " + AddrText(GetAddr(record + rec::kBusyHolder));
        log_(line2);
    }
    // Closed after every scan, so the commands open the transport themselves.
    udp_.Close();
}

// An out-of-range choice becomes -1 and current_ is reset on every call; no choice, or a row with
// no channels at position 0, leaves everything disabled.
TDeviceChoice TDeviceSearch::DeviceNumberChange(int chosen) {
    TDeviceChoice c;
    chosen_ = chosen >= 0 && chosen < static_cast<int>(table_.size()) ? chosen : -1;
    current_ = TCurrentDevice{};
    if (chosen_ < 0 || table_[chosen_].channels[0] == 0)
        return c;
    const TDeviceTableEntry& e = table_[chosen_];
    const bool console = chosen_ == console_;
    c.startEnabled = true;
    c.adcTestEnabled = !console && e.kind != kKindNet;
    current_.kind = e.kind;
    current_.version = e.version;
    // For the console only kind and version are copied; its channel counts stay 0, so no
    // adcEnabled entry is set and the ADC test stays off.
    if (!console) {
        for (int p = 0; p < 3; ++p) {
            current_.channels[p] = e.channels[p];
            current_.flags[p] = e.flags[p];
        }
    }
    c.addonEnabled = e.kind == kKindPci2 || e.kind == kKindNet;
    for (int p = 0; p < 3; ++p)
        c.adcEnabled[p] = current_.channels[p] > 0;
    return c;
}

int TDeviceSearch::NetIndexOfChosen() const {
    // Only a network board has a transport index; a local board's or the console's
    // driver index would name another (network) board.
    if (chosen_ < 0 || chosen_ >= static_cast<int>(table_.size()) ||
        table_[chosen_].kind != kKindNet)
        return -1;
    return static_cast<int>(table_[chosen_].driverIndex);
}

void TDeviceSearch::ReportCommandFailure(int result, int index) {
    // Zeroed first, so whatever GetDeviceData leaves unfilled reads as empty text and zero fields.
    std::uint8_t record[kRecordSize] = {};
    udp_.GetDeviceData(index, record);
    const std::string who = DescriptionAndAddress(record);
    switch (result) {
    case 1:
        log_(Tr("l1_capt_DeviceNotOpen", "Устройство не открыто"));
        break;
    case 2:
        log_(Tr("l1_capt_WrongDeviceIndex", "Неверный индекс устройства"));
        break;
    case 3:
        log_(Tr("l1_capt_ErrorPacketSend", "Ошибка передачи пакета ") +
             std::to_string(udp_.LastError()));
        break;
    case 4:
        log_(Tr("l1_capt_WrongCommandFor", "Неверная команда для ") + who);
        break;
    case 5:
        // Firmware 103 or lower gives the plain busy text; later firmware adds the busy holder's
        // address from the record.
        if (Get16(record + rec::kFwVersion) <= 103)
            log_("Устройство занято");
        else
            log_(Tr("l1_capt_DeviceBusyOn", "Устройство занято на ") +
                 AddrText(GetAddr(record + rec::kBusyHolder)));
        break;
    case 6:
        log_(Tr("l1_capt_NoAnswerFrom", "Нет ответа от ") + who);
        break;
    default: // a wrong password is not reported here
        break;
    }
}

bool TDeviceSearch::SendNetCommand(std::uint8_t code, std::uint32_t p1, std::uint32_t p2) {
    // No choice, or a chosen row that is not a network board, is reported as an empty list.
    const int index = NetIndexOfChosen();
    if (index < 0) {
        log_(Tr("l1_capt_DeviceListEmpty", "Список устройств пуст"));
        return false;
    }
    std::uint8_t record[kRecordSize];
    if (udp_.GetDeviceData(index, record) != 0) {
        log_("Ошибка получения данных устройства");
        return false;
    }
    bool openedHere = false;
    // Still open after a run only for its stop command: closed once that is done, perhaps
    // before this command is sent, so opened again here as if it were closed.
    if (!udp_.IsOpen() || udp_.OpenOnlyForStop()) {
        if (!OpenUdp()) {
            udp_.Close();
            return false;
        }
        openedHere = true;
    }
    // Returns true only when SendCommand returned 0.
    const int r = udp_.SendCommand(index, code, p1, p2);
    if (r != 0)
        ReportCommandFailure(r, index);
    // Only a transport opened here is closed, so one kept open by a run stays open.
    if (openedHere)
        udp_.Close();
    return r == 0;
}

bool TDeviceSearch::EnableNetGroup(unsigned group, bool on) {
    // The mask has bits for groups 0 and 1 only; any larger group aborts the program.
    if (group >= 2) {
        std::fprintf(stderr, "Group < 2 (mainForm)\n");
        std::abort();
    }
    // netGroups_ changes before sending and keeps the change even when the send fails; e.g.
    // turning group 1 on with mask 1 sends 3.
    if (on)
        netGroups_ |= 1u << group;
    else
        netGroups_ &= ~(1u << group) & 3u;
    return SendNetCommand(udp::kCmdGroupMask, 0, netGroups_);
}

bool TDeviceSearch::Restart() {
    return SendNetCommand(udp::kCmdRestart, 0, 0);
}

// Runs get-config, the edit dialog and set-config on the chosen network board, then searches again
// while it restarts. A record whose protection byte is non-zero needs a password from askPassword,
// and a missing callback counts as cancel.
void TDeviceSearch::ConfigureNetDevice(const ConfigUi& ui) {
    const int index = NetIndexOfChosen();
    std::uint8_t record[kRecordSize];
    if (index < 0 || udp_.GetDeviceData(index, record) != 0) {
        log_("Ошибка получения данных устройства");
        return;
    }
    std::string password;
    if (record[rec::kProtection] != 0 && !(ui.askPassword && ui.askPassword(password)))
        return;
    if (!OpenUdp()) {
        udp_.Close();
        return;
    }
    auto enable = [&](bool on) {
        if (ui.enableControls)
            ui.enableControls(on);
    };
    // Every exit after the transport was opened goes through finish, which closes it, applies the
    // choice again and enables the controls.
    auto finish = [&] {
        udp_.Close();
        DeviceNumberChange(chosen_);
        enable(true);
    };
    enable(false);
    const std::string who = DescriptionAndAddress(record);
    log_(Tr("l1_capt_GetConfigOn", "Запрос конфигурации на ") + who);
    int r = udp_.GetConfig(index, password);
    if (r != 0) {
        if (r == 4)
            log_(Tr("l1_capt_WrongPasswordFor", "Неверный пароль для ") + who);
        else
            ReportCommandFailure(r, index); // 1, 2, 3, 5 busy, 6 no answer as for commands
        return finish();
    }
    log_(Tr("l1_capt_RecievedConfigFrom", "Принята конфигурация от ") + who);
    // Read again after the configuration arrived and handed to editConfig, which fills block.
    udp_.GetDeviceData(index, record);
    std::uint8_t block[kConfigSize] = {};
    // A missing editor, or one answering false, cancels without sending.
    if (!(ui.editConfig && ui.editConfig(record, block)))
        return finish();
    log_(Tr("l1_capt_SetConfigOn", "Изменение конфигурации на ") + who);
    r = udp_.SetConfig(block, index);
    if (r != 0) {
        if (r == 4)
            log_(Tr("l1_capt_WrongPasswordFor", "Неверный пароль для ") + who);
        else if (r == 5)
            log_(Tr("l1_capt_InternalDeviceError",
                    "Внутренняя ошибка устройства или неверные данные"));
        else // 6 busy and 7 no answer read as the command results 5 and 6
            ReportCommandFailure(r == 6 ? 5 : r == 7 ? 6 : r, index);
        return finish();
    }
    {
        std::string fmt = Tr("l1_capt_ConfigChange", "Конфигурация %s изменена");
        // Only the first %s is replaced by the device text; a translation without one is logged
        // unchanged.
        const auto pos = fmt.find("%s");
        if (pos != std::string::npos)
            fmt.replace(pos, 2, who);
        log_(fmt);
    }
    log_(Tr("l1_capt_DeviceRestart", "Рестарт устройства, ожидайте... "));
    // Closed before the search, which opens and closes the transport on its own.
    udp_.Close();
    auto netFound = [&] {
        for (const auto& e : table_) {
            if (e.kind == kKindNet)
                return true;
        }
        return false;
    };
    // Up to three searches: one at once, then two more after a 5000 ms pause each, stopping once a
    // network board is listed. Each search rebuilds the table, so chosen_ ends as the first row or
    // -1.
    SearchDevices(1);
    for (int attempt = 2; attempt <= 3 && !netFound(); ++attempt) {
        log_(Tr("l1_capt_Trying", "Попытка") + " " + std::to_string(attempt) + "...");
        if (ui.pause)
            ui.pause(5000);
        SearchDevices(1);
    }
    finish();
}

} // namespace zelan::boardtest
