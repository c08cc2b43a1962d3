/*
 * Tests the subscriber-list tools: a structure editor over the list's columns, ApplyStructure
 * writing the edited layout to the list and its titles to the settings, number-start replacement
 * over all or selected records, column search, and an idle check for search while typing. Each
 * fixture test starts with an empty list and settings file in a fresh temporary directory. A
 * typical test builds an editor from the list's current columns, edits it, then applies it. After
 * an apply, the editor is reloaded from the list's columns with its own titles, so the next edit
 * starts from the stored structure.
 */
#include "settings/Settings.h"
#include "subscribers/ConfirmMethodManager.h"
#include "subscribers/ListTools.h"
#include "subscribers/UserList.h"
#include "subscribers/ZelanUtils.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zelan;

namespace {

class ListToolsTest : public ::testing::Test {
protected:
    // Declared first so it is destroyed last: the list and settings release their files before the
    // directory is removed.
    QTemporaryDir dir;
    // The list keeps a pointer to this manager, so it is declared before the list and outlives it.
    TConfirmMethodManager methods;
    std::unique_ptr<TUserList> list;
    std::unique_ptr<TSettings> settings;

    void SetUp() override {
        list = std::make_unique<TUserList>(path("Users.dbf"), &methods);
        settings = std::make_unique<TSettings>(path("ZELAN.ini"));
    }
    std::string path(const std::string& name) const {
        return dir.filePath(QString::fromStdString(name)).toStdString();
    }
    void add(int id, const std::string& fio, const std::string& tlf,
             std::vector<std::string> extra = {}) {
        TUserListItem it;
        it.ID = id;
        it.FIO = fio;
        it.TLF = tlf;
        it.Extra = std::move(extra);
        // ASSERT inside a void helper ends only this helper on failure, not the calling test.
        ASSERT_GT(list->AddItem(it), 0);
    }
    std::vector<std::string> numbers() const {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetCount(); ++i)
            out.push_back(list->GetItem(i)->TLF);
        return out;
    }
    TStructureEditor editor() const {
        TStructureEditor e;
        // One title for each of the six fixed columns; rows added later are numbered after them.
        e.Load(list->Columns(), {"Абонент", "Телефон", "Время", "Линия", "Комментарий", "Тип"});
        return e;
    }
    std::string title(int i) const {
        return settings->ReadIndexedValue(SID_FIELDS_NAMES, i, std::string("<none>"));
    }
};

} // namespace

// Rows 0–5 mirror the fixed columns and refuse every edit. Row 1 is the phone column: 30 wide,
// taken from source field 2.
TEST_F(ListToolsTest, EditorRowsFollowTheColumnsAndTheFixedRowsStayPut) {
    TStructureEditor e = editor();
    ASSERT_EQ(e.Count(), 6);
    EXPECT_EQ(e.Row(1).Size, 30);
    EXPECT_EQ(e.Row(1).SourceField, 2);
    for (int row = 0; row < 6; ++row) {
        EXPECT_FALSE(e.CanEdit(row)) << row;
        EXPECT_FALSE(e.Delete(row)) << row;
        EXPECT_FALSE(e.MoveUp(row)) << row;
        EXPECT_FALSE(e.MoveDown(row)) << row;
        EXPECT_FALSE(e.SetTitle(row, "x", "Поле")) << row;
    }
    ASSERT_TRUE(e.Add("Поле"));
    ASSERT_TRUE(e.Add("Поле"));
    // Added rows are titled with the base name and their row index plus one, so row 6 gets "Поле
    // 7". A new row has size 10 and source field 0.
    EXPECT_EQ(e.Row(6).Title, "Поле 7");
    EXPECT_EQ(e.Row(7).Size, 10);
    EXPECT_EQ(e.Row(7).SourceField, 0);
    // The first extra row cannot move above the fixed ones; the last not below itself.
    EXPECT_FALSE(e.CanMoveUp(6));
    EXPECT_TRUE(e.CanMoveDown(6));
    EXPECT_TRUE(e.CanMoveUp(7));
    EXPECT_FALSE(e.CanMoveDown(7));
    // Moving row 7 up swaps the two extra rows, so "Поле 8" now sits at row 6.
    ASSERT_TRUE(e.MoveUp(7));
    EXPECT_EQ(e.Row(6).Title, "Поле 8");
}

