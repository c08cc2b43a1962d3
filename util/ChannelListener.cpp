/*
 * Receives one audio channel as UDP datagrams and feeds PCM to the inherited WavePlayer. listen()
 * runs under control_. start() opens a non-blocking socket and an eventfd, starts the player
 * output, sizes the receive buffer and spawns receiveLoop. The loop polls both descriptors,
 * decodes MS-ADPCM or passes raw PCM, and calls pushPcm. stop() sets receiverStop_, wakes the poll
 * through the eventfd, joins the thread, then stops the output and closes the descriptors.
 */
#include "ChannelListener.h"

#include <cerrno>
#include <csignal>
#include <cstdint>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelan::util {

namespace {

// Accepts 1000–192000 Hz, 1–8 channels and 1–4 bytes per sample.
bool validPcm(int sampleRate, int channels, int bytesPerSample) {
    return sampleRate >= 1000 && sampleRate <= 192000 && channels >= 1 && channels <= 8 &&
           bytesPerSample >= 1 && bytesPerSample <= 4;
}

// 16-bit decoded samples in the listener's sample width (8-bit PCM is unsigned).
void appendPcm(const std::vector<std::int16_t>& samples, int bytesPerSample,
               std::vector<std::uint8_t>& out) {
    out.clear();
    if (bytesPerSample == 1) {
        // An arithmetic shift plus 128 maps -32768 to 0 and 32767 to 255.
        for (std::int16_t s : samples)
            out.push_back(std::uint8_t((s >> 8) + 128));
        return;
    }
    for (std::int16_t s : samples) {
        // Low byte first. Only 1 or 2 bytes reach here, because start() refuses ADPCM with more
        // than 2 bytes per sample.
        out.push_back(std::uint8_t(s & 0xFF));
        out.push_back(std::uint8_t((s >> 8) & 0xFF));
    }
}

} // namespace

ChannelListener::ChannelListener(AudioOutputFactory outputs) : WavePlayer(std::move(outputs)) {}

ChannelListener::~ChannelListener() {
    // Stops so that the receiver thread is joined before the members it uses are destroyed.
    stop();
}

int ChannelListener::listen(int port, int sampleRate, int channels, int bytesPerSample, int mode) {
    // Stopping also works when idle: stop() then only closes the pipe.
    if (mode == kStop) {
        stop();
        return 1;
    }
    // Any other non-zero mode listens too: MS-ADPCM, played only in mode 1.
    std::unique_lock lock(control_);
    if (listening_) {
        // While listening, the port and format arguments are ignored. Only playing is switched,
        // and a failed switch ends listening.
        if (setPlay(mode == kAdpcmPlayAndPipe))
            return 1;
        // The lock is released first because stop() locks the same non-recursive mutex.
        lock.unlock();
        stop();
        return 0;
    }
    setError(kNoError);
    if (start(port, sampleRate, channels, bytesPerSample, mode))
        return 1;
    lock.unlock();
    stop();
    return 0;
}

