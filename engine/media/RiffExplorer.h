#pragma once
// Finds a chunk of a RIFF file by a path of chunk identifiers ("RIFF\fmt") and
// reads from its data. Failures raise TMMIOError with the multimedia I/O texts.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zelan {

// Multimedia I/O error codes.
enum : int {
    MMIOERR_FILENOTFOUND = 257,
    MMIOERR_OUTOFMEMORY = 258,
    MMIOERR_CANNOTOPEN = 259,
    MMIOERR_CANNOTCLOSE = 260,
    MMIOERR_CANNOTREAD = 261,
    MMIOERR_CANNOTWRITE = 262,
    MMIOERR_CANNOTSEEK = 263,
    MMIOERR_CANNOTEXPAND = 264,
    MMIOERR_CHUNKNOTFOUND = 265,
    MMIOERR_UNBUFFERED = 266,
    MMIOERR_PATHNOTFOUND = 267,
    MMIOERR_ACCESSDENIED = 268,
    MMIOERR_SHARINGVIOLATION = 269,
    MMIOERR_NETWORKERROR = 270,
    MMIOERR_TOOMANYOPENFILES = 271,
    MMIOERR_INVALIDFILE = 272,
};

class TMMIOError : public std::runtime_error {
public:
    TMMIOError(int code, const std::string& text) : std::runtime_error(text), code_(code) {}
    int code() const { return code_; }

private:
    int code_;
};

// The text of an error code ("mmio: chunk not found "); "mmio: Unknown MMIO Error"
// for codes outside the set.
std::string MMIOErrorText(int code);

// Code 0 does nothing. Otherwise raises TMMIOError: with the system's text for
// systemError when that is not 0 (an operating-system call failed), else the
// text of the code.
void CheckMMIOResult(int code, int systemError = 0);

// Builds a four-character code: padded with blanks or cut to four characters.
std::uint32_t StringToFourCC(std::string_view text);

struct TMMCKInfo {
    std::uint32_t ckid = 0;
    std::uint32_t cksize = 0; // never reaches past the parent chunk or the file's end
    std::uint32_t fccType = 0;
    std::uint32_t dwDataOffset = 0;
    std::uint32_t dwFlags = 0;
};

class TRiffExplorer {
public:
    // Opens the file for reading; raises when it cannot.
    explicit TRiffExplorer(const std::string& fileName);
    // Closes the file; a failure there is swallowed (use Close to see it).
    ~TRiffExplorer();
    TRiffExplorer(const TRiffExplorer&) = delete;
    TRiffExplorer& operator=(const TRiffExplorer&) = delete;

    // Positions on the chunk named by the path, searched from the file's start.
    // Parts are separated by "\" or blanks.
    void Descend(std::string_view path);
    // Reads at most min(count, rest of the current chunk) bytes; 0 at its end.
    std::int64_t Read(void* buffer, std::int64_t count);
    // Closes the file now, raising on failure; later calls do nothing.
    void Close();

    const TMMCKInfo& Chunk() const { return chunk_; }
    const std::string& Path() const { return path_; }

private:
    // Finds `id` among the chunks from the current position up to `end`.
    void findChunk(std::uint32_t id, std::int64_t end);

    int fd_ = -1;
    std::int64_t fileSize_ = 0;
    std::int64_t pos_ = 0;
    std::string path_;
    TMMCKInfo chunk_;
};

} // namespace zelan
