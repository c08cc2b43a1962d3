#include "TextEditor.h"

#include "RichTextDocument.h"
#include "TextToSpeechConfig.h"
#include "common/FileDialogs.h"
#include "common/RPDialog.h"
#include "speech/RtfText.h"
#include "texts/LanguageTexts.h"

#include "Cp1251.h"
#include "Paths.h"

#include <QFontInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>

namespace zelan {

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// A file dialog in `dir`: the chosen file, empty when cancelled. Saving asks before
// overwriting and adds the default extension.
std::string askFile(QWidget* parent, bool save, const std::string& dir, const QString& filter,
                    const QString& suffix) {
    const QString file = save ? SaveFileDialog(parent, QString(), q(dir), filter, suffix)
                              : OpenFileDialog(parent, QString(), q(dir), filter);
    return file.toStdString();
}

// A valid UTF-8 text as it is, else the code page's bytes.
std::string plainFileText(const std::string& data) {
    const QByteArray bytes = QByteArray::fromStdString(data);
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8(bytes);
    if (!utf8.hasError())
        return text.toStdString();
    return cp1251::toUtf8(data);
}

} // namespace

TTextEditor::TTextEditor(Options options, QWidget* parent)
    : QDialog(parent), opt_(std::move(options)) {
    setObjectName("TextEditor");
    setWindowTitle(q(texts().main.textSyntezFromText));
    setSizeGripEnabled(true);
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(4, 4, 4, 4);
    RichEdit = new QTextEdit(this);
    RichEdit->setObjectName("RichEdit");
    RichEdit->setAcceptRichText(true);
    RichEdit->setMinimumHeight(100);
    // Tab goes on to the buttons: a spoken text has no use for tab characters.
    RichEdit->setTabChangesFocus(true);
    top->addWidget(RichEdit, 1);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    auto button = [this, row](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        row->addWidget(b);
        return b;
    };
    dxButton2 = button("dxButton2", "Загрузить..");
    dxButton3 = button("dxButton3", "Сохранить..");
    dxButton4 = button("dxButton4", "Настройки..");
    bSpeech = button("bSpeech", "Прослушать");
    bSave = button("bSave", "Записать");
    row->addStretch(1);
    dxButton1 = button("dxButton1", "Закрыть");
    dxButton1->setDefault(true);
    top->addLayout(row);
    resize(560, 320);

    connect(dxButton2, &QPushButton::clicked, this, [this] { mLoadClick(); });
    connect(dxButton3, &QPushButton::clicked, this, [this] { mSaveClick(); });
    connect(dxButton4, &QPushButton::clicked, this, [this] { dxButton4Click(); });
    connect(bSpeech, &QPushButton::clicked, this, [this] { bSpeechClick(); });
    connect(bSave, &QPushButton::clicked, this, [this] { bSaveClick(); });
    // Close is the default and the cancel button (Esc rejects the dialog too).
    connect(dxButton1, &QPushButton::clicked, this, &QDialog::accept);

    const QString rtfFilter = "Rich Text Format (*.rtf)";
    AskOpenText = [this, rtfFilter] {
        return askFile(this, false, opt_.TxtMessageDirectory, rtfFilter, "rtf");
    };
    AskSaveText = [this, rtfFilter] {
        return askFile(this, true, opt_.TxtMessageDirectory, rtfFilter, "rtf");
    };
    // The wave message folder is taken afresh each time the dialog opens.
    AskSaveWave = [this] {
        return askFile(this, true, opt_.WavMessageDirectory,
                       q(texts().advancedParam.textSoundMessage + " (*.wav)"), "wav");
    };

    speech_ = std::make_unique<TTextToSpeech>();
    // The end of a synthesis is told on the speech thread; the window hears it here.
    speech_->SetFinishedHandler([this](const TTextToSpeech::Finished& f) {
        QMetaObject::invokeMethod(
            this, [this, f] { finished(f); }, Qt::QueuedConnection);
    });
    if (speech_->Init()) {
        speech_->LoadSettings(opt_.IniFileName);
    } else {
        error(texts().zelan.textSyntezInitializationError, speech_->LastError);
        tag_ = -1;
    }
}

TTextEditor::~TTextEditor() {
    // Let a file being written end before the window goes; its notice is then dropped.
    speech_->SetFinishedHandler(nullptr);
    speech_.reset();
}

