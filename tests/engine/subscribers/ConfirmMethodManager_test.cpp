/*
 * Checks how TConfirmMethodManager chooses a confirmation method for a number. A nonzero
 * subscriber type wins. Otherwise the first pattern in list order found in the number decides, and
 * failing that the default applies. Bad or too costly patterns are told through OnBadPattern,
 * count as no match, and stay in the list. The pattern table is read and written through
 * TSettings, and the display texts and the list-index mapping are checked too.
 */
#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

using namespace zelan;

// Patterns are tried in list order and the first hit wins. "9123" meets the first "^9" with method
// 1, so the second "^9" entry never decides. "w8123" and the empty number miss every anchored
// pattern and take the default 3.
TEST(ConfirmMethodManager, FirstMatchingPatternInListOrder) {
    TConfirmMethodManager m;
    // A manager never given a default starts at method 1, while one loaded from a file without the
    // key gets 0 (see LoadAndSaveSettings).
    EXPECT_EQ(m.DefaultMethod(), 1) << "a new manager";
    m.SetDefaultMethod(3);
    m.AddPattern("^8", 2);
    m.AddPattern("^9", 1);
    m.AddPattern("^9", 2);
    struct Case {
        const char* number;
        int method;
    };
    const Case cases[] = {
        {"9123", 1}, {"8123", 2}, {"7123", 3}, {"", 3}, {"w8123", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m.MethodForNumber(c.number), c.method) << c.number;
}

TEST(ConfirmMethodManager, PatternFoundAnywhere) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(0);
    // An unanchored pattern is searched for anywhere in the number, so "81234" holds "12" but
    // "81324" does not.
    m.AddPattern("12", 2);
    EXPECT_EQ(m.MethodForNumber("81234"), 2);
    EXPECT_EQ(m.MethodForNumber("81324"), 0);
    // SetPatterns replaces the whole list, so the earlier "12" entry no longer applies.
    m.SetPatterns({{"^12$", 1}});
    EXPECT_EQ(m.MethodForNumber("81234"), 0);
    EXPECT_EQ(m.MethodForNumber("12"), 1);
}

TEST(ConfirmMethodManager, EmptyListGivesDefault) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(2);
    EXPECT_EQ(m.MethodForNumber("123"), 2);
}

TEST(ConfirmMethodManager, SubscriberTypeWinsOverPatterns) {
    TConfirmMethodManager m;
    m.AddPattern(".", 2);
    // MethodFor returns a nonzero subscriber type as it is; only type 0 falls through to the
    // patterns, where "." matches any nonempty number.
    EXPECT_EQ(m.MethodFor(3, "123"), 3);
    EXPECT_EQ(m.MethodFor(0, "123"), 2);
}

TEST(ConfirmMethodManager, InvalidPatternSkippedAndReported) {
    TConfirmMethodManager m;
    std::vector<std::string> reported;
    m.OnBadPattern = [&](const std::string& pattern, const std::string& reason) {
        reported.push_back(pattern);
        EXPECT_FALSE(reason.empty());
    };
    m.SetDefaultMethod(0);
    // The unparsable "([" is told when the list is set, before any number is matched.
    m.SetPatterns({{"([", 1}, {"^5", 2}});
    ASSERT_EQ(reported, (std::vector<std::string>{"(["}));
    // The bad entry never matches, not even a number equal to its own text, and the entry after it
    // still works.
    EXPECT_EQ(m.MethodForNumber("(["), 0);
    EXPECT_EQ(m.MethodForNumber("567"), 2);
    EXPECT_EQ(m.Patterns().size(), 2u) << "kept for the settings window";
}

TEST(ConfirmMethodManager, CatastrophicPatternHitsMatchLimit) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(0);
    // Forty "a" then "b" cannot match "^(a+)+$", and proving that takes exponential backtracking.
    // The first pattern gives up at the step limit, and the plain "a" pattern decides.
    m.SetPatterns({{"^(a+)+$", 1}, {"a", 2}});
    // Exponential backtracking stops at the match limit and counts as no match.
    EXPECT_EQ(m.MethodForNumber(std::string(40, 'a') + "b"), 2);
}

