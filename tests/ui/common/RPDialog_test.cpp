/*
 * Checks the message dialog TRPDialog. setup builds buttons from a bit set in a fixed order and
 * lays them out by how many there are. It chooses a picture, a text colour and a sound by kind,
 * and ShowDialog returns the clicked button's modal result. Tests that need a running modal loop
 * create an Operator first: its timer finds the dialog once ShowDialog shows it and runs the next
 * queued step, so the blocking call can return. Layout checks build a TRPDialog directly and read
 * its widgets without showing it.
 */
#include "UiTestSupport.h"
#include "common/RPDialog.h"

#include <texts/LanguageTexts.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

using namespace zelan;

namespace {

[[maybe_unused]] auto* const env_ =
    ::testing::AddGlobalTestEnvironment(new zelan::test::QtEnvironment);

// Handles the modal dialogs as they show, one step each.
class Operator : public QObject {
public:
    using Step = std::function<void(TRPDialog*)>;
    // Each tick looks at the active modal widget and runs the front step once for each new
    // TRPDialog; another kind of widget, a dialog already handled or an empty queue is skipped.
    explicit Operator(std::deque<Step> steps) : steps_(std::move(steps)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* d = qobject_cast<TRPDialog*>(QApplication::activeModalWidget());
            if (!d || d == last_ || steps_.empty())
                return;
            last_ = d;
            // The step leaves the queue before it runs, so a step that opens a nested dialog finds
            // this Operator empty, and only a second Operator answers the inner dialog.
            Step step = std::move(steps_.front());
            steps_.pop_front();
            step(d);
        });
        // With a 1 ms interval, the step runs soon after ShowDialog enters its modal loop.
        timer_.start(1);
    }
    // True once every queued step has run, which tells a test its dialog was actually answered.
    bool done() const { return steps_.empty(); }

private:
    std::deque<Step> steps_;
    QTimer timer_;
    TRPDialog* last_ = nullptr;
};

// Returns the first button whose text matches exactly, or null when none does.
QPushButton* buttonCaptioned(TRPDialog* d, const QString& caption) {
    for (auto* b : d->buttons())
        if (b->text() == caption)
            return b;
    return nullptr;
}

QStringList captions(const TRPDialog& d) {
    QStringList out;
    for (auto* b : d.buttons())
        out << b->text();
    return out;
}

} // namespace

TEST(RPDialog, ButtonsKeepTheirOrderWhateverTheBits) {
    TRPDialog d;
    d.setup("Текст", "Заголовок", RPD_NO | RPD_YES | RPD_CANCEL | RPD_OK, RPD_CONFIRMATION);
    EXPECT_EQ(captions(d), (QStringList{"OK", "Отмена", "Да", "Нет"}));
    // 0x01FF sets all nine button bits; setting up the same dialog again replaces the earlier
    // buttons rather than adding to them.
    d.setup("x", "y", 0x01FF, RPD_MESSAGE);
    EXPECT_EQ(captions(d), (QStringList{"OK", "Отмена", "Да", "Нет", "Да для всех", "Нет для всех",
                                        "Прервать", "Повторить", "Пропустить"}));
    EXPECT_EQ(d.windowTitle(), "y");
    EXPECT_EQ(d.messageLabel()->text(), "x");
}

TEST(RPDialog, TextIsShownAsPlainText) {
    TRPDialog d;
    // Angle brackets, an ampersand and bold tags must reach the label as written, not as rich
    // text.
    d.setup("<по умолчанию> & <b>x</b>", "c", RPD_OK, RPD_INFORMATION);
    EXPECT_EQ(d.messageLabel()->textFormat(), Qt::PlainText);
}

