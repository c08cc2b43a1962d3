#pragma once
// The input gain window: one vertical slider (0 to 7) per line in three rows of
// twelve; moving one sets the line's input gain in the driver, closing the
// window stores every line's value.
#include <QDialog>

#include <array>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;

namespace zelan {

class TSettings;
class TSlider;

inline constexpr int kAruSliderCount = 36;
inline constexpr int kAruDefaultLevel = 3;

class TAru : public QDialog {
    Q_OBJECT
public:
    explicit TAru(QWidget* parent = nullptr);

    // The lines' addresses (board, channel) in index order.
    void SetLines(std::vector<std::pair<int, int>> lines);
    int LineCount() const { return static_cast<int>(lines_.size()); }
    // Every line's slider from the stored gain (1-based key index).
    void LoadLevels(const TSettings& settings);
    void SetSettings(TSettings* settings) { settings_ = settings; }

    TSlider* Slider(int number) const; // 1..36
    QLabel* Label(int number) const;
    QPushButton* bClose;

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    void sliderChanged(TSlider* slider, int value);
    void fit();

    std::array<TSlider*, kAruSliderCount> AruSliders{};
    std::array<QLabel*, kAruSliderCount> labels_{};
    std::vector<std::pair<int, int>> lines_;
    TSettings* settings_ = nullptr;
};

} // namespace zelan
