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
