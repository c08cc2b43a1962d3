#pragma once
// Collation keys without the collator for the texts most lists are made of: ASCII and
// Russian letters. Every such character collates as one primary weight, ё (and any
// other letter that differs from its base letter only by an accent) as its base
// letter's weight followed by an accent weight. A key is one byte a character for the
// rank of its primary weight, then, if an accent is present, a separator below every
// rank and one byte a character for the accent; compared as unsigned bytes, such keys
// order texts exactly as the collator's keys do. The ranks are taken from the collator
// itself when first asked for, and checked against it; a text with any other
// character has no table key and takes the collator's.
#include <cstdint>
#include <string>
#include <string_view>

namespace zelan {

class TableCollation {
public:
    // The table of the collator of the locale comparison, made once.
    static const TableCollation& Get();

    // False (and `out` unspecified) when the text has a character outside the table
    // or the table could not be made.
    bool Key(std::string_view text, std::string& out) const;

private:
    TableCollation();
    bool build();
    bool agreesWithCollator() const;
    bool keyOf(std::string_view text, std::string& out) const;

    struct Weight {
        std::uint8_t primary = 0; // 0: not in the table
        std::uint8_t accent = 0;  // kNoAccent: the base letter of its primary
    };
    static constexpr std::uint8_t kSeparator = 1;
    static constexpr std::uint8_t kNoAccent = 1;
    // ASCII, then U+0400..U+047F (the two-byte UTF-8 sequences led by D0 and D1).
    Weight ascii_[128];
    Weight cyrillic_[128];
    bool usable_ = false;
};

} // namespace zelan
