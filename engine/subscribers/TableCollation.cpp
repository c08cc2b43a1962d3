/*
 * Builds a byte-weight table for printable ASCII and the Russian alphabet from the ru_RU ICU
 * collator, then turns UTF-8 texts into keys that compare as unsigned bytes. Construction runs
 * build(), which ranks every character that has one primary weight and at most one accent, and
 * then agreesWithCollator(), which compares keys with the collator on generated texts. Only if
 * both succeed is Key() allowed to answer. keyOf() makes one pass for the primary bytes and, only
 * when some character carries an accent, a second pass that appends the separator and the accent
 * bytes.
 */
#include "TableCollation.h"

#include "LocaleCollator.h"

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zelan {

namespace {

// Compares two UTF-16 texts with an ICU collator, passing each text's explicit length.
int coll(UCollator* c, const std::u16string& a, const std::u16string& b) {
    return ucol_strcoll(c, reinterpret_cast<const UChar*>(a.data()), static_cast<int32_t>(a.size()),
                        reinterpret_cast<const UChar*>(b.data()), static_cast<int32_t>(b.size()));
}

// The character's collation elements: one with a primary weight, then at most one
// with none (its accent). False for any other shape (expansions, ignorables).
bool oneWeightAndAccent(UCollator* c, char16_t ch, bool& accented) {
    UErrorCode status = U_ZERO_ERROR;
    const UChar text[1] = {ch};
    UCollationElements* it = ucol_openElements(c, text, 1, &status);
    if (U_FAILURE(status))
        return false;
    std::vector<int32_t> ces;
    for (int32_t ce; (ce = ucol_next(it, &status)) != UCOL_NULLORDER && U_SUCCESS(status);)
        ces.push_back(ce);
    ucol_closeElements(it);
    // Any other shape leaves the character out of `plain`, so its weight stays 0 and texts
    // containing it get no table key.
    if (U_FAILURE(status) || ces.empty() || ces.size() > 2 || ucol_primaryOrder(ces[0]) == 0)
        return false;
    accented = ces.size() == 2;
    return !accented || ucol_primaryOrder(ces[1]) == 0;
}

// Code point of a table position: ASCII below 128, then U+0400 on.
char16_t codeOf(int slot) {
    return static_cast<char16_t>(slot < 128 ? slot : 0x400 + (slot - 128));
}

} // namespace

LocaleCollator openLocaleCollator(UColAttributeValue strength) {
    UErrorCode status = U_ZERO_ERROR;
    // Each setAttribute starts from a reset status, because ICU calls do nothing when the status
    // they receive already holds a failure.
    LocaleCollator c{ucol_open("ru_RU", &status)};
    if (U_FAILURE(status))
        return nullptr;
    ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c.get(), UCOL_STRENGTH, strength, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c.get(), UCOL_NUMERIC_COLLATION, UCOL_OFF, &status);
    status = U_ZERO_ERROR;
    ucol_setAttribute(c.get(), UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE, &status);
    return c;
}

const TableCollation& TableCollation::Get() {
    // A function-local static: built on first call, with initialization that is thread-safe in
    // C++11.
    static const TableCollation table;
    return table;
}

TableCollation::TableCollation() {
    // When either step fails, Key() returns false for every text, and callers fall back to the
    // collator's own keys.
    usable_ = build() && agreesWithCollator();
}

bool TableCollation::build() {
    const LocaleCollator primary = openLocaleCollator(UCOL_PRIMARY);
    const LocaleCollator secondary = openLocaleCollator();
    if (!primary || !secondary)
        return false;
    // Printable ASCII and the Russian alphabet.
    std::vector<int> slots;
    for (int s = 0x20; s < 0x7F; ++s)
        slots.push_back(s);
    for (int s = 128 + 0x10; s < 128 + 0x50; ++s)
        slots.push_back(s);
    slots.push_back(128 + 0x01); // Ё
    slots.push_back(128 + 0x51); // ё
    std::vector<int> plain;
    // Indexed by slot (0..255), which covers ASCII and the U+0400 range alike.
    std::vector<bool> accented(256);
    for (int s : slots) {
        bool a = false;
        if (oneWeightAndAccent(secondary.get(), codeOf(s), a)) {
            plain.push_back(s);
            accented[static_cast<std::size_t>(s)] = a;
        }
    }
    auto text = [](int s) { return std::u16string(1, codeOf(s)); };
    // Primary ranks first, then accents within characters of one primary weight.
    std::stable_sort(plain.begin(), plain.end(), [&](int x, int y) {
        const int p = coll(primary.get(), text(x), text(y));
        return p != 0 ? p < 0 : coll(secondary.get(), text(x), text(y)) < 0;
    });
    // Ranks start above kSeparator and accents above kNoAccent, so the first rank given is 2,
    // every rank exceeds the separator, and 0 stays free to mean "not in the table".
    int rank = kSeparator, accent = kNoAccent;
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const int s = plain[i];
        // Neighbours in the sorted order share a primary weight exactly when the primary-strength
        // collator finds them equal.
        const bool samePrimary = i > 0 && coll(primary.get(), text(plain[i - 1]), text(s)) == 0;
        if (!samePrimary) {
            ++rank;
            accent = kNoAccent;
            // The lowest of a primary weight is its base letter: no accent of its own.
            if (accented[static_cast<std::size_t>(s)])
                continue;
        } else if (coll(secondary.get(), text(plain[i - 1]), text(s)) != 0) {
            // Accents differ from the base only by an accent weight of their own.
            if (!accented[static_cast<std::size_t>(s)])
                continue;
            // A character whose secondary weight equals its predecessor's skips this branch and
            // keeps the predecessor's accent value.
            ++accent;
        }
        // A rank must fit in one byte, so at most 254 distinct primary weights can exist; beyond
        // that the table is not used.
        if (rank > 255)
            return false;
        Weight& w = s < 128 ? ascii_[s] : cyrillic_[s - 128];
        w.primary = static_cast<std::uint8_t>(rank);
        w.accent = static_cast<std::uint8_t>(accent);
    }
    return true;
}

