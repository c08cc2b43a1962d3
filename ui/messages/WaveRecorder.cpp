/*
 * Records a message from the audio backend's input into a temporary wave in the message folder,
 * draws it as it comes, plays it back and copies it to a file the operator picks. While recording,
 * a capture thread reads half-second buffers into a queue under bufferMutex_ and posts TakeBuffers
 * to the window's thread. TakeBuffers appends each buffer to writer_ and keeps the last full one,
 * which Timer1 draws a tenth at a time. Playback reopens the temporary file in the player while
 * TimerPos moves Track and draws the current block. Closing asks to save until the take is saved
 * or refused.
 */
#include "WaveRecorder.h"

#include "Paths.h"
#include "common/FileDialogs.h"
#include "media/JDXWavePlayer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstring>
#include <filesystem>

namespace zelan {

namespace {

// Shared by SetRecorderTexts and each TRecorder constructor; set the texts before a window is
// made, since its close caption is read there.
TRecorderTexts& storedTexts() {
    static TRecorderTexts texts;
    return texts;
}

constexpr int kImageWidth = 400;
constexpr int kImageHeight = 120;
const QColor kBackground(51, 51, 51);

// Reads signed 16-bit little-endian sample number `index`, so bytes 0xFF 0xFF give -1; an index
// past the buffer's end gives 0, a silent point.
std::int16_t sampleAt(const std::vector<std::uint8_t>& buffer, std::size_t index) {
    if (2 * index + 1 >= buffer.size())
        return 0;
    return std::int16_t(std::uint16_t(buffer[2 * index] | buffer[2 * index + 1] << 8));
}

} // namespace

void SetRecorderTexts(const TRecorderTexts& texts) {
    storedTexts() = texts;
}

void RecordMessage(const std::string& caption, const std::string& folder,
                   const std::string& fileName, const audio::PcmFormat& format) {
    try {
        TRecorder recorder(folder, fileName, format);
        if (!caption.empty())
            recorder.setWindowTitle(QString::fromStdString(caption));
        recorder.exec();
    } catch (...) {
        // A failure while the window is set up ends the call without a message.
    }
}

TRecorder::TRecorder(const std::string& folder, const std::string& fileName,
                     const audio::PcmFormat& format, std::shared_ptr<audio::AudioBackend> backend,
                     QWidget* parent)
    : QDialog(parent), target_(format), backend_(std::move(backend)),
      player_(std::make_unique<TJDXWavePlayer>(backend_)), texts_(storedTexts()) {
    setObjectName("Recorder");
    setWindowTitle("Recorder");
    setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // An empty folder or one that is not a directory falls back to the current directory; the
    // error_code forms report failure instead of throwing.
    std::error_code ec;
    folder_ = !folder.empty() && std::filesystem::is_directory(folder, ec)
                  ? folder
                  : std::filesystem::current_path(ec).string();
    tempFile_ = paths::join(folder_, "wav.tmp");
    // Only the last path component is offered as the name; the save dialog opens in folder_.
    proposedName_ = std::filesystem::path(fileName).filename().string();

    // The save dialog's filter gains an entry for the proposed name's extension.
    filter_ = "Wav Files (*.wav)|*.wav|All Files|*.*";
    const std::string ext = std::filesystem::path(proposedName_).extension().string();
    const QString mask = "*" + QString::fromStdString(ext);
    // filter_ holds description|pattern pairs, and filterIndex_ counts those pairs from 1. For
    // confirm.dat the mask *.dat is new, so a third pair is added, the filter has 5 bars, and (5 -
    // 1) / 2 + 1 = 3 selects that pair. *.wav is already present and stays at 1, and a name with
    // no extension gives the mask *, which the filter already contains.
    filterIndex_ = 1;
    if (!filter_.contains(mask)) {
        filter_ += "|(" + mask + ")|" + mask;
        filterIndex_ = (int(filter_.count('|')) - 1) / 2 + 1;
    }

    // Picture buttons say in words what they do; the language file has no texts for them.
    auto tool = [this](const char* name, const QString& text, const char* tip) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        b->setToolTip(QString::fromUtf8(tip));
        b->setMinimumSize(36, 30);
        return b;
    };
    bRec = tool("bRec", QString::fromUtf8("\u25CF"), "Записать");
    bStop = tool("bStop", QString::fromUtf8("\u25A0"), "Остановить");
    bPlay = tool("bPlay", QString::fromUtf8("\u25B6"), "Прослушать");
    bSave = tool("bSave", QString(), "Сохранить в файл");
    bSave->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    bStop->setEnabled(false);
    bPlay->setEnabled(false);
    bSave->setEnabled(false);
    bExit = new QPushButton(QString::fromStdString(texts_.Close), this);
    bExit->setObjectName("bExit");
    Track = new QSlider(Qt::Horizontal, this);
    Track->setObjectName("Track");
    Track->setRange(0, 0);
    Track->setEnabled(false);
    Led = new QLabel(this);
    Led->setObjectName("Led");
    Led->setFixedSize(16, 16);
    setLed(false);
    lState = new QLabel(this);
    lState->setObjectName("lState");
    lState->setMinimumWidth(kImageWidth);
    Image = new QLabel(this);
    Image->setObjectName("Image");
    Image->setFixedSize(kImageWidth, kImageHeight);
    // An empty picture with only the midline is shown before anything is recorded.
    draw({});
    Timer1 = new QTimer(this);
    // Timer1 draws the live input; TimerPos follows playback.
    Timer1->setInterval(50);
    TimerPos = new QTimer(this);
    TimerPos->setInterval(100);

