// The text message editor when its speech object cannot start (no voice data): the
// error is shown and the window marks itself not to be shown.
#include "UiTestSupport.h"
#include "messages/TextEditor.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace zelan;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

TEST(TextEditorNoSpeech, InitialisationFailureIsShownAndTheEditorStaysHidden) {
    const auto dir = zelan::test::scratchDir("zelan_texteditor_nospeech_");
    ::setenv("ESPEAK_DATA_PATH", dir.c_str(), 1);
    zelan::test::DialogScript dialogs;
    TTextEditor::Options o;
    o.IniFileName = (dir / "ZELAN.ini").string();
    o.MessageDialog = dialogs.fn();
    TTextEditor editor(o);
    EXPECT_EQ(editor.Tag(), -1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].text, "Ошибка инициализации обьекта синтезатора речи: NOT REG");
    EXPECT_EQ(dialogs.shown[0].caption, "Ошибка");
    EXPECT_EQ(dialogs.shown[0].buttons, 0x0001);
    EXPECT_EQ(dialogs.shown[0].kind, 2);
    std::filesystem::remove_all(dir);
}

} // namespace