// A pattern that would match but needs more steps than the limit counts as no match;
// that is told once per pattern, however many numbers meet it.
TEST(ConfirmMethodManager, PatternPastTheStepLimitIsToldOnce) {
    TConfirmMethodManager m;
    std::vector<std::pair<std::string, std::string>> told;
    m.OnBadPattern = [&](const std::string& pattern, const std::string& reason) {
        told.emplace_back(pattern, reason);
    };
    m.SetDefaultMethod(3);
    // On forty equal digits, the long first branch of each alternation is tried before the short
    // one and runs past the limit. Both patterns count as no match, so the default 3 applies,
    // while "534" still reaches "^5".
    m.SetPatterns({{"(1+)+2|1", 1}, {"(2+)+1|2", 2}, {"^5", 2}});
    const std::string ones(40, '1'), twos(40, '2');
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m.MethodForNumber(ones), 3);
        EXPECT_EQ(m.MethodForNumber(twos), 3);
        EXPECT_EQ(m.MethodForNumber("534"), 2);
    }
    using Told = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(told, (Told{{"(1+)+2|1", "превышен предел шагов сравнения"},
                          {"(2+)+1|2", "превышен предел шагов сравнения"}}));
    EXPECT_EQ(m.MethodForNumber("1"), 1) << "the pattern itself stays";
    // Setting the list again, even an unchanged one, forgets which patterns were already told, so
    // the next limit hit is told a third time.
    m.SetPatterns(m.Patterns());
    m.MethodForNumber(ones);
    EXPECT_EQ(told.size(), 3u) << "a new pattern list tells again";
}

// Entries of a damaged settings file that would give a wrong method are refused when
// the settings are read, told, and the default method applies.
TEST(ConfirmMethodManager, DamagedPatternTablesAreRefused) {
    struct Case {
        const char* name;
        const char* keys; // after the default method 2
        std::vector<TConfirmPattern> kept;
        std::vector<std::string> told;
    };
    // Each file has default method 2. A count one past the stored keys reads the missing entry as
    // an empty pattern, and a method text such as "x" reads as 0. Each refused entry is told with
    // its index.
    const Case cases[] = {
        {"count one past the keys",
         "SID_CONFIRM_METHOD_NUMBER_COUNT=2\nSID_CONFIRM_METHOD_NUMBER_0=^8\n"
         "SID_CONFIRM_METHOD_METHOD_0=1\n",
         {{"^8", 1}},
         {"запись 1 отклонена: пустой шаблон"}},
        {"empty pattern with a method",
         "SID_CONFIRM_METHOD_NUMBER_COUNT=2\nSID_CONFIRM_METHOD_NUMBER_0=\n"
         "SID_CONFIRM_METHOD_METHOD_0=1\nSID_CONFIRM_METHOD_NUMBER_1=^8\n"
         "SID_CONFIRM_METHOD_METHOD_1=1\n",
         {{"^8", 1}},
         {"запись 0 отклонена: пустой шаблон"}},
        {"methods outside 1..3",
         "SID_CONFIRM_METHOD_NUMBER_COUNT=5\n"
         "SID_CONFIRM_METHOD_NUMBER_0=^1\nSID_CONFIRM_METHOD_METHOD_0=0\n"
         "SID_CONFIRM_METHOD_NUMBER_1=^2\nSID_CONFIRM_METHOD_METHOD_1=4\n"
         "SID_CONFIRM_METHOD_NUMBER_2=^3\nSID_CONFIRM_METHOD_METHOD_2=-1\n"
         "SID_CONFIRM_METHOD_NUMBER_3=^4\nSID_CONFIRM_METHOD_METHOD_3=3\n"
         "SID_CONFIRM_METHOD_NUMBER_4=^8\nSID_CONFIRM_METHOD_METHOD_4=x\n",
         {{"^4", 3}},
         {"запись 0 отклонена: способ 0 вне 1..3", "запись 1 отклонена: способ 4 вне 1..3",
          "запись 2 отклонена: способ -1 вне 1..3", "запись 4 отклонена: способ 0 вне 1..3"}},
    };
    QTemporaryDir dir;
    const std::string path = dir.filePath("ZELAN.ini").toStdString();
    for (const Case& c : cases) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            << "[ID_SETTINGS]\nSID_DEFAULT_CONFIRM_METHOD=2\n"
            << c.keys;
        TConfirmMethodManager m;
        std::vector<std::string> told;
        m.OnBadPattern = [&](const std::string&, const std::string& reason) {
            told.push_back(reason);
        };
        m.LoadFromSettings(TSettings(path));
        EXPECT_EQ(m.Patterns(), c.kept) << c.name;
        EXPECT_EQ(told, c.told) << c.name;
        // A number's first digit names the "^" pattern that would match it. Where that entry was
        // refused, the number must fall to the default 2.
        for (const char* number : {"123", "234", "345", "867", "999"}) {
            const bool kept = std::any_of(c.kept.begin(), c.kept.end(), [&](const auto& p) {
                return p.Pattern == std::string("^") + number[0];
            });
            if (!kept) {
                EXPECT_EQ(m.MethodForNumber(number), 2) << c.name << ": " << number;
            }
        }
    }
}

TEST(ConfirmMethodManager, InvalidUtf8NumberDoesNotFail) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(0);
    m.AddPattern("^1", 1);
    // A byte that is not valid UTF-8 does not make matching fail: "1\xFF" still meets "^1".
    EXPECT_EQ(m.MethodForNumber("1\xFF"), 1);
    EXPECT_EQ(m.MethodForNumber("\xFF"), 0);
}