int TTextEditor::message(const std::string& text, const std::string& caption, int kind) {
    if (opt_.MessageDialog)
        return opt_.MessageDialog(text, caption, RPD_OK, kind);
    return ShowDialog(text, caption, RPD_OK, kind);
}

void TTextEditor::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void TTextEditor::FormShow() {
    const LanguageTexts& t = texts();
    setWindowTitle(q(t.main.textSyntezFromText));
    dxButton2->setText(q(t.notifyParam.textLoad));
    dxButton3->setText(q(t.notifyParam.textSaveAs));
    dxButton4->setText(q(t.textEditor.textSettings));
    bSpeech->setText(q(t.textEditor.textListen));
    bSave->setText(q(t.textEditor.textRecordSound));
    dxButton1->setText(q(t.zelan.textClose));
}

std::string TTextEditor::plainText() const {
    return RichEdit->toPlainText().toStdString();
}

bool TTextEditor::LoadText(const std::string& path) {
    const auto data = paths::readFile(path);
    if (!data) {
        error(path, std::strerror(errno));
        return false;
    }
    // A file that is not rich text is taken as plain text.
    if (const auto text = RichTextFromRtf(*data))
        FillDocument(*RichEdit->document(), *text);
    else
        RichEdit->setPlainText(q(plainFileText(*data)));
    return true;
}

bool TTextEditor::SaveText(const std::string& path) {
    const QTextDocument& document = *RichEdit->document();
    const std::string rtf = RtfFromRichText(
        RichTextOf(document), QFontInfo(document.defaultFont()).family().toStdString());
    if (!paths::writeFileAtomic(path, rtf)) {
        error(path, std::strerror(errno));
        return false;
    }
    return true;
}

void TTextEditor::mLoadClick() {
    const std::string path = AskOpenText ? AskOpenText() : std::string();
    if (!path.empty())
        LoadText(path);
}

void TTextEditor::mSaveClick() {
    const std::string path = AskSaveText ? AskSaveText() : std::string();
    if (!path.empty())
        SaveText(path);
}

// The text to speak, or nothing after the operator was told to type one.
std::optional<std::string> TTextEditor::messageText() {
    const std::string text = plainText();
    if (!text.empty())
        return text;
    const LanguageTexts& t = texts();
    message(t.zelan.textNeedToEnterMessage + "!", t.zelan.textWarning, RPD_WARNING);
    return std::nullopt;
}

void TTextEditor::error(const std::string& what, const std::string& why) {
    message(what + ": " + why, texts().zelan.textError, RPD_ERROR);
}

void TTextEditor::bSpeechClick() {
    try {
        const auto text = messageText();
        if (text && !speech_->Speak(*text))
            error(texts().zelan.textSpeechError, speech_->LastError);
    } catch (...) {
    }
}

void TTextEditor::bSaveClick() {
    try {
        const auto text = messageText();
        if (!text)
            return;
        const std::string file = AskSaveWave ? AskSaveWave() : std::string();
        if (file.empty())
            return;
        // The chosen wave stays until the new one is complete: the speech object
        // writes a temporary file and renames it over the old one.
        if (!speech_->SpeakToFile(*text, file, 100, &kSpeechWaveFormat))
            error(texts().zelan.textSoundSyntezError, speech_->LastError);
    } catch (...) {
    }
}

void TTextEditor::dxButton4Click() {
    try {
        const LanguageTexts& t = texts();
        if (!config_)
            config_ = new TTextToSpeechConfig(this);
        const auto& c = t.textToSpeechConfig;
        config_->SetConfigTexts(c.textEngine, c.textSpeed, c.textTembre, c.textVolume, c.textTest,
                                t.zelan.textClose);
        config_->ShowConfig(*speech_);
        // Stored however the window was closed.
        speech_->SaveSettings(opt_.IniFileName);
    } catch (...) {
    }
}

void TTextEditor::finished(const TTextToSpeech::Finished& f) {
    const LanguageTexts& t = texts();
    if (!f.Ok)
        error(f.ToFile ? t.zelan.textSoundSyntezError : t.zelan.textSpeechError, f.Why);
    if (f.ToFile)
        emit waveFinished(q(f.FileName), f.Ok);
}

} // namespace zelan
