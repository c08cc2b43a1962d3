#pragma once
// The text message editor: the operator types a message, keeps it as a rich-text
// file in the text message folder, listens to it, and records it through the speech
// engine into a wave in the wave message folder that a notification can play.
#include "speech/TextToSpeech.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QPushButton;
class QTextEdit;

namespace zelan {

class TTextToSpeechConfig;

class TTextEditor : public QDialog {
    Q_OBJECT
public:
    struct Options {
        std::string TxtMessageDirectory;
        std::string WavMessageDirectory;
        std::string IniFileName; // the main INI: section "TEXTTOSPEECH"
        // The message dialog (text, caption, buttons, kind) -> modal result.
        std::function<int(const std::string&, const std::string&, int, int)> MessageDialog;
    };

    explicit TTextEditor(Options options, QWidget* parent = nullptr);
    ~TTextEditor() override;

    // File dialogs, replaced by tests: the chosen file, empty when cancelled.
    std::function<std::string()> AskOpenText;
    std::function<std::string()> AskSaveText;
    std::function<std::string()> AskSaveWave;

    void mLoadClick();
    void mSaveClick();
    void bSpeechClick();
    void bSaveClick();
    void dxButton4Click();

    // Loads or saves the message as rich text; false after the error was shown.
    bool LoadText(const std::string& path);
    bool SaveText(const std::string& path);

    // -1 when the speech object could not be initialised: the editor is not shown.
    int Tag() const { return tag_; }
    TTextToSpeech& Speech() { return *speech_; }
    TTextToSpeechConfig* Config() const { return config_; }

    QTextEdit* RichEdit;
    QPushButton* dxButton1; // close
    QPushButton* dxButton2; // load
    QPushButton* dxButton3; // save
    QPushButton* dxButton4; // settings
    QPushButton* bSpeech;
    QPushButton* bSave;

signals:
    // A wave synthesised by bSave is complete under its name (or failed, already told).
    void waveFinished(const QString& fileName, bool ok);

protected:
    void showEvent(QShowEvent* e) override;

private:
    void FormShow();
    void finished(const TTextToSpeech::Finished& f);
    int message(const std::string& text, const std::string& caption, int kind);
    // An error dialog: what failed, ": ", why.
    void error(const std::string& what, const std::string& why);
    std::optional<std::string> messageText();
    std::string plainText() const;

    Options opt_;
    std::unique_ptr<TTextToSpeech> speech_;
    TTextToSpeechConfig* config_ = nullptr;
    int tag_ = 0;
};

} // namespace zelan
