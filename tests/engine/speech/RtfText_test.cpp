#include "speech/RtfText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zelan {
namespace {

// The writer declares code page 1251 and writes each Cyrillic letter as a lower-case \' escape;
// reading those escapes back must restore the letters.
TEST(RtfText, CyrillicIsWrittenAsCodePageBytesAndReadBack) {
    const std::string rtf = RtfFromText("Привет");
    EXPECT_NE(rtf.find("\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2"), std::string::npos) << rtf;
    EXPECT_NE(rtf.find("\\ansicpg1251"), std::string::npos);
    EXPECT_EQ(TextFromRtf(rtf), "Привет");
}

// Covers empty text, inner, doubled and trailing line breaks, the RTF specials braces and
// backslash, tabs, blank-only text, and characters outside the code page, all of which must come
// back exactly, so the writer needs some form other than a code-page byte for the last kind.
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

// Files from other writers: cells become tabs and rows become lines, trailing empty cells in a row
// are dropped, hidden text vanishes without an empty line, the code page comes from \ansicpg, a
// font's charset or its \cpg, list and \pntext labels are text, and a blank after an opening brace
// still lets a destination word start.
TEST(RtfText, OutsideFilesReadAsTheirWritersMeant) {
    struct Case {
        const char* name;
        const char* rtf;
        const char* text;
    };
    const Case cases[] = {
        {"a Word table keeps its cells apart and its rows as lines",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\froman\\fcharset204 Times New Roman;}}"
         "\\trowd\\cellx2000\\cellx4000\\pard\\intbl "
         "\\'cf\\'ee\\'ed\\'e5\\'e4\\'e5\\'eb\\'fc\\'ed\\'e8\\'ea\\cell "
         "\\'cf\\'e5\\'f2\\'f0\\'ee\\'e2\\cell\\row\\trowd\\cellx2000\\cellx4000\\pard\\intbl "
         "\\'c2\\'f2\\'ee\\'f0\\'ed\\'e8\\'ea\\cell "
         "\\'d1\\'e8\\'e4\\'ee\\'f0\\'ee\\'e2\\cell\\row\\pard "
         "\\'ca\\'ee\\'ed\\'e5\\'f6.\\par}",
         "Понедельник\tПетров\nВторник\tСидоров\nКонец."},
        {"an empty cell keeps its place; the row's last empty cells do not",
         "{\\rtf1 \\intbl a\\cell\\cell c\\cell\\cell\\row \\intbl\\cell b\\cell\\row}",
         "a\t\tc\n\tb"},
        {"a nested table's cells are apart and its rows are lines",
         "{\\rtf1 \\intbl\\itap2 x\\nestcell y\\nestcell{\\*\\nesttableprops\\trowd\\nestrow}"
         "{\\nonesttables\\par}\\intbl\\itap2 z\\nestcell w\\nestcell{\\*\\nesttableprops"
         "\\trowd\\nestrow}{\\nonesttables\\par}\\intbl\\itap1 \\cell outer\\cell\\row}",
         "x\ty\nz\tw\n\touter"},
        {"hidden text is not text; a hidden paragraph leaves no empty line",
         "{\\rtf1 \\'c2\\'e8\\'e4\\'e8\\'ec{\\v \\'d1\\'ca\\'d0\\'db\\'d2\\'db\\'c9} "
         "\\'f2\\'e5\\'ea\\'f1\\'f2\\par{\\v hidden paragraph\\par}\\v more\\v0 end\\par}",
         "Видим текст\nend"},
        {"German: \\ansicpg1252 and an ANSI font",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}\\f0 "
         "Gesch\\'e4ftszahl \\'fc\\'df\\par}",
         "Geschäftszahl üß"},
        {"Polish: \\ansicpg1250 and a Central European font",
         "{\\rtf1\\ansi\\ansicpg1250{\\fonttbl{\\f0\\fcharset238 Arial;}}\\f0 Prosz\\'ea\\par}",
         "Proszę"},
        {"Chinese: a double-byte code page from the font's charset",
         "{\\rtf1\\ansi\\ansicpg936{\\fonttbl{\\f0\\fnil\\fcharset134 SimSun;}}\\f0 "
         "\\'b2\\'e2\\'ca\\'d4\\par}",
         "测试"},
        {"Word: \\ansicpg1252 with a Cyrillic font",
         "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\froman\\fcharset0 Times New Roman;}"
         "{\\f1\\froman\\fcharset204 Times New Roman Cyr;}}\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2 "
         "\\f0 caf\\'e9\\par}",
         "Привет café"},
        {"\\cpg of a font wins over its charset",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset0\\cpg1251 X;}}\\f0 \\'c4\\'e0\\par}",
         "Да"},
        {"no code page anywhere: the Cyrillic page",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f0 \\'c4\\'e0\\par}", "Да"},
        {"a font name in its own charset",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fcharset204 \\'ca\\'f3\\'f0\\'fc\\'e5\\'f0;}}"
         "\\f0 x\\par}",
         "x"},
        {"Word's bullets and numbers are text",
         "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}{\\f3\\fcharset2 "
         "Symbol;}}\\pard{\\listtext\\pard\\plain\\f3 \\'b7\\tab}\\f0 "
         "\\'c2\\'e7\\'ff\\'f2\\'fc;\\par{\\listtext\\pard\\plain 2.\\tab}\\f0 "
         "\\'c5\\'f9\\'b8\\par}",
         "•\tВзять;\n2.\tЕщё"},
        {"WordPad's numbering: \\pntext is text, the \\pn description is not",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fnil\\fcharset2 Symbol;}}{\\pntext\\f1\\'B7\\tab}"
         "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}a\\par{\\pn\\pnlvlbody\\pndec"
         "{\\pntxta .}}{\\pntext 1.\\tab}b\\par}",
         "•\ta\n1.\tb"},
        {"text before and after a number outside a numbering description",
         "{\\rtf1 {\\pntxtb (}1{\\pntxta )} x}", "(1) x"},
        {"a blank before a destination word",
         "{\\rtf1\\ansi{ \\fonttbl{\\f0\\froman Times New Roman;}{\\f1 Tahoma (Thai);}}"
         "{ \\colortbl ;\\red255\\green0\\blue0;}{ \\*\\generator Me;}\\f0 text\\par}",
         "text"},
        {"blanks at a group's start that open no destination are text", "{\\rtf1 a{ b}{  \\b c}}",
         "a b  c"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // has_value is asserted before PlainText is read, so a refused document stops the case
        // instead of dereferencing an empty optional.
        const auto doc = RichTextFromRtf(c.rtf);
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->PlainText(), std::string(c.text));
        // Saved and read again: nothing glued, nothing outside the Cyrillic page lost.
        const auto saved = RichTextFromRtf(RtfFromRichText(*doc));
        ASSERT_TRUE(saved.has_value());
        EXPECT_EQ(saved->PlainText(), std::string(c.text));
    }
}

