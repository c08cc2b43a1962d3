/*
 * Walks a RIFF file with positioned POSIX reads, finding a chunk by a path of four-character codes
 * and then reading from that chunk's data. Descend restarts at offset 0 and, for each path part,
 * findChunk scans sibling chunk headers from pos_ up to the end of the parent chunk (or of the
 * file), clipping the found chunk's size to that end. A matching RIFF or LIST chunk also consumes
 * its 4-byte form type, so pos_ lands on its first child. Read then serves bytes from pos_ up to
 * the end of chunk_ and advances pos_. Every failure, system or format, is raised through
 * CheckMMIOResult as a TMMIOError; before any Descend, chunk_ is all zero, so Read returns 0.
 */
#include "RiffExplorer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <vector>

namespace zelan {

namespace {

constexpr std::uint32_t kRiff = 0x46464952; // "RIFF"
constexpr std::uint32_t kList = 0x5453494C; // "LIST"
// Chunk offsets and sizes are 32-bit: nothing past this is addressable.
constexpr std::int64_t kMaxOffset = 0xFFFFFFFFll;

// Little-endian, as RIFF stores its identifiers and sizes.
std::uint32_t le32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

// Maps an errno from open to the nearest multimedia I/O code; anything unlisted becomes
// MMIOERR_CANNOTOPEN.
int openErrorCode(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return MMIOERR_FILENOTFOUND;
    case EACCES:
    case EPERM:
        return MMIOERR_ACCESSDENIED;
    case EMFILE:
    case ENFILE:
        return MMIOERR_TOOMANYOPENFILES;
    case ENOMEM:
        return MMIOERR_OUTOFMEMORY;
    default:
        return MMIOERR_CANNOTOPEN;
    }
}

// Reads exactly `count` bytes at `offset`: the number read (short at the file's
// end), or -1 with errno set.
std::int64_t readAt(int fd, void* buffer, std::int64_t count, std::int64_t offset) {
    auto* out = static_cast<unsigned char*>(buffer);
    std::int64_t done = 0;
    // Loops because pread may return fewer bytes than asked; an interrupted call is retried, and a
    // return of 0 means the file ended.
    while (done < count) {
        ssize_t got = ::pread(fd, out + done, size_t(count - done), off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (got == 0)
            break;
        done += got;
    }
    return done;
}

// Parts of a descent path: "\" separates them, blanks end them too.
std::vector<std::string_view> splitPath(std::string_view path) {
    // Runs of separators are skipped, so no part is ever empty: "RIFF\\fmt " gives "RIFF" and
    // "fmt", and StringToFourCC pads "fmt" back to "fmt ".
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        while (i < path.size() && (path[i] == ' ' || path[i] == '\\'))
            ++i;
        std::size_t start = i;
        while (i < path.size() && path[i] != ' ' && path[i] != '\\')
            ++i;
        if (i > start)
            parts.push_back(path.substr(start, i - start));
    }
    return parts;
}

} // namespace

std::string MMIOErrorText(int code) {
    switch (code) {
    case 257:
        return "mmio: file not found ";
    case 258:
        return "mmio: out of memory ";
    case 259:
        return "mmio: cannot open ";
    case 260:
        return "mmio: cannot close ";
    case 261:
        return "mmio: cannot read ";
    case 262:
        return "mmio: cannot write ";
    case 263:
        return "mmio: cannot seek ";
    case 264:
        return "mmio: cannot expand file ";
    case 265:
        return "mmio: chunk not found ";
    case 266:
        return "mmio: file is unbuffered ";
    case 267:
        return "mmio: path incorrect ";
    case 268:
        return "mmio: file was protected ";
    case 269:
        return "mmio: file in use ";
    case 270:
        return "mmio: network not responding ";
    case 271:
        return "mmio: no more file handles  ";
    case 272:
        return "mmio: default error file error ";
    default:
        return "mmio: Unknown MMIO Error";
    }
}

// Read passes -1 as the code, so its failures always carry the system's text.
void CheckMMIOResult(int code, int systemError) {
    if (code == 0)
        return;
    if (systemError != 0)
        throw TMMIOError(code, std::system_category().message(systemError));
    throw TMMIOError(code, MMIOErrorText(code));
}

// "fmt" becomes 'f','m','t',' ' and "LISTX" becomes "LIST", packed in file order as le32 reads
// them.
std::uint32_t StringToFourCC(std::string_view text) {
    unsigned char c[4] = {' ', ' ', ' ', ' '};
    for (std::size_t i = 0; i < 4 && i < text.size(); ++i)
        c[i] = static_cast<unsigned char>(text[i]);
    return le32(c);
}