TEST(ConfirmMethodManager, Texts) {
    TConfirmMethodManager m;
    EXPECT_EQ(m.ConfirmTypeText(0), "<по умолчанию>");
    // ConfirmTypeText reads the value as two bits, 1 for DTMF and 2 for the second text. So 3
    // joins both, 5 shows only DTMF, and 4 has neither bit and shows the default.
    EXPECT_EQ(m.ConfirmTypeText(1), "DTMF");
    EXPECT_EQ(m.ConfirmTypeText(2), "Положенная трубка");
    EXPECT_EQ(m.ConfirmTypeText(3), "DTMF или Положенная трубка");
    EXPECT_EQ(m.ConfirmTypeText(4), "<по умолчанию>") << "neither bit";
    EXPECT_EQ(m.ConfirmTypeText(5), "DTMF");
    // SetTexts replaces the default, second and joining words; the default is shown inside angle
    // brackets.
    m.SetTexts("default", "hang up", "or");
    EXPECT_EQ(m.ConfirmTypeText(3), "DTMF or hang up");
    EXPECT_EQ(m.ConfirmTypeText(0), "<default>");
    std::vector<std::string> list{"stale"};
    // FillMethodList replaces the list's contents with one text each for methods 1 to 3.
    m.FillMethodList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"DTMF", "hang up", "DTMF or hang up"}));
}

TEST(ConfirmMethodManager, IndexMethodMapping) {
    // Indexes 0 to 2 map to methods 1 to 3; any other index, negative included, maps to 0.
    const int methods[] = {1, 2, 3, 0, 0};
    for (int index = 0; index < 5; ++index)
        EXPECT_EQ(TConfirmMethodManager::IndexToMethod(index), methods[index]) << index;
    EXPECT_EQ(TConfirmMethodManager::IndexToMethod(-1), 0);
    EXPECT_EQ(TConfirmMethodManager::MethodToIndex(1), 0);
    EXPECT_EQ(TConfirmMethodManager::MethodToIndex(3), 2);
}

TEST(ConfirmMethodManager, LoadAndSaveSettings) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("ZELAN.ini").toStdString();
    {
        std::ofstream f(path, std::ios::binary);
        // The count claims three entries, but entry 1 has the method "x" and entry 2 is not stored
        // at all.
        f << "[ID_SETTINGS]\nSID_DEFAULT_CONFIRM_METHOD=2\nSID_CONFIRM_METHOD_NUMBER_COUNT=3\n"
             "SID_CONFIRM_METHOD_NUMBER_0=^8\nSID_CONFIRM_METHOD_METHOD_0=1\n"
             "SID_CONFIRM_METHOD_NUMBER_1=^9\nSID_CONFIRM_METHOD_METHOD_1=x\n";
    }
    TSettings s(path);
    TConfirmMethodManager m;
    m.LoadFromSettings(s);
    EXPECT_EQ(m.DefaultMethod(), 2);
    EXPECT_EQ(m.Patterns(), (std::vector<TConfirmPattern>{{"^8", 1}}))
        << "a method outside 1..3 and a missing pattern are refused";
    EXPECT_EQ(m.MethodForNumber("812"), 1);

    m.SetPatterns({{"^7", 3}});
    ASSERT_TRUE(m.SaveToSettings(s));
    TConfirmMethodManager again;
    again.LoadFromSettings(TSettings(path));
    EXPECT_EQ(again.Patterns(), (std::vector<TConfirmPattern>{{"^7", 3}}));
    EXPECT_EQ(again.DefaultMethod(), 2);

    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        // A count of two billion must not be read or told in full. Reading stops at kMaxPatterns,
        // the first kMaxToldRefusals refusals are told one by one, and one summary line gives the
        // number of the rest.
        f << "[ID_SETTINGS]\nSID_CONFIRM_METHOD_NUMBER_COUNT=2000000000\n";
    }
    TConfirmMethodManager huge;
    std::vector<std::string> told;
    huge.OnBadPattern = [&](const std::string&, const std::string& reason) {
        told.push_back(reason);
    };
    huge.LoadFromSettings(TSettings(path));
    EXPECT_TRUE(huge.Patterns().empty());
    // At most kMaxPatterns entries are read, and the log is not flooded with them.
    ASSERT_EQ(told.size(), static_cast<std::size_t>(TConfirmMethodManager::kMaxToldRefusals + 1));
    EXPECT_EQ(told.back(),
              "ещё отклонено записей: " + std::to_string(TConfirmMethodManager::kMaxPatterns -
                                                         TConfirmMethodManager::kMaxToldRefusals));

    TConfirmMethodManager none;
    none.LoadFromSettings(TSettings(dir.filePath("none.ini").toStdString()));
    EXPECT_EQ(none.DefaultMethod(), 0) << "missing key";
    EXPECT_TRUE(none.Patterns().empty());
}