// Builds a format with only a font name and a size in half-points, so 28 is 14 points; every other
// field keeps its default.
TRtfCharFormat font(const char* name, int halfPoints) {
    TRtfCharFormat f;
    f.Font = name;
    f.HalfPoints = halfPoints;
    return f;
}

// Builds a paragraph. An empty paragraph has no run to take its mark from, so the given mark keeps
// its font and size through the round trip.
TRtfParagraph paragraph(TRtfAlign align, std::vector<TRtfRun> runs, TRtfCharFormat mark = {}) {
    TRtfParagraph p;
    p.Align = align;
    // A paragraph's mark is read back in the format of its last run.
    p.Mark = runs.empty() ? mark : runs.back().Format;
    p.Runs = std::move(runs);
    return p;
}

// Builds a document with bold, colour, italics, underline, strike, background, indents, four
// alignments, an empty paragraph and a Cyrillic font name; the read-back must compare equal field
// by field. U+2028 inside a run becomes a line break in the plain text, not a new paragraph.
TEST(RtfText, RichTextRoundTripKeepsEveryFormat) {
    TRtfCharFormat bold = font("Times New Roman", 28);
    bold.Bold = true;
    TRtfCharFormat red = font("Arial", 20);
    red.Color = 0xFF0000;
    red.Italic = true;
    TRtfCharFormat marked = font("Курьер", 24);
    marked.Underline = true;
    marked.Strike = true;
    marked.Background = 0xFFFF00;
    marked.Color = 0x0000FF;

    TRichText doc;
    doc.Paragraphs.push_back(paragraph(TRtfAlign::Center, {{bold, "ВНИМАНИЕ!"}}));
    doc.Paragraphs.push_back(paragraph(TRtfAlign::Left, {}, font("Arial", 40)));
    TRtfParagraph indented =
        paragraph(TRtfAlign::Justify, {{red, "Учебная "}, {marked, "тревога\u2028вторая строка"}});
    indented.LeftIndent = 720;
    indented.RightIndent = 360;
    indented.FirstIndent = -240;
    doc.Paragraphs.push_back(indented);
    doc.Paragraphs.push_back(paragraph(TRtfAlign::Right, {{font("Arial", 20), "{ \\ } ☎"}}));

    const std::string rtf = RtfFromRichText(doc);
    // The font table entry must carry \fcharset204 with the name in code-page escapes.
    EXPECT_NE(rtf.find("\\fcharset204 \\'ca\\'f3\\'f0\\'fc\\'e5\\'f0;"), std::string::npos)
        << "a Cyrillic font name in the code page: " << rtf;
    const auto back = RichTextFromRtf(rtf);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, doc) << rtf;
    EXPECT_EQ(back->PlainText(), "ВНИМАНИЕ!\n\nУчебная тревога\nвторая строка\n{ \\ } ☎");
}

