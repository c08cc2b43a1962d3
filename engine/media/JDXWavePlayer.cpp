/*
 * Plays a PCM wave file through a TWaveOutQueue by double buffering with two one-second blocks.
 * Open reads the RIFF format and data chunks, refuses any format the device cannot take unchanged,
 * fills block A and starts the playback thread. Play hands the current header to the device, and
 * each completion signals the event, so the thread refills the other block from the file and
 * writes it. Seek, Rewind, Stop and Close take lock_ and rebuild the block and header state, so
 * callers and the thread never change headers, buffers or the file position at once.
 */
#include "media/JDXWavePlayer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "media/RiffExplorer.h"

namespace zelan {

namespace {

// Room for the largest format record a wave may carry; a larger "fmt " chunk is not read.
constexpr std::uint32_t kMaxFormatSize = 256;

// Maps the errno of a failed open to a message ending with the file name; any other code gets a
// general message carrying the number.
std::string openErrorText(int err, const std::string& fileName) {
    switch (err) {
    case ENOENT:
        return "Указанный файл не найден! " + fileName;
    case ENOMEM:
        return "Не хватает памяти для загрузки файла! " + fileName;
    case ENOTDIR:
        return "Указанный путь не найден! " + fileName;
    case EACCES:
    case EPERM:
        return "Отказано в доступе к файлу! " + fileName;
    case EBUSY:
    case ETXTBSY:
        return "Файл используется другим приложением! " + fileName;
    case EMFILE:
    case ENFILE:
        return "Слишком много открытых файлов! " + fileName;
    case EISDIR:
        return "Невозможно открыть файл! " + fileName;
    default:
        return "Ошибка открытия файла!\niFile: 0\nКод ошибки: " + std::to_string(err) + "\n" +
               fileName;
    }
}

// The backend's PCM description of a wave format, used both for the checks in Open and to open the
// device.
audio::PcmFormat pcmOf(const TWaveFormatBlock& f) {
    return audio::PcmFormat{int(f.SamplesPerSec), int(f.Channels), int(f.BitsPerSample)};
}

} // namespace

TJDXWavePlayer::TJDXWavePlayer(std::shared_ptr<audio::AudioBackend> backend)
    : backend_(std::move(backend)), device_(backend_) {}

// The state and stopFlag_ are set before the signal, so the woken thread sees the flag under lock_
// and returns instead of refilling a block.
TJDXWavePlayer::~TJDXWavePlayer() {
    state_ = psStop;
    stopFlag_ = true;
    signal();
    // The thread is joined before anything it uses goes.
    if (thread_.joinable())
        thread_.join();
    // closeLocked runs only after the join, so no playback thread can be using the headers or
    // buffers it frees.
    std::lock_guard lock(lock_);
    closeLocked();
}

void TJDXWavePlayer::BeforeBlock(std::uint8_t*, std::int32_t) {}
void TJDXWavePlayer::AfterBlock(std::uint8_t*, std::int32_t) {}

// Callers hold lock_; the text is kept under 4096 characters.
void TJDXWavePlayer::setError(const std::string& text) {
    errorText_ = text.substr(0, 4095);
}

std::string TJDXWavePlayer::ErrorText() const {
    std::lock_guard lock(lock_);
    return errorText_;
}

int TJDXWavePlayer::OutputBitsPerSample() const {
    std::lock_guard lock(lock_);
    return output_.BitsPerSample;
}

// Works as an auto-reset event: the flag keeps a signal given while the thread was busy, so a
// completion is not lost, and the thread clears it on waking.
void TJDXWavePlayer::signal() {
    {
        std::lock_guard lock(eventMutex_);
        signalled_ = true;
    }
    event_.notify_one();
}

// Fills source_, the data offset, size and end, and the sample count from the RIFF chunks; an
// exception from the chunk reader becomes errorText_ and -1. Open calls it with lock_ held.
int TJDXWavePlayer::readWaveInfo(const std::string& fileName) {
    dataSize_ = dataOffset_ = sampleCount_ = 0;
    source_ = {};
    try {
        struct stat st {};
        if (::stat(fileName.c_str(), &st) != 0)
            CheckMMIOResult(MMIOERR_FILENOTFOUND, errno);
        fileSize_ = st.st_size;
        TRiffExplorer riff(fileName);
        riff.Descend("RIFF\\fmt");
        // A format chunk over 256 bytes leaves source_ zeroed, which Open then refuses for its
        // zero byte rate.
        if (riff.Chunk().cksize <= kMaxFormatSize) {
            std::uint8_t raw[kMaxFormatSize] = {};
            const std::int64_t got = riff.Read(raw, riff.Chunk().cksize);
            // The buffer is zero-filled, so a shorter chunk is decoded as 18 bytes whose tail is
            // zero: a 16-byte chunk gets two zero bytes after it.
            source_ = DecodeWaveFormat(raw, std::size_t(std::max<std::int64_t>(got, 18)));
        }
        riff.Descend("RIFF\\data");
        dataSize_ = riff.Chunk().cksize;
        dataOffset_ = riff.Chunk().dwDataOffset;
        // A data size of zero is taken as the rest of the file after the data offset, never below
        // zero.
        if (dataSize_ == 0)
            dataSize_ = std::uint32_t(std::max<std::int64_t>(0, fileSize_ - dataOffset_));
        // Every readBlock stops at dataEnd_, so chunks after the data are not played.
        dataEnd_ = std::int64_t(dataOffset_) + dataSize_;
        // The fact chunk is optional: only its own lookup failure is caught here, and its
        // little-endian 32-bit count is put together byte by byte.
        try {
            riff.Descend("RIFF\\fact");
            std::uint8_t count[4] = {};
            if (riff.Read(count, 4) == 4)
                sampleCount_ = std::uint32_t(count[0] | count[1] << 8 | count[2] << 16 |
                                             std::uint32_t(count[3]) << 24);
        } catch (const TMMIOError&) {
            // no "fact" chunk: the count is derived below
        }
    } catch (const std::exception& e) {
        setError(e.what());
        return -1;
    }
    // The extensible form counts as the encoding its subformat names.
    const auto tag = WaveEncoding(source_);
    // For these encodings a block-align unit is one sample frame, so 88 200 data bytes at align 4
    // give 22 050 samples.
    if (sampleCount_ == 0 && source_.BlockAlign != 0 && (tag == 1 || tag == 6 || tag == 7))
        sampleCount_ = dataSize_ / source_.BlockAlign;
    return 0;
}

// Any file already open is closed first, so a failed Open leaves the player closed.
int TJDXWavePlayer::Open(int device, const std::string& fileName) {
    Close();
    struct stat st {};
    if (::stat(fileName.c_str(), &st) != 0) {
        std::lock_guard lock(lock_);
        setError("Указанный файл не найден!");
        return -1;
    }
    std::lock_guard lock(lock_);
    if (readWaveInfo(fileName) != 0) {
        setError("Невозможно определить формат файла! " + errorText_);
        return -1;
    }
    // Without a sample count the data length is converted by rate: 176 400 bytes at 44 100 bytes a
    // second and 22 050 Hz give 4 s, so 88 200 samples.
    if (sampleCount_ == 0 && fileSize_ > dataOffset_) {
        const double rest = double(fileSize_ - dataOffset_);
        sampleCount_ = source_.AvgBytesPerSec > 0
                           ? std::uint32_t(rest / source_.AvgBytesPerSec * source_.SamplesPerSec)
                           : std::uint32_t(rest);
    }
    output_ = source_;
    // A format without a byte rate cannot be timed or played: refused here rather than
    // divided by later.
    if (output_.BitsPerSample == 0 || output_.AvgBytesPerSec == 0 ||
        (output_.Channels != 1 && output_.Channels != 2)) {
        setError("Невозможно определить формат файла!");
        return -1;
    }
    // Milliseconds as bytes over bytes per millisecond: 44 100 frames of 16-bit stereo at 176 400
    // bytes a second are 44 100 × 2 × 2 / 176.4 = 1000 ms.
    totalTime_ = std::int64_t(double(sampleCount_) * (output_.BitsPerSample / 8.0) *
                              output_.Channels / (output_.AvgBytesPerSec / 1000.0));
    // The backend's format must match the file's exactly in byte rate and block align, and only
    // device -1 or 0 is accepted.
    const auto pcm = pcmOf(output_);
    // A block align other than the format's would misplace every seek: refused, as the
    // message check refuses it.
    if (device < -1 || device > 0 || !IsPcmFormat(output_) || !pcm.playable() ||
        std::uint32_t(pcm.bytesPerSecond()) != output_.AvgBytesPerSec ||
        output_.BlockAlign != pcm.blockAlign()) {
        setError("Указанный формат не поддерживается или не может быть преобразован.");
        return -1;
    }
    // The completion callback only signals the event; all refilling is done by the playback
    // thread.
    if (!device_.Open(pcm, [this] { signal(); })) {
        setError(device_.ErrorText());
        return -1;
    }
    // The file is opened after the device, so a failed open closes the device again.
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        setError(openErrorText(errno, fileName));
        device_.Close();
        return -1;
    }
    state_ = psOpen;
    // One block is one second of sound, AvgBytesPerSec bytes: 176 400 for 16-bit stereo at 44 100
    // Hz.
    const std::int32_t block = std::int32_t(output_.AvgBytesPerSec);
    blockSize_ = block;
    for (auto& b : blocks_)
        b.assign(std::size_t(block), 0);
    work_.assign(std::size_t(block), 0);
    currentBlock_ = 0;
    // Each header points at its own buffer until close; later steps change only its length and
    // flags.
    for (int i = 0; i < 2; ++i) {
        headers_[i].data = blocks_[i].data();
        headers_[i].length = std::uint32_t(block);
        headers_[i].flags = WHDR_PREPARED;
    }
    filePos_ = dataOffset_;
    // Only block A is read here; block B is filled by the thread once Play has handed A on.
    bytesRead_ = readBlock(blocks_[0].data());
    headers_[0].length = std::uint32_t(bytesRead_);
    markEndBlock();
    NewBlock = true;
    baseOffset_ = 0;
    headerIndex_ = 0;
    // The event is reset so that a signal left over from an earlier file does not wake the thread.
    stopFlag_ = false;
    {
        std::lock_guard e(eventMutex_);
        signalled_ = false;
    }
    // The thread is started once per player and lives through Close, waiting on the event.
    if (!thread_.joinable())
        thread_ = std::thread(&TJDXWavePlayer::playbackThread, this);
    errorText_.clear();
    return 0;
}

