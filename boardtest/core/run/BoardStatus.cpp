/*
 * Builds the main window's status view from the chosen device, the run state and the board's flag
 * bits. Each label gets a translated text and a colour: red for an alarm, a watchdog that is off
 * or photoOpen, blue otherwise.
 */
#include "BoardStatus.h"

#include "texts/Lng.h"

namespace zelan::boardtest {

TBoardStatusView ShowBoardStatus(const TCurrentDevice& device, bool running, bool resetTicked,
                                 const TBoardFlags& flags) {
    TBoardStatusView v;
    // Only kinds 0 and 1 (kKind18L, kKindPci2) at version 0x200, that is 2.00, or later get labels
    // from flags; other devices show the no-text and keep the reset box hidden.
    const bool applies = device.version >= 0x200 && (device.kind == 0 || device.kind == 1);
    if (!applies) {
        const TStatusLabel no{Tr("capt_No", "Нет"), LabelColor::Black};
        v.wdAlarm = v.wd = v.pd = no;
        return v;
    }
    v.resetBoxVisible = true;
    if (!running) {
        const TStatusLabel unknown{"???", LabelColor::Black};
        v.wdAlarm = v.wd = v.pd = unknown;
        return v;
    }
    v.sendResetWatchdog = resetTicked;
    v.wdAlarm = flags.watchdogAlarm ? TStatusLabel{Tr("capt_Warning", "Тревога"), LabelColor::Red}
                                    : TStatusLabel{Tr("capt_Normal", "Норма"), LabelColor::Blue};
    v.wd = flags.watchdogOn ? TStatusLabel{Tr("capt_On", "Вкл."), LabelColor::Blue}
                            : TStatusLabel{Tr("capt_Off", "Выкл."), LabelColor::Red};
    v.pd = flags.photoOpen ? TStatusLabel{Tr("capt_Opened", "Открыт"), LabelColor::Red}
                           : TStatusLabel{Tr("capt_Closed", "Закрыт"), LabelColor::Blue};
    return v;
}

} // namespace zelan::boardtest
