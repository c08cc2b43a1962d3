/*
 * Checks cp866::toUtf8 against the C library's iconv table for each of the 256 bytes, then against
 * a few fixed texts. iconvToUtf8 converts a whole string through iconv and returns an empty string
 * on any failure. The byte loop treats that empty result as iconv lacking CP866. The fixed cases
 * include an empty input, which must give an empty output.
 */
#include <gtest/gtest.h>

#include <iconv.h>

#include "Cp866.h"

using namespace zelan;

namespace {
// The C library's own CP866 table, an independent reference.
std::string iconvToUtf8(const std::string& in) {
    iconv_t cd = iconv_open("UTF-8", "CP866");
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    // Four output bytes per input byte covers the longest UTF-8 sequence, so a single iconv call
    // never runs out of room.
    std::string out(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    // A failed conversion also yields an empty string, so the caller's empty check catches both
    // setup and conversion failures.
    if (rc == static_cast<size_t>(-1))
        return {};
    // dstLeft is the unused tail of the buffer, so this keeps only the bytes iconv wrote.
    out.resize(out.size() - dstLeft);
    return out;
}
} // namespace

TEST(Cp866, WholePageMatchesTheSystemTable) {
    for (int b = 0; b < 256; ++b) {
        const std::string one(1, static_cast<char>(b));
        const std::string ref = iconvToUtf8(one);
        ASSERT_FALSE(ref.empty()) << "no CP866 in iconv for byte " << b;
        EXPECT_EQ(cp866::toUtf8(one), ref) << "byte 0x" << std::hex << b;
    }
}

TEST(Cp866, KnownTexts) {
    struct Case {
        const char* cp;
        const char* utf8;
    } cases[] = {
        {"\x88\xA2\xA0\xAD\xAE\xA2", "Иванов"},
        {"\xF0\xF1", "Ёё"},
        {"\x9F\xEF", "Яя"},
        {"\xFC 5", "№ 5"},
        {"abc 123", "abc 123"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cp866::toUtf8(c.cp), c.utf8) << c.utf8;
}