// Six fixed rows plus ten added rows reach the limit of 16, so the eleventh Add fails. The message
// joins the two texts with "!\n" and appends " -16".
TEST_F(ListToolsTest, SixteenColumnsAtMostAndTheMessageNamesTheCount) {
    TStructureEditor e = editor();
    for (int i = 6; i < 16; ++i)
        ASSERT_TRUE(e.Add("Поле")) << i;
    EXPECT_FALSE(e.Add("Поле"));
    EXPECT_EQ(e.Count(), 16);
    EXPECT_EQ(TooManyColumnsText("Поле не может быть добавлено", "Максимальное количество полей"),
              "Поле не может быть добавлено!\nМаксимальное количество полей -16");
}

TEST_F(ListToolsTest, TitleAndSizeEdits) {
    TStructureEditor e = editor();
    e.Add("Поле");
    const struct {
        const char* text;
        const char* title;
    } titles[] = {
        {"  Отдел  ", "Отдел"},
        {"", "Поле 7"},
        {"   ", "Поле 7"},
        {"Очень длинное название поля", "Очень длинное назван"}, // 20 characters
    };
    // Titles are trimmed. A blank title falls back to "Поле 7", and a long one is cut to 20
    // characters.
    for (const auto& c : titles) {
        ASSERT_TRUE(e.SetTitle(6, c.text, "Поле"));
        EXPECT_EQ(e.Row(6).Title, c.title) << c.text;
    }
    const struct {
        const char* text;
        int size;
    } sizes[] = {{"", 10}, {"4", 4}, {"254", 254}, {"3", 4}, {"999", 254}, {"25", 25}, {"ab", 25}};
    for (const auto& c : sizes) {
        e.SetSize(6, c.text);
        EXPECT_EQ(e.Row(6).Size, c.size) << '"' << c.text << '"';
    }
}

TEST_F(ListToolsTest, TitleOnlyEditWritesTitlesAndAsksNothing) {
    add(1, "Иванов", "111");
    TStructureEditor e = editor();
    e.Add("Поле");
    TStructureApply how;
    // With Confirm left unset, the first apply that adds a column still completes.
    ASSERT_EQ(ApplyStructure(*list, e, *settings, how), TListToolResult::Done);
    e.Load(list->Columns(), e.Titles());
    ASSERT_TRUE(e.SetTitle(6, "Отдел", "Поле"));
    int asked = 0;
    how.Confirm = [&] {
        ++asked;
        return true;
    };
    // A change to titles only writes them and reports NothingChanged without calling Confirm.
    EXPECT_EQ(ApplyStructure(*list, e, *settings, how), TListToolResult::NothingChanged);
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(title(6), "Отдел");
    EXPECT_EQ(title(0), "Абонент");
}

TEST_F(ListToolsTest, NoLeavesTitlesAndDataAsTheyWere) {
    add(1, "Иванов", "111", {});
    TStructureEditor e = editor();
    // Row 5 is fixed, so this title is ignored.
    e.SetTitle(5, "ignored", "Поле"); // fixed: not editable
    e.Add("Поле");
    ASSERT_TRUE(e.SetTitle(6, "Отдел", "Поле"));
    TStructureApply how;
    how.Confirm = [] { return false; };
    // Declining writes nothing: not the new column, and not even the fixed titles.
    EXPECT_EQ(ApplyStructure(*list, e, *settings, how), TListToolResult::Declined);
    EXPECT_EQ(list->Columns().Count(), 6);
    EXPECT_EQ(title(6), "<none>");
    EXPECT_EQ(title(0), "<none>");
    EXPECT_EQ(list->GetItem(0)->FIO, "Иванов");
}

