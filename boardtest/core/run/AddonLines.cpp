/*
 * Carries out the add-on window's line work on the run it is given. StartDialling seizes the
 * chosen present lines and schedules StartDigits a second later. StartDigits hands the number to
 * the protocol, dials the first digit and starts Poll, which reschedules itself every kDialPollMs
 * while any line still dials and ends through EndDialling. Dialling() stays true from the seizure
 * to that end, so a second dial is refused meanwhile. Transmit calls go to the run's transmitter,
 * with a line mask built from the board's line counts.
 */
#include "AddonLines.h"

#include <algorithm>
#include <filesystem>

#include "BoardRun.h"
#include "texts/Lng.h"
#include "texts/NumberFormat.h"
#include "units/AddonParams.h"

namespace zelan::boardtest {

int TAddonLines::LineCount(unsigned unit) const {
    // A unit of 3 or above, or a negative channel count, gives no lines.
    return unit < 3 ? std::max(0, run_.Device().channels[unit]) : 0;
}

bool TAddonLines::Present(unsigned n) const {
    return n < 18 && static_cast<int>(n % 6) < LineCount(n / 6);
}

void TAddonLines::Log(const std::string& text) const {
    if (hooks_.log)
        hooks_.log(text);
}

bool TAddonLines::StartDialling(const bool (&chosen)[18], const std::string& number) {
    if (!run_.Started || Dialling())
        return false;
    bool any = false;
    for (unsigned n = 0; n < 18; ++n) {
        // lines_ is rewritten from this choice, so DialLine shows only the current or last
        // dialling.
        lines_[n] = chosen[n] && Present(n);
        any = any || lines_[n];
    }
    if (!any) {
        Log("Ошибка: Не задана ни одна линия");
        return false;
    }
    Log("Набор номера начат");
    for (unsigned n = 0; n < 18; ++n) {
        if (lines_[n])
            run_.Protocol.SendSoglCommand(n / 6, n % 6, 1, kSoglLineControl); // seize
    }
    number_ = number;
    // The lines are seized a second before the first digit.
    waiting_ = true;
    if (hooks_.schedule)
        hooks_.schedule(1000, [this] { StartDigits(); });
    else
        StartDigits();
    return true;
}

void TAddonLines::StartDigits() {
    waiting_ = false;
    run_.Protocol.StartDialling(number_, lines_);
    // The first digit goes out only when there is a number and the run still runs; the units'
    // confirmations carry on the later digits.
    if (!number_.empty() && run_.Started) {
        for (unsigned n = 0; n < 18; ++n) {
            if (lines_[n])
                run_.Protocol.DialFirstDigit(n / 6, n % 6);
        }
    }
    polls_ = 0;
    polling_ = true;
    Poll();
}

void TAddonLines::Poll() {
    bool active = false;
    for (unsigned n = 0; n < 18; ++n)
        active = active || run_.Protocol.Dialling(n / 6, n % 6);
    // A unit that stops confirming digits must not hold the window for ever.
    if (active && run_.Started && !run_.EndFlag && ++polls_ * kDialPollMs < kDialLimitMs) {
        if (hooks_.schedule)
            hooks_.schedule(kDialPollMs, [this] { Poll(); });
        return;
    }
    // A dialling still active at the limit or after the run stopped is cancelled by giving the
    // protocol an empty number and no lines.
    if (active) {
        const bool none[18] = {};
        run_.Protocol.StartDialling({}, none);
    }
    EndDialling();
}

void TAddonLines::EndDialling() {
    polling_ = false;
    Log("Набор номера окончен");
    if (hooks_.dialEnded)
        hooks_.dialEnded();
}

void TAddonLines::FreeLines() {
    if (!run_.Started)
        return;
    for (unsigned n = 0; n < 18; ++n) {
        if (Present(n))
            run_.Protocol.SendSoglCommand(n / 6, n % 6, 0, kSoglLineControl);
    }
}

std::uint32_t TAddonLines::Mask(const bool (&dial)[18]) const {
    const int counts[3] = {LineCount(0), LineCount(1), LineCount(2)};
    return TxLineMask(dial, counts);
}

TAddonLines::Tx TAddonLines::TransmitOn(const std::string& path, const bool (&dial)[18],
                                        bool cycle) {
    if (!run_.Started)
        return Tx::NotRunning;
    // While a transmission runs, only its line mask changes; path and cycle are not used.
    if (run_.Transmitting()) {
        run_.SetTransmitMask(Mask(dial));
        return Tx::MaskChanged;
    }
    if (!run_.StartTransmit(path, Mask(dial), cycle)) {
        Log("Ошибка: Невозможно открыть файл для передачи");
        return Tx::Failed;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A file size that cannot be read is logged as 0.
    Log("Файл передачи: " + FormatFloat("# ### ### ### ##0", ec ? 0.0 : static_cast<double>(size)) +
        " " + Tr("capt_Bytes", "Байт"));
    return Tx::Started;
}

bool TAddonLines::TransmitOff() {
    if (!run_.Transmitting())
        return false;
    run_.StopTransmit();
    Log("Передача окончена");
    return true;
}

void TAddonLines::SendAonReqSignal(int shape, int percent) {
    if (!run_.Started)
        return;
    for (std::uint32_t word : AonReqPoints(shape, percent))
        run_.SendAonReqPoint(word);
}

} // namespace zelan::boardtest

namespace zelan::boardtest {

void TAddonLines::RunStarted(int shape, int percent) {
    const int kind = run_.Device().kind;
    if (kind == kKindPci2 || kind == kKindNet)
        SendAonReqSignal(shape, percent);
}

} // namespace zelan::boardtest
