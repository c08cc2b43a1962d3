#pragma once
// The modal recorder of voice messages: records 16-bit PCM from the sound input into
// "wav.tmp" in the chosen folder in half-second buffers, shows the wave live, plays
// the take back through the wave player, and saves a copy under a name the operator
// picks.
#include <QDialog>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AudioDevice.h"
#include "WaveWriter.h"

class QLabel;
class QPushButton;
class QSlider;
class QTimer;
class QToolButton;

namespace zelan {

class TJDXWavePlayer;

struct TRecorderTexts {
    std::string Close = "Закрыть";
    std::string MinutesWord = "мин";
    std::string SecondsWord = "сек";
    std::string SaveQuestion = "Сохранить записанные данные";
    std::string EncoderError = "Ошибка установки формата упаковки";
    std::string DeviceError = "Невозможно открыть устройство";
    std::string StartError = "Невозможно запустить запись";
    std::string FileError = "Ошибка создания файла";
};

// Stores the eight texts for the next recorder window.
void SetRecorderTexts(const TRecorderTexts& texts);
// Opens the recorder for a file in `folder` (the current directory when it does not
// exist), proposing `fileName`, and returns when it closes.
void RecordMessage(const std::string& caption, const std::string& folder,
                   const std::string& fileName, const audio::PcmFormat& format);

class TRecorder : public QDialog {
    Q_OBJECT
public:
    TRecorder(const std::string& folder, const std::string& fileName,
              const audio::PcmFormat& format,
              std::shared_ptr<audio::AudioBackend> backend = audio::audioBackend(),
              QWidget* parent = nullptr);
    ~TRecorder() override;

    // The buttons' handlers.
    void bRecClick();
    void bStopClick();
    void bPlayClick();
    bool bSaveClick();

    // Shown messages (text, icon as QMessageBox::Icon, yes/no question); returns true
    // for Yes. Replaceable for tests.
    std::function<bool(const QString& text, int icon, bool question)> Message;
    // The save dialog: the chosen path, empty when cancelled. Replaceable for tests.
    std::function<std::string()> ChooseSaveFile;

    const std::string& RecordingFolder() const { return folder_; }
    const std::string& TempFile() const { return tempFile_; }
    bool Saved() const { return saved_; }
    bool Recording() const { return input_ != nullptr; }
    // Whether the buffers captured so far are all in the file (for tests and the stop).
    void TakeBuffers();
    QString SaveFilter() const { return filter_; }
    int SaveFilterIndex() const { return filterIndex_; }
    TJDXWavePlayer& Player() { return *player_; }
    static QString ElapsedText(std::int64_t seconds, const TRecorderTexts& t);
    // The save dialog's filters ("text|pattern|...") as the file dialog lists them.
    static QStringList NameFilters(const QString& filter);

    QToolButton *bRec, *bStop, *bPlay, *bSave;
    QPushButton* bExit;
    QSlider* Track;
    QLabel* Led;
    QLabel* lState;
    QLabel* Image;
    QTimer* Timer1;
    QTimer* TimerPos;

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void capture(std::size_t bufferSize);
    void onBuffer(std::vector<std::uint8_t> buffer);
    void liveTick();
    void positionTick();
    void draw(const std::vector<QPointF>& points);
    void setLed(bool on);
    bool message(const QString& text, int icon, bool question = false);
    std::string defaultChooseSaveFile();
    void removeTake();

    std::string folder_;
    std::string tempFile_;
    std::string proposedName_;
    QString filter_;
    int filterIndex_ = 1;
    audio::PcmFormat target_;
    std::shared_ptr<audio::AudioBackend> backend_;
    std::unique_ptr<TJDXWavePlayer> player_;
    TRecorderTexts texts_;
    bool saved_ = true;
    bool closing_ = false;

    std::unique_ptr<audio::AudioInput> input_;
    audio::WaveWriter writer_;
    std::thread captureThread_;
    std::mutex bufferMutex_;
    std::deque<std::vector<std::uint8_t>> buffers_; // captured, not yet taken
    std::size_t bufferSize_ = 0;
    std::vector<std::uint8_t> display_; // the buffer completed last
    std::size_t displayIndex_ = 0;
    int pointsPerTick_ = 0;
    double pixelsPerPoint_ = 0;
    double scale_ = 0;
    int midline_ = 0;
    int tenth_ = 1;
};

} // namespace zelan
