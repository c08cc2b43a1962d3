#include "report/TextPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zelan;

TEST(TextPoolTest, EachTextHasOneNumberAndComesBackWhole) {
    TTextPool pool;
    EXPECT_EQ(pool.Intern(""), 0u); // the empty text is there from the start
    // Enough texts to widen the table many times and fill several blocks, one longer
    // than a block, and texts that differ only in a zero byte or their length.
    std::vector<std::string> texts;
    for (int i = 0; i < 50000; ++i)
        texts.push_back("Абонент " + std::to_string(i));
    texts.push_back(std::string(300 * 1024, 'x'));
    texts.push_back(std::string("a\0b", 3));
    texts.push_back(std::string("a\0c", 3));
    texts.push_back("a");
    std::vector<std::uint32_t> numbers;
    for (const std::string& t : texts)
        numbers.push_back(pool.Intern(t));
    ASSERT_EQ(pool.Size(), texts.size() + 1);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(numbers[i], i + 1);
        EXPECT_EQ(pool.Intern(texts[i]), numbers[i]);
        const std::string_view back = pool[numbers[i]];
        EXPECT_EQ(back, texts[i]);
        EXPECT_EQ(back.data()[back.size()], '\0') << i;
    }
    EXPECT_EQ(pool[0], "");
}

// Each text's length stands before it in one to three bytes and a text longer than a
// block gets one of its own: lengths at each of those edges, among short texts so the
// long ones start at many places in a block, and a table widened midway.
TEST(TextPoolTest, TextsOfEveryLengthEdgeComeBackWhole) {
    constexpr std::size_t kBlock = 256 * 1024;
    const std::size_t lengths[] = {1,          127,    128,        129,        16383,
                                   16384,      16385,  kBlock - 4, kBlock - 3, kBlock - 2,
                                   kBlock - 1, kBlock, kBlock + 1, 3 * kBlock};
    TTextPool pool;
    std::vector<std::string> texts;
    int n = 0;
    for (int round = 0; round < 3; ++round)
        for (std::size_t length : lengths) {
            for (int k = 0; k <= round * 7; ++k)
                texts.push_back("т" + std::to_string(n++));
            texts.push_back(std::string(length, static_cast<char>('a' + n++ % 26)));
        }
    std::vector<std::uint32_t> numbers;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i == texts.size() / 2)
            pool.Reserve(100000);
        numbers.push_back(pool.Intern(texts[i]));
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string_view back = pool[numbers[i]];
        ASSERT_EQ(back.size(), texts[i].size()) << i;
        EXPECT_TRUE(back == texts[i]) << i;
        EXPECT_EQ(back.data()[back.size()], '\0') << i;
        EXPECT_EQ(pool.Intern(texts[i]), numbers[i]) << i;
    }
}

// A saved workbook's pool lets its table go; a change after the save finds every text
// under its old number again and numbers a new one next, also on an empty pool.
TEST(TextPoolTest, TextsKeepTheirNumbersAfterTheTableIsDropped) {
    for (int count : {0, 3, 5000}) {
        TTextPool pool;
        for (int i = 0; i < count; ++i)
            pool.Intern("Абонент " + std::to_string(i));
        pool.DropTable();
        EXPECT_EQ(pool.Intern(""), 0u) << count;
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(pool.Intern("Абонент " + std::to_string(i)),
                      static_cast<std::uint32_t>(i + 1))
                << count;
        EXPECT_EQ(pool.Intern("новый"), static_cast<std::uint32_t>(count + 1)) << count;
        EXPECT_EQ(pool.Size(), static_cast<std::size_t>(count + 2)) << count;
        pool.DropTable();
        pool.Reserve(10000);
        EXPECT_EQ(pool.Intern("новый"), static_cast<std::uint32_t>(count + 1)) << count;
    }
}
