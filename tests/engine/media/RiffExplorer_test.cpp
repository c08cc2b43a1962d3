/*
 * Tests a RIFF chunk reader against WAVE-shaped files that are built in memory and written to a
 * temporary folder. Each test opens a TRiffExplorer on a file and calls Descend with a backslash
 * path of chunk ids. It then checks Chunk(), Path() and the bytes Read returns up to the chunk's
 * end. Failures come back as TMMIOError, whose code and text are checked through errorCode and the
 * MMIOErrorText table. The tests show that each Descend resolves its path from the top of the
 * file, so a reader stays usable after a finished or failed descent.
 */
#include "media/RiffExplorer.h"

#include <QTemporaryDir>

#include "WaveBytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

using namespace zelan;

namespace {

using zelan::testing::le32;
using zelan::testing::riffChunk;
using zelan::testing::waveFormat;

// Wraps body in a RIFF chunk whose data begins with the four-letter form type. declared goes to
// riffChunk unchanged; the tests pass it to make the header claim a size other than the real one.
std::string riff(const std::string& form, const std::string& body, long declared = -1) {
    return riffChunk("RIFF", form + body, declared);
}

std::string fmtBlock(int tag, int channels, int rate, int bits) {
    return waveFormat(tag, channels, rate, bits);
}

class RiffExplorerTest : public ::testing::Test {
protected:
    // One temporary folder per test; it and every file written into it go away with the fixture.
    QTemporaryDir dir;
    // The stream is a temporary destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before the path reaches a reader.
    std::string write(const std::string& bytes, const char* name = "t.wav") {
        std::string path = dir.filePath(name).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    // Reads in small steps until Read returns zero or less, so a chunk longer than one step is
    // read over several calls. With the default step of 7, a 10-byte chunk comes back as 7 bytes,
    // then 3, then 0.
    static std::string readAll(TRiffExplorer& r, int step = 7) {
        std::string out;
        char buf[64];
        for (;;) {
            auto n = r.Read(buf, step);
            if (n <= 0)
                break;
            out.append(buf, std::size_t(n));
        }
        return out;
    }
};

// Returns 0 when the descent succeeds and the error's code otherwise, copying its text when asked;
// exceptions of other types pass through.
int errorCode(TRiffExplorer& r, const char* path, std::string* text = nullptr) {
    try {
        r.Descend(path);
    } catch (const TMMIOError& e) {
        if (text)
            *text = e.what();
        return e.code();
    }
    return 0;
}

} // namespace

TEST(MMIOErrorText, TableWithTrailingBlanks) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {257, "mmio: file not found "},        {265, "mmio: chunk not found "},
        {271, "mmio: no more file handles  "}, {272, "mmio: default error file error "},
        {-1, "mmio: Unknown MMIO Error"},      {273, "mmio: Unknown MMIO Error"},
    };
    // Codes below the table or just above it get the one fallback text; the trailing blanks of the
    // table texts take part in the comparison.
    for (const auto& c : cases)
        EXPECT_EQ(MMIOErrorText(c.code), c.text) << "code " << c.code;
}

TEST(CheckMMIOResult, ZeroPassesOthersRaise) {
    EXPECT_NO_THROW(CheckMMIOResult(0));
    try {
        CheckMMIOResult(265);
        FAIL() << "no exception";
    } catch (const TMMIOError& e) {
        EXPECT_EQ(e.code(), 265);
        EXPECT_STREQ(e.what(), "mmio: chunk not found ");
    }
    try {
        // With a system error number as well, the message is the system's own text for that number
        // and not the table text.
        CheckMMIOResult(265, ENOENT);
        FAIL() << "no exception";
    } catch (const TMMIOError& e) {
        EXPECT_EQ(std::string(e.what()), std::system_category().message(ENOENT));
    }
}

TEST(StringToFourCC, PadsAndCuts) {
    EXPECT_EQ(StringToFourCC("fmt"), StringToFourCC("fmt "));
    EXPECT_EQ(StringToFourCC("datafoo"), StringToFourCC("data"));
    // Short ids are padded with blanks and long ones cut to four characters; comparing with a
    // literal also pins the byte order of the packing, which the two comparisons above cannot
    // catch.
    EXPECT_EQ(StringToFourCC("RIFF"), 0x46464952u);
}