    auto* top = new QVBoxLayout(this);
    auto* stateRow = new QHBoxLayout;
    stateRow->addWidget(Led);
    stateRow->addWidget(lState, 1);
    top->addLayout(stateRow);
    top->addWidget(Image);
    top->addWidget(Track);
    auto* bottom = new QHBoxLayout;
    for (auto* b : {bRec, bStop, bPlay, bSave})
        bottom->addWidget(b);
    bottom->addStretch(1);
    bottom->addWidget(bExit);
    top->addLayout(bottom);
    setFixedSize(sizeHint());

    // Errors the player reports when closing a file reach the operator through the same message
    // path as the window's own.
    player_->CloseFailed = [this](const std::string& text) {
        message(QString::fromStdString(text), QMessageBox::Critical);
    };
    connect(bRec, &QToolButton::clicked, this, [this] { bRecClick(); });
    connect(bStop, &QToolButton::clicked, this, [this] { bStopClick(); });
    connect(bPlay, &QToolButton::clicked, this, [this] { bPlayClick(); });
    connect(bSave, &QToolButton::clicked, this, [this] { bSaveClick(); });
    connect(bExit, &QPushButton::clicked, this, [this] { close(); });
    connect(Timer1, &QTimer::timeout, this, [this] { liveTick(); });
    connect(TimerPos, &QTimer::timeout, this, [this] { positionTick(); });
    // Pressing, dragging and releasing the bar rewinds, seeks to each position while not playing,
    // and then plays from there.
    connect(Track, &QSlider::sliderPressed, this, [this] { player_->Rewind(); });
    connect(Track, &QSlider::valueChanged, this, [this](int value) {
        // Positions the display sets while playing do not seek.
        if (Track->maximum() != 0 && player_->GetStateText() != "Play")
            player_->Seek(value);
    });
    connect(Track, &QSlider::sliderReleased, this, [this] { player_->Play(); });
}

TRecorder::~TRecorder() {
    if (input_) {
        // The input is stopped so that the thread's last read comes back short and capture ends;
        // only then is joining possible without waiting forever, and the input is closed after
        // that.
        input_->stop();
        if (captureThread_.joinable())
            captureThread_.join();
        input_->close();
    }
    // The temporary take is removed here as well, for a window destroyed without its close event.
    removeTake();
}

void TRecorder::removeTake() {
    std::error_code ec;
    std::filesystem::remove(tempFile_, ec);
}

bool TRecorder::message(const QString& text, int icon, bool question) {
    // Message replaces the box when it is set. The result is true only for Yes, so an OK box
    // always answers false.
    if (Message)
        return Message(text, icon, question);
    QMessageBox box(QMessageBox::Icon(icon), windowTitle(), text,
                    question ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok, this);
    return box.exec() == QMessageBox::Yes;
}

