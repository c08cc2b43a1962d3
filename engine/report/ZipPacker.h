#pragma once
// Writes a zip archive into a file as its parts' texts are made: the text comes in
// pieces that a second thread deflates and writes while the next piece is made, so
// no part is ever held whole. The central directory names the parts in the order
// the caller gives, whatever order they were written in. No zip64: an archive that
// would need it (a part or the archive past 4 GB, more than 65 535 parts) fails.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zelan {

class TZipPacker {
public:
    // Every part is deflated at `level`.
    explicit TZipPacker(int level);
    ~TZipPacker();
    TZipPacker(const TZipPacker&) = delete;
    TZipPacker& operator=(const TZipPacker&) = delete;

    // Writes from the start of `fd` (kept open by the caller) with the local time of
    // now as every part's time.
    void Start(int fd);
    void BeginPart(const std::string& name);
    // The current piece of the part's text: append to it, then call Flow.
    std::string& Text() { return piece_; }
    // Hands the piece over once it is large enough.
    void Flow() {
        if (piece_.size() >= kPiece)
            handOver();
    }
    void Append(std::string_view text) {
        piece_ += text;
        Flow();
    }
    void EndPart();
    // Waits for every part to be written, then writes the central directory (the parts
    // named in `order` first, in that order, then the others as written; of a name
    // written twice, the last part) and the end record. False when anything failed;
    // Error() tells what.
    bool Finish(const std::vector<std::string>& order);
    const std::string& Error() const { return error_; }
    // The system's error number of a failed write (0 when something else failed).
    int ErrorNumber() const { return errorNumber_; }

private:
    static constexpr std::size_t kPiece = 1 << 20;
    static constexpr std::size_t kMaxQueued = 3; // pieces waiting for the worker

    struct Job {
        enum Kind { Begin, Data, End, Stop } kind;
        std::string text; // the part's name for Begin, its text for Data
    };
    struct Entry {
        std::string name;
        std::uint64_t offset = 0; // of the local header
        std::uint32_t crc = 0;
        std::uint64_t size = 0, packed = 0;
    };
    void handOver();
    void push(Job job);
    void work();
    // On the worker thread.
    void beginEntry(std::string name);
    bool deflateInto(const char* data, std::size_t size, bool finish);
    void endEntry();
    bool writeOut(const void* data, std::size_t size);
    void fail(const std::string& why, int errorNumber = 0);

    const int level_;
    int fd_ = -1;
    std::uint16_t dosTime_ = 0, dosDate_ = 0;
    std::string piece_;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    std::size_t queuedPieces_ = 0;
    std::vector<std::string> spare_; // handed-back pieces, their buffers kept
    std::thread worker_;

    // The worker's own; read by Finish after it has stopped.
    void* stream_ = nullptr; // z_stream
    std::vector<unsigned char> out_;
    std::uint64_t written_ = 0;
    std::vector<Entry> entries_;
    bool failed_ = false;
    std::string error_;
    int errorNumber_ = 0;
};

} // namespace zelan