TEST_F(RiffExplorerTest, ReadsFormatAndDataOfAWave) {
    const std::string fmt = fmtBlock(1, 1, 16000, 16);
    const std::string samples = "0123456789";
    const std::string file = riff("WAVE", riffChunk("fmt ", fmt) + riffChunk("data", samples));
    TRiffExplorer r(write(file));

    // The part "fmt" finds the chunk whose id is "fmt ", because both are padded the same way.
    r.Descend("RIFF\\fmt");
    EXPECT_EQ(r.Chunk().ckid, StringToFourCC("fmt"));
    EXPECT_EQ(r.Chunk().cksize, 18u);
    EXPECT_EQ(r.Path(), "RIFF\\fmt");
    char block[18] = {};
    ASSERT_EQ(r.Read(block, 18), 18);
    EXPECT_EQ(std::memcmp(block, fmt.data(), 18), 0);
    EXPECT_EQ(r.Read(block, 18), 0) << "at the chunk's end";

    r.Descend("RIFF\\data");
    // The data body starts at 12 + 8 + 18 + 8 = 46: the RIFF header with its form type, the fmt
    // header, its 18-byte body, then the data chunk's own 8-byte header.
    EXPECT_EQ(r.Chunk().dwDataOffset, 12u + 8 + 18 + 8);
    EXPECT_EQ(r.Chunk().cksize, samples.size());
    EXPECT_EQ(readAll(r), samples);
}

TEST_F(RiffExplorerTest, ReadNeverPassesTheChunksEnd) {
    TRiffExplorer r(write(riff("WAVE", riffChunk("fmt ", "abcd") + riffChunk("data", "XYZ"))));
    r.Descend("RIFF\\fmt");
    char buf[32];
    EXPECT_EQ(r.Read(buf, 100), 4);
    EXPECT_EQ(std::string(buf, 4), "abcd");
    EXPECT_EQ(r.Read(buf, 100), 0);
    // A negative count returns 0 rather than raising.
    EXPECT_EQ(r.Read(buf, -5), 0);
}

TEST_F(RiffExplorerTest, RiffPartLeavesPositionAfterFormType) {
    TRiffExplorer r(write(riff("WAVE", riffChunk("fmt ", "abcd"))));
    r.Descend("RIFF");
    EXPECT_EQ(r.Chunk().fccType, StringToFourCC("WAVE"));
    // For the RIFF chunk itself the data offset is just past its 8-byte header, yet Read starts
    // past the form type, so the first bytes read are the next chunk's id.
    EXPECT_EQ(r.Chunk().dwDataOffset, 8u);
    char buf[8];
    ASSERT_EQ(r.Read(buf, 8), 8);
    EXPECT_EQ(std::string(buf, 4), "fmt ");
}

TEST_F(RiffExplorerTest, PathPartsSplitAtBackslashAndBlanks) {
    TRiffExplorer r(write(riff("WAVE", riffChunk("fmt ", "abcd") + riffChunk("data", "xy"))));
    // Leading and trailing blanks are ignored, and a blank separates parts as the backslash does;
    // the same reader serves all four descents.
    for (const char* path : {"RIFF\\data", "  RIFF\\data", "RIFF data", "RIFF\\data "}) {
        EXPECT_NO_THROW(r.Descend(path)) << path;
        EXPECT_EQ(r.Chunk().ckid, StringToFourCC("data")) << path;
    }
}

TEST_F(RiffExplorerTest, OddSizedChunksAreSkippedWithTheirPadByte) {
    // The first two bodies have odd lengths, so reaching the data header means stepping over a pad
    // byte after each of them.
    const std::string file = riff("WAVE", riffChunk("odd1", "abc") + riffChunk("fact", "12345") +
                                              riffChunk("data", "hello"));
    TRiffExplorer r(write(file));
    r.Descend("RIFF\\data");
    EXPECT_EQ(readAll(r), "hello");
    r.Descend("RIFF\\fact");
    // A step of 2 on the 5-byte body reads 2, 2 and 1 bytes, then 0.
    EXPECT_EQ(readAll(r, 2), "12345");
}

TEST_F(RiffExplorerTest, NestedListIsSearchedOnlyInsideItsParent) {
    // "data" exists only after the LIST, so RIFF\LIST\data must not find it.
    const std::string list = riffChunk("LIST", "INFO" + riffChunk("INAM", "name"));
    const std::string file =
        riff("WAVE", riffChunk("fmt ", "abcd") + list + riffChunk("data", "pcm!"));
    TRiffExplorer r(write(file));

    r.Descend("RIFF\\LIST\\INAM");
    EXPECT_EQ(readAll(r), "name");
    // Descending to the LIST itself exposes its list type in fccType, as the RIFF chunk exposes
    // its form type.
    r.Descend("RIFF\\LIST");
    EXPECT_EQ(r.Chunk().fccType, StringToFourCC("INFO"));

    std::string text;
    EXPECT_EQ(errorCode(r, "RIFF\\LIST\\data", &text), MMIOERR_CHUNKNOTFOUND);
    EXPECT_EQ(text, "mmio: chunk not found ");
    // The reader stays usable after a failed descent.
    r.Descend("RIFF\\data");
    EXPECT_EQ(readAll(r), "pcm!");
}