// Only the first paragraph is checked: its alignment and each run's text and format. Sizes are
// half-points, so \fs22 is 11 points; a run with no size gets kRtfDefaultHalfPoints, and \fs999999
// is cut to kRtfMaxHalfPoints.
TEST(RtfText, ReadsTheFormattingOfOtherEditors) {
    struct Case {
        const char* name;
        const char* rtf;
        std::vector<std::pair<std::string, TRtfCharFormat>> runs; // of the first paragraph
        TRtfAlign align;
    };
    TRtfCharFormat calibri = font("Calibri", 22);
    TRtfCharFormat calibriBold = calibri;
    calibriBold.Bold = true;
    TRtfCharFormat calibriRed = calibri;
    calibriRed.Color = 0xFF0000;
    calibriRed.Italic = true;
    // A run without a size has RTF's own 12 points.
    TRtfCharFormat times = font("Times New Roman", kRtfDefaultHalfPoints);
    TRtfCharFormat timesBold = times;
    timesBold.Bold = true;
    TRtfCharFormat timesBig = font("Times New Roman", kRtfMaxHalfPoints);
    // Without a font table a run names no font.
    TRtfCharFormat unnamed = font("", kRtfDefaultHalfPoints);
    TRtfCharFormat arial = font("Arial", 28);
    arial.Bold = true;
    TRtfCharFormat arialItalic = arial;
    arialItalic.Italic = true;
    arialItalic.Color = 0xFF0000;
    TRtfCharFormat tahoma = font("Tahoma (Thai)", kRtfDefaultHalfPoints);
    TRtfCharFormat highlighted = times;
    highlighted.Background = 0x00FF00;
    // In the LibreOffice case s0 gives Arial, 28 half-points and bold, cs15 adds italic and red on
    // top, and the table style \ts11 does not apply; the expected Left shows that the \qc inside
    // s0 does not set the paragraph's alignment.
    const Case cases[] = {
        {"WordPad: font and colour tables, toggles off with 0",
         "{\\rtf1\\ansi\\ansicpg1251\\deff0\\nouicompat\\deflang1049{\\fonttbl{\\f0\\fnil"
         "\\fcharset204 Calibri;}{\\f1\\fswiss\\fcharset204 Arial;}}\r\n{\\colortbl ;\\red255"
         "\\green0\\blue0;}\r\n\\viewkind4\\uc1\\pard\\qc\\f0\\fs22 \\'c0\\b \\'c1\\b0\\cf1\\i "
         "\\'c2\\par}",
         {{"А", calibri}, {"Б", calibriBold}, {"В", calibriRed}},
         TRtfAlign::Center},
        {"a group's format ends with the group; no \\f means the default font",
         "{\\rtf1\\deff3{\\fonttbl\\f3\\froman Times New Roman;\\f4 Arial;}a{\\b b}c}",
         {{"a", times}, {"b", timesBold}, {"c", times}},
         TRtfAlign::Left},
        {"\\plain resets; a size beyond the bound is cut; \\qr",
         "{\\rtf1{\\fonttbl{\\f0 Times New Roman;}}\\qr\\b x\\plain\\fs999999 y}",
         {{"x", timesBold}, {"y", timesBig}},
         TRtfAlign::Right},
        {"a colour index beyond the table is automatic; \\highlight and \\cf0",
         "{\\rtf1{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red0\\green255\\blue0;}"
         "\\cf7 a\\highlight1 b\\cf0\\highlight0 c}",
         {{"a", times}, {"b", highlighted}, {"c", times}},
         TRtfAlign::Left},
        {"no font table: runs name no font",
         "{\\rtf1\\b0 plain}",
         {{"plain", unnamed}},
         TRtfAlign::Left},
        {"LibreOffice: the size, font and weight given only by the paragraph style; a "
         "character style over it; a style based on another",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\froman Times New Roman;}{\\f1 Arial;}}"
         "{\\colortbl;\\red255\\green0\\blue0;}{\\stylesheet{\\s0\\snext0\\f1\\fs28\\b\\qc "
         "Normal;}{\\*\\cs15\\i\\cf1 Emphasis;}{\\s1\\sbasedon0\\fs36 Heading;}"
         "{\\*\\ts11\\fs10 Normal Table;}}\\pard\\plain\\s0 a{\\cs15 b}\\par\\pard\\plain\\s1 "
         "c\\par}",
         {{"a", arial}, {"b", arialItalic}},
         TRtfAlign::Left},
        {"a symbol font's bullet is drawn in the document's font, not the symbol font's",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f3\\fcharset2 Symbol;}}\\f0{\\f3\\'b7}x}",
         {{"\u2022", unnamed}, {"x", font("Arial", kRtfDefaultHalfPoints)}},
         TRtfAlign::Left},
        {"a blank before \\fonttbl: the table still names the fonts",
         "{\\rtf1{ \\fonttbl{\\f0\\froman Times New Roman;}{\\f1 Tahoma (Thai);}}\\f1 x}",
         {{"x", tahoma}},
         TRtfAlign::Left},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto doc = RichTextFromRtf(c.rtf);
        ASSERT_TRUE(doc.has_value());
        ASSERT_FALSE(doc->Paragraphs.empty());
        const TRtfParagraph& p = doc->Paragraphs[0];
        EXPECT_EQ(p.Align, c.align);
        // Run counts are asserted before the loop, so a mismatch stops before indexing past the
        // end of either list.
        ASSERT_EQ(p.Runs.size(), c.runs.size());
        for (std::size_t i = 0; i < c.runs.size(); ++i) {
            SCOPED_TRACE(c.runs[i].first);
            EXPECT_EQ(p.Runs[i].Text, c.runs[i].first);
            EXPECT_EQ(p.Runs[i].Format, c.runs[i].second);
        }
    }
}