TEST(RPDialog, YesAndNoCaptionsAreLanguageTexts) {
    // languageTexts() is shared by every test, so a copy is restored at the end to keep the
    // Russian captions for later tests.
    LanguageTexts saved = languageTexts();
    languageTexts().rpDialog.textYes = "Yes";
    languageTexts().rpDialog.textNoToAll = "No to all";
    TRPDialog d;
    d.setup("x", "y", RPD_YES | RPD_NOTOALL, RPD_CONFIRMATION);
    EXPECT_EQ(captions(d), (QStringList{"Yes", "No to all"}));
    languageTexts() = saved;
}

TEST(RPDialog, ButtonPlacementByCount) {
    // Buttons are 113 pixels wide on a 121-pixel pitch with an 8-pixel margin. One button at width
    // 321 sits at 8 + 160 - 64 = 104. Three buttons widen the dialog to 3 × 121 + 8 = 371, so the
    // last one ends at 250 + 113 = 363, 8 pixels from the edge.
    const struct {
        TRPDialogButtons buttons;
        std::vector<int> lefts;
        int width;
    } cases[] = {
        // One and two buttons are shifted by width div 2 - 64 x n.
        {RPD_OK, {8 + 321 / 2 - 64}, 321},
        {RPD_YES | RPD_NO, {8 + 321 / 2 - 128, 129 + 321 / 2 - 128}, 321},
        // Three or more start at the margin.
        {RPD_YES | RPD_NO | RPD_CANCEL, {8, 129, 250}, 3 * 121 + 8},
        {0x01FF, {8, 129, 250, 371, 492, 613, 734, 855, 976}, 9 * 121 + 8},
    };
    for (const auto& c : cases) {
        TRPDialog d;
        d.setup("Короткий", "c", c.buttons, RPD_WARNING);
        ASSERT_EQ(d.buttons().size(), c.lefts.size()) << "buttons " << c.buttons;
        EXPECT_EQ(d.width(), c.width) << "buttons " << c.buttons;
        for (std::size_t i = 0; i < c.lefts.size(); ++i) {
            const QPushButton* b = d.buttons()[i];
            EXPECT_EQ(b->x(), c.lefts[i]) << "buttons " << c.buttons << " #" << i;
            EXPECT_EQ(b->y(), 8);
            EXPECT_EQ(b->width(), 113);
            EXPECT_EQ(b->height(), 25);
            EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
        }
        EXPECT_EQ(d.bottomPanel()->height(), 41);
        EXPECT_GE(d.height(), 146);
    }
}

TEST(RPDialog, OneButtonIsCentred) {
    TRPDialog d;
    d.setup("Сообщение", "c", RPD_OK, RPD_INFORMATION);
    const QPushButton* b = d.buttons()[0];
    // At width 321 the button at 104 has its middle at 104 + 56 = 160, which is 321 / 2; the
    // one-pixel allowance covers rounding.
    EXPECT_LE(std::abs(b->x() + b->width() / 2 - d.width() / 2), 1);
}

TEST(RPDialog, LongTextWidensAndWrapsTheLabel) {
    TRPDialog d;
    d.setup(QString("слово ").repeated(100), "c", RPD_OK, RPD_ERROR);
    EXPECT_GT(d.width(), 321);
    EXPECT_GT(d.messageLabel()->height(), 16);
    // The height is the 41-pixel button panel, plus the wrapped label, plus 64 more pixels.
    EXPECT_EQ(d.height(), 41 + d.messageLabel()->height() + 64);
}

TEST(RPDialog, KindsGivePictureColourAndSound) {
    const struct {
        TRPDialogKind kind;
        bool picture;
        QColor text;
        int sound;
    } cases[] = {
        {RPD_CONFIRMATION, true, Qt::white, 0x20}, {RPD_WARNING, true, Qt::yellow, 0x30},
        {RPD_ERROR, true, Qt::yellow, 0x10},       {RPD_INFORMATION, true, Qt::white, 0x40},
        {RPD_MESSAGE, true, Qt::white, 0},         {5, false, Qt::white, -1},
    };
    // Kind 5 is none of the named kinds, and it gets no picture, white text and a sound of -1.
    for (const auto& c : cases) {
        TRPDialog d;
        d.setup("t", "c", RPD_OK, c.kind);
        EXPECT_EQ(!d.dialogTypeImage()->pixmap().isNull(), c.picture) << "kind " << c.kind;
        EXPECT_EQ(d.messageLabel()->palette().color(QPalette::WindowText), c.text)
            << "kind " << c.kind;
        EXPECT_EQ(TRPDialog::soundOf(c.kind), c.sound) << "kind " << c.kind;
    }
}