void TRecorder::setLed(bool on) {
    Led->setStyleSheet(
        QString("background:%1; border-radius:8px;").arg(on ? "rgb(255,0,0)" : "rgb(128,0,0)"));
}

// Whole minutes and then the remainder: 125 seconds gives 2 and 5, each followed by its word.
QString TRecorder::ElapsedText(std::int64_t seconds, const TRecorderTexts& t) {
    return QString("%1 %2.   %3 %4.")
        .arg(seconds / 60)
        .arg(QString::fromStdString(t.MinutesWord))
        .arg(seconds % 60)
        .arg(QString::fromStdString(t.SecondsWord));
}

void TRecorder::bRecClick() {
    // A full-scale sample of -32768 lands on the bottom edge: in the 120-pixel picture that is
    // midline 60 plus 32768 × 60 / 32768 = 120.
    scale_ = double(Image->height()) / 2 / 32768;
    midline_ = Image->height() / 2;
    const audio::PcmFormat format{target_.sampleRate, target_.channels, 16};
    // Half a second per buffer. At 16000 bytes per second that is 8000 bytes, or 4000 sample
    // values, so each 50 ms tick draws 400 points, one per pixel across the 400-pixel picture, and
    // ten ticks cover the whole buffer.
    const std::size_t bufferSize = std::size_t(format.bytesPerSecond() / 2);
    auto input = backend_->createInput();
    // A zero buffer size is refused in the same way as a device that will not open.
    if (bufferSize == 0 || !input->open(format)) {
        message(QString::fromStdString(texts_.DeviceError + "!\n" + input->errorText()),
                QMessageBox::Critical);
        return;
    }
    bufferSize_ = bufferSize;
    pointsPerTick_ = int(bufferSize / 2 / 10);
    pixelsPerPoint_ = pointsPerTick_ > 0 ? double(Image->width()) / pointsPerTick_ : 0;
    display_.assign(bufferSize, 0);
    displayIndex_ = 0;
    {
        std::lock_guard lock(bufferMutex_);
        // Buffers still queued from an earlier take are dropped before the new thread starts.
        buffers_.clear();
    }
    input_ = std::move(input);
    // A new recording replaces the last one in the temporary file.
    if (!writer_.create(tempFile_, target_))
        message(QString::fromStdString(texts_.FileError + "!\n" + std::strerror(writer_.error())),
                QMessageBox::Critical);
    // If the file could not be made, recording still goes on, because onBuffer appends only while
    // writer_ is open. A thread that fails to start undoes the input and the writer, leaving the
    // window ready for another try.
    try {
        captureThread_ = std::thread(&TRecorder::capture, this, bufferSize);
    } catch (const std::system_error& e) {
        input_->close();
        input_.reset();
        writer_.close();
        message(QString::fromStdString(texts_.StartError + "!\n" + e.what()),
                QMessageBox::Critical);
        return;
    }
    // Recording state: only Stop is enabled, and the new take counts as not yet saved.
    Timer1->start();
    setLed(true);
    bStop->setEnabled(true);
    bPlay->setEnabled(false);
    bRec->setEnabled(false);
    bSave->setEnabled(false);
    saved_ = false;
}

void TRecorder::capture(std::size_t bufferSize) {
    for (;;) {
        // A fresh buffer is made each time, since the filled one is moved into the queue.
        std::vector<std::uint8_t> buffer(bufferSize);
        const std::size_t n = input_->read(buffer.data(), buffer.size());
        buffer.resize(n);
        if (n > 0) {
            {
                std::lock_guard lock(bufferMutex_);
                buffers_.push_back(std::move(buffer));
            }
            // Each buffer posts a call, but one TakeBuffers can drain several buffers, so later
            // calls may find the queue empty and return.
            QMetaObject::invokeMethod(
                this, [this] { TakeBuffers(); }, Qt::QueuedConnection);
        }
        if (n < bufferSize)
            return; // stopped: what was captured last is handed on above
    }
}

void TRecorder::TakeBuffers() {
    for (;;) {
        std::vector<std::uint8_t> buffer;
        {
            std::lock_guard lock(bufferMutex_);
            if (buffers_.empty())
                return;
            buffer = std::move(buffers_.front());
            buffers_.pop_front();
        }
        onBuffer(std::move(buffer));
    }
}

