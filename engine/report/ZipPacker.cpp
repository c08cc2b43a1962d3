/*
 * Writes a zip archive of deflated parts to an open file descriptor, compressing on a worker
 * thread while the caller produces the data. The caller calls Start, then BeginPart and EndPart
 * for each part, then Finish with the order the directory should list the parts in. Jobs pass
 * through a queue guarded by mutex_ and changed_. Data pieces in flight are capped at kMaxQueued,
 * and their buffers are recycled through spare_. Each local header is written with zero sizes and
 * check value and patched in place once its part ends. The first error stops all later writing.
 */
#include "ZipPacker.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <unistd.h>
#include <unordered_map>

namespace zelan {

namespace {

// Sizes and offsets go into 32-bit fields with no zip64 records, so values at or above this are
// refused.
constexpr std::uint64_t kMax32 = 0xFFFFFFFFu;
constexpr std::size_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralHeaderSize = 46;
// Used both as the version that made the archive and as the version needed to extract it.
constexpr std::uint16_t kVersion = 20; // deflate
// General purpose bit 11 marks the name as UTF-8.
constexpr std::uint16_t kUtf8Name = 0x0800;
constexpr std::uint16_t kDeflated = 8;

void put16(unsigned char* p, std::uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}
// Little-endian, low byte first: 0x04034b50 is written as the bytes 50 4B 03 04.
void put32(unsigned char* p, std::uint64_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// A name of plain ASCII bytes gets no flag; any byte of 0x80 or above sets the UTF-8 bit.
std::uint16_t nameFlags(const std::string& name) {
    return std::any_of(name.begin(), name.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; })
               ? kUtf8Name
               : 0;
}

// Writes at an explicit offset without moving the file position, so endEntry can patch an earlier
// header. Short writes continue from where they stopped and EINTR retries; a return of 0 counts as
// failure.
bool pwriteAll(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += static_cast<std::uint64_t>(n);
    }
    return true;
}

} // namespace

TZipPacker::TZipPacker(int level) : level_(level) {}

// The Stop job is queued behind any pending jobs, so these are still handled before the worker
// exits.
TZipPacker::~TZipPacker() {
    if (worker_.joinable()) {
        push({Job::Stop, {}});
        worker_.join();
    }
    if (stream_) {
        deflateEnd(static_cast<z_stream*>(stream_));
        delete static_cast<z_stream*>(stream_);
    }
}

