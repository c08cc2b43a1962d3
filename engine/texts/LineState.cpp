/*
 * Maps the shared TLineState codes to status-panel looks and to display names. lineStateLook
 * builds a text and colour pair for each code from the language texts it is given. The name
 * lookups index fixed tables and fall back to the number, or for result codes to the line-state
 * name, when the index is out of range. Line-state names and init-result names live in one
 * process-wide object behind a mutex: applyLineStateLanguage overwrites part of it and
 * resetLineStateNames restores it. The other tables are constant.
 */
#include "LineState.h"

#include <array>
#include <mutex>

#include "LanguageTexts.h"

namespace zelan {

namespace {

// Indexed by code + 1, so entry 0 is code -1 and entry 18 is code 17, which gives 19 entries for
// the range -1..17. The Russian entries at indices 1, 7, 10, 11, 15, 16 and 17 are exactly those
// applyLineStateLanguage overwrites.
constexpr std::array<const char*, 19> kLineStateNames = {
    "CHANEL_DISABLED",
    "Линия не включена",
    "CHANEL_NOT_USE",
    "NUMBER_PROCESSING",
    "TEST_DIAL_TONE",
    "LSLEEP",
    "REDIAL",
    "Нет линии",
    "NUMBER_PAUSE",
    "TEST_KPW",
    "Занято",
    "Нет сигнала",
    "PLAY_MESAGE",
    "PLAY_CONFIRM",
    "CONFIRM_PROCESSING",
    "Оповещён",
    "Не оповещён",
    "Не подняли трубку",
    "TEST_BUSY",
};

// Trailing blanks and the Latin letters of "Tecт" are as the tables have them.
constexpr std::array<const char*, 16> kResultStateTexts = {
    "Линия не включена", "Линия отключена ", "Набор номера ", "Tecт тона ",     "Пауза ",
    "Redial ",           "Нет линии",        "Пауза ",        "Тест КПВ ",      "Занято",
    "Нет сигнала",       "Оповещение",       "Сообщение",     "Подтверждение ", "Оповещён",
    "Нет подтверждения",
};

// Indexed directly by command result. No language changes these names, so they are read without
// the lock.
constexpr std::array<const char*, 6> kCommandResultNames = {
    "OK",           "Write_Command_Error", "Param_Change_Erroe",
    "Param_Not_Eq", "Acknowledge_Timeout", "Unexpected_Answer",
};

// Only the built-in starting values; the live copies are in NameTables and are replaced as a whole
// by the language.
constexpr std::array<const char*, 3> kInitResultNames = {"Иниц.", "Найдено", "Сбой"};

// The two tables the language changes; read by the worker and the windows.
struct NameTables {
    // Guards both arrays; every reader and writer below holds it, so a reader never sees a table
    // that is partly switched.
    std::mutex mutex;
    std::array<std::string, 19> lineStateNames;
    std::array<std::string, 3> initResultNames;
    // Filled from the constants on construction, so a lookup made before any language is applied
    // gets the built-in names.
    NameTables() { reset(); }
    void reset() {
        for (std::size_t i = 0; i < lineStateNames.size(); ++i) {
            lineStateNames[i] = kLineStateNames[i];
        }
        for (std::size_t i = 0; i < initResultNames.size(); ++i) {
            initResultNames[i] = kInitResultNames[i];
        }
    }
};

NameTables& tables() {
    // A function-local static is built on first call with thread-safe initialisation, so the
    // tables exist whenever a lookup runs, whatever the order of static construction.
    static NameTables t;
    return t;
}

} // namespace

std::optional<TLineStateLook> lineStateLook(TLineState code, bool seized) {
    return lineStateLook(code, seized, texts());
}

std::optional<TLineStateLook> lineStateLook(TLineState code, bool seized, const LanguageTexts& t) {
    const auto& ls = t.lineState;
    const auto& lv = t.logViewer;
    // Three shared schemes: alarm is yellow on red, going is black on lime, pending is black on
    // yellow. The with lambda copies a scheme and sets only its text.
    const TLineStateLook alarm{{}, kRgbRed, kRgbYellow};
    const TLineStateLook going{{}, kRgbLime, kRgbBlack};
    const TLineStateLook pending{{}, kRgbYellow, kRgbBlack};
    auto with = [](TLineStateLook look, const std::string& text) {
        look.Text = text;
        return look;
    };
    // Code 0 depends on seized: a seized line gets the alarm look with the not-ready text, an
    // unseized one gets grey with silver and the disabled text. Code 1 has its own pale-blue look.
    switch (code) {
    case -1:
        return with(alarm, lv.textDisabledF);
    case 0:
        return seized ? with(alarm, ls.textNotReadyF)
                      : TLineStateLook{lv.textDisabledF, kRgbGrey, kRgbSilver};
    case 1:
        return TLineStateLook{ls.textFreeF, kRgbPaleBlue, kRgbBlack};
    case 2:
        return with(going, lv.textNumbera);
    case 3:
        return with(going, ls.textLineTest);
    case 4:
        return with(going, lv.textPause);
    case 5:
        return with(pending, ls.textRedial);
    case 6:
        return with(alarm, lv.textNoLine);
    case 7:
        return with(going, ls.textPauseInNumber);
    case 8:
        return with(going, ls.textKPVAnalis);
    case 9:
        return with(pending, lv.textBusy);
    case 10:
        return with(alarm, ls.textNoTone);
    case 11:
        return with(going, ls.textMessageShow);
    case 12:
        return with(going, ls.textQuery);
    case 13:
        return with(going, t.zelan.textConfirmation);
    case 14:
        return with(going, ls.textAlarmedM);
    case 15:
        return with(alarm, lv.textNoConfirmation);
    case 16:
        return with(pending, ls.textNotHandOn);
    case 17:
        return with(going, ls.textBusySignalAnalis);
    }
    // Reached only for codes outside -1..17, such as 18 or -2.
    return std::nullopt;
}

std::string lineStateName(TLineState code) {
    // For example, -2 returns "-2", while 17 reads entry 18.
    if (code < kLineStateMin || code > kLineStateMax) {
        return std::to_string(code);
    }
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    // Returned by value while the lock is held, so the caller keeps no reference into a table that
    // a language switch may overwrite.
    return t.lineStateNames[std::size_t(code + 1)];
}

std::string resultStateText(TLineState code) {
    // Codes 0..15 use the constant result texts. Codes -1, 16 and 17 go to lineStateName, so 16
    // reads line-state entry 17; anything else comes back as its number.
    if (code >= 0 && code < TLineState(kResultStateTexts.size())) {
        return kResultStateTexts[std::size_t(code)];
    }
    return lineStateName(code);
}

std::string commandResultName(int index) {
    if (index >= 0 && index < int(kCommandResultNames.size())) {
        return kCommandResultNames[std::size_t(index)];
    }
    return std::to_string(index);
}

std::string initResultName(int index) {
    // The same bounds rule as commandResultName, but the text comes from the language-dependent
    // copy under the lock.
    if (index < 0 || index >= int(kInitResultNames.size())) {
        return std::to_string(index);
    }
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    return t.initResultNames[std::size_t(index)];
}

void applyLineStateLanguage(const LanguageTexts& lt) {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    // Writes at code + 1, the same offset that lineStateName reads.
    auto set = [&](TLineState code, const std::string& text) {
        t.lineStateNames[std::size_t(code + 1)] = text;
    };
    set(0, disabledLineText(lt));
    set(6, lt.logViewer.textNoLine);
    set(9, lt.logViewer.textBusy);
    set(10, lt.logViewer.textNoSignal);
    set(14, lt.zelan.textAlarmed);
    set(15, lt.zelan.textNotAlarmed);
    set(16, lt.lineState.textNotHandOn);
    // Replaces all three init names in index order 0, 1, 2.
    t.initResultNames = {lt.dllUnitStates.textInit, lt.dllUnitStates.textFounded,
                         lt.zelan.textError};
}

void resetLineStateNames() {
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    // Drops every language entry in both tables.
    t.reset();
}

} // namespace zelan