void TRecorder::onBuffer(std::vector<std::uint8_t> buffer) {
    if (writer_.isOpen())
        writer_.append(buffer.data(), buffer.size());
    // Only full buffers replace the picture; a short last buffer is written but not drawn, which
    // keeps display_ at bufferSize_ bytes for liveTick.
    if (buffer.size() == bufferSize_)
        display_ = std::move(buffer);
    if (input_) {
        const int align = std::max(1, target_.channels * 2);
        // The position is divided by the frame size in bytes and then by the rate: 32000 at mono
        // 8000 Hz is 16000 frames, or 2 seconds. The max calls keep a zero channel count or zero
        // rate from dividing by zero.
        const double samples = double(input_->position()) / align;
        const auto seconds = std::int64_t(std::llround(samples / std::max(1, target_.sampleRate)));
        lState->setText(ElapsedText(seconds, texts_));
    }
}

// Each call repaints the whole picture: the background, the yellow midline, then the green trace
// if there is one.
void TRecorder::draw(const std::vector<QPointF>& points) {
    QPixmap pixmap(Image->size());
    pixmap.fill(kBackground);
    QPainter painter(&pixmap);
    const int mid = Image->height() / 2;
    painter.setPen(QColor(255, 255, 0));
    painter.drawLine(0, mid, Image->width(), mid);
    if (!points.empty()) {
        painter.setPen(QColor(0, 255, 0));
        painter.drawPolyline(points.data(), int(points.size()));
    }
    painter.end();
    Image->setPixmap(pixmap);
}

void TRecorder::liveTick() {
    std::vector<QPointF> points;
    points.reserve(std::size_t(std::max(0, pointsPerTick_)));
    for (int k = 0; k < pointsPerTick_; ++k) {
        const double s = sampleAt(display_, displayIndex_);
        points.emplace_back(std::round(k * pixelsPerPoint_), std::round(midline_ - s * scale_));
        ++displayIndex_;
    }
    // With 4000 samples the index reaches 4000 after ten ticks and wraps back to the start.
    if (displayIndex_ > bufferSize_ / 2 - 1)
        displayIndex_ = 0;
    draw(points);
}

void TRecorder::positionTick() {
    const bool playing = player_->GetStateText() == "Play";
    if (playing) {
        // Signals are blocked so that the new position does not go back to the player as a seek.
        const QSignalBlocker quiet(Track);
        Track->setValue(int(player_->GetPosition()));
    }
    lState->setText(QString::fromStdString(player_->GetTimeText()));
    const auto block = player_->CurrentBlockCopy();
    const int bits = player_->OutputBitsPerSample();
    // There is nothing to draw without a block, or with fewer than 8 bits per sample, which would
    // also make the divisor below 0.
    if (block.empty() || bits < 8)
        return;
    // A tenth of the block in samples: 8000 bytes at 16 bits gives 400 points.
    const std::size_t points = block.size() / std::size_t(bits / 8) / 10;
    std::size_t offset = 0;
    // A new block is drawn from offset 0 and sets tenth_ to 1. Each later tick while playing steps
    // one tenth further, through offsets of 1 to 9 tenths and then back to 1. While not playing,
    // the first tenth is drawn.
    if (player_->NewBlock.exchange(false)) {
        tenth_ = 1;
    } else if (playing) {
        offset = points * std::size_t(tenth_);
        tenth_ = tenth_ >= 9 ? 1 : tenth_ + 1;
    }
    // The full 16-bit span is fitted to the picture's height, about ±60 pixels for 120.
    const double scale = double(Image->height()) / 65535;
    std::vector<QPointF> pts;
    pts.reserve(points);
    for (std::size_t k = 0; k < points; ++k) {
        const double s = sampleAt(block, offset + k);
        pts.emplace_back(std::round(double(k) * Image->width() / double(points)),
                         std::round(Image->height() / 2 - s * scale));
    }
    draw(pts);
}

