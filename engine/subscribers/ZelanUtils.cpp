/*
 * Converts subscriber fields between their stored values and the texts shown and typed: 1-based
 * line numbers, "h:nn - h:nn" time windows, the row of an item's column texts, and the keys a
 * phone number accepts. GetField and the two trims are the text helpers that the parsers build on.
 */
#include "ZelanUtils.h"

#include "settings/Settings.h"

namespace zelan {

namespace {

// Strips only spaces and tabs, whereas Trim also strips line ends.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string LineToStr(int line) {
    if (line < 0)
        return {};
    return std::to_string(static_cast<long long>(line) + 1);
}

int StrToLine(std::string_view text) {
    const auto v = TextToInt(text);
    // Line numbers start at 1; anything else would bind to no line at all.
    if (!v || *v < 1)
        return -1;
    return *v - 1;
}

// Any failure leaves the window inactive, such as text with no "-" or a side that does not parse.
// "8:00 - 17:30" gives an active window.
TTimeWindow ParseTimeWindow(std::string_view text) {
    TTimeWindow w;
    if (text.empty())
        return w;
    std::string from, to;
    if (!GetField("-", text, 0, from) || !GetField("-", text, 1, to))
        return w;
    DateTime f, t;
    if (!parseTime(trim(from), f) || !parseTime(trim(to), t))
        return w;
    w.Active = true;
    w.From = f;
    w.To = t;
    return w;
}

std::string TimeWindowToStr(const TTimeWindow& window) {
    if (!window.Active)
        return {};
    return formatDateTime("h:nn", window.From) + " - " + formatDateTime("h:nn", window.To);
}

// The texts follow sort codes 0 to 6, then the extra columns.
std::vector<std::string> ItemToStrings(const TUserListItem& item) {
    std::vector<std::string> out;
    out.reserve(7 + item.Extra.size());
    out.push_back(std::to_string(item.ID));
    out.push_back(item.FIO);
    out.push_back(item.TLF);
    out.push_back(TimeWindowToStr(item.TimeWindow));
    out.push_back(LineToStr(item.Line));
    out.push_back(item.Comment);
    out.push_back(std::to_string(item.ConfirmType));
    out.insert(out.end(), item.Extra.begin(), item.Extra.end());
    return out;
}

// Codes below 32 pass, except 22.
bool IsPhoneKey(char32_t key) {
    if (key < 32)
        return key != 22;
    if (key == U',' || key == U'-' || key == U'w' || key == U'W')
        return true;
    return key >= U'0' && key <= U'9';
}

std::string PhoneKeysHint() {
    return "\"0\"-\"9\", \"-\", \",\", \"w\"";
}

// Text without the delimiter fails even for n = 0. For "a-b", field 1 is "b" and field 2 is false.
// The last field runs to the text's end.
bool GetField(std::string_view delimiter, std::string_view text, int n, std::string& field) {
    if (delimiter.empty() || text.empty() || n < 0)
        return false;
    if (text.find(delimiter) == std::string_view::npos)
        return false;
    std::size_t start = 0;
    for (int k = 0;; ++k) {
        const std::size_t hit = text.find(delimiter, start);
        if (k == n) {
            field = std::string(text.substr(
                start, hit == std::string_view::npos ? std::string_view::npos : hit - start));
            return true;
        }
        if (hit == std::string_view::npos)
            return false;
        start = hit + delimiter.size();
    }
}

// Text that is all blanks gives an empty string.
std::string Trim(std::string_view text) {
    const char* blanks = " \t\r\n";
    const auto b = text.find_first_not_of(blanks);
    if (b == std::string_view::npos)
        return {};
    return std::string(text.substr(b, text.find_last_not_of(blanks) - b + 1));
}

} // namespace zelan