TEST_F(ListToolsTest, ConfirmedRestructureMovesDataAndWritesTitles) {
    add(1, "Иванов", "111");
    TStructureEditor e = editor();
    e.Add("Поле");
    e.Add("Поле");
    ASSERT_EQ(ApplyStructure(*list, e, *settings, {}), TListToolResult::Done);
    // The record is edited in memory, then stored by UpdateItem before the restructure.
    list->GetItem(0)->Extra = {"a", "b"};
    ASSERT_TRUE(list->UpdateItem(0));
    e.Load(list->Columns(), e.Titles());
    ASSERT_TRUE(e.MoveDown(6)); // "a" column after "b" column
    ASSERT_TRUE(e.SetSize(6, "20"));
    int logged = 0;
    TStructureApply how;
    how.Confirm = [] { return true; };
    how.BeforeRebuild = [&] { ++logged; };
    // A confirmed change calls BeforeRebuild once. Each value moves with its column, so {"a","b"}
    // becomes {"b","a"}. Titles follow their rows, so "Поле 8" is now at row 6.
    ASSERT_EQ(ApplyStructure(*list, e, *settings, how), TListToolResult::Done);
    EXPECT_EQ(logged, 1);
    EXPECT_EQ(list->Columns().Get(6).Width, 20);
    EXPECT_EQ(list->GetItem(0)->Extra, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(title(6), "Поле 8");
    EXPECT_EQ(title(7), "Поле 7");
}

TEST_F(ListToolsTest, ToolsRefuseWhileANotificationRuns) {
    add(1, "Иванов", "8916123456");
    TStructureEditor e = editor();
    e.Add("Поле");
    TStructureApply how;
    how.NotificationRunning = true;
    how.Confirm = [] { return true; };
    // While a notification runs, both tools return Refused and leave columns, titles and numbers
    // untouched.
    EXPECT_EQ(ApplyStructure(*list, e, *settings, how), TListToolResult::Refused);
    EXPECT_EQ(list->Columns().Count(), 6);
    EXPECT_EQ(title(0), "<none>");

    TNumbersChangeRequest change;
    change.Count = 1;
    change.Replacement = "7";
    change.NotificationRunning = true;
    EXPECT_EQ(ReplaceNumbers(*list, change), TListToolResult::Refused);
    EXPECT_EQ(numbers(), std::vector<std::string>{"8916123456"});
}

// The first `count` characters are replaced. A text shorter than the count gives the replacement
// alone. A leading "#0"–"#3" marker stays in front and is not counted. The result is cut to 30
// characters: in the last case, 4 replacement characters plus 29 remaining give 33, kept as 30.
TEST(NumberReplacement, Cases) {
    const struct {
        const char* number;
        int count;
        const char* replacement;
        const char* result;
    } cases[] = {
        {"8916123456", 2, "7", "716123456"},
        {"8916123456", 1, "7", "7916123456"},
        {"12", 5, "495", "495"}, // shorter than the count: the replacement alone
        {"", 3, "7", "7"},
        {"8916", 1, "", "916"},
        {"#28916123456", 1, "7", "#27916123456"}, // the prefix marker stays in front
        {"#0123", 2, "9", "#093"},
        {"#5123", 2, "9", "9123"}, // not a marker: an ordinary character
        {"123456789012345678901234567890", 1, "0000", "000023456789012345678901234567"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReplaceNumberStart(c.number, c.count, c.replacement), c.result)
            << c.number << " " << c.count << " " << c.replacement;
}

TEST(NumberReplacement, OnlyTelephoneKeysInTheReplacement) {
    // Only digits, "-", "," and "w" survive. "W" is lowered, and the text is capped at 30
    // characters.
    EXPECT_EQ(FilterReplacement("8-(495),w x"), "8-495,w");
    EXPECT_EQ(FilterReplacement("8W495"), "8w495") << "the letter the dial string keeps";
    EXPECT_EQ(FilterReplacement(std::string(40, '1')), std::string(30, '1'));
}

TEST_F(ListToolsTest, ReplacementOverAllOrSelectedRecordsIsStored) {
    add(1, "А", "8916000001");
    add(2, "Б", "8916000002");
    add(3, "В", "#28916000003");
    TNumbersChangeRequest change;
    change.Count = 2;
    change.Replacement = "7";
    change.OnlySelected = true;
    // OnlySelected with no selected rows returns NothingSelected before changing anything.
    EXPECT_EQ(ReplaceNumbers(*list, change), TListToolResult::NothingSelected);
    change.SelectedRows = {1, 2};
    int written = 0;
    ASSERT_EQ(ReplaceNumbers(*list, change, &written), TListToolResult::Done);
    EXPECT_EQ(written, 2);
    // Only rows 1 and 2 change. Row 2's "#2" marker stays in front of the replaced start.
    EXPECT_EQ(numbers(), (std::vector<std::string>{"8916000001", "716000002", "#2716000003"}));
    change.OnlySelected = false;
    change.Count = 1;
    change.Replacement = "8";
    std::vector<int> progress;
    change.Progress = [&](int position, int) { progress.push_back(position); };
    ASSERT_EQ(ReplaceNumbers(*list, change), TListToolResult::Done);
    // Progress is reported once for each record, with positions 0, 1 and 2.
    EXPECT_EQ(progress, (std::vector<int>{0, 1, 2}));
    // Reloading from the table shows the replacements were stored, not just held in memory.
    list->Load(); // what the table holds
    EXPECT_EQ(numbers(), (std::vector<std::string>{"8916000001", "816000002", "#2816000003"}));
}

// The search is a case-insensitive prefix match that returns the first matching row, or -1. A text
// longer than the field, or a column past the last (9), gives -1. Column 6 is the added field:
// "СКЛАД " matches "склад 2" but not "Склад". An empty text matches row 0.
TEST_F(ListToolsTest, SearchFindsTheFirstByTheBeginningWithoutCase) {
    TStructureEditor e = editor();
    e.Add("Поле");
    ASSERT_EQ(ApplyStructure(*list, e, *settings, {}), TListToolResult::Done);
    add(1, "Петров", "8916", {"Склад"});
    add(2, "Иванов Пётр", "8495", {"склад 2"});
    add(3, "ИВАНОВА", "8916", {""});
    const struct {
        int column;
        const char* text;
        int row;
    } cases[] = {
        {0, "ив", 1}, {0, "ИВАНОВА", 2}, {0, "Иванов Пётр", 1}, {0, "Иванов Пётр Сергеевич", -1},
        {0, "с", -1}, {1, "849", 1},     {1, "8", 0},           {6, "СКЛАД ", 1},
        {6, "с", 0},  {3, "", 0},        {9, "x", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindSubscriber(*list, c.column, c.text, methods), c.row)
            << c.column << " " << c.text;
}

// Tick is true only when the text is unchanged since the previous tick after an edit. After
// Searched, it stays false until the next TextEdited.
TEST(SearchIdle, SearchesOnceTheTypingStopsAndNotTwice) {
    TSearchIdle idle;
    idle.Reset();
    EXPECT_FALSE(idle.Tick("")); // nothing typed yet
    idle.TextEdited();
    EXPECT_FALSE(idle.Tick("ив")); // still typing: the text changed since the last tick
    EXPECT_TRUE(idle.Tick("ив"));
    idle.Searched();
    EXPECT_FALSE(idle.Tick("ив"));
    idle.TextEdited();
    EXPECT_FALSE(idle.Tick("ива"));
    EXPECT_TRUE(idle.Tick("ива"));
}