bool ChannelListener::start(int port, int sampleRate, int channels, int bytesPerSample, int mode) {
    // Set before anything can fail, so stop() after a false return undoes whatever was made.
    listening_ = true; // whatever was made is undone by stop()
    badBlocks_.store(0);
    receiverExit_.store(0);
    if (port < 1 || port > 65535 || !validPcm(sampleRate, channels, bytesPerSample))
        return false;
    const bool adpcm = mode != kPcmPipe;
    if (adpcm) {
        // The decoder converts neither rate nor channels: the PCM side must match the
        // ADPCM format that the given rate and channels select.
        adpcm_ = adpcmFormatFor(sampleRate, channels);
        // For example, 44100 Hz gets the 8000 Hz format, and 3 channels gets a mono format. Either
        // mismatch refuses the start.
        if (adpcm_.sampleRate != sampleRate || adpcm_.channels != channels || bytesPerSample > 2)
            return false;
    }
    pcm_ = PcmFormat{sampleRate, channels, bytesPerSample};

    // Non-blocking, so a recv after poll never hangs even if the datagram is gone.
    socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (socket_ < 0)
        return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(std::uint16_t(port));
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return false;
    // The eventfd is the second descriptor the receiver polls, so stop() can wake it.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0)
        return false;

    if (!startOutput(pcm_, mode == kAdpcmPlayAndPipe))
        return false;

    if (adpcm) {
        // Whole ADPCM blocks for a little over half a second of PCM.
        const int destFrames = pcm_.sampleRate / pcm_.blockAlign() + 1;
        const int blocks = std::max(1, destFrames / adpcm_.samplesPerBlock);
        receiveBuffer_.assign(std::size_t(blocks * adpcm_.blockAlign), 0);
    } else {
        // A quarter second of raw PCM, rounded down to whole frames and at least one frame. 8000
        // Hz, 2 channels, 2 bytes: 32000 / 4 = 8000 bytes.
        std::size_t block = std::size_t(pcm_.bytesPerSecond() / 4);
        block -= block % std::size_t(pcm_.blockAlign());
        receiveBuffer_.assign(std::max(block, std::size_t(pcm_.blockAlign())), 0);
    }
    receiverStop_.store(false);
    try {
        // Thread creation throws std::system_error on failure, which is reported as kThreadFailed.
        receiver_ = std::thread(&ChannelListener::receiveLoop, this, adpcm);
    } catch (const std::system_error&) {
        setError(kThreadFailed);
        return false;
    }
    return true;
}

void ChannelListener::stop() {
    std::lock_guard lock(control_);
    if (!listening_) {
        closePipe();
        return;
    }
    // The order matters: flag, wake, join, and only then close. The thread must never poll
    // descriptors that are already closed.
    receiverStop_.store(true);
    if (wakeFd_ >= 0) {
        std::uint64_t one = 1;
        [[maybe_unused]] auto n = ::write(wakeFd_, &one, sizeof one);
    }
    if (receiver_.joinable())
        receiver_.join();
    // Output stops after the join, so no pushPcm can come after it.
    stopOutput();
    receiveBuffer_.clear();
    if (socket_ >= 0) {
        ::shutdown(socket_, SHUT_RDWR);
        ::close(socket_);
        socket_ = -1;
    }
    if (wakeFd_ >= 0) {
        ::close(wakeFd_);
        wakeFd_ = -1;
    }
    listening_ = false;
}

void ChannelListener::receiveLoop(bool adpcm) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    // SIGPIPE is blocked for this thread only, so a broken-pipe signal raised by its work does not
    // end the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    std::vector<std::int16_t> samples;
    std::vector<std::uint8_t> pcm;
    while (!receiverStop_.load()) {
        pollfd fds[2] = {{socket_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        // No timeout: only a datagram or the eventfd wakes the loop.
        int r = ::poll(fds, 2, -1);
        if (receiverStop_.load())
            break;
        if (r < 0) {
            if (errno == EINTR)
                continue;
            // Exit code 2 marks a poll failure, readable through receiverExitCode().
            receiverExit_.store(2);
            break;
        }
        if (!(fds[0].revents & POLLIN))
            continue;
        // A longer datagram is cut to the buffer; datagrams from any sender are taken.
        ssize_t n = ::recv(socket_, receiveBuffer_.data(), receiveBuffer_.size(), MSG_DONTWAIT);
        // A zero-length datagram, or a datagram already taken, gives n <= 0 and is skipped.
        if (n <= 0)
            continue;
        if (!adpcm) {
            // Raw bytes pass as they came, whatever the datagram's length.
            pushPcm(receiveBuffer_.data(), std::size_t(n), 1);
            continue;
        }
        // Each datagram decodes from its own block headers: a bad one spoils only itself.
        samples.clear();
        // Bad blocks are only counted. Samples from the datagram's good blocks are still played.
        const int bad = decodeAdpcm(receiveBuffer_.data(), std::size_t(n), adpcm_.channels,
                                    adpcm_.blockAlign, adpcm_.samplesPerBlock, samples);
        if (bad)
            badBlocks_.fetch_add(bad);
        appendPcm(samples, pcm_.bytesPerSample, pcm);
        pushPcm(pcm.data(), pcm.size());
    }
}

} // namespace zelan::util
