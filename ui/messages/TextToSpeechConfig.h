#pragma once
// The speech settings window: the engine, its speed and its pitch, changed live on
// the speech object while the operator moves them, and a test phrase.
#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QWidget;

namespace zelan {

class TTextToSpeech;

class TTextToSpeechConfig : public QDialog {
    Q_OBJECT
public:
    explicit TTextToSpeechConfig(QWidget* parent = nullptr);

    void SetConfigTexts(const std::string& engine, const std::string& speed,
                        const std::string& pitch, const std::string& volume,
                        const std::string& test, const std::string& close);
    // Fills the window from `speech` and runs it modally; the caller saves the settings.
    void ShowConfig(TTextToSpeech& speech);
    // Fills the window from `speech` without showing it.
    void Prepare(TTextToSpeech& speech);

    QComboBox* cb_SpeechEngine;
    QSlider* tb_Speed;
    QSlider* tb_Pitch;
    QSlider* tb_Volume;
    QPushButton* bTest;
    QPushButton* bClose;
    QWidget* PanelBottom;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void engineChanged();
    void PanelBottomResize();

    TTextToSpeech* speech_ = nullptr;
    QLabel *lEngine_, *lSpeed_, *lPitch_, *lVolume_;
    QWidget* volumeRow_;
};

} // namespace zelan