bool TableCollation::Key(std::string_view text, std::string& out) const {
    return usable_ && keyOf(text, out);
}

bool TableCollation::keyOf(std::string_view text, std::string& out) const {
    // Each character yields at most one primary byte from its one or two UTF-8 bytes, so
    // text.size() + 1 is enough room. For example, the 4-byte text "Ёж" needs only 2 bytes.
    out.resize(text.size() + 1);
    char* primary = out.data();
    std::size_t n = 0;
    bool accents = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        Weight w;
        if (b < 0x80) {
            w = ascii_[b];
        } else if ((b == 0xD0 || b == 0xD1) && i + 1 < text.size()) {
            const auto c = static_cast<unsigned char>(text[++i]);
            if ((c & 0xC0) != 0x80)
                return false;
            // D0 80 maps to index 0 (U+0400) and D1 BF maps to index 127 (U+047F), which matches
            // codeOf.
            w = cyrillic_[(b - 0xD0) * 64 + (c - 0x80)];
        } else {
            return false;
        }
        if (w.primary == 0)
            return false;
        accents = accents || w.accent != kNoAccent;
        primary[n++] = static_cast<char>(w.primary);
    }
    out.resize(n);
    if (!accents)
        return true;
    // The separator is lower than every rank, so a shorter primary part sorts first. For example,
    // "ё" gives [r, 1, 2] while "ее" gives [r, r], and byte 1 < r.
    out.push_back(static_cast<char>(kSeparator));
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The first pass has already checked every byte, so this one reads the continuation byte
        // without testing it again.
        const Weight w = b < 0x80 ? ascii_[b] : cyrillic_[(b - 0xD0) * 64 + (text[++i] & 0x3F)];
        out.push_back(static_cast<char>(w.accent));
    }
    return true;
}

// Texts over the table's characters, accents and separators most of all, must order
// as the collator orders them; else the table is not used.
bool TableCollation::agreesWithCollator() const {
    const LocaleCollator secondary = openLocaleCollator();
    if (!secondary)
        return false;
    // The sample alphabet mixes letters in both cases, some with accents, together with digits,
    // spaces and punctuation.
    const std::u16string alphabet = u"еЕёЁаАбиИйЙьъяЯzZaA09 -.,()+#/'\"_~";
    std::uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 16;
    };
    std::vector<std::u16string> texts = {u""};
    // The random texts are 0 to 5 characters long. A fixed seed makes the check produce the same
    // result on every run.
    for (int i = 0; i < 1500; ++i) {
        std::u16string t;
        for (std::uint32_t k = next() % 6; k > 0; --k)
            t += alphabet[next() % alphabet.size()];
        texts.push_back(t);
    }
    // Every printable ASCII character followed by a letter, and every letter followed by an
    // accented one, tests the ranks against their accents.
    for (int s = 0x20; s < 0x7F; ++s)
        texts.push_back(std::u16string(1, static_cast<char16_t>(s)) + u"е");
    for (char16_t c = 0x410; c < 0x450; ++c)
        texts.push_back(std::u16string(1, c) + u"ё");
    std::vector<std::string> keys(texts.size());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        std::string utf8;
        // All the characters used here lie below U+0800, so one or two UTF-8 bytes per character
        // are enough.
        for (char16_t c : texts[i]) {
            if (c < 0x80) {
                utf8 += static_cast<char>(c);
            } else {
                utf8 += static_cast<char>(0xC0 | (c >> 6));
                utf8 += static_cast<char>(0x80 | (c & 0x3F));
            }
        }
        if (!keyOf(utf8, keys[i]))
            keys[i] = std::string(1, '\xFF'); // not in the table: only compared to itself
    }
    auto sign = [](int v) { return (v > 0) - (v < 0); };
    for (std::size_t i = 0; i < texts.size(); ++i) {
        // Each text is compared with its successor and with the text at (i*7+3) mod size, both
        // wrapping around. std::string::compare orders the keys as unsigned bytes.
        for (std::size_t j : {(i + 1) % texts.size(), (i * 7 + 3) % texts.size()}) {
            if (keys[i] == "\xFF" || keys[j] == "\xFF")
                continue;
            const int byKey = sign(keys[i].compare(keys[j]));
            if (byKey != sign(coll(secondary.get(), texts[i], texts[j])))
                return false;
        }
    }
    return true;
}

} // namespace zelan
