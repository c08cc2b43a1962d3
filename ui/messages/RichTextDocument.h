#pragma once
// The text message between its file form (the rich text the RTF reader and writer
// know) and the editor's document: fonts, sizes, bold, italic, underline,
// strike-out, colours, alignment and indents go both ways.
#include "speech/RtfText.h"

class QTextDocument;

namespace zelan {

// Replaces the document's contents with the rich text.
void FillDocument(QTextDocument& document, const TRichText& text);
// The rich text of the document; runs without a font of their own name the
// document's default font.
TRichText RichTextOf(const QTextDocument& document);

} // namespace zelan
