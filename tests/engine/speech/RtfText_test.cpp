#include "speech/RtfText.h"

#include <gtest/gtest.h>

#include <string>

namespace zelan {
namespace {

TEST(RtfText, CyrillicIsWrittenAsCodePageBytesAndReadBack) {
    const std::string rtf = RtfFromText("Привет");
    EXPECT_NE(rtf.find("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\ansicpg1251"), std::string::npos);
    EXPECT_EQ(TextFromRtf(rtf), "Привет");
}

TEST(RtfText, RoundTripKeepsTheText) {
    const char* const cases[] = {
        "",
        "Внимание!\nУчебная тревога.",
        "Строка\n\nпосле пустой строки",
        "скобки {} и обратная черта \\ остаются",
        "табуляция\tвнутри",
        "   ",
        "€ и ё, Ё",
        "знаки вне кодовой страницы: ☎ 中文 😀",
        "последняя строка пустая\n",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(TextFromRtf(RtfFromText(text)), std::string(text));
    }
}

TEST(RtfText, ReadsWhatCommonEditorsWrite) {
    struct Case {
        const char* name;
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"WordPad with a font and colour table, info group and \\par at the end",
         "{\\rtf1\\ansi\\ansicpg1251\\deff0\\nouicompat\\deflang1049{\\fonttbl{"
         "\\f0\\fnil\\fcharset204 "
         "Calibri;}}\r\n{\\colortbl ;\\red255\\green0\\blue0;}\r\n{\\*\\generator Riched20 "
         "10.0;}\\viewkind4\\uc1 \r\n\\pard\\sa200\\sl276\\slmult1\\f0\\fs22\\lang1049 "
         "\\'c2\\'ed\\'e8\\'ec\\'e0\\'ed\\'e8\\'e5!\\par\r\n\\cf1\\b "
         "\\'d2\\'e5\\'f1\\'f2\\cf0\\b0\\par\r\n}\r\n",
         "Внимание!\nТест"},
        {"LibreOffice: \\u with a code page fallback and skipped groups",
         "{\\rtf1\\ansi\\deff4\\adeflang1025{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New "
         "Roman;}}{\\*\\generator LibreOffice/7.4}{\\info{\\creatim\\yr2026}}{\\stylesheet{\\s0 "
         "Normal;}}\\pard\\plain \\s0{\\rtlch \\ltrch\\loch \\u1055\\'cf\\u1088\\'f0\\u1080\\'e8 "
         "world}\\par }",
         "При world"},
        {"\\uc2 skips two fallback characters, \\uc0 none",
         "{\\rtf1{\\uc2\\u1044??x}{\\uc0\\u1044 y}}", "ДxДy"},
        {"a character outside the basic plane as a surrogate pair",
         "{\\rtf1\\uc1\\u-10179?\\u-8704?}", "😀"},
        {"escaped symbols, non-breaking space, optional hyphen, \\line and \\tab",
         "{\\rtf1 a\\{b\\}c\\\\d\\~e\\-f\\line g\\tab h}", "a{b}c\\d\u00A0ef\ng\th"},
        {"an ignorable destination of an unknown name", "{\\rtf1 x{\\*\\unknowndest skip me}y}",
         "xy"},
        {"a picture group is read past", "{\\rtf1 A{\\pict\\pngblip 89504e470d0a}B}", "AB"},
        {"literal bytes of the code page", "{\\rtf1 \xcf\xf0\xe8\xe2\xe5\xf2}", "Привет"},
        {"upper-case hex digits", "{\\rtf1 \\'CF\\'F0}", "Пр"},
        {"a field keeps its result, not its instruction",
         "{\\rtf1 {\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}", "link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TextFromRtf(c.rtf), std::string(c.text));
    }
}

TEST(RtfText, NonRtfDataIsRefused) {
    for (const char* data : {"", "plain text", "{\\rtx1 nope}", "\xef\xbb\xbfhello"}) {
        SCOPED_TRACE(data);
        EXPECT_FALSE(TextFromRtf(data).has_value());
    }
}

TEST(RtfText, TruncatedDocumentGivesWhatItHolds) {
    EXPECT_EQ(TextFromRtf("{\\rtf1 \\'cf\\'f0\\'e8"), "При");
    EXPECT_EQ(TextFromRtf("{\\rtf1 abc\\"), "abc");
    EXPECT_EQ(TextFromRtf("{\\rtf1 abc\\'c"), "abc");
}

} // namespace
} // namespace zelan
