/*
 * Tests how line status codes become a text, a background colour and a font colour, and the global
 * name tables that turn codes and results into names. lineStateLook takes its texts from the
 * LanguageTexts passed in, so changing a text changes the status shown. The name tables are shared
 * state: applyLineStateLanguage rewrites them from a LanguageTexts, and resetLineStateNames
 * restores the Russian names. Tests that read or change the tables call the reset first or last,
 * so the order in which tests run does not matter.
 */
#include "texts/LineState.h"

#include <gtest/gtest.h>

#include "texts/LanguageTexts.h"

using namespace zelan;

// Code 0 depends on whether the line is seized: "Не готова" in red when it is, and a grey
// "отключена" when it is not. Code -1 shows "отключена" in red with a yellow font.
TEST(LineState, StatusTextsAndColours) {
    const struct {
        TLineState code;
        bool seized;
        const char* text;
        TRgb background, font;
    } cases[] = {
        {-1, true, "отключена", kRgbRed, kRgbYellow},
        {0, true, "Не готова", kRgbRed, kRgbYellow},
        {0, false, "отключена", kRgbGrey, kRgbSilver},
        {1, true, "Свободна", kRgbPaleBlue, kRgbBlack},
        {2, true, "Набор номера", kRgbLime, kRgbBlack},
        {3, true, "Тест линии", kRgbLime, kRgbBlack},
        {4, true, "Пауза", kRgbLime, kRgbBlack},
        {5, true, "Повтор набора", kRgbYellow, kRgbBlack},
        {6, true, "Нет линии", kRgbRed, kRgbYellow},
        {7, true, "Пауза в номере", kRgbLime, kRgbBlack},
        {8, true, "Анализ КПВ", kRgbLime, kRgbBlack},
        {9, true, "Занято", kRgbYellow, kRgbBlack},
        {10, true, "Нет тона", kRgbRed, kRgbYellow},
        {11, true, "Вывод сообщения", kRgbLime, kRgbBlack},
        {12, true, "Запрос", kRgbLime, kRgbBlack},
        {13, true, "Подтверждение", kRgbLime, kRgbBlack},
        {14, true, "Оповещён", kRgbLime, kRgbBlack},
        {15, true, "Нет подтверждения", kRgbRed, kRgbYellow},
        {16, true, "Не подняли трубку", kRgbYellow, kRgbBlack},
        {17, true, "Анализ сигнала \"Занято\"", kRgbLime, kRgbBlack},
    };
    // A default-constructed LanguageTexts holds the built-in texts that the expected strings above
    // are taken from.
    const LanguageTexts builtIn;
    for (const auto& c : cases) {
        const auto look = lineStateLook(c.code, c.seized, builtIn);
        ASSERT_TRUE(look.has_value()) << "code " << c.code;
        EXPECT_EQ(look->Text, c.text) << "code " << c.code << " seized " << c.seized;
        EXPECT_EQ(look->Background, c.background) << "code " << c.code << " seized " << c.seized;
        EXPECT_EQ(look->Font, c.font) << "code " << c.code << " seized " << c.seized;
    }
}

// A code outside -1..17 gives an empty optional, so the caller leaves the line's look as it was.
TEST(LineState, UnknownCodesChangeNothing) {
    const LanguageTexts t;
    for (TLineState code : {-2, 18, 255, -1000}) {
        EXPECT_FALSE(lineStateLook(code, true, t).has_value()) << "code " << code;
    }
}

// Changing one language text is enough to change the status shown for code 1.
TEST(LineState, StatusTextsAreLanguageTexts) {
    LanguageTexts t;
    t.lineState.textFreeF = "Free";
    EXPECT_EQ(lineStateLook(1, true, t)->Text, "Free");
}

// The name tables may have been changed by an earlier test through applyLineStateLanguage, so they
// are reset first.
TEST(LineState, NameTablesNeverReadOutOfRange) {
    resetLineStateNames();
    const struct {
        TLineState code;
        const char* name;
        const char* result;
    } cases[] = {
        {-1, "CHANEL_DISABLED", "CHANEL_DISABLED"},
        {0, "Линия не включена", "Линия не включена"},
        {3, "TEST_DIAL_TONE", "Tecт тона "},
        {14, "Оповещён", "Оповещён"},
        {15, "Не оповещён", "Нет подтверждения"},
        {16, "Не подняли трубку", "Не подняли трубку"},
        {17, "TEST_BUSY", "TEST_BUSY"},
        {18, "18", "18"},
        {-5, "-5", "-5"},
    };
    // For a known code, lineStateName and resultStateText can disagree (code 15). For a code with
    // no entry (18, -5), both give the code in decimal instead of reading past a table.
    for (const auto& c : cases) {
        EXPECT_EQ(lineStateName(c.code), c.name) << "code " << c.code;
        EXPECT_EQ(resultStateText(c.code), c.result) << "code " << c.code;
    }
    // The same rule holds for command and init results: 6 and -1 have no entry, so they come back
    // as digits.
    EXPECT_EQ(commandResultName(2), "Param_Change_Erroe");
    EXPECT_EQ(commandResultName(6), "6");
    EXPECT_EQ(initResultName(2), "Сбой");
    EXPECT_EQ(initResultName(-1), "-1");
}

// Applying a language changes the global tables, and not only the entries whose texts were set
// here.
TEST(LineState, LanguageReplacesTheRussianNames) {
    LanguageTexts t;
    t.logViewer.textBusy = "Busy";
    t.dllUnitStates.textInit = "Init";
    // After this, code 9 takes logViewer.textBusy and init result 0 takes dllUnitStates.textInit,
    // while codes 0 and 2 keep their names. Init result 2 changes from "Сбой" to "Ошибка", which
    // comes from the built-in texts of t.
    applyLineStateLanguage(t);
    EXPECT_EQ(lineStateName(9), "Busy");
    EXPECT_EQ(lineStateName(0), "Линия не включена");
    EXPECT_EQ(lineStateName(2), "NUMBER_PROCESSING");
    EXPECT_EQ(initResultName(0), "Init");
    EXPECT_EQ(initResultName(2), "Ошибка");
    // Restores the Russian tables, so that later tests see "Занято" for code 9 again.
    resetLineStateNames();
    EXPECT_EQ(lineStateName(9), "Занято");
}
