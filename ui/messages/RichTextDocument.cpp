/*
 * Converts between the program's rich-text model and a QTextDocument. FillDocument writes each
 * paragraph as one block with its alignment, indents and mark format, and writes each run as text
 * in its character format. RichTextOf reads every block back, merging adjacent fragments of equal
 * format into one run. The helpers convert colours, sizes and indents in each direction.
 */
#include "RichTextDocument.h"

#include <QColor>
#include <QFontInfo>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>

namespace zelan {

namespace {

// Indents are twips in the file and pixels (at 96 per inch) in the document.
constexpr double kTwipsPerPixel = 15.0;

// TRtfColor packs red, green and blue in bits 16-23, 8-15 and 0-7; e.g. 0x336699 gives (51, 102,
// 153).
QColor toColor(TRtfColor c) {
    return QColor(int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF));
}

TRtfColor fromColor(const QColor& c) {
    return TRtfColor(c.red()) << 16 | TRtfColor(c.green()) << 8 | TRtfColor(c.blue());
}

QTextCharFormat charFormat(const TRtfCharFormat& f) {
    QTextCharFormat c;
    if (!f.Font.empty())
        c.setFontFamilies(QStringList{QString::fromStdString(f.Font)});
    // Sizes are in half points, so 24 gives 12 pt; zero leaves the size unset.
    if (f.HalfPoints > 0)
        c.setFontPointSize(f.HalfPoints / 2.0);
    c.setFontWeight(f.Bold ? QFont::Bold : QFont::Normal);
    c.setFontItalic(f.Italic);
    c.setFontUnderline(f.Underline);
    c.setFontStrikeOut(f.Strike);
    if (f.Color)
        c.setForeground(toColor(*f.Color));
    if (f.Background)
        c.setBackground(toColor(*f.Background));
    return c;
}

TRtfCharFormat rtfFormat(const QTextCharFormat& c, const QFont& base) {
    TRtfCharFormat f;
    const QStringList families =
        c.hasProperty(QTextFormat::FontFamilies) ? c.fontFamilies().toStringList() : QStringList();
    // A run in the document's font names the family that is drawn, not "Sans Serif".
    f.Font = (families.isEmpty() ? QFontInfo(base).family() : families.front()).toStdString();
    // A run with no size of its own takes the document's; e.g. 10.5 pt becomes 21 half points,
    // clamped to the allowed range.
    const double points = c.fontPointSize() > 0 ? c.fontPointSize() : base.pointSizeF();
    if (points > 0)
        f.HalfPoints =
            std::clamp(int(std::lround(points * 2)), kRtfMinHalfPoints, kRtfMaxHalfPoints);
    f.Bold = c.fontWeight() >= QFont::DemiBold;
    f.Italic = c.fontItalic();
    f.Underline = c.fontUnderline();
    f.Strike = c.fontStrikeOut();
    // NoBrush means no colour was set, so Color stays unset rather than becoming black.
    if (c.foreground().style() != Qt::NoBrush)
        f.Color = fromColor(c.foreground().color());
    if (c.background().style() != Qt::NoBrush)
        f.Background = fromColor(c.background().color());
    return f;
}

QTextBlockFormat blockFormat(const TRtfParagraph& p) {
    QTextBlockFormat b;
    static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight,
                                               Qt::AlignJustify};
    // Indexed by the alignment's integer value, in the order Left, Center, Right, Justify.
    b.setAlignment(kAlign[static_cast<int>(p.Align)]);
    // e.g. 720 twips become 48 pixels.
    b.setLeftMargin(p.LeftIndent / kTwipsPerPixel);
    b.setRightMargin(p.RightIndent / kTwipsPerPixel);
    b.setTextIndent(p.FirstIndent / kTwipsPerPixel);
    return b;
}

// Centre is tested first, and any flag other than centre, right or trailing, or justify gives
// Left.
TRtfAlign rtfAlign(Qt::Alignment a) {
    if (a & Qt::AlignHCenter)
        return TRtfAlign::Center;
    if (a & (Qt::AlignRight | Qt::AlignTrailing))
        return TRtfAlign::Right;
    if (a & Qt::AlignJustify)
        return TRtfAlign::Justify;
    return TRtfAlign::Left;
}

int twips(double pixels) {
    return int(std::lround(pixels * kTwipsPerPixel));
}

TRtfParagraph paragraphOf(const QTextBlock& block, const QFont& base) {
    TRtfParagraph p;
    const QTextBlockFormat b = block.blockFormat();
    p.Align = rtfAlign(b.alignment());
    p.LeftIndent = twips(b.leftMargin());
    p.RightIndent = twips(b.rightMargin());
    p.FirstIndent = twips(b.textIndent());
    // The block's own character format becomes the paragraph mark.
    p.Mark = rtfFormat(block.charFormat(), base);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        QString text = fragment.text();
        text.remove(QChar::ObjectReplacementCharacter); // pictures are not kept
        if (text.isEmpty())
            continue;
        const TRtfCharFormat f = rtfFormat(fragment.charFormat(), base);
        // A fragment whose format equals the last run's format is appended to that run, so split
        // fragments come back as one run.
        if (p.Runs.empty() || !(p.Runs.back().Format == f))
            p.Runs.push_back({f, {}});
        p.Runs.back().Text += text.toStdString();
    }
    return p;
}

} // namespace

void FillDocument(QTextDocument& document, const TRichText& text) {
    document.clear();
    QTextCursor cursor(&document);
    // One edit block makes the whole fill a single undo step.
    cursor.beginEditBlock();
    bool first = true;
    for (const TRtfParagraph& p : text.Paragraphs) {
        // A cleared document already holds one empty block, so the first paragraph formats that
        // block; inserting a new one would leave an empty paragraph in front.
        if (first) {
            cursor.setBlockFormat(blockFormat(p));
            cursor.setBlockCharFormat(charFormat(p.Mark));
        } else {
            cursor.insertBlock(blockFormat(p), charFormat(p.Mark));
        }
        first = false;
        for (const TRtfRun& r : p.Runs)
            cursor.insertText(QString::fromStdString(r.Text), charFormat(r.Format));
    }
    cursor.endEditBlock();
}

TRichText RichTextOf(const QTextDocument& document) {
    TRichText text;
    const QFont base = document.defaultFont();
    // Every block gives one paragraph, including an empty last one.
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        text.Paragraphs.push_back(paragraphOf(b, base));
    return text;
}

} // namespace zelan
