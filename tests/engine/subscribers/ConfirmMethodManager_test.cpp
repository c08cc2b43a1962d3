#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fstream>

using namespace zelan;

TEST(ConfirmMethodManager, FirstMatchingPatternInListOrder) {
    TConfirmMethodManager m;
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
    m.AddPattern("12", 2);
    EXPECT_EQ(m.MethodForNumber("81234"), 2);
    EXPECT_EQ(m.MethodForNumber("81324"), 0);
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
    m.SetPatterns({{"([", 1}, {"^5", 2}});
    ASSERT_EQ(reported, (std::vector<std::string>{"(["}));
    EXPECT_EQ(m.MethodForNumber("(["), 0);
    EXPECT_EQ(m.MethodForNumber("567"), 2);
    EXPECT_EQ(m.Patterns().size(), 2u) << "kept for the settings window";
}

TEST(ConfirmMethodManager, CatastrophicPatternHitsMatchLimit) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(0);
    m.SetPatterns({{"^(a+)+$", 1}, {"a", 2}});
    // Exponential backtracking stops at the match limit and counts as no match.
    EXPECT_EQ(m.MethodForNumber(std::string(40, 'a') + "b"), 2);
}

TEST(ConfirmMethodManager, InvalidUtf8NumberDoesNotFail) {
    TConfirmMethodManager m;
    m.SetDefaultMethod(0);
    m.AddPattern("^1", 1);
    EXPECT_EQ(m.MethodForNumber("1\xFF"), 1);
    EXPECT_EQ(m.MethodForNumber("\xFF"), 0);
}

TEST(ConfirmMethodManager, Texts) {
    TConfirmMethodManager m;
    EXPECT_EQ(m.ConfirmTypeText(0), "<по умолчанию>");
    EXPECT_EQ(m.ConfirmTypeText(1), "DTMF");
    EXPECT_EQ(m.ConfirmTypeText(2), "Положенная трубка");
    EXPECT_EQ(m.ConfirmTypeText(3), "DTMF или Положенная трубка");
    EXPECT_EQ(m.ConfirmTypeText(4), "<по умолчанию>") << "neither bit";
    EXPECT_EQ(m.ConfirmTypeText(5), "DTMF");
    m.SetTexts("default", "hang up", "or");
    EXPECT_EQ(m.ConfirmTypeText(3), "DTMF or hang up");
    EXPECT_EQ(m.ConfirmTypeText(0), "<default>");
    std::vector<std::string> list{"stale"};
    m.FillMethodList(list);
    EXPECT_EQ(list, (std::vector<std::string>{"DTMF", "hang up", "DTMF or hang up"}));
}

TEST(ConfirmMethodManager, IndexMethodMapping) {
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
        f << "[ID_SETTINGS]\nSID_DEFAULT_CONFIRM_METHOD=2\nSID_CONFIRM_METHOD_NUMBER_COUNT=3\n"
             "SID_CONFIRM_METHOD_NUMBER_0=^8\nSID_CONFIRM_METHOD_METHOD_0=1\n"
             "SID_CONFIRM_METHOD_NUMBER_1=^9\nSID_CONFIRM_METHOD_METHOD_1=x\n";
    }
    TSettings s(path);
    TConfirmMethodManager m;
    m.LoadFromSettings(s);
    EXPECT_EQ(m.DefaultMethod(), 2);
    EXPECT_EQ(m.Patterns(), (std::vector<TConfirmPattern>{{"^8", 1}, {"^9", 0}, {"", 0}}));
    EXPECT_EQ(m.MethodForNumber("812"), 1);

    m.SetPatterns({{"^7", 3}});
    ASSERT_TRUE(m.SaveToSettings(s));
    TConfirmMethodManager again;
    again.LoadFromSettings(TSettings(path));
    EXPECT_EQ(again.Patterns(), (std::vector<TConfirmPattern>{{"^7", 3}}));
    EXPECT_EQ(again.DefaultMethod(), 2);

    {
        std::ofstream f(path, std::ios::binary | std::ios::trunc);
        f << "[ID_SETTINGS]\nSID_CONFIRM_METHOD_NUMBER_COUNT=2000000000\n";
    }
    TConfirmMethodManager huge;
    huge.LoadFromSettings(TSettings(path));
    EXPECT_EQ(huge.Patterns().size(),
              static_cast<std::size_t>(TConfirmMethodManager::kMaxPatterns));

    TConfirmMethodManager none;
    none.LoadFromSettings(TSettings(dir.filePath("none.ini").toStdString()));
    EXPECT_EQ(none.DefaultMethod(), 0) << "missing key";
    EXPECT_TRUE(none.Patterns().empty());
}