TEST(RPDialog, EachButtonGivesItsModalResult) {
    const struct {
        TRPDialogButtons bit;
        const char* caption;
        int result;
    } cases[] = {
        {RPD_OK, "OK", 1},
        {RPD_CANCEL, "Отмена", 2},
        {RPD_YES, "Да", 6},
        {RPD_NO, "Нет", 7},
        {RPD_YESTOALL, "Да для всех", 10},
        {RPD_NOTOALL, "Нет для всех", 9},
        {RPD_ABORT, "Прервать", 3},
        {RPD_RETRY, "Повторить", 4},
        {RPD_IGNORE, "Пропустить", 5},
    };
    for (const auto& c : cases) {
        Operator op({[&](TRPDialog* d) {
            QPushButton* b = buttonCaptioned(d, c.caption);
            ASSERT_NE(b, nullptr) << c.caption;
            b->click();
        }});
        // All nine buttons are offered every time, so only the clicked caption decides the result.
        EXPECT_EQ(ShowDialog("Вопрос", "Подтверждение", 0x01FF, RPD_CONFIRMATION), c.result)
            << c.caption;
        EXPECT_TRUE(op.done());
    }
}

TEST(RPDialog, EscapeAndCloseBoxGiveTwo) {
    // Escape gives mrCancel even with no buttons at all or with no Cancel button. Each Operator is
    // made just before its call, and the earlier ones have empty queues, so they ignore the later
    // dialogs.
    Operator esc({[](TRPDialog* d) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &press);
    }});
    EXPECT_EQ(ShowDialog("Без кнопок", "c", 0, RPD_MESSAGE), mrCancel);
    Operator escNoCancel({[](TRPDialog* d) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(d, &press);
    }});
    EXPECT_EQ(ShowDialog("Да или нет", "c", RPD_YES | RPD_NO, RPD_CONFIRMATION), mrCancel);
    // Closing the window by the close box also ends the modal loop with mrCancel.
    Operator closeBox({[](TRPDialog* d) { d->close(); }});
    EXPECT_EQ(ShowDialog("x", "c", RPD_OK, RPD_INFORMATION), mrCancel);
}

TEST(RPDialog, NestedCallGetsItsOwnDialogAndAnswer) {
    int inner = -1;
    // This step runs inside the first dialog's modal loop and stays there until the inner
    // ShowDialog returns.
    Operator op({[&](TRPDialog* outer) {
        // A second call from inside the first dialog's modal loop.
        Operator second({[&](TRPDialog* d) {
            EXPECT_NE(d, outer);
            EXPECT_EQ(d->messageLabel()->text(), "Второй");
            buttonCaptioned(d, "Да")->click();
        }});
        inner = ShowDialog("Второй", "B", RPD_YES | RPD_NO, RPD_WARNING);
        EXPECT_TRUE(second.done());
        // The first dialog is untouched by the second call.
        EXPECT_EQ(outer->messageLabel()->text(), "Первый");
        EXPECT_EQ(captions(*outer), (QStringList{"OK", "Отмена"}));
        buttonCaptioned(outer, "Отмена")->click();
    }});
    // Blocks until the step clicks Cancel, which happens only after the nested call has finished.
    const int outer = ShowDialog("Первый", "A", RPD_OK | RPD_CANCEL, RPD_CONFIRMATION);
    EXPECT_EQ(inner, mrYes);
    EXPECT_EQ(outer, mrCancel);
    EXPECT_TRUE(op.done());
}