void TZipPacker::Start(int fd) {
    fd_ = fd;
    const std::time_t now = std::time(nullptr);
    std::tm t{};
    localtime_r(&now, &t);
    const int year = std::clamp(t.tm_year + 1900, 1980, 2107);
    // Seconds are kept in two-second units: 14:30:45 gives 14<<11 | 30<<5 | 22 = 29654. The year
    // is clamped because the date field holds 7 bits counted from 1980.
    dosTime_ = static_cast<std::uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
    dosDate_ = static_cast<std::uint16_t>(((year - 1980) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
    auto* z = new z_stream{};
    stream_ = z;
    // Negative window bits give raw deflate with no zlib header or trailer, which is what a zip
    // entry stores.
    if (deflateInit2(z, level_, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        stream_ = nullptr;
        fail("cannot start deflate");
    }
    out_.resize(256 * 1024);
    // Room beyond kPiece lets appends that run just past a piece's size go on without
    // reallocating.
    piece_.reserve(kPiece + kPiece / 4);
    worker_ = std::thread([this] { work(); });
}

// Only Data jobs wait for room in the queue; Begin, End and Stop are queued at once. One condition
// variable serves both the worker and the waiting makers, hence notify_all.
void TZipPacker::push(Job job) {
    std::unique_lock lock(mutex_);
    if (job.kind == Job::Data) {
        // The maker waits while the worker is behind: the pieces in flight stay few.
        changed_.wait(lock, [&] { return queuedPieces_ < kMaxQueued; });
        ++queuedPieces_;
    }
    queue_.push_back(std::move(job));
    changed_.notify_all();
}

// Hands the filled piece to the worker and leaves the caller an empty buffer with at least kPiece
// capacity. The lock is held only while taking a spare buffer.
void TZipPacker::handOver() {
    std::string next;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
    }
    if (next.capacity() < kPiece)
        next.reserve(kPiece + kPiece / 4);
    std::swap(next, piece_);
    push({Job::Data, std::move(next)});
}

void TZipPacker::BeginPart(const std::string& name) {
    push({Job::Begin, name});
}

// Remaining bytes are queued before End so that, in queue order, they count toward this part.
void TZipPacker::EndPart() {
    if (!piece_.empty())
        handOver();
    push({Job::End, {}});
}

void TZipPacker::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            // Jobs are handled in the order they were pushed; nothing after a Stop is processed.
            changed_.wait(lock, [&] { return !queue_.empty(); });
            job = std::move(queue_.front());
            queue_.pop_front();
        }
        switch (job.kind) {
        case Job::Stop:
            return;
        case Job::Begin:
            beginEntry(std::move(job.text));
            break;
        case Job::End:
            endEntry();
            break;
        case Job::Data: {
            // Data arriving after a failure or before any Begin is dropped, but the count still
            // goes down so a waiting maker is released.
            if (!failed_ && !entries_.empty()) {
                Entry& e = entries_.back();
                e.crc = static_cast<std::uint32_t>(crc32_z(
                    e.crc, reinterpret_cast<const Bytef*>(job.text.data()), job.text.size()));
                e.size += job.text.size();
                deflateInto(job.text.data(), job.text.size(), false);
            }
            // The cleared buffer keeps its capacity and goes back to spare_, which keeps at most
            // kMaxQueued + 1 of them.
            job.text.clear();
            std::lock_guard lock(mutex_);
            --queuedPieces_;
            if (spare_.size() < kMaxQueued + 1)
                spare_.push_back(std::move(job.text));
            changed_.notify_all();
            break;
        }
        }
    }
}

// Only the first failure is kept, so the message names what went wrong first.
void TZipPacker::fail(const std::string& why, int errorNumber) {
    if (failed_)
        return;
    failed_ = true;
    error_ = why;
    errorNumber_ = errorNumber;
}

// written_ is the offset of the next byte; all sequential output advances it here.
bool TZipPacker::writeOut(const void* data, std::size_t size) {
    if (failed_)
        return false;
    if (!pwriteAll(fd_, data, size, written_)) {
        const int err = errno;
        fail(std::string("cannot write: ") + std::strerror(err), err);
        return false;
    }
    written_ += size;
    return true;
}

void TZipPacker::beginEntry(std::string name) {
    if (failed_)
        return;
    // Name lengths and entry counts are 16-bit fields in the archive.
    if (name.size() > 0xFFFF || entries_.size() >= 0xFFFF) {
        fail("too many parts or too long a name for the archive");
        return;
    }
    Entry& e = entries_.emplace_back();
    e.name = std::move(name);
    e.offset = written_;
    e.crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
    // Each part is its own deflate stream; resetting keeps the level and window settings.
    deflateReset(static_cast<z_stream*>(stream_));
    // The sizes and the check value are written into the header once the part ends.
    unsigned char h[kLocalHeaderSize] = {};
    put32(h, 0x04034b50);
    put16(h + 4, kVersion);
    put16(h + 6, nameFlags(e.name));
    put16(h + 8, kDeflated);
    put16(h + 10, dosTime_);
    put16(h + 12, dosDate_);
    put16(h + 26, static_cast<std::uint32_t>(e.name.size()));
    if (writeOut(h, sizeof h))
        writeOut(e.name.data(), e.name.size());
}

