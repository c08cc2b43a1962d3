/*
 * Builds the input gain window: 36 sliders, each with a number label, laid out in a grid of twelve
 * columns, and a Close button. Each slider is tied to one line address given by SetLines. Moving a
 * slider passes its value to SetSensLevel for that line's (board, channel) pair. LoadLevels fills
 * the sliders from settings, and done writes every line's value back to the settings given by
 * SetSettings, or to MainSettings when none were given. fit runs on every show: it hides the
 * sliders beyond the line count and sizes the window to the rows in use. SetLines must come before
 * LoadLevels or showing, because LineCount bounds every loop here.
 */
#include "InputGain.h"

#include "Slider.h"

#include <settings/Settings.h>
#include <texts/LanguageTexts.h>
#include <zelan.h>

#include <QLabel>
#include <QPushButton>

namespace zelan {

namespace {
constexpr int kPerRow = 12;
constexpr int kCellWidth = 32;
constexpr int kSliderHeight = 120;
// A row holds the slider plus a 2 px gap and the 18 px number label under it, with a little room
// to spare.
constexpr int kRowHeight = kSliderHeight + 24;
} // namespace

TAru::TAru(QWidget* parent) : QDialog(parent) {
    setObjectName("Aru");
    for (int i = 0; i < kAruSliderCount; ++i) {
        auto s = new TSlider(this);
        s->setObjectName(QString("Slider%1").arg(i + 1));
        s->SetMinimum(0);
        s->SetMaximum(7);
        s->resize(25, kSliderHeight);
        // Slider i goes in column i % 12 and row i / 12; for example i = 13 sits at x = 4 + 32 =
        // 36 and y = 4 + 144 = 148.
        s->move(4 + (i % kPerRow) * kCellWidth, 4 + (i / kPerRow) * kRowHeight);
        auto l = new QLabel(QString::number(i + 1), this);
        l->setObjectName(QString("Label%1").arg(i + 1));
        l->setAlignment(Qt::AlignCenter);
        l->setGeometry(4 + (i % kPerRow) * kCellWidth,
                       4 + (i / kPerRow) * kRowHeight + kSliderHeight + 2, 25, 18);
        labels_[static_cast<size_t>(i)] = l;
    }
    // Looked up by name as the window's design names them.
    for (int i = 0; i < kAruSliderCount; ++i)
        AruSliders[static_cast<size_t>(i)] = findChild<TSlider*>(QString("Slider%1").arg(i + 1));
    // Each lambda captures its own slider, so sliderChanged can tell which line moved from that
    // slider's name.
    for (auto s : AruSliders)
        connect(s, &TSlider::valueChanged, this, [this, s](int v) { sliderChanged(s, v); });
    bClose = new QPushButton(texts().zelan.textClose.c_str(), this);
    bClose->setObjectName("bClose");
    connect(bClose, &QPushButton::clicked, this, &QDialog::close);
    setWindowTitle(QString::fromStdString(texts().notifyStatus.textInputBoost));
}

// Gives nullptr outside 1..36. The loops in this file stop at LineCount, which SetLines caps at
// 36, so they never get nullptr.
TSlider* TAru::Slider(int number) const {
    return number >= 1 && number <= kAruSliderCount ? AruSliders[static_cast<size_t>(number - 1)]
                                                    : nullptr;
}

QLabel* TAru::Label(int number) const {
    return number >= 1 && number <= kAruSliderCount ? labels_[static_cast<size_t>(number - 1)]
                                                    : nullptr;
}

// Addresses beyond the 36th are dropped, so every line keeps a slider.
void TAru::SetLines(std::vector<std::pair<int, int>> lines) {
    lines_ = std::move(lines);
    if (lines_.size() > static_cast<size_t>(kAruSliderCount))
        lines_.resize(kAruSliderCount);
}

// Key index i + 1 matches the slider number and the index that done writes; a missing value falls
// back to kAruDefaultLevel.
void TAru::LoadLevels(const TSettings& settings) {
    for (int i = 0; i < LineCount(); ++i)
        Slider(i + 1)->SetValue(
            settings.ReadIndexedValue(SID_ARU_LEVEL_VALUE, i + 1, kAruDefaultLevel));
}

void TAru::sliderChanged(TSlider* slider, int value) {
    // The line is the number after "Slider" in the slider's name.
    bool ok = false;
    // mid(6, 2) takes up to two characters after "Slider": "Slider7" gives index 6 and "Slider36"
    // gives 35. A hidden slider past LineCount is ignored.
    const int index = slider->objectName().mid(6, 2).toInt(&ok) - 1;
    if (ok && index >= 0 && index < LineCount())
        SetSensLevel(lines_[static_cast<size_t>(index)].first,
                     lines_[static_cast<size_t>(index)].second, value);
    update();
}

void TAru::fit() {
    const int n = LineCount();
    // 1 to 12 lines use one row, 13 to 24 use two, and 25 or more use three; zero lines still get
    // one row.
    const int rows = n > 24 ? 3 : n > 12 ? 2 : 1;
    for (int i = 0; i < kAruSliderCount; ++i) {
        const bool shown = i < n;
        AruSliders[static_cast<size_t>(i)]->setVisible(shown);
        labels_[static_cast<size_t>(i)]->setVisible(shown);
        AruSliders[static_cast<size_t>(i)]->update();
    }
    // The clamp keeps room for at least one cell when there are no lines, and caps the width at a
    // full row of twelve.
    const int usedInFirstRow = std::clamp(n, 1, kPerRow);
    // Wide enough for the title beside the title bar's buttons, even for one line.
    const int titleWidth = fontMetrics().horizontalAdvance(windowTitle()) + 120;
    const int width =
        std::max({4 + usedInFirstRow * kCellWidth, bClose->sizeHint().width() + 4, titleWidth});
    const int bottom = 4 + rows * kRowHeight;
    bClose->move(4, bottom);
    bClose->resize(bClose->sizeHint());
    // Leaves a 4 px margin on the right and 6 px under the button.
    setFixedSize(width + 4, bottom + bClose->sizeHint().height() + 6);
}

void TAru::showEvent(QShowEvent* e) {
    fit();
    QDialog::showEvent(e);
}

// Closing by the button, the close box or Esc all end here.
void TAru::done(int result) {
    // Only the first LineCount slider values are written; sliders past the line count keep their
    // stored values.
    TSettings& s = settings_ ? *settings_ : MainSettings();
    for (int i = 1; i <= LineCount(); ++i)
        s.WriteIndexedValue(SID_ARU_LEVEL_VALUE, i, Slider(i)->Value());
    QDialog::done(result);
}

} // namespace zelan