TRiffExplorer::TRiffExplorer(const std::string& fileName) {
    fd_ = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) {
        int err = errno;
        CheckMMIOResult(openErrorCode(err), err);
    }
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory opens fine but is not a regular file; it is reported as EISDIR.
        int err = S_ISDIR(st.st_mode) ? EISDIR : errno;
        ::close(fd_);
        fd_ = -1;
        CheckMMIOResult(MMIOERR_CANNOTOPEN, err);
    }
    // Capped so that every offset the scan reaches fits the 32-bit dwDataOffset.
    fileSize_ = std::min<std::int64_t>(st.st_size, kMaxOffset);
}

TRiffExplorer::~TRiffExplorer() {
    try {
        Close();
    } catch (const TMMIOError&) {
        // Nothing can be done about a failed close of a file only read from.
    }
}

void TRiffExplorer::Close() {
    if (fd_ < 0)
        return;
    // Cleared before close, so a close that throws is not tried again by the destructor.
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        int err = errno;
        CheckMMIOResult(MMIOERR_CANNOTCLOSE, err);
    }
}

void TRiffExplorer::findChunk(std::uint32_t id, std::int64_t end) {
    end = std::min(end, fileSize_);
    for (;;) {
        // At least a full 8-byte header must fit before end; otherwise the chunk is missing.
        if (pos_ + 8 > end)
            CheckMMIOResult(MMIOERR_CHUNKNOTFOUND);
        unsigned char head[12];
        std::int64_t got = readAt(fd_, head, 8, pos_);
        if (got < 0) {
            int err = errno;
            CheckMMIOResult(MMIOERR_CANNOTREAD, err);
        }
        if (got < 8)
            CheckMMIOResult(MMIOERR_CHUNKNOTFOUND);
        TMMCKInfo ck;
        ck.ckid = le32(head);
        ck.cksize = le32(head + 4);
        ck.dwDataOffset = std::uint32_t(pos_ + 8);
        const std::int64_t dataEnd = std::int64_t(ck.dwDataOffset) + ck.cksize;
        if (ck.ckid == id) {
            // A chunk that claims more than its parent or the file holds ends there.
            ck.cksize = std::uint32_t(std::min(dataEnd, end) - ck.dwDataOffset);
            pos_ = ck.dwDataOffset;
            if (ck.ckid == kRiff || ck.ckid == kList) {
                // Fewer than 4 bytes cannot hold the form type that children follow.
                if (ck.cksize < 4)
                    CheckMMIOResult(MMIOERR_CHUNKNOTFOUND);
                got = readAt(fd_, head + 8, 4, pos_);
                if (got < 0) {
                    int err = errno;
                    CheckMMIOResult(MMIOERR_CANNOTREAD, err);
                }
                if (got < 4)
                    CheckMMIOResult(MMIOERR_CHUNKNOTFOUND);
                ck.fccType = le32(head + 8);
                // Children of the list start after the form type, so the next part's search begins
                // here.
                pos_ += 4;
            }
            chunk_ = ck;
            return;
        }
        // Chunks are word-aligned: an odd size is followed by a pad byte.
        const std::int64_t next = dataEnd + (ck.cksize & 1);
        if (next > end)
            CheckMMIOResult(MMIOERR_CHUNKNOTFOUND);
        pos_ = next;
    }
}

void TRiffExplorer::Descend(std::string_view path) {
    if (fd_ < 0)
        CheckMMIOResult(MMIOERR_CANNOTSEEK);
    // Every path is searched from the file's start, whatever was descended before.
    pos_ = 0;
    bool hasParent = false;
    for (std::string_view part : splitPath(path)) {
        const std::int64_t end =
            hasParent ? std::int64_t(chunk_.dwDataOffset) + chunk_.cksize : fileSize_;
        findChunk(StringToFourCC(part), end);
        hasParent = true;
    }
    path_ = std::string(path);
}

std::int64_t TRiffExplorer::Read(void* buffer, std::int64_t count) {
    if (fd_ < 0)
        CheckMMIOResult(-1, EBADF);
    // The bytes left in the current chunk; a negative count is clamped to 0 and reads nothing.
    const std::int64_t rest =
        std::max<std::int64_t>(0, std::int64_t(chunk_.dwDataOffset) + chunk_.cksize - pos_);
    const std::int64_t wanted = std::clamp<std::int64_t>(count, 0, rest);
    if (wanted == 0)
        return 0;
    std::int64_t got = readAt(fd_, buffer, wanted, pos_);
    if (got < 0) {
        int err = errno;
        CheckMMIOResult(-1, err);
    }
    pos_ += got;
    return got;
}

} // namespace zelan