TEST_F(RiffExplorerTest, MissingChunksAreReportedAsNotFound) {
    struct Case {
        const char* name;
        std::string bytes;
        const char* path;
    } cases[] = {
        {"no fact chunk", riff("WAVE", riffChunk("fmt ", "abcd") + riffChunk("data", "xy")),
         "RIFF\\fact"},
        {"not a RIFF file", "this is a plain text file, not audio", "RIFF\\fmt"},
        {"empty file", "", "RIFF"},
        {"header cut short", std::string("RIF"), "RIFF"},
        {"RIFF without form type", riffChunk("RIFF", "WA"), "RIFF"},
        {"sub-chunk header truncated", riff("WAVE", "fmt "), "RIFF\\fmt"},
    };
    // Every case, from a plain text file to a header cut mid-way, must come back as
    // chunk-not-found with the table text, never as another error.
    for (const auto& c : cases) {
        TRiffExplorer r(write(c.bytes, "case.bin"));
        std::string text;
        EXPECT_EQ(errorCode(r, c.path, &text), MMIOERR_CHUNKNOTFOUND) << c.name;
        EXPECT_EQ(text, "mmio: chunk not found ") << c.name;
    }
}

TEST_F(RiffExplorerTest, OversizedChunksEndAtParentAndFile) {
    // The data chunk claims 1000 bytes but the file ends after 6.
    {
        TRiffExplorer r(
            write(riff("WAVE", riffChunk("fmt ", "abcd") + riffChunk("data", "123456", 1000))));
        r.Descend("RIFF\\data");
        // The reported size is cut to the 6 bytes the file holds.
        EXPECT_EQ(r.Chunk().cksize, 6u);
        EXPECT_EQ(readAll(r), "123456");
    }
    // The RIFF chunk claims less than the file holds: chunks after its end are outside.
    {
        const std::string inner = riffChunk("fmt ", "abcd");
        // The declared size 4 + 12 covers the form type and the fmt chunk only, so the data chunk
        // written after it lies outside RIFF.
        std::string file = riff("WAVE", inner, long(4 + inner.size())) + riffChunk("data", "zz");
        TRiffExplorer r(write(file));
        EXPECT_EQ(errorCode(r, "RIFF\\data"), MMIOERR_CHUNKNOTFOUND);
        // A path without RIFF searches the file's top level, where that trailing data chunk is
        // found.
        r.Descend("data");
        EXPECT_EQ(readAll(r), "zz");
    }
    // A skipped chunk whose size runs past the parent stops the search, not the program.
    {
        TRiffExplorer r(
            write(riff("WAVE", riffChunk("junk", "abcd", 0x7FFFFFF0) + riffChunk("data", "12"))));
        EXPECT_EQ(errorCode(r, "RIFF\\data"), MMIOERR_CHUNKNOTFOUND);
    }
    // A child claiming more than its parent ends at the parent's end.
    {
        const std::string list = riffChunk("LIST", "INFO" + riffChunk("INAM", "ab", 500));
        TRiffExplorer r(write(riff("WAVE", list + riffChunk("data", "after"))));
        r.Descend("RIFF\\LIST\\INAM");
        // The claimed 500 is cut to the 2 bytes left inside LIST.
        EXPECT_EQ(r.Chunk().cksize, 2u);
        EXPECT_EQ(readAll(r), "ab");
    }
    // A RIFF size of 0xFFFFFFFF, as streaming writers leave it.
    {
        // Such a size is bounded by the file's end like any other oversized one, so the data chunk
        // is still found.
        TRiffExplorer r(write(riff("WAVE", riffChunk("data", "abcd"), 0xFFFFFFFFl)));
        r.Descend("RIFF\\data");
        EXPECT_EQ(readAll(r), "abcd");
    }
}

TEST_F(RiffExplorerTest, OpenFailuresRaise) {
    try {
        // The constructor opens the file and raises on failure, so r is never usable here.
        TRiffExplorer r(dir.filePath("missing.wav").toStdString());
        FAIL() << "opened a missing file";
    } catch (const TMMIOError& e) {
        EXPECT_EQ(e.code(), MMIOERR_FILENOTFOUND);
        // The code is the table's file-not-found, but the text is the system's message for ENOENT.
        EXPECT_EQ(std::string(e.what()), std::system_category().message(ENOENT));
    }
    EXPECT_THROW(TRiffExplorer r(dir.path().toStdString()), TMMIOError) << "a folder";
}

TEST_F(RiffExplorerTest, CloseTwiceIsHarmless) {
    TRiffExplorer r(write(riff("WAVE", "")));
    EXPECT_NO_THROW(r.Close());
    EXPECT_NO_THROW(r.Close());
    // After Close, Descend raises a TMMIOError instead of reading the closed file.
    EXPECT_THROW(r.Descend("RIFF"), TMMIOError);
}
