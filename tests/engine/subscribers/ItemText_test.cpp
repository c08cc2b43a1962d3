#include "subscribers/ItemText.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <utility>

using namespace zelan;

namespace {

// Bytes that die when the test says so, as a reloaded or freed list's texts do.
struct Borrowed {
    std::unique_ptr<char[]> bytes;
    TItemText text;
    explicit Borrowed(const std::string& s) : bytes(new char[s.size() + 1]) {
        s.copy(bytes.get(), s.size());
        bytes[s.size()] = '\0';
        text.Borrow(bytes.get(), s.size());
    }
};

} // namespace

// A copy or a move of a text stays readable after the bytes it was borrowed from are
// gone (a line keeps its subscriber's copy after the list is freed); an owned text
// moves its bytes.
TEST(ItemText, CopiesAndMovesOutliveTheBorrowedBytes) {
    const std::string values[] = {"", "8", "Иванов Иван Иванович", std::string(255, 'x')};
    for (const std::string& v : values) {
        SCOPED_TRACE(v);
        auto source = std::make_unique<Borrowed>(v);
        TItemText copied(source->text);
        TItemText assigned;
        assigned = source->text;
        TItemText moved(std::move(source->text));
        TItemText moveAssigned("old");
        moveAssigned = std::move(source->text);
        source.reset();
        for (const TItemText* t : {&copied, &assigned, &moved, &moveAssigned}) {
            EXPECT_EQ(t->view(), v);
            EXPECT_EQ(t->c_str()[t->size()], '\0');
        }
        TItemText owned(v);
        const char* bytes = owned.data();
        TItemText taken(std::move(owned));
        EXPECT_EQ(taken.view(), v);
        if (!v.empty()) {
            EXPECT_EQ(taken.data(), bytes) << "an owned text's bytes move with it";
        }
    }
}

// A text given a value made from itself, or itself, keeps the right value.
TEST(ItemText, AssignmentFromItsOwnBytes) {
    TItemText t("Петров Пётр");
    t = t.view().substr(13);
    EXPECT_EQ(t, "Пётр");
    const TItemText& same = t;
    t = same;
    EXPECT_EQ(t, "Пётр");
    t = std::move(t);
    EXPECT_EQ(t, "Пётр");
    Borrowed b("Сидоров");
    b.text = b.text.view().substr(0, 4);
    EXPECT_EQ(b.text, "Си");
    t = "";
    EXPECT_TRUE(t.empty());
    EXPECT_STREQ(t.c_str(), "");
}

// Reads as the std::string it replaces.
TEST(ItemText, ReadsAsAString) {
    const TItemText a("Анна"), b("Борис");
    const std::string s = a;
    EXPECT_EQ(s, "Анна");
    EXPECT_TRUE(a == std::string("Анна"));
    EXPECT_TRUE(std::string_view("Анна") == a);
    EXPECT_TRUE(a != b);
    EXPECT_TRUE(a < b);
    EXPECT_TRUE(a < "Б");
    EXPECT_EQ(a + " " + b, "Анна Борис");
    EXPECT_EQ("[" + a + ']', "[Анна]");
    EXPECT_EQ(a + b, "АннаБорис");
    EXPECT_EQ(b.substr(2), "орис");
    EXPECT_EQ(b.find("рис"), 4u);
    std::ostringstream out;
    out << a;
    EXPECT_EQ(out.str(), "Анна");
}
