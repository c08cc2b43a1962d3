/*
 * Tests a byte ring buffer, an MS-ADPCM block decoder and a UDP channel listener that writes raw
 * or decoded PCM into a pipe and can also play it. Loopback helpers pick a free UDP port, split
 * data into datagrams and read the pipe with a timeout. The sox fixtures write a noisy chirp as a
 * PCM WAV, have sox encode it to MS-ADPCM and decode it back, and parse both files so the decoder
 * can be compared with sox sample for sample. The exported ListenChanel tests share a fixture
 * whose TearDown stops the listener. The ChannelListener tests inject a recording output or a fake
 * audio backend with a manual clock, to check what reaches the device and that stopping or
 * switching modes never waits on it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ByteRing.h"
#include "ChannelListener.h"
#include "FakeAudio.h"
#include "MsAdpcm.h"
#include "OutsidePrograms.h"
#include "zelanutil.h"

using namespace zelan::util;
namespace fs = std::filesystem;

namespace {

// ---- loopback helpers ----

int freePort() {
    // Binding to port 0 lets the kernel choose an unused loopback port, which getsockname reads
    // back. The socket is closed before returning, so the listener can bind the same number
    // afterwards.
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(s);
    return ntohs(a.sin_port);
}

// Each chunk of at most `datagram` bytes goes out as one UDP datagram, and the last chunk may be
// shorter; 1000 bytes at 333 are sent as 333, 333, 333 and 1.
void sendLoopback(int port, const std::vector<uint8_t>& data, std::size_t datagram) {
    int s = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    for (std::size_t at = 0; at < data.size(); at += datagram) {
        std::size_t n = std::min(datagram, data.size() - at);
        ::sendto(s, data.data() + at, n, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    ::close(s);
}

// Reads until `n` bytes came or nothing more arrives within a generous grace period
// (a safety net against a hang, not a speed check).
std::vector<uint8_t> readPipe(int fd, std::size_t n) {
    // Each read is capped at the bytes still wanted, so nothing past `n` is consumed and later
    // data stays in the pipe for the next call on the same descriptor. A 10 s poll timeout, EOF or
    // a read error ends the loop early, and the caller then sees a short vector.
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    while (out.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 10000) <= 0)
            break;
        ssize_t r = ::read(fd, buf, std::min(sizeof buf, n - out.size()));
        if (r <= 0)
            break;
        out.insert(out.end(), buf, buf + r);
    }
    return out;
}

// Counts the entries of /proc/self/fd, which include "." and ".." and the descriptor of the open
// directory stream itself, so only the difference between two counts means anything. Returns 0 if
// the directory cannot be opened.
int openDescriptors() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d))
            ++count;
        ::closedir(d);
    }
    return count;
}

// Copies the samples as their in-memory bytes, two per sample, which is the form the tests compare
// the pipe against.
std::vector<uint8_t> toBytes(const std::vector<int16_t>& s) {
    std::vector<uint8_t> out(s.size() * 2);
    std::memcpy(out.data(), s.data(), out.size());
    return out;
}

// ---- sox fixtures ----

struct Wav {
    // formatTag 2 marks MS-ADPCM; samplesPerBlock is read only for that tag and stays 0 otherwise.
    int formatTag = 0, channels = 0, rate = 0, blockAlign = 0, samplesPerBlock = 0;
    std::vector<uint8_t> data;
};

// Returns nullopt only when the RIFF/WAVE header is missing. A file without a "fmt " or "data"
// chunk still yields a Wav whose fields are zero or empty.
std::optional<Wav> readWav(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), {});
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) || std::memcmp(f.data() + 8, "WAVE", 4))
        return std::nullopt;
    // Little-endian readers for 16- and 32-bit fields at byte offset o.
    auto u16 = [&](std::size_t o) { return int(f[o] | f[o + 1] << 8); };
    auto u32 = [&](std::size_t o) {
        return uint32_t(f[o] | f[o + 1] << 8 | f[o + 2] << 16 | uint32_t(f[o + 3]) << 24);
    };
    Wav w;
    // Each chunk is an 8-byte header (id, 32-bit size) followed by a body padded to an even
    // length, so a 5-byte body puts the next chunk at body + 6.
    for (std::size_t at = 12; at + 8 <= f.size();) {
        std::size_t size = u32(at + 4), body = at + 8;
        if (!std::memcmp(f.data() + at, "fmt ", 4)) {
            w.formatTag = u16(body);
            w.channels = u16(body + 2);
            w.rate = int(u32(body + 4));
            w.blockAlign = u16(body + 12);
            // In the extended format header, cbSize sits at offset 16 and the samples-per-block
            // field follows it at offset 18.
            if (w.formatTag == 2)
                w.samplesPerBlock = u16(body + 18);
        } else if (!std::memcmp(f.data() + at, "data", 4)) {
            // The declared size is clamped to the bytes actually present, so a truncated file
            // cannot make the copy run past the end.
            size = std::min(size, f.size() - body);
            w.data.assign(f.begin() + long(body), f.begin() + long(body + size));
        }
        at = body + size + (size & 1);
    }
    return w;
}

// Writes the canonical 44-byte PCM header: the RIFF size is 36 plus the data bytes, followed by a
// 16-byte fmt chunk with tag 1, 16 bits per sample, byte rate rate*channels*2 and block align
// channels*2. For 0.5 s at 8000 Hz mono that is 4000 samples, 8000 data bytes and a RIFF size of
// 8036.
void writePcmWav(const fs::path& path, int rate, int channels, const std::vector<int16_t>& s) {
    std::ofstream out(path, std::ios::binary);
    auto le = [&](uint32_t v, int n) {
        for (int i = 0; i < n; ++i)
            out.put(char(v >> (8 * i)));
    };
    const uint32_t bytes = uint32_t(s.size() * 2);
    out << "RIFF";
    le(36 + bytes, 4);
    out << "WAVEfmt ";
    le(16, 4), le(1, 2), le(uint32_t(channels), 2), le(uint32_t(rate), 4);
    le(uint32_t(rate * channels * 2), 4), le(uint32_t(channels * 2), 2), le(16, 2);
    out << "data";
    le(bytes, 4);
    out.write(reinterpret_cast<const char*>(s.data()), std::streamsize(bytes));
}

// A loud chirp with noise, so that predictions swing both ways and clip now and then.
std::vector<int16_t> testSignal(int rate, int channels, double seconds) {
    std::vector<int16_t> s;
    // The noise generator has a fixed seed, so every call with the same arguments yields the same
    // signal and the fixtures can be repeated.
    uint32_t noise = 12345;
    const int frames = int(rate * seconds);
    for (int i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            // A linear congruential step. Bits 16 to 26 give 0..2047, and subtracting 1024 centers
            // the noise in -1024..1023.
            noise = noise * 1103515245u + 12345u;
            double t = double(i) / rate;
            // The phase is multiplied by c+1, so each channel carries a different tone. An
            // amplitude of 30000 plus up to 1023 of noise can exceed 32767, which the clamp cuts.
            double v = 30000 * std::sin(2 * M_PI * (200 + 1500 * t) * t * (c + 1)) +
                       double(int((noise >> 16) & 0x7FF) - 1024);
            s.push_back(int16_t(std::clamp(v, -32768.0, 32767.0)));
        }
    }
    return s;
}

// adpcm is the sox-encoded file; soxDecoded holds sox's own 16-bit decoding of it, used as the
// expected output.
struct AdpcmFixture {
    Wav adpcm;
    std::vector<int16_t> soxDecoded;
};

// If sox is absent, a failure is recorded and an empty fixture is returned, so callers that check
// formatTag stop there. The temporary directory name includes the pid, rate and channel count, so
// separate runs and cases do not collide. Paths are single-quoted for the shell, and if either
// chained sox step fails, the fixture stays empty. The directory is removed in every case.
AdpcmFixture soxFixture(int rate, int channels, double seconds) {
    if (const auto why = zelan::testing::MissingOutside("sox")) {
        ADD_FAILURE() << *why;
        return {};
    }
    fs::path dir =
        fs::temp_directory_path() / ("zelanutil-sox-" + std::to_string(getpid()) + "-" +
                                     std::to_string(rate) + "-" + std::to_string(channels));
    fs::create_directories(dir);
    writePcmWav(dir / "in.wav", rate, channels, testSignal(rate, channels, seconds));
    std::string d = "'" + dir.string() + "/";
    std::string cmd = "sox " + d + "in.wav' -e ms-adpcm " + d + "adpcm.wav' && sox " + d +
                      "adpcm.wav' -e signed-integer -b 16 " + d + "out.wav'";
    AdpcmFixture f;
    if (std::system(cmd.c_str()) == 0) {
        if (auto a = readWav(dir / "adpcm.wav"))
            f.adpcm = *a;
        if (auto o = readWav(dir / "out.wav")) {
            // An odd trailing byte, if present, is dropped by the division.
            f.soxDecoded.resize(o->data.size() / 2);
            std::memcpy(f.soxDecoded.data(), o->data.data(), f.soxDecoded.size() * 2);
        }
    }
    fs::remove_all(dir);
    return f;
}

// A sound output that records what it was given.
struct Recorder {
    // The test thread and the listener's writer both reach the recorder, so every access goes
    // through mutex; take returns a copy made under the lock.
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    int opened = 0;
    std::vector<uint8_t> take() {
        std::lock_guard l(mutex);
        return bytes;
    }
};

// Accepts any format, reports Ready at once and appends each write to the recorder, so nothing
// waiting on it ever blocks.
class FakeOutput : public AudioOutput {
public:
    explicit FakeOutput(Recorder* r) : r_(r) {}
    bool open(const PcmFormat&) override {
        std::lock_guard l(r_->mutex);
        ++r_->opened;
        return true;
    }
    Wait waitReady(std::chrono::milliseconds) override { return Wait::Ready; }
    void write(const uint8_t* d, std::size_t n) override {
        std::lock_guard l(r_->mutex);
        r_->bytes.insert(r_->bytes.end(), d, d + n);
    }
    void close() override {}

private:
    Recorder* r_;
};

} // namespace

// ---- ring ----

TEST(ByteRing, KeepsOrderAcrossTheWrapAndDropsWholeFramesOnly) {
    // Capacity 8. Writing 6 and reading 4 leaves 5,6; writing 7..10 wraps around the end, giving 6
    // bytes. With 2 bytes of room, offering 3 bytes in 2-byte frames stores only one whole frame
    // (1,2), and the read then returns 5..10,1,2 in order.
    ByteRing ring(8);
    uint8_t in[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, out[10]{};
    EXPECT_EQ(ring.write(in, 6), 6u);
    EXPECT_EQ(ring.read(out, 4), 4u);
    EXPECT_EQ(ring.write(in + 6, 4), 4u); // wraps
    EXPECT_EQ(ring.size(), 6u);
    EXPECT_EQ(ring.write(in, 3, 2), 2u) << "room for 2 bytes: one 2-byte frame";
    EXPECT_EQ(ring.write(in, 1), 0u) << "full";
    EXPECT_EQ(ring.read(out, 10), 8u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 8), (std::vector<uint8_t>{5, 6, 7, 8, 9, 10, 1, 2}));
    EXPECT_TRUE(ring.empty());
    // A default-constructed ring has no room, so it moves no bytes either way.
    ByteRing none;
    EXPECT_EQ(none.write(in, 1), 0u);
    EXPECT_EQ(none.read(out, 1), 0u);
}

// ---- decoder ----

TEST(MsAdpcm, FormatTableFallsBackToEightKilohertzMono) {
    // Each supported row satisfies samplesPerBlock = (blockAlign - 7*channels) * 2 / channels + 2.
    // For example, 256 mono gives 249*2+2 = 500 and 1024 stereo gives 1010+2 = 1012. An
    // unsupported pair such as 11025 Hz with 3 channels falls back to the 8 kHz mono row.
    struct Case {
        int rate, channels, expectRate, expectChannels, blockAlign, samplesPerBlock;
    } cases[] = {{8000, 1, 8000, 1, 256, 500},
                 {16000, 2, 16000, 2, 512, 500},
                 {32000, 1, 32000, 1, 512, 1012},
                 {32000, 2, 32000, 2, 1024, 1012},
                 {11025, 3, 8000, 1, 256, 500}};
    for (const auto& c : cases) {
        auto f = adpcmFormatFor(c.rate, c.channels);
        EXPECT_EQ(f.sampleRate, c.expectRate) << c.rate << "/" << c.channels;
        EXPECT_EQ(f.channels, c.expectChannels) << c.rate << "/" << c.channels;
        EXPECT_EQ(f.blockAlign, c.blockAlign) << c.rate << "/" << c.channels;
        EXPECT_EQ(f.samplesPerBlock, c.samplesPerBlock) << c.rate << "/" << c.channels;
    }
}

// A mono header is 7 bytes: predictor, 16-bit delta, sample1, sample2. Output begins with sample2
// and then sample1, so frames = 2 + 2 per nibble byte. In "mono", nibble 1 gives 100 + 16 = 116,
// the delta stays 16, nibble 2 gives 116 + 32 = 148, and -1 gives 132. In "stereo", each header
// field is interleaved left/right, and the byte 0x1F yields left 10 + 1*16 = 26 and right 20 - 32
// = -12.
TEST(MsAdpcm, HandMadeBlocks) {
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
        int channels;
        int frames;
        std::vector<int16_t> samples;
    } cases[] = {
        // predictor 0 (256, 0), delta 16, sample1 100, sample2 50; nibbles 1, 2, -1 (0xF), 0
        {"mono", {0, 16, 0, 100, 0, 50, 0, 0x12, 0xF0}, 1, 6, {50, 100, 116, 148, 132, 132}},
        // predictor 3 (192, 64), sample1 -1: the prediction -0.75 rounds down
        {"rounding", {3, 16, 0, 0xFF, 0xFF, 0, 0, 0x00}, 1, 4, {0, -1, -1, -1}},
        // clipping at the top: prediction 32767 * 2 - 32767 + 7 * 16
        {"clip", {1, 16, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0x70}, 1, 4, {32767, 32767, 32767, 32767}},
        // stereo: left high nibble, right low nibble
        {"stereo",
         {0, 0, 16, 0, 32, 0, 10, 0, 20, 0, 1, 0, 2, 0, 0x1F},
         2,
         3,
         {1, 2, 10, 20, 26, -12}},
    };
    for (const auto& c : cases) {
        std::vector<int16_t> out;
        // The samples-per-block limit of 500 is larger than any of these blocks, so the byte count
        // alone sets the frame count.
        EXPECT_EQ(decodeAdpcmBlock(c.block.data(), c.block.size(), c.channels, 500, out), c.frames)
            << c.name;
        EXPECT_EQ(out, c.samples) << c.name;
    }
}

// Three 256-byte blocks, all zero except their predictor bytes. The middle block's predictor 7
// falls outside the seven-entry table, so it is skipped. decodeAdpcm returns 1 here, and the two
// good blocks give 2 * 500 samples.
TEST(MsAdpcm, MalformedBlocksAreSkippedAndTheNextOneDecodes) {
    std::vector<uint8_t> data(256 * 3, 0);
    data[0] = 0;   // good
    data[256] = 7; // predictor outside the table
    data[512] = 2; // good
    data[2] = 0;   // delta 0 is allowed: it adapts to 16
    std::vector<int16_t> out;
    EXPECT_EQ(decodeAdpcm(data.data(), data.size(), 1, 256, 500, out), 1);
    EXPECT_EQ(out.size(), 1000u);
    out.clear();
    // Six bytes cannot hold the 7-byte mono header. Ten bytes leave 3 nibble bytes, which give 6
    // samples after the 2 header samples.
    EXPECT_EQ(decodeAdpcmBlock(data.data(), 6, 1, 500, out), -1) << "shorter than its header";
    EXPECT_EQ(decodeAdpcmBlock(data.data(), 10, 1, 500, out), 2 + 6) << "partial block";
}

// Checks that sox picks the same blockAlign and samplesPerBlock as adpcmFormatFor, and that
// decoding its data returns 0 and matches sox's own output exactly. Our output may run longer
// because sox pads the last block, so it is trimmed to sox's length before comparing.
TEST(MsAdpcm, DecodesWhatSoxEncodesAsSoxDoes) {
    struct Case {
        int rate, channels;
    } cases[] = {{8000, 1}, {8000, 2}, {32000, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.channels) + " ch");
        AdpcmFixture f = soxFixture(c.rate, c.channels, 0.5);
        ASSERT_EQ(f.adpcm.formatTag, 2) << "sox did not write MS-ADPCM";
        auto expected = adpcmFormatFor(c.rate, c.channels);
        EXPECT_EQ(f.adpcm.blockAlign, expected.blockAlign);
        EXPECT_EQ(f.adpcm.samplesPerBlock, expected.samplesPerBlock);
        std::vector<int16_t> out;
        EXPECT_EQ(decodeAdpcm(f.adpcm.data.data(), f.adpcm.data.size(), c.channels,
                              f.adpcm.blockAlign, f.adpcm.samplesPerBlock, out),
                  0);
        ASSERT_GE(out.size(), f.soxDecoded.size());
        out.resize(f.soxDecoded.size());
        EXPECT_EQ(out, f.soxDecoded);
    }
}

// ---- listener over loopback, through the exports ----

class ListenerExports : public ::testing::Test {
protected:
    // Stops the listener after every test, including those that end early on a failed ASSERT or
    // never started; stopping is expected to return 1 even then.
    void TearDown() override { EXPECT_EQ(ListenChanel(0, 0, 0, 0, 0), 1); }
};

// Mode 3 passes 16-bit PCM through unchanged. 0.5 s at 8000 Hz is 8000 bytes, and 333-byte
// datagrams split samples across datagram boundaries. Each round stops at the end, because a
// second start is ignored until a stop.
TEST_F(ListenerExports, RawPcmReachesThePipeUnchanged) {
    // Datagrams of any length, odd ones included: no byte is lost or shifted.
    for (std::size_t datagram : {1000, 333}) {
        const int port = freePort();
        ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 3), 1);
        const int fd = GetReadHandlePipe();
        ASSERT_GT(fd, 0);
        auto pcm = toBytes(testSignal(8000, 1, 0.5));
        sendLoopback(port, pcm, datagram);
        EXPECT_EQ(readPipe(fd, pcm.size()), pcm) << datagram << "-byte datagrams";
        EXPECT_EQ(ListenChanel(0, 0, 0, 0, 0), 1);
    }
}

// Modes 4, 7 and -1 are all expected to act as ADPCM piping: one 256-byte block becomes 500
// samples, 1000 pipe bytes.
TEST_F(ListenerExports, ModesBeyondThreeListenToAdpcmWithoutPlaying) {
    AdpcmFixture f = soxFixture(8000, 1, 0.5);
    std::vector<uint8_t> block(f.adpcm.data.begin(), f.adpcm.data.begin() + 256);
    std::vector<int16_t> expected(f.soxDecoded.begin(), f.soxDecoded.begin() + 500);
    for (int mode : {4, 7, -1}) {
        const int port = freePort();
        ASSERT_EQ(ListenChanel(port, 8000, 1, 2, mode), 1) << mode;
        const int fd = GetReadHandlePipe();
        sendLoopback(port, block, 256);
        EXPECT_EQ(readPipe(fd, 1000), toBytes(expected)) << mode;
        EXPECT_EQ(ListenChanel(0, 0, 0, 0, 0), 1);
    }
}

// The 6000-byte datagram is cut to the 4000-byte buffer and its last 2000 bytes are lost; the
// following 2-byte marker must still arrive intact. The i*7 pattern makes any shift visible.
TEST_F(ListenerExports, LongerDatagramIsCutToTheReceiveBuffer) {
    const int port = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 3), 1);
    const int fd = GetReadHandlePipe();
    ASSERT_GT(fd, 0);
    // The raw receive buffer is a quarter of a second: 4000 bytes at 8000 Hz, 16 bits.
    std::vector<uint8_t> big(6000);
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = uint8_t(i * 7);
    std::vector<uint8_t> marker(2, 0xAB);
    sendLoopback(port, big, big.size());
    sendLoopback(port, marker, marker.size());
    std::vector<uint8_t> expected(big.begin(), big.begin() + 4000);
    expected.insert(expected.end(), marker.begin(), marker.end());
    EXPECT_EQ(readPipe(fd, expected.size()), expected);
}

// Mode 2 decodes ADPCM into the pipe. Each 512-byte datagram carries two 256-byte blocks, so the
// listener has to decode a datagram block by block. n whole blocks are expected to produce n*500
// samples, 1000*n pipe bytes.
TEST_F(ListenerExports, AdpcmDatagramsDecodeToTheExpectedSamples) {
    AdpcmFixture f = soxFixture(8000, 1, 1.0);
    ASSERT_EQ(f.adpcm.formatTag, 2);
    // Whole blocks only: sox pads the last block, which would not match its own output.
    f.adpcm.data.resize(f.adpcm.data.size() / 256 * 256);
    std::vector<int16_t> expected = f.soxDecoded;
    expected.resize(f.adpcm.data.size() / 256 * 500);

    const int port = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 2), 1);
    const int fd = GetReadHandlePipe();
    ASSERT_GT(fd, 0);
    sendLoopback(port, f.adpcm.data, 512);
    EXPECT_EQ(readPipe(fd, expected.size() * 2), toBytes(expected));
}

// An invalid predictor block and a 3-byte datagram shorter than the 7-byte header come before a
// good block. Reading exactly 1000 bytes means any output from the bad datagrams would shift the
// comparison and fail it.
TEST_F(ListenerExports, BadDatagramDoesNotStopDecoding) {
    AdpcmFixture f = soxFixture(8000, 1, 0.5);
    ASSERT_EQ(f.adpcm.formatTag, 2);
    std::vector<uint8_t> good(f.adpcm.data.begin(), f.adpcm.data.begin() + 256);
    std::vector<uint8_t> bad(256, 0xFF); // predictor 255
    const int port = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 2), 1);
    const int fd = GetReadHandlePipe();
    sendLoopback(port, bad, 256);
    sendLoopback(port, std::vector<uint8_t>(3, 0), 3); // shorter than a block header
    sendLoopback(port, good, 256);
    std::vector<int16_t> expected(f.soxDecoded.begin(), f.soxDecoded.begin() + 500);
    EXPECT_EQ(readPipe(fd, 1000), toBytes(expected));
}

// Mode 1 plays and pipes. Only the amount piped is checked: 500 decoded samples, 1000 bytes.
TEST_F(ListenerExports, PlayingWithoutASoundDeviceStillPipes) {
    const int port = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 1), 1);
    const int fd = GetReadHandlePipe();
    AdpcmFixture f = soxFixture(8000, 1, 0.5);
    std::vector<uint8_t> block(f.adpcm.data.begin(), f.adpcm.data.begin() + 256);
    sendLoopback(port, block, 256);
    EXPECT_EQ(readPipe(fd, 1000).size(), 1000u);
}

// The second start, on another port and format, still returns 1 but changes nothing. Data sent to
// the other port is not received, and the pipe holds exactly the first port's bytes.
TEST_F(ListenerExports, SecondStartIsIgnoredUntilStopped) {
    const int port = freePort(), other = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 3), 1);
    EXPECT_EQ(ListenChanel(other, 16000, 2, 2, 3), 1);
    const int fd = GetReadHandlePipe();
    std::vector<uint8_t> a(400, 0x11), b(400, 0x22);
    sendLoopback(other, b, 400); // nobody listens there
    sendLoopback(port, a, 400);
    EXPECT_EQ(readPipe(fd, 400), a);
}

// All five argument sets must be refused with 0.
TEST_F(ListenerExports, RefusedArguments) {
    struct Case {
        const char* name;
        int port, rate, channels, bytes, mode;
    } cases[] = {
        {"port 0", 0, 8000, 1, 2, 3},
        {"port above 65535", 70000, 8000, 1, 2, 3},
        {"no channels", 0, 8000, 0, 2, 3},
        {"ADPCM at a rate the table lacks", 0, 11025, 1, 2, 2},
        {"ADPCM into 32-bit PCM", 0, 8000, 1, 4, 2},
    };
    // `c` is a copy. Every case except "port 0" gets a fresh free port, so its named argument
    // alone is what causes the refusal.
    for (auto c : cases) {
        if (c.port == 0 && std::string(c.name) != "port 0")
            c.port = freePort();
        EXPECT_EQ(ListenChanel(c.port, c.rate, c.channels, c.bytes, c.mode), 0) << c.name;
    }
}

// The first call creates the pipe; later calls must hand out a handle without opening new
// descriptors. ClosePipe closes both ends, two descriptors, and a second ClosePipe finds nothing
// to close and returns 0.
TEST_F(ListenerExports, PipeRequestsDoNotLeakDescriptors) {
    ASSERT_GT(GetReadHandlePipe(), 0);
    const int before = openDescriptors();
    for (int i = 0; i < 5; ++i)
        ASSERT_GT(GetReadHandlePipe(), 0);
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_NE(ClosePipe(), 0);
    EXPECT_EQ(openDescriptors(), before - 2);
    EXPECT_EQ(ClosePipe(), 0) << "nothing left to close";
}

// 300000 bytes are sent while nobody reads the pipe, so data piles up behind it; stopping must
// still return.
TEST_F(ListenerExports, StopsWhileTheReaderDoesNotRead) {
    const int port = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 3), 1);
    ASSERT_GT(GetReadHandlePipe(), 0);
    std::vector<uint8_t> lots(60000, 0x55);
    for (int i = 0; i < 5; ++i)
        sendLoopback(port, lots, 1000);
    EXPECT_EQ(ListenChanel(0, 0, 0, 0, 0), 1); // joins the threads; must not hang
}

// The read end is closed from outside. A later GetReadHandlePipe must return a working read end
// whose data arrives whole, so the listener carries on after writing into the dead pipe.
TEST_F(ListenerExports, ReaderGoneDoesNotKillTheHost) {
    const int port = freePort();
    ASSERT_EQ(ListenChanel(port, 8000, 1, 2, 3), 1);
    const int fd = GetReadHandlePipe();
    ASSERT_GT(fd, 0);
    ::close(fd); // a host that closes the read end behind the listener's back
    std::vector<uint8_t> pcm(4000, 0x42);
    sendLoopback(port, pcm, 1000);
    // Another round trip proves the writer has run into the closed pipe and survived.
    const int fd2 = GetReadHandlePipe();
    ASSERT_GT(fd2, 0);
    sendLoopback(port, pcm, 1000);
    EXPECT_EQ(readPipe(fd2, pcm.size()), pcm);
}

// ---- listener with a sound output ----

TEST(ChannelListener, PlaysAndPipesThenOnlyPipesAfterSwitching) {
    // The factory gives the listener a FakeOutput, so everything it plays lands in recorder.
    Recorder recorder;
    ChannelListener listener([&] { return std::make_unique<FakeOutput>(&recorder); });
    const int port = freePort();
    ASSERT_EQ(listener.listen(port, 8000, 1, 2, ChannelListener::kAdpcmPlayAndPipe), 1);
    EXPECT_TRUE(listener.playing());
    const int fd = listener.openPipe();
    AdpcmFixture f = soxFixture(8000, 1, 0.5);
    std::vector<uint8_t> block(f.adpcm.data.begin(), f.adpcm.data.begin() + 256);
    std::vector<int16_t> expected(f.soxDecoded.begin(), f.soxDecoded.begin() + 500);

    sendLoopback(port, block, 256);
    EXPECT_EQ(readPipe(fd, 1000), toBytes(expected));
    // Half a second of silence first (two quarter-second blocks), then the same bytes.
    std::vector<uint8_t> heard(8000, 0);
    const auto decoded = toBytes(expected);
    heard.insert(heard.end(), decoded.begin(), decoded.end());
    EXPECT_EQ(recorder.take(), heard) << "the same bytes went to the sound output";

    // Switching to pipe-only on the same port must be accepted and turn playing off, while the
    // pipe keeps receiving.
    ASSERT_EQ(listener.listen(port, 8000, 1, 2, ChannelListener::kAdpcmPipe), 1);
    EXPECT_FALSE(listener.playing());
    sendLoopback(port, block, 256);
    EXPECT_EQ(readPipe(fd, 1000), toBytes(expected));
    EXPECT_EQ(recorder.take().size(), 9000u) << "nothing more was played";
    listener.stop();
    EXPECT_FALSE(listener.started());
}

// With 1 byte per sample the pipe carries unsigned 8-bit samples: the high byte plus 0x80.
TEST(ChannelListener, EightBitOutputIsUnsigned) {
    ChannelListener listener;
    const int port = freePort();
    ASSERT_EQ(listener.listen(port, 8000, 1, 1, ChannelListener::kAdpcmPipe), 1);
    const int fd = listener.openPipe();
    // predictor 0, delta 16, samples 0x4000 and -0x4000, then silence-ish nibbles
    std::vector<uint8_t> block = {0, 16, 0, 0x00, 0xC0, 0x00, 0x40};
    sendLoopback(port, block, block.size());
    auto got = readPipe(fd, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], 0xC0) << "0x4000 -> 0x40 + 0x80";
    EXPECT_EQ(got[1], 0x40) << "-0x4000 -> -0x40 + 0x80";
}

TEST(ChannelListener, ModeOnePlaysRawPcmThroughTheSoundDevice) {
    // The fake backend is installed globally and cleared at the end. Its device plays only as the
    // fake clock advances.
    auto clock = std::make_shared<zelan::audio::FakeClock>();
    auto fake = std::make_shared<zelan::audio::FakeAudioBackend>(clock);
    zelan::audio::setAudioBackend(fake);
    {
        ChannelListener listener(deviceAudioOutput());
        const int port = freePort();
        ASSERT_EQ(listener.listen(port, 8000, 1, 2, ChannelListener::kAdpcmPlayAndPipe), 1);
        EXPECT_TRUE(listener.playing());
        AdpcmFixture f = soxFixture(8000, 1, 0.5);
        std::vector<uint8_t> block(f.adpcm.data.begin(), f.adpcm.data.begin() + 256);
        sendLoopback(port, block, 256);
        auto out = fake->lastOutput();
        ASSERT_TRUE(out);
        // The device plays by its clock: half a second of silence, then the block.
        for (int i = 0; i < 100; ++i) {
            clock->advance(std::chrono::milliseconds(20));
            if (fake->waitUntil([&] { return out->played.size() >= 9000; },
                                std::chrono::milliseconds(20)))
                break;
        }
        const auto rec = fake->snapshot(*out);
        ASSERT_GE(rec.played.size(), 9000u);
        EXPECT_TRUE(std::all_of(rec.played.begin(), rec.played.begin() + 8000,
                                [](uint8_t b) { return b == 0; }));
        std::vector<int16_t> expected(f.soxDecoded.begin(), f.soxDecoded.begin() + 500);
        EXPECT_EQ(std::vector<uint8_t>(rec.played.begin() + 8000, rec.played.begin() + 9000),
                  toBytes(expected));
    }
    // No output device: mode 1 still listens, only piping.
    fake->setDevices(false, false);
    {
        // With the devices switched off, mode 1 must still start (returns 1), with playing false.
        ChannelListener listener(deviceAudioOutput());
        ASSERT_EQ(listener.listen(freePort(), 8000, 1, 2, ChannelListener::kAdpcmPlayAndPipe), 1);
        EXPECT_FALSE(listener.playing());
    }
    zelan::audio::setAudioBackend(nullptr);
}

// Stopping or switching mode never waits for the sound output to play what it was
// given: a device that plays nothing at all (its clock stands still) holds up neither,
// right after the start, while the half second of silence is queued, nor with PCM
// waiting in the ring.
TEST(ChannelListener, StopAndSwitchDoNotWaitForTheSoundOutput) {
    using namespace std::chrono_literals;
    // Nothing advances the clock before the call, so the device plays nothing and any wait on it
    // would last forever.
    auto clock = std::make_shared<zelan::audio::FakeClock>();
    auto fake = std::make_shared<zelan::audio::FakeAudioBackend>(clock);
    zelan::audio::setAudioBackend(fake);
    struct Case {
        const char* what;
        std::chrono::milliseconds after; // from the start to the call
        int datagrams;                   // sent before the call
        int mode;                        // of the call: 0 stops, 2 switches playing off
    };
    const Case cases[] = {
        {"stop at once", 0ms, 0, ChannelListener::kStop},
        {"stop while the silence is queued", 100ms, 0, ChannelListener::kStop},
        {"stop with PCM waiting", 300ms, 40, ChannelListener::kStop},
        {"switch at once", 0ms, 0, ChannelListener::kAdpcmPipe},
        {"switch with PCM waiting", 300ms, 40, ChannelListener::kAdpcmPipe},
    };
    // predictor 0, delta 16, two samples, then a few nibbles: a valid 8 kHz mono block
    const std::vector<uint8_t> block = {0, 16, 0, 0x00, 0xC0, 0x00, 0x40, 0x12, 0x34};
    for (const Case& c : cases) {
        ChannelListener listener(deviceAudioOutput());
        const int port = freePort();
        ASSERT_EQ(listener.listen(port, 8000, 1, 2, ChannelListener::kAdpcmPlayAndPipe), 1)
            << c.what;
        ASSERT_TRUE(listener.playing()) << c.what;
        for (int i = 0; i < c.datagrams; ++i)
            sendLoopback(port, block, block.size());
        std::this_thread::sleep_for(c.after);

        const auto start = std::chrono::steady_clock::now();
        // The call runs on its own thread, so a blocked call shows up as a timeout and does not
        // hang the test.
        auto call = std::async(std::launch::async,
                               [&] { return listener.listen(port, 8000, 1, 2, c.mode); });
        const bool returned = call.wait_for(2s) == std::future_status::ready;
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::steady_clock::now() - start)
                              .count();
        // A call stuck on the device is freed by letting it play, so the test ends.
        while (call.wait_for(20ms) != std::future_status::ready)
            clock->advance(1s);
        EXPECT_TRUE(returned) << c.what << ": the call waited for the device to play";
        // Returning within 2 s is not enough; the call must also finish in under 200 ms of real
        // time.
        EXPECT_LT(took, 200) << c.what << " took " << took << " ms";
        EXPECT_EQ(call.get(), 1) << c.what;
        // A stop must leave the listener stopped, while a switch keeps it started with playing
        // off.
        EXPECT_EQ(listener.started(), c.mode != ChannelListener::kStop) << c.what;
        EXPECT_FALSE(listener.playing() && c.mode == ChannelListener::kAdpcmPipe) << c.what;
    }
    // The global backend is cleared so later tests use the default again.
    zelan::audio::setAudioBackend(nullptr);
}
