/*
 * Checks TDialog, the users administration's message box, and TStart, its splash window, without
 * ever showing them. TDialog::setup takes a caption, a text, a colour and a kind; the tests read
 * back which buttons are visible, the result each button sets, the text colour and the window's
 * size. Visibility is judged with isVisibleTo against the window itself, which holds before the
 * window is shown.
 */
#include "Dialog.h"

#include <QLabel>
#include <QPushButton>

#include "Start.h"
#include "TestSupport.h"

using namespace zelan::usersadmin;

namespace {

TEST(UsersAdminDialog, KindChoosesTheButtons) {
    // Widgets need the one QApplication that app() keeps for the whole run.
    test::app();
    struct Case {
        int kind;
        bool yes, no, ok;
    } cases[] = {{kBoxOk, false, false, true}, {kBoxYesNo, true, true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        TDialog box;
        box.setup("Внимание", "текст", kColourBlue, c.kind);
        EXPECT_EQ(box.windowTitle(), "Внимание");
        EXPECT_EQ(box.yesButton()->isVisibleTo(&box), c.yes);
        EXPECT_EQ(box.noButton()->isVisibleTo(&box), c.no);
        EXPECT_EQ(box.okButton()->isVisibleTo(&box), c.ok);
    }
}

TEST(UsersAdminDialog, ButtonsGiveTheirResults) {
    test::app();
    struct Case {
        // A pointer to the accessor lets one loop click each button in turn.
        QPushButton* (TDialog::*button)() const;
        int kind;
        int result;
    } cases[] = {{&TDialog::yesButton, kBoxYesNo, kResultYes},
                 {&TDialog::noButton, kBoxYesNo, kResultNo},
                 {&TDialog::okButton, kBoxOk, kResultOk}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        TDialog box;
        box.setup("c", "t", kColourWhite, c.kind);
        (box.*c.button)()->click();
        EXPECT_EQ(box.result(), c.result);
    }
    TDialog box;
    box.setup("c", "t", kColourWhite, kBoxYesNo);
    // reject() plays closing the window without pressing any button.
    box.reject();
    EXPECT_EQ(box.result(), 2) << "closed: neither Yes nor OK";
}

TEST(UsersAdminDialog, TextTakesTheColour) {
    test::app();
    struct Case {
        std::uint32_t colour;
        QColor expected;
    } cases[] = {{kColourBlue, Qt::blue},
                 {kColourYellow, Qt::yellow},
                 {kColourRed, Qt::red},
                 {kColourBlack, Qt::black},
                 {kColourWhite, Qt::white}};
    for (const Case& c : cases) {
        TDialog box;
        box.setup("c", "t", c.colour, kBoxOk);
        EXPECT_EQ(box.textLabel()->palette().color(QPalette::WindowText), c.expected)
            << std::hex << c.colour;
    }
}

TEST(UsersAdminDialog, SizedToTextAndButtons) {
    test::app();
    TDialog narrow, wide;
    narrow.setup("c", "t", kColourBlack, kBoxYesNo);
    wide.setup("c", QString(200, 'W'), kColourBlack, kBoxYesNo);
    // The narrow box must still reach the No button's right edge, and a 200-character text must
    // make the box wider.
    EXPECT_GE(narrow.width(), narrow.noButton()->geometry().right());
    EXPECT_GT(wide.width(), narrow.width());
    // The height must cover the label's hinted height plus a fixed allowance.
    EXPECT_GE(narrow.height(), narrow.textLabel()->sizeHint().height() + 41);
}

// A long message (a users file of another pass phrase names the file and the
// settings) wraps instead of running off the screen, and every line of it shows.
TEST(UsersAdminDialog, ALongTextWrapsWithinTheScreen) {
    test::app();
    QStringList words;
    // Sixty copies of one long word joined by spaces are far wider than the cap, so the text has
    // to wrap.
    for (int i = 0; i < 60; ++i)
        words << QStringLiteral("расшифровывается");
    TDialog one, box;
    one.setup("c", words[0], kColourYellow, kBoxOk);
    box.setup("c", words.join(' '), kColourYellow, kBoxOk);
    EXPECT_LE(box.width(), 700);
    const QLabel* label = box.textLabel();
    // Being taller than the one-word box by more than three label lines shows the text really went
    // onto several lines.
    EXPECT_GT(box.height(), one.height() + 3 * one.textLabel()->sizeHint().height());
    // The label's height at the width left inside the window must fit, so no wrapped line is
    // clipped.
    EXPECT_GE(box.height() - 41 - 2, label->heightForWidth(box.width() - 48));
}

} // namespace

namespace {

TEST(UsersAdminSplash, BrandingShowsTheProductName) {
    test::app();
    // With branding the name is shown as text in place of the picture; without it the picture
    // shows and the product label is hidden.
    TStart branded(true, "ОПОВЕСТ"), plain(false, "ZELAN");
    EXPECT_TRUE(branded.productLabel()->isVisibleTo(&branded));
    EXPECT_FALSE(branded.pictureLabel()->isVisibleTo(&branded));
    EXPECT_EQ(branded.productLabel()->text(), "ОПОВЕСТ");
    EXPECT_FALSE(plain.productLabel()->isVisibleTo(&plain));
    EXPECT_TRUE(plain.pictureLabel()->isVisibleTo(&plain));
}

} // namespace
