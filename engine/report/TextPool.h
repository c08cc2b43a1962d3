#pragma once
// Every text of a workbook's cells once, numbered: a cell names its text by number,
// so a report of many rows holds each name, number and state text a single time.
// The texts lie one after another in large blocks and are found again through an
// open-addressed table of their numbers: some 10 to 15 bytes a text besides its characters, where a
// string in a deque and its hash map node took some 100 together.
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "TextBlocks.h"

namespace zelan {

class TTextPool {
public:
    TTextPool(); // number 0 is the empty text
    ~TTextPool();
    TTextPool(const TTextPool&) = delete;
    TTextPool& operator=(const TTextPool&) = delete;

    // The text's number, given the next one when it is new.
    std::uint32_t Intern(std::string_view text);
    // The number of a text held, without adding it; false when it is not held.
    bool Find(std::string_view text, std::uint32_t& n);
    // The text of a number; its data() ends with a zero byte.
    std::string_view operator[](std::uint32_t n) const { return texts_[at_[n]]; }
    std::size_t Size() const { return at_.size(); }
    // Makes room at once for `texts` texts in all, so that adding them never stops to
    // rehash or move everything held.
    void Reserve(std::size_t texts);
    // Frees the table that finds a text's number, for when every text is in and the
    // texts are only read (a workbook being saved); the next Intern builds it again.
    void DropTable();

private:
    std::uint32_t store(std::string_view text);
    // The slot of the text in the table (made when dropped), or the free one it would take.
    std::size_t slotOf(std::string_view text);
    static bool tooFull(std::size_t texts, std::size_t slots);
    void rehash(std::size_t slots);

    TTextBlocks texts_{18};
    std::vector<std::uint32_t> at_;    // where each text lies in texts_
    std::vector<std::uint32_t> table_; // number + 1 of each slot, 0 for a free one
};

} // namespace zelan