// s1 is based on s0, so it keeps Arial and bold and replaces the size with 36. s2 and s3 name each
// other as bases; following them must stop, leaving italic and underline on a run with no font and
// the default size.
TEST(RtfText, AStyleBasedOnAnotherAddsToItAndLoopsOfBasesEnd) {
    const auto doc = RichTextFromRtf(
        "{\\rtf1{\\fonttbl{\\f1 Arial;}}{\\stylesheet{\\s0\\f1\\fs28\\b Normal;}"
        "{\\s1\\sbasedon0\\fs36 Heading;}{\\s2\\sbasedon3\\i A;}{\\s3\\sbasedon2\\ul B;}}"
        "\\pard\\plain\\s1 c\\par\\pard\\plain\\s3 d\\par}");
    ASSERT_TRUE(doc.has_value());
    ASSERT_EQ(doc->Paragraphs.size(), 2u);
    TRtfCharFormat heading = font("Arial", 36);
    heading.Bold = true;
    ASSERT_EQ(doc->Paragraphs[0].Runs.size(), 1u);
    EXPECT_EQ(doc->Paragraphs[0].Runs[0].Format, heading);
    TRtfCharFormat looped = font("", kRtfDefaultHalfPoints);
    looped.Italic = looped.Underline = true;
    ASSERT_EQ(doc->Paragraphs[1].Runs.size(), 1u);
    EXPECT_EQ(doc->Paragraphs[1].Runs[0].Format, looped);
}

