/*
 * A compact text that either owns a heap copy of its bytes, zero-terminated and freed by release,
 * or borrows bytes it never frees; owned_ tells which. An empty text always points at a literal ""
 * and owns nothing. Moves hand owned bytes over, while copies and string_view assignments make
 * fresh copies.
 */
#include "ItemText.h"

#include <cstring>
#include <ostream>
#include <stdexcept>

namespace zelan {

void TItemText::assign(std::string_view text) {
    if (text.empty()) {
        data_ = "";
        size_ = 0;
        owned_ = false;
        return;
    }
    // size_ is 32 bits, so a longer text throws before anything is allocated or changed.
    if (text.size() > UINT32_MAX)
        throw std::length_error("subscriber text too long");
    char* bytes = new char[text.size() + 1];
    std::memcpy(bytes, text.data(), text.size());
    bytes[text.size()] = '\0';
    data_ = bytes;
    size_ = static_cast<std::uint32_t>(text.size());
    owned_ = true;
}

// Leaves other empty and not owning, so its later release frees nothing.
void TItemText::take(TItemText& other) {
    if (!other.owned_) {
        assign(other.view()); // the borrowed bytes may not outlive this text
        return;
    }
    data_ = other.data_;
    size_ = other.size_;
    owned_ = true;
    other.data_ = "";
    other.size_ = 0;
    other.owned_ = false;
}

void TItemText::release() noexcept {
    if (owned_)
        delete[] data_;
    data_ = "";
    size_ = 0;
    owned_ = false;
}

TItemText& TItemText::operator=(const TItemText& other) {
    if (this != &other)
        *this = other.view();
    return *this;
}

TItemText& TItemText::operator=(TItemText&& other) {
    if (this != &other) {
        release();
        take(other);
    }
    return *this;
}

TItemText& TItemText::operator=(std::string_view text) {
    // The new bytes are copied before the old are freed: `text` may point into them.
    TItemText copy(text);
    release();
    data_ = copy.data_;
    size_ = copy.size_;
    owned_ = copy.owned_;
    // The copy gives up ownership, so its destructor leaves the bytes to this text.
    copy.owned_ = false;
    return *this;
}

// The caller must keep the bytes alive while this text refers to them; a zero size leaves the text
// empty.
void TItemText::Borrow(const char* text, std::size_t size) noexcept {
    release();
    if (size > 0) {
        data_ = text;
        size_ = static_cast<std::uint32_t>(size);
    }
}

void TItemText::clear() noexcept {
    release();
}

// Reserving the sum first makes the concatenation a single allocation.
std::string operator+(const TItemText& a, std::string_view b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a.view()).append(b);
    return s;
}

std::string operator+(std::string_view a, const TItemText& b) {
    std::string s;
    s.reserve(a.size() + b.size());
    s.append(a).append(b.view());
    return s;
}

std::string operator+(const TItemText& a, const TItemText& b) {
    return a + b.view();
}

std::string operator+(const TItemText& a, char b) {
    std::string s(a.view());
    s += b;
    return s;
}

std::ostream& operator<<(std::ostream& out, const TItemText& text) {
    return out << text.view();
}

} // namespace zelan