// Feeds zlib in steps of 1 GB because avail_in is a uInt: 2.5 GB goes in as 1, 1 and 0.5 GB, and
// only the last step uses Z_FINISH. With size 0, as endEntry calls it, the outer loop still runs
// once to finish the stream. The inner loop drains while the output buffer comes back full and,
// when finishing, until Z_STREAM_END.
bool TZipPacker::deflateInto(const char* data, std::size_t size, bool finish) {
    auto* z = static_cast<z_stream*>(stream_);
    Entry& e = entries_.back();
    // zlib takes at most 4 GB a call.
    constexpr std::size_t kStep = 1u << 30;
    do {
        const std::size_t n = std::min(size, kStep);
        z->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        z->avail_in = static_cast<uInt>(n);
        data += n;
        size -= n;
        const int flush = finish && size == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc = Z_OK;
        do {
            z->next_out = out_.data();
            z->avail_out = static_cast<uInt>(out_.size());
            rc = deflate(z, flush);
            if (rc == Z_STREAM_ERROR) {
                fail("deflate failed");
                return false;
            }
            const std::size_t got = out_.size() - z->avail_out;
            e.packed += got;
            if (got && !writeOut(out_.data(), got))
                return false;
        } while (z->avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    } while (size > 0);
    return true;
}

void TZipPacker::endEntry() {
    if (failed_ || entries_.empty())
        return;
    if (!deflateInto(nullptr, 0, true))
        return;
    Entry& e = entries_.back();
    // Checked only once the part is fully compressed, since the sizes are known only then.
    if (e.size >= kMax32 || e.packed >= kMax32 || e.offset >= kMax32) {
        fail("part too large for the archive: " + e.name);
        return;
    }
    unsigned char fields[12];
    put32(fields, e.crc);
    put32(fields + 4, e.packed);
    put32(fields + 8, e.size);
    // Offset 14 of the local header holds the check value, packed size and plain size in turn;
    // written_ is left unchanged.
    if (!pwriteAll(fd_, fields, sizeof fields, e.offset + 14)) {
        const int err = errno;
        fail(std::string("cannot write: ") + std::strerror(err), err);
    }
}

bool TZipPacker::Finish(const std::vector<std::string>& order) {
    // Joining first makes sure every queued job has run and entries_ no longer changes.
    if (worker_.joinable()) {
        push({Job::Stop, {}});
        worker_.join();
    }
    if (failed_)
        return false;
    // A name written twice is the last part of that name.
    std::unordered_map<std::string_view, std::size_t> byName;
    // Later entries overwrite earlier ones, leaving each name mapped to its last index; the views
    // stay valid because entries_ is not modified from here on.
    for (std::size_t i = 0; i < entries_.size(); ++i)
        byName[entries_[i].name] = i;
    std::vector<std::size_t> sequence;
    // Names listed in order come first, each once; names that no part carries are skipped.
    for (const std::string& name : order) {
        auto it = byName.find(name);
        if (it != byName.end()) {
            sequence.push_back(it->second);
            byName.erase(it);
        }
    }
    // The rest follow in write order, skipping earlier duplicates: for parts a, b, a and order
    // {b}, the sequence is [1, 2].
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        auto it = byName.find(entries_[i].name);
        if (it != byName.end() && it->second == i)
            sequence.push_back(i);
    }
    std::string directory;
    for (const std::size_t i : sequence) {
        const Entry& e = entries_[i];
        // Offset 42 holds the local header's position; extra field, comment and attribute fields
        // stay zero.
        unsigned char h[kCentralHeaderSize] = {};
        put32(h, 0x02014b50);
        put16(h + 4, kVersion);
        put16(h + 6, kVersion);
        put16(h + 8, nameFlags(e.name));
        put16(h + 10, kDeflated);
        put16(h + 12, dosTime_);
        put16(h + 14, dosDate_);
        put32(h + 16, e.crc);
        put32(h + 20, e.packed);
        put32(h + 24, e.size);
        put16(h + 28, static_cast<std::uint32_t>(e.name.size()));
        put32(h + 42, e.offset);
        directory.append(reinterpret_cast<const char*>(h), sizeof h);
        directory += e.name;
    }
    const std::uint64_t start = written_;
    if (start + directory.size() >= kMax32) {
        fail("archive too large");
        return false;
    }
    // The end record holds the entry count twice (this disk and all disks), then the directory's
    // size and start; the comment length is zero.
    unsigned char end[22] = {};
    put32(end, 0x06054b50);
    put16(end + 8, static_cast<std::uint32_t>(sequence.size()));
    put16(end + 10, static_cast<std::uint32_t>(sequence.size()));
    put32(end + 12, directory.size());
    put32(end + 16, start);
    directory.append(reinterpret_cast<const char*>(end), sizeof end);
    return writeOut(directory.data(), directory.size());
}

} // namespace zelan