TEST(RtfText, HostileDocumentsStayWithinBounds) {
    // Nesting far beyond the bound, a font table of many fonts with a long name, a
    // \bin longer than the file, numbers beyond every range.
    std::string deep = "{\\rtf1 " + std::string(100000, '{') + "\\b x" + std::string(100000, '}');
    const auto nested = RichTextFromRtf(deep);
    ASSERT_TRUE(nested.has_value());
    EXPECT_EQ(nested->PlainText(), "x");

    std::string fonts = "{\\rtf1{\\fonttbl";
    for (int i = 0; i < 2000; ++i)
        fonts += "{\\f" + std::to_string(i) + " " + std::string(300, 'N') + ";}";
    fonts += "}\\f1999 late\\f1 named}";
    const auto table = RichTextFromRtf(fonts);
    ASSERT_TRUE(table.has_value());
    ASSERT_EQ(table->Paragraphs[0].Runs.size(), 2u);
    EXPECT_EQ(table->Paragraphs[0].Runs[0].Format.Font, "") << "beyond the font bound";
    EXPECT_EQ(table->Paragraphs[0].Runs[1].Format.Font, std::string(kRtfMaxFontName, 'N'));

    for (const char* rtf : {"{\\rtf1 a\\bin999999999999 b}", "{\\rtf1 a\\li-99999999999 b}",
                            "{\\rtf1 a\\uc99999999\\u1044 bcdefghijklmnopqrstuvwxyz}",
                            "{\\rtf1{\\colortbl\\red999;\\red-5;}\\cf1 a\\cf-1 b}"}) {
        SCOPED_TRACE(rtf);
        const auto doc = RichTextFromRtf(rtf);
        ASSERT_TRUE(doc.has_value());
        for (const auto& p : doc->Paragraphs) {
            EXPECT_LE(std::abs(p.LeftIndent), 31680);
            for (const auto& r : p.Runs)
                EXPECT_LE(r.Format.Color.value_or(0), 0xFFFFFFu);
        }
    }
}

// Empty data, plain text, a wrong header word and text behind a UTF-8 byte order mark all give no
// value rather than empty text.
TEST(RtfText, NonRtfDataIsRefused) {
    for (const char* data : {"", "plain text", "{\\rtx1 nope}", "\xef\xbb\xbfhello"}) {
        SCOPED_TRACE(data);
        EXPECT_FALSE(TextFromRtf(data).has_value());
    }
}

