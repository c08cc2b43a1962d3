#pragma once
// A subscriber's text (UTF-8) in 16 bytes. A list of a million subscribers keeps its
// loaded texts packed in large blocks of its own, each item's texts pointing into
// them ("borrowed"); a text set or copied afterwards owns an exact-size buffer. Reads
// go through std::string_view, so most code handles it as it handles std::string.
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>

namespace zelan {

class TItemText {
public:
    TItemText() noexcept = default;
    explicit TItemText(std::string_view text) { assign(text); }
    explicit TItemText(const char* text) { assign(text); }
    explicit TItemText(const std::string& text) { assign(text); }
    // A copy owns its bytes: it may outlive the block a borrowed text points into.
    TItemText(const TItemText& other) { assign(other.view()); }
    TItemText(TItemText&& other) { take(other); }
    TItemText& operator=(const TItemText& other);
    TItemText& operator=(TItemText&& other);
    TItemText& operator=(std::string_view text);
    TItemText& operator=(const char* text) { return *this = std::string_view(text); }
    TItemText& operator=(const std::string& text) { return *this = std::string_view(text); }
    ~TItemText() { release(); }

    // Points the text at `size` bytes followed by a NUL, owned by whoever made the item;
    // they must outlive the item and every use of it.
    void Borrow(const char* text, std::size_t size) noexcept;

    std::string_view view() const noexcept { return {data_, size_}; }
    operator std::string_view() const noexcept { return view(); }
    operator std::string() const { return std::string(view()); }
    std::string str() const { return std::string(view()); }

    const char* data() const noexcept { return data_; }
    const char* c_str() const noexcept { return data_; } // always NUL-terminated
    std::size_t size() const noexcept { return size_; }
    std::size_t length() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }
    const char* begin() const noexcept { return data_; }
    const char* end() const noexcept { return data_ + size_; }
    char operator[](std::size_t i) const noexcept { return data_[i]; }
    std::string substr(std::size_t pos = 0, std::size_t count = std::string::npos) const {
        return std::string(view().substr(pos, count));
    }
    std::size_t find(std::string_view what, std::size_t pos = 0) const noexcept {
        return view().find(what, pos);
    }
    void clear() noexcept;

    friend bool operator==(const TItemText& a, const TItemText& b) noexcept {
        return a.view() == b.view();
    }
    friend bool operator==(const TItemText& a, std::string_view b) noexcept {
        return a.view() == b;
    }
    friend std::strong_ordering operator<=>(const TItemText& a, const TItemText& b) noexcept {
        return a.view() <=> b.view();
    }
    friend std::strong_ordering operator<=>(const TItemText& a, std::string_view b) noexcept {
        return a.view() <=> b;
    }
    friend std::string operator+(const TItemText& a, std::string_view b);
    friend std::string operator+(std::string_view a, const TItemText& b);
    friend std::string operator+(const TItemText& a, const TItemText& b);
    friend std::string operator+(const TItemText& a, char b);
    friend std::ostream& operator<<(std::ostream& out, const TItemText& text);

private:
    void assign(std::string_view text);
    void take(TItemText& other);
    void release() noexcept;

    const char* data_ = "";
    std::uint32_t size_ = 0;
    bool owned_ = false;
};

} // namespace zelan