void TRecorder::bStopClick() {
    Timer1->stop();
    TimerPos->stop();
    // A zero maximum also turns off seeking from the bar's valueChanged handler.
    Track->setRange(0, 0);
    Track->setEnabled(false);
    // Stop ends a recording when an input is open, and otherwise ends playback.
    if (input_) {
        input_->stop();
        if (captureThread_.joinable())
            captureThread_.join();
        // The buffer that was being filled is written too: nothing at the end is lost.
        TakeBuffers();
        input_->close();
        input_.reset();
        writer_.close(); // its header already matches what it holds
        setLed(false);
    } else {
        player_->Stop();
    }
    bStop->setEnabled(false);
    bPlay->setEnabled(true);
    bRec->setEnabled(true);
    bSave->setEnabled(true);
}

void TRecorder::bPlayClick() {
    // The take is reopened from the temporary file on each play; a failure leaves the buttons as
    // they were.
    if (player_->Open(-1, tempFile_) != 0) {
        message(QString::fromStdString(player_->ErrorText()), QMessageBox::Critical);
        return;
    }
    displayIndex_ = 0;
    if (player_->Play() != 0) {
        message(QString::fromStdString(player_->ErrorText()), QMessageBox::Critical);
        return;
    }
    bStop->setEnabled(true);
    bRec->setEnabled(false);
    {
        const QSignalBlocker quiet(Track);
        // Signals are blocked so that setting the range does not reach the seek handler.
        Track->setRange(0, int(player_->TotalTime()));
    }
    Track->setEnabled(true);
    TimerPos->start();
}

// Turns description|pattern pairs into Qt name filters; a trailing description without a pattern
// is left out.
QStringList TRecorder::NameFilters(const QString& filter) {
    QStringList filters;
    const QStringList parts = filter.split('|');
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        // "Wav Files (*.wav)" already shows its pattern; "All Files" gains "(*.*)".
        const QString shown = "(" + parts[i + 1] + ")";
        filters << (parts[i].endsWith(shown) ? parts[i] : parts[i] + " " + shown);
    }
    return filters;
}

std::string TRecorder::defaultChooseSaveFile() {
    const QStringList filters = NameFilters(filter_);
    TSaveFileDialog dialog(this, QString(), QString::fromStdString(folder_), QString(), "wav");
    dialog.setNameFilters(filters);
    // filterIndex_ counts from 1; an index past the end of the list leaves the dialog's own
    // choice.
    if (filterIndex_ - 1 < filters.size())
        dialog.selectNameFilter(filters[filterIndex_ - 1]);
    dialog.selectFile(QString::fromStdString(proposedName_));
    if (dialog.exec() != QDialog::Accepted)
        return {};
    // A cancel returns empty, which bSaveClick takes as nothing to do.
    return dialog.ChosenFile().toStdString();
}

bool TRecorder::bSaveClick() {
    const std::string chosen = ChooseSaveFile ? ChooseSaveFile() : defaultChooseSaveFile();
    if (chosen.empty())
        return false;
    // "confirm.dat" and "Confirm.dat" are one file: an existing spelling is kept.
    const std::filesystem::path path(chosen);
    const std::string target =
        paths::resolveNoCase(path.parent_path().string(), path.filename().string());
    std::error_code ec;
    // The take is copied, not moved, so it can still be played or saved again; an existing file is
    // replaced.
    std::filesystem::copy_file(tempFile_, target, std::filesystem::copy_options::overwrite_existing,
                               ec);
    if (ec) {
        message(QString::fromStdString(ec.message()), QMessageBox::Critical);
        return false;
    }
    // Only a successful copy marks the take as saved; a cancel or an error leaves the close
    // question to come back.
    saved_ = true;
    return true;
}

void TRecorder::closeEvent(QCloseEvent* event) {
    // A running recording or playback is stopped first, so the writer has closed the temporary
    // file before it is copied.
    if (bStop->isEnabled())
        bStopClick();
    // A cancelled save dialog brings the question back: one Escape never loses the
    // take. Only No drops it, with "wav.tmp", which would otherwise lie in the
    // message folder among the operator's messages.
    while (!saved_ &&
           message(QString::fromStdString(texts_.SaveQuestion + "?"), QMessageBox::Warning, true))
        bSaveClick();
    removeTake();
    event->accept();
    // Ends exec with Rejected, so the call in RecordMessage returns.
    QDialog::done(QDialog::Rejected);
}

void TRecorder::reject() {
    close(); // Esc goes the same way as the close button
}

} // namespace zelan