// A document cut short gives the text read so far: missing closing braces are tolerated, and a
// trailing lone backslash or half a hex escape is dropped.
TEST(RtfText, TruncatedDocumentGivesWhatItHolds) {
    EXPECT_EQ(TextFromRtf("{\\rtf1 \\'cf\\'f0\\'e8"), "При");
    EXPECT_EQ(TextFromRtf("{\\rtf1 abc\\"), "abc");
    EXPECT_EQ(TextFromRtf("{\\rtf1 abc\\'c"), "abc");
}

TEST(RtfText, SymbolCodesNestedTablesDeletionsAndStrayGroupsReadAsShown) {
    struct Case {
        const char* name;
        const char* rtf;
        const char* text;
    };
    const char* fonts = "{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset204 Arial;}"
                        "{\\f1\\fcharset2 Symbol;}{\\f2\\fcharset2 Wingdings;}}";
    const std::string cases[][3] = {
        {"LibreOffice's Symbol bullet as a private-use code",
         std::string(fonts) + "{\\listtext\\pard\\plain\\f1\\u61623\\'b7\\tab}\\f0 a\\par}",
         "•\ta"},
        {"the private-use bullet in a text font's run",
         std::string(fonts) + "{\\listtext\\pard\\plain\\u61623\\'3f\\tab}\\f0 a\\par}", "•\ta"},
        {"a Wingdings private-use bullet", std::string(fonts) + "{\\f2\\u61607?}\\f0 a\\par}",
         "\u25AAa"},
        {"Symbol's other characters are what they show",
         std::string(fonts) + "\\f0 x{\\f1\\'b3}1{\\f1\\'b4}2{\\f1\\'a5}{\\f1 a}\\par}",
         "x\u22651\u00D72\u221E\u03B1"},
        {"Symbol's characters as private-use codes",
         std::string(fonts) + "{\\f1\\u61619?\\u61620?\\u61605?}\\par}", "\u2265\u00D7\u221E"},
        {"Word's text for readers without nested tables is read past",
         "{\\rtf1 \\intbl\\itap2 x\\nestcell y\\nestcell{\\*\\nesttableprops\\trowd\\nestrow}"
         "{\\nonesttables x\\par y\\par\\par}\\intbl\\itap1 \\cell outer\\cell\\row}",
         "x\ty\n\touter"},
        {"a tracked deletion is neither shown nor spoken",
         "{\\rtf1\\ansi\\ansicpg1251 \\'e2 {\\deleted\\revauthdel1 \\'ea\\'ee\\'f0\\'ef\\'f3"
         "\\'f1\\'e5 1}{\\revised\\revauth1 \\'ea\\'ee\\'f0\\'ef\\'f3\\'f1\\'e5 2}\\deleted "
         "x\\deleted0 .\\par}",
         "в корпусе 2."},
        {"a deleted paragraph leaves no empty line", "{\\rtf1 a\\par{\\deleted gone\\par}b\\par}",
         "a\nb"},
        {"a generator group without the backslash of its star",
         "{\\rtf1{\\fonttbl{\\f0 Arial;}}{*\\generator Riched20 10.0.19041;}\\f0 text\\par}",
         "text"},
        {"a star opening a group of text stays text", "{\\rtf1 a{*b}\\par}", "a*b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[0]);
        const auto doc = RichTextFromRtf(c[1]);
        ASSERT_TRUE(doc.has_value());
        EXPECT_EQ(doc->PlainText(), c[2]);
        // TextFromRtf must give the same text as the rich reader's PlainText.
        EXPECT_EQ(TextFromRtf(c[1]), std::optional<std::string>(c[2]));
        // Saved and read again by any reader: the characters themselves, no symbol codes.
        const std::string saved = RtfFromRichText(*doc);
        EXPECT_EQ(saved.find("\\u61"), std::string::npos) << saved;
        EXPECT_EQ(RichTextFromRtf(saved)->PlainText(), c[2]);
    }
}

} // namespace
} // namespace zelan