// Nothing of the new first block has reached the device yet.
void TJDXWavePlayer::markEndBlock() {
    handedOn_ = false;
    // A short first block is the last one: header B counts as done, so that the end is
    // found when A completes.
    if (bytesRead_ < blockSize_)
        headers_[1].flags |= WHDR_DONE;
}

// Reads at most one block from filePos_ and never past dataEnd_; pread is retried on EINTR and
// stops on end or error. Returns the bytes actually read.
std::int64_t TJDXWavePlayer::readBlock(std::uint8_t* into) {
    std::fill(work_.begin(), work_.end(), 0);
    const std::int64_t want =
        std::min<std::int64_t>(blockSize_, std::max<std::int64_t>(0, dataEnd_ - filePos_));
    std::int64_t done = 0;
    while (done < want) {
        ssize_t n =
            ::pread(fd_, work_.data() + done, std::size_t(want - done), off_t(filePos_ + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    filePos_ += done;
    // The whole zero-filled work buffer is copied, so a short last block is padded with zeros and
    // `into` must hold a full block.
    std::memcpy(into, work_.data(), work_.size());
    return done;
}

// Refused at or past the end, and only from the open or stopped state.
int TJDXWavePlayer::Play() {
    if (GetPosition() >= totalTime_)
        return 0;
    std::lock_guard lock(lock_);
    const int s = state_;
    if (s != psOpen && s != psStop)
        return 0;
    int result = 0;
    // The device is written only under the lock: the playback thread refills it too.
    if (device_.Write(&headers_[headerIndex_])) {
        state_ = psPlay;
        handedOn_ = true;
    } else {
        setError("Устройство вывода звука не открыто");
        result = -1;
    }
    // Wakes the thread so that block B is queued right behind A.
    signal();
    return result;
}

// Goes back to the start in the stopped state; playback is not restarted.
int TJDXWavePlayer::Rewind() {
    std::lock_guard lock(lock_);
    if (state_ == psClose)
        return 0;
    device_.Reset();
    state_ = psStop;
    headerIndex_ = 0;
    // The header is unprepared while its block is refilled and prepared again once it holds the
    // new data.
    headers_[0].flags &= ~WHDR_PREPARED;
    filePos_ = dataOffset_;
    bytesRead_ = readBlock(blocks_[0].data());
    headers_[0].length = std::uint32_t(bytesRead_);
    markEndBlock();
    currentBlock_ = 0;
    NewBlock = true;
    headers_[0].flags |= WHDR_PREPARED;
    baseOffset_ = 0;
    return 0;
}

// Restarts the data at the given time, keeping the state it had: playing resumes at once, closed
// stays closed.
int TJDXWavePlayer::Seek(double milliseconds) {
    const int was = state_;
    state_ = psStop;
    {
        std::lock_guard lock(lock_);
        if (fd_ < 0) {
            state_ = was;
            return 0;
        }
        device_.Reset();
        headerIndex_ = 0;
        headers_[0].flags &= ~WHDR_PREPARED;
        // 1500 ms at 176 400 bytes a second is 264 600 bytes, already a multiple of 4.
        std::int64_t offset = std::llround(milliseconds / 1000.0 * output_.AvgBytesPerSec);
        offset = std::max<std::int64_t>(0, offset);
        // Whole sample frames only, so that 16-bit and stereo samples stay whole.
        const std::int64_t align = std::max<std::int64_t>(1, output_.BlockAlign);
        // Rounded up to the next frame: 10 bytes at align 4 become 12.
        if (offset % align)
            offset += align - offset % align;
        filePos_ = dataOffset_ + offset;
        // The time of the new start; positionLocked adds the device's played bytes to it.
        baseOffset_ =
            std::int64_t(double(filePos_ - dataOffset_) / (output_.AvgBytesPerSec / 1000.0));
        bytesRead_ = readBlock(blocks_[0].data());
        headers_[0].length = std::uint32_t(bytesRead_);
        headers_[0].flags |= WHDR_PREPARED;
        markEndBlock();
        currentBlock_ = 0;
        NewBlock = true;
        if (was == psClose) {
            state_ = psClose;
        } else if (was == psPlay) {
            device_.Write(&headers_[0]);
            handedOn_ = true;
            state_ = psPlay;
            signal();
        }
    }
    return 0;
}

// Closes the device and the file but keeps the buffers; the state becomes closed, so Play refuses
// until the next Open.
int TJDXWavePlayer::Stop() {
    std::string failure;
    {
        std::lock_guard lock(lock_);
        if (state_ == psClose)
            return 0;
        if (state_ == psPlay)
            device_.Reset();
        for (auto& h : headers_)
            h.flags &= ~WHDR_PREPARED;
        const int closed = device_.Close();
        // A device that was not open counts as closed.
        if (closed != 0 && closed != TWaveOutQueue::kNotOpen) {
            // The state stays as it was; a later Stop finds no device and ends it.
            setError(device_.ErrorText());
            failure = "Close " + errorText_;
        } else {
            state_ = psClose;
            if (fd_ >= 0)
                ::close(fd_);
            fd_ = -1;
        }
    }
    // Shown after the lock is left: the playback thread is not held up by the box.
    if (!failure.empty() && CloseFailed)
        CloseFailed(failure);
    return 0;
}

int TJDXWavePlayer::Close() {
    std::lock_guard lock(lock_);
    return closeLocked();
}

// Frees the buffers and headers and sets the block to none, so CurrentBlockCopy returns empty and
// the thread's refill test fails on the zero block size.
int TJDXWavePlayer::closeLocked() {
    if (state_ == psPlay)
        device_.Reset();
    device_.Close();
    for (auto& h : headers_) {
        h.flags = 0;
        h.data = nullptr;
        h.length = 0;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    for (auto& b : blocks_)
        b.clear();
    work_.clear();
    state_ = psClose;
    currentBlock_ = -1;
    blockSize_ = 0;
    return 0;
}

// Returns a copy, so the caller keeps it after a later Close.
std::vector<std::uint8_t> TJDXWavePlayer::CurrentBlockCopy() {
    std::lock_guard lock(lock_);
    if (currentBlock_ < 0 || blocks_[currentBlock_].empty())
        return {};
    return blocks_[currentBlock_];
}

void TJDXWavePlayer::playbackThread() {
    while (!stopFlag_) {
        {
            std::unique_lock e(eventMutex_);
            event_.wait(e, [&] { return signalled_; });
            signalled_ = false;
        }
        // eventMutex_ is released before lock_ is taken: Play and Seek call signal() while holding
        // lock_, so holding both the other way round could deadlock.
        std::lock_guard lock(lock_);
        if (stopFlag_)
            return;
        const int other = 1 - headerIndex_;
        const std::int32_t block = blockSize_;
        // Refills only while playing, while the last read was a full block (a short one was the
        // end of the data) and while the other header is out of the device's queue.
        if (state_ == psPlay && block > 0 && bytesRead_ == block &&
            !(headers_[other].flags & WHDR_INQUEUE)) {
            currentBlock_ = headerIndex_; // the one playing now
            NewBlock = true;
            headerIndex_ = other;
            TWaveHeader& h = headers_[other];
            h.flags &= ~WHDR_PREPARED;
            // Read into the work buffer so that BeforeBlock sees the data before it is copied into
            // the block's own buffer.
            bytesRead_ = readBlock(work_.data());
            h.length = std::uint32_t(bytesRead_);
            BeforeBlock(work_.data(), block);
            std::memcpy(blocks_[other].data(), work_.data(), std::size_t(block));
            AfterBlock(work_.data(), block);
            h.flags |= WHDR_PREPARED;
            if (!device_.Write(&h)) {
                setError("Устройство вывода звука не открыто");
                // Refused blocks never play: counted as done, so that the end is still
                // found after a failed close took the device away.
                h.flags |= WHDR_DONE;
            }
        }
        // Both headers done means the last block has played.
        if ((headers_[0].flags & WHDR_DONE) && (headers_[1].flags & WHDR_DONE) && state_ != psClose)
            state_ = psStop; // the end of the file
    }
}

// Milliseconds from the device's byte count plus the seek offset: 88 200 bytes at 176 400 bytes a
// second after a seek to 1000 ms gives 1500.
std::int64_t TJDXWavePlayer::positionLocked() {
    if (!device_.IsOpen())
        return 0;
    const std::uint64_t bytes = device_.Position();
    // The end counts as reached only once the last block went out: a file shorter than
    // a block would otherwise stand at its end before it ever played.
    if (bytesRead_ == blockSize_ || !handedOn_ || (headers_[0].flags & WHDR_INQUEUE) ||
        (headers_[1].flags & WHDR_INQUEUE))
        return std::int64_t(double(bytes) / (output_.AvgBytesPerSec / 1000.0)) + baseOffset_;
    // The total time is returned once the short last block has gone out and neither header is
    // queued.
    return totalTime_;
}

std::int64_t TJDXWavePlayer::GetPosition() {
    std::lock_guard lock(lock_);
    return positionLocked();
}

std::string TJDXWavePlayer::GetStateText() const {
    switch (state_.load()) {
    case psError:
        return device_.IsOpen() ? "Error" : "Close";
    case psOpen:
        return "Open";
    case psPlay:
        return "Play";
    case psStop:
        return "Stop";
    default:
        return "Close";
    }
}

// hh:mm:ss and tenths: 3 723 456 ms gives "01:02:03.4"; negative values show as zero.
std::string TJDXWavePlayer::TimeText(std::int64_t ms) {
    ms = std::max<std::int64_t>(0, ms);
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%lld", (long long)(ms / 3600000),
                  (long long)(ms / 60000 % 60), (long long)(ms / 1000 % 60),
                  (long long)(ms / 100 % 10));
    return text;
}

std::string TJDXWavePlayer::GetTimeText() {
    return TimeText(GetPosition());
}

} // namespace zelan
