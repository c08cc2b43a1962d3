#include "CellText.h"

#include "report/WorkbookReader.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace zelan {

namespace {

// One section of a format with its condition ("[<=9999999]"), when it has one.
struct Section {
    std::string_view code;
    std::string_view op; // "<", "<=", ">", ">=", "=", "<>"; empty without a condition
    double bound = 0;
};

// The condition at the head of a section, taken off its code.
void readCondition(Section& s) {
    for (std::size_t i = 0; i + 1 < s.code.size(); ++i) {
        if (s.code[i] == '"') {
            const std::size_t end = s.code.find('"', i + 1);
            if (end == std::string_view::npos)
                return;
            i = end;
            continue;
        }
        if (s.code[i] != '[' ||
            std::string_view("<>=").find(s.code[i + 1]) == std::string_view::npos)
            continue;
        const std::size_t end = s.code.find(']', i);
        if (end == std::string_view::npos)
            return;
        std::string_view inside = s.code.substr(i + 1, end - i - 1);
        std::size_t opLen = inside.size() >= 2 && (inside[1] == '=' || inside[1] == '>') ? 2 : 1;
        const std::string op(inside.substr(0, opLen));
        if (op == "=>" || op == "=<" || op == "==")
            opLen = 1;
        const std::string number(inside.substr(opLen));
        char* stop = nullptr;
        const double bound = std::strtod(number.c_str(), &stop);
        if (stop == number.c_str())
            return;
        s.op = inside.substr(0, opLen);
        s.bound = bound;
        return;
    }
}

// The sections of a format (at most four), split at ';' outside quotes and brackets.
std::vector<Section> splitSections(std::string_view code) {
    std::vector<Section> out;
    bool quoted = false;
    int bracket = 0;
    std::size_t from = 0;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"')
            quoted = !quoted;
        else if (quoted)
            continue;
        else if ((c == '\\' || c == '_' || c == '*') && i + 1 < code.size())
            ++i;
        else if (c == '[')
            ++bracket;
        else if (c == ']')
            bracket = bracket > 0 ? bracket - 1 : 0;
        else if (c == ';' && bracket == 0) {
            out.push_back({code.substr(from, i - from), {}, 0});
            from = i + 1;
            if (out.size() == 4)
                break;
        }
    }
    if (out.size() < 4)
        out.push_back({code.substr(std::min(from, code.size())), {}, 0});
    for (Section& s : out)
        readCondition(s);
    return out;
}

bool meets(double v, const Section& s) {
    const std::string_view op = s.op;
    return op == "<"    ? v < s.bound
           : op == "<=" ? v <= s.bound
           : op == ">"  ? v > s.bound
           : op == ">=" ? v >= s.bound
           : op == "="  ? v == s.bound
           : op == "<>" ? v != s.bound
                        : false;
}

// Whether a section holds the text of a text cell ("@") rather than a number's.
bool textSection(std::string_view code) {
    bool quoted = false;
    for (char c : code) {
        if (c == '"')
            quoted = !quoted;
        else if (c == '@' && !quoted)
            return true;
    }
    return false;
}

// The section a spreadsheet shows `value` through, and whether that section writes the
// sign itself (the negative section of "0;(0)" shows -5 as "(5)"); null when none fits.
const Section* chooseSection(const std::vector<Section>& sections, double value, bool& dropSign) {
    dropSign = false;
    std::size_t n = sections.size();
    // A last section for texts takes no numbers.
    if (n > 1 && n < 4 && textSection(sections[n - 1].code))
        --n;
    else if (n == 4)
        n = 3;
    if (n == 0)
        return nullptr;
    const bool conditions = !sections[0].op.empty() || (n > 1 && !sections[1].op.empty());
    if (!conditions) {
        if (value < 0 && n >= 2) {
            dropSign = true;
            return &sections[1];
        }
        return value == 0 && n >= 3 ? &sections[2] : &sections[0];
    }
    // A section whose condition takes only numbers below zero writes their sign itself.
    auto negativeOnly = [](const Section& s) {
        return (s.op == "<" && s.bound <= 0) || (s.op == "<=" && s.bound < 0);
    };
    std::size_t pick;
    if (meets(value, sections[0]))
        pick = 0;
    else if (n > 1 && meets(value, sections[1]))
        pick = 1;
    else
        pick = !sections[0].op.empty() && n > 1 && !sections[1].op.empty() ? 2 : 1;
    if (pick >= n)
        return nullptr;
    dropSign = value < 0 && negativeOnly(sections[pick]);
    return &sections[pick];
}

// One piece of a number format: a digit place ('0', '#', '?'), the decimal point,
// '%', or text shown as it stands.
struct Piece {
    char kind; // '0', '#', '?', '.', '%', 't'
    std::string text;
};

struct Parsed {
    std::vector<Piece> pieces;
    bool date = false, time = false, hours = false, seconds = false, text = false, exponent = false;
    bool elapsed = false; // [h], [mm], [ss]: the largest unit runs on past its cycle
    char elapsedUnit = 0; // 'h', 'm' or 's': the unit in brackets
    bool minutes = false; // the format shows minutes
    bool general = false;
    int scale = 0; // thousands the number is divided by: "0," shows 1234567 as 1235
};

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

void addText(Parsed& p, std::string_view t) {
    if (!p.pieces.empty() && p.pieces.back().kind == 't')
        p.pieces.back().text += t;
    else
        p.pieces.push_back({'t', std::string(t)});
}

Parsed parse(std::string_view code) {
    Parsed p;
    bool sawHour = false, monthMark = false;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        const char l = lower(c);
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            addText(p, code.substr(i + 1, end == std::string_view::npos ? end : end - i - 1));
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' && i + 1 < code.size()) {
            addText(p, code.substr(++i, 1));
        } else if ((c == '_' || c == '*') && i + 1 < code.size()) {
            ++i; // padding and fill: no text of their own here
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            const std::string_view inside = code.substr(
                i + 1, end == std::string_view::npos ? std::string_view::npos : end - i - 1);
            // A currency or locale mark "[$€-407]" shows its symbol; elapsed time ([h],
            // [mm], [ss]) counts on; colours and conditions show nothing.
            if (!inside.empty() && inside[0] == '$') {
                addText(p, inside.substr(1, inside.find('-') == std::string_view::npos
                                                ? std::string_view::npos
                                                : inside.find('-') - 1));
            } else if (!inside.empty() && (lower(inside[0]) == 'h' || lower(inside[0]) == 'm' ||
                                           lower(inside[0]) == 's')) {
                p.time = p.elapsed = true;
                if (!p.elapsedUnit)
                    p.elapsedUnit = lower(inside[0]);
                p.seconds = p.seconds || lower(inside[0]) == 's';
                p.hours = p.hours || lower(inside[0]) == 'h';
                p.minutes = p.minutes || lower(inside[0]) == 'm';
                sawHour = sawHour || p.hours;
            }
            i = end == std::string_view::npos ? code.size() : end;
        } else if (l == 'y' || l == 'd') {
            p.date = true;
        } else if (l == 'h') {
            p.time = p.hours = sawHour = true;
        } else if (l == 's') {
            p.time = p.seconds = true;
        } else if (l == 'm') {
            // Minutes after an hour, else a month.
            if (sawHour)
                p.time = p.minutes = true;
            else
                p.date = monthMark = true;
            while (i + 1 < code.size() && lower(code[i + 1]) == 'm')
                ++i;
        } else if (l == 'g' && code.substr(i).size() >= 7 &&
                   (code.substr(i, 7) == "General" || code.substr(i, 7) == "general" ||
                    code.substr(i, 7) == "GENERAL")) {
            p.general = true;
            i += 6;
        } else if (c == '@') {
            p.text = true;
        } else if (l == 'e' && i + 1 < code.size() && (code[i + 1] == '+' || code[i + 1] == '-')) {
            p.exponent = true;
            ++i;
        } else if (c == '0' || c == '#' || c == '?' || c == '.' || c == '%') {
            p.pieces.push_back({c, {}});
        } else if (c == ',') {
            // Between digit places a comma groups thousands, which the program's fixed
            // form does not show; after the last of them each comma divides by 1000.
            std::size_t run = i;
            while (run + 1 < code.size() && code[run + 1] == ',')
                ++run;
            const bool placeFollows =
                run + 1 < code.size() &&
                std::string_view("0#?").find(code[run + 1]) != std::string_view::npos;
            bool placeBefore = false;
            for (const Piece& pc : p.pieces)
                placeBefore = placeBefore || pc.kind == '0' || pc.kind == '#' || pc.kind == '?';
            if (placeBefore && !placeFollows)
                p.scale += static_cast<int>(run - i + 1);
            i = run;
        } else if (l == 'a' && (code.substr(i, 5) == "AM/PM" || code.substr(i, 5) == "am/pm")) {
            i += 4; // the program shows 24-hour times
        } else {
            addText(p, code.substr(i, 1));
        }
    }
    // "mm:ss" and "h:mm": a month mark that stands beside seconds only was minutes.
    if (p.time && p.date) {
        bool dayOrYear = false;
        for (char c : code)
            dayOrYear = dayOrYear || lower(c) == 'd' || lower(c) == 'y';
        if (!dayOrYear) {
            p.date = false;
            p.minutes = p.minutes || monthMark;
        }
    }
    return p;
}

std::string twoDigits(long long v) {
    char b[24]; // room for any long long, though callers pass two digits
    std::snprintf(b, sizeof b, "%02lld", v);
    return b;
}

// A serial date and time as "dd.mm.yyyy", "hh:nn[:ss]" or both.
std::string dateTimeText(double value, const Parsed& p, bool date1904) {
    long long secs = std::llround(value * 86400.0);
    long long days = secs / 86400;
    secs %= 86400;
    std::string out;
    if (p.date) {
        using namespace std::chrono;
        // Serial 60 is the 29th of February 1900 that never was; days before it count
        // from the 31st of December 1899.
        sys_days base = date1904    ? sys_days(year{1904} / 1 / 1)
                        : days < 61 ? sys_days(year{1899} / 12 / 31)
                                    : sys_days(year{1899} / 12 / 30);
        if (!date1904 && days == 60)
            return "29.02.1900";
        const year_month_day d{base + std::chrono::days(days)};
        char b[32];
        std::snprintf(b, sizeof b, "%02u.%02u.%04d", static_cast<unsigned>(d.day()),
                      static_cast<unsigned>(d.month()), static_cast<int>(d.year()));
        out = b;
    }
    if (p.time) {
        if (!out.empty())
            out += ' ';
        // The elapsed unit ("[h]", "[mm]", "[ss]") runs on past its cycle when the
        // format has no date.
        const long long total = days * 86400 + secs;
        const char runsOn = p.date ? 0 : p.elapsedUnit;
        if (p.hours)
            out += twoDigits(runsOn == 'h' ? total / 3600 : secs / 3600) + ":";
        const bool minutes = p.minutes || p.hours || !p.seconds;
        if (minutes)
            out += twoDigits(runsOn == 'm' ? total / 60 : secs / 60 % 60);
        if (p.seconds)
            out += (minutes ? ":" : "") + twoDigits(runsOn == 's' ? total : secs % 60);
    }
    return out;
}

// The digits of |value| with `decimals` decimals, rounded as a spreadsheet rounds: to
// the 15 significant digits it keeps first, then halves away from zero (-79.585, whose
// double lies just below, shows as -79.59).
void roundedDigits(double value, int decimals, std::string& whole, std::string& frac) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.14e", std::fabs(value));
    const std::string digits = std::string(1, buf[0]) + std::string(buf + 2, 14);
    const int point = std::atoi(std::strchr(buf, 'e') + 1) + 1; // digits before the point
    if (point <= 0) {
        whole = "0";
        frac = std::string(static_cast<std::size_t>(-point), '0') + digits;
    } else if (point >= 15) {
        whole = digits + std::string(static_cast<std::size_t>(point - 15), '0');
        frac.clear();
    } else {
        whole = digits.substr(0, static_cast<std::size_t>(point));
        frac = digits.substr(static_cast<std::size_t>(point));
    }
    const std::size_t keep = static_cast<std::size_t>(std::max(decimals, 0));
    if (frac.size() <= keep) {
        frac.resize(keep, '0');
        return;
    }
    const bool up = frac[keep] >= '5';
    frac.resize(keep);
    if (!up)
        return;
    // Carry from the last kept digit leftwards, through the point.
    std::string all = whole + frac;
    std::size_t i = all.size();
    while (i > 0 && all[i - 1] == '9')
        all[--i] = '0';
    if (i == 0)
        all.insert(all.begin(), '1');
    else
        ++all[i - 1];
    whole = all.substr(0, all.size() - keep);
    frac = all.substr(all.size() - keep);
}

// The digit places of a number format filled from `value`.
std::string placesText(double value, const Parsed& p) {
    int point = -1, decimals = 0, minDecimals = 0, percents = 0;
    for (std::size_t i = 0; i < p.pieces.size(); ++i) {
        const char k = p.pieces[i].kind;
        if (k == '.' && point < 0)
            point = static_cast<int>(i);
        else if (k == '%')
            ++percents;
        else if (point >= 0 && (k == '0' || k == '#' || k == '?')) {
            ++decimals;
            minDecimals += k == '0' ? 1 : 0;
        }
    }
    for (int i = 0; i < percents && i < 3; ++i)
        value *= 100;
    for (int i = 0; i < p.scale && i < 8; ++i)
        value /= 1000;
    const bool negative = value < 0;
    std::string whole, frac;
    roundedDigits(value, decimals, whole, frac);
    if (whole == "0")
        whole.clear();
    // Integer places from the right; the leftmost takes every digit that is left.
    const int end = point >= 0 ? point : static_cast<int>(p.pieces.size());
    int firstPlace = -1;
    for (int i = 0; i < end; ++i)
        if (p.pieces[static_cast<std::size_t>(i)].kind == '0' ||
            p.pieces[static_cast<std::size_t>(i)].kind == '#' ||
            p.pieces[static_cast<std::size_t>(i)].kind == '?') {
            firstPlace = i;
            break;
        }
    std::string left;
    std::size_t used = 0;
    for (int i = end - 1; i >= 0; --i) {
        const Piece& pc = p.pieces[static_cast<std::size_t>(i)];
        std::string part;
        if (pc.kind == 't') {
            part = pc.text;
        } else if (pc.kind == '%') {
            part = "%";
        } else if (pc.kind == '0' || pc.kind == '#' || pc.kind == '?') {
            if (used < whole.size())
                part = whole.substr(whole.size() - ++used, 1);
            else
                part = pc.kind == '0' ? "0" : pc.kind == '?' ? " " : "";
            if (i == firstPlace && used < whole.size()) {
                part = whole.substr(0, whole.size() - used) + part;
                used = whole.size();
            }
        }
        left.insert(0, part);
    }
    if (firstPlace < 0 && !whole.empty())
        left.insert(0, whole);
    std::string right;
    if (point >= 0) {
        // Optional decimals ('#', '?') drop their trailing zeros.
        while (static_cast<int>(frac.size()) > minDecimals && frac.back() == '0')
            frac.pop_back();
        std::size_t next = 0;
        for (std::size_t i = static_cast<std::size_t>(point) + 1; i < p.pieces.size(); ++i) {
            const Piece& pc = p.pieces[i];
            if (pc.kind == 't')
                right += pc.text;
            else if (pc.kind == '%')
                right += "%";
            else if (pc.kind == '0' || pc.kind == '#' || pc.kind == '?')
                right += next < frac.size() ? frac.substr(next++, 1) : std::string();
        }
        if (!frac.empty())
            right.insert(0, ".");
    }
    return (negative && (!whole.empty() || !frac.empty()) ? "-" : "") + left + right;
}

// The parts of a fraction format ("# ?/?", "?/8", "0 ??/??"): the integer's places
// (empty for none), how many places the numerator and denominator have, and a fixed
// denominator (0 when the format leaves it to the number).
struct FractionFormat {
    std::string whole;
    int denominatorPlaces = 0;
    long long fixedDenominator = 0;
};

bool readFraction(std::string_view code, FractionFormat& f) {
    // Colours and conditions in brackets say nothing about the digits.
    std::string plain;
    for (std::size_t i = 0; i < code.size(); ++i) {
        if (code[i] == '[') {
            const std::size_t end = code.find(']', i);
            if (end == std::string_view::npos)
                return false;
            i = end;
        } else if (code[i] == '"' || code[i] == '\\' || code[i] == '@') {
            return false; // text around a fraction: left to the general form
        } else {
            plain += code[i];
        }
    }
    auto isPlace = [](char c) { return c == '0' || c == '#' || c == '?'; };
    const std::size_t slash = plain.find('/');
    if (slash == std::string::npos || plain.find('/', slash + 1) != std::string::npos)
        return false;
    // Left of the slash: [whole places, blanks,] numerator places.
    std::string_view left = std::string_view(plain).substr(0, slash);
    while (!left.empty() && left.back() == ' ')
        left.remove_suffix(1);
    std::size_t numStart = left.size();
    while (numStart > 0 && isPlace(left[numStart - 1]))
        --numStart;
    if (numStart == left.size())
        return false;
    std::string_view rest = left.substr(0, numStart);
    while (!rest.empty() && rest.back() == ' ')
        rest.remove_suffix(1);
    while (!rest.empty() && rest.front() == ' ')
        rest.remove_prefix(1);
    for (char c : rest)
        if (!isPlace(c) && c != ',')
            return false;
    f.whole = std::string(rest);
    std::string_view right = std::string_view(plain).substr(slash + 1);
    while (!right.empty() && right.front() == ' ')
        right.remove_prefix(1);
    while (!right.empty() && right.back() == ' ')
        right.remove_suffix(1);
    if (right.empty())
        return false;
    if (std::all_of(right.begin(), right.end(), isPlace)) {
        f.denominatorPlaces = static_cast<int>(std::min<std::size_t>(right.size(), 4));
        return true;
    }
    long long d = 0;
    const auto r = std::from_chars(right.data(), right.data() + right.size(), d);
    if (r.ec != std::errc() || r.ptr != right.data() + right.size() || d <= 0 || d > 1000000)
        return false;
    f.fixedDenominator = d;
    return true;
}

// `value` in a fraction format, as a spreadsheet shows it without its padding blanks:
// the closest fraction whose denominator has as many digits as the format's places
// ("?/?" shows 2.5 as 5/2, "# ?/?" as 2 1/2). False when the section is no fraction.
bool fractionText(double value, std::string_view code, std::string& out) {
    if (code.find('/') == std::string_view::npos)
        return false;
    FractionFormat f;
    if (!readFraction(code, f) || std::fabs(value) >= 1e15)
        return false;
    const bool negative = value < 0;
    const double a = std::fabs(value);
    long long whole = f.whole.empty() ? 0 : static_cast<long long>(std::floor(a));
    const double part = a - static_cast<double>(whole);
    long long num = 0, den = 1;
    if (f.fixedDenominator > 0) {
        den = f.fixedDenominator;
        num = std::llround(part * static_cast<double>(den));
    } else {
        long long maxDen = 1;
        for (int i = 0; i < f.denominatorPlaces; ++i)
            maxDen *= 10;
        double best = 2;
        for (long long d = 1; d < maxDen; ++d) {
            const long long n = std::llround(part * static_cast<double>(d));
            const double error = std::fabs(part - static_cast<double>(n) / static_cast<double>(d));
            if (error < best - 1e-12) {
                best = error;
                num = n;
                den = d;
            }
        }
    }
    if (!f.whole.empty() && num == den && f.fixedDenominator == 0) {
        ++whole;
        num = 0;
    }
    const bool showWhole =
        !f.whole.empty() && (whole != 0 || num == 0 || f.whole.find('0') != std::string::npos);
    out = showWhole ? std::to_string(whole) : std::string();
    if (num != 0 || f.whole.empty())
        out += (out.empty() ? "" : " ") + std::to_string(num) + "/" + std::to_string(den);
    if (negative && out != "0")
        out.insert(0, "-");
    return true;
}

} // namespace

std::string FormatCellText(std::string_view text, std::string_view formatCode) {
    if (formatCode.empty())
        return std::string(text);
    const std::vector<Section> sections = splitSections(formatCode);
    // The fourth section is for texts; of fewer, one that holds '@'.
    const Section* section = sections.size() == 4 ? &sections[3] : nullptr;
    for (std::size_t i = 0; !section && i < sections.size(); ++i)
        if (textSection(sections[i].code))
            section = &sections[i];
    if (!section)
        return std::string(text);
    std::string out;
    const std::string_view code = section->code;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        if (c == '"') {
            const std::size_t end = code.find('"', i + 1);
            out += code.substr(i + 1, end == std::string_view::npos ? end : end - i - 1);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '\\' && i + 1 < code.size()) {
            out += code[++i];
        } else if ((c == '_' || c == '*') && i + 1 < code.size()) {
            ++i;
        } else if (c == '[') {
            const std::size_t end = code.find(']', i);
            i = end == std::string_view::npos ? code.size() : end;
        } else if (c == '@') {
            out += text;
        } else {
            out += c;
        }
    }
    return out;
}

std::string CellShownText(const TCellView& cell, const TWorkbookReader& book) {
    const TCellStyle& s = book.Style(cell.style);
    const std::string format = s.numFmtCode.empty() ? BuiltInFormatCode(s.numFmtId) : s.numFmtCode;
    double value = 0;
    const char* end = cell.text.data() + cell.text.size();
    const auto r = std::from_chars(cell.text.data(), end, value);
    if (cell.number && r.ec == std::errc() && r.ptr == end)
        return FormatCellNumber(value, format, book.Date1904());
    if (cell.date)
        return FormatIsoDate(cell.text, format, book.Date1904());
    if (cell.number)
        return std::string(cell.text);
    return FormatCellText(cell.text, format);
}

std::string BuiltInFormatCode(int id) {
    switch (id) {
    case 1:
        return "0";
    case 2:
        return "0.00";
    case 3:
        return "#,##0";
    case 4:
        return "#,##0.00";
    case 9:
        return "0%";
    case 10:
        return "0.00%";
    case 11:
        return "0.00E+00";
    case 12:
        return "# ?/?";
    case 13:
        return "# ?\?/?\?";
    case 14:
        return "dd.mm.yyyy";
    case 15:
        return "d-mmm-yy";
    case 16:
        return "d-mmm";
    case 17:
        return "mmm-yy";
    case 18:
        return "h:mm AM/PM";
    case 19:
        return "h:mm:ss AM/PM";
    case 20:
        return "h:mm";
    case 21:
        return "h:mm:ss";
    case 22:
        return "dd.mm.yyyy h:mm";
    case 37:
        return "#,##0 ;(#,##0)";
    case 38:
        return "#,##0 ;[Red](#,##0)";
    case 39:
        return "#,##0.00;(#,##0.00)";
    case 40:
        return "#,##0.00;[Red](#,##0.00)";
    case 45:
        return "mm:ss";
    case 46:
        return "[h]:mm:ss";
    case 47:
        return "mm:ss.0";
    case 48:
        return "##0.0E+0";
    case 49:
        return "@";
    default:
        return {};
    }
}

std::string FormatCellNumber(double value, std::string_view formatCode, bool date1904) {
    if (!std::isfinite(value) || formatCode.empty())
        return NumberText(value);
    const std::vector<Section> sections = splitSections(formatCode);
    bool dropSign = false;
    const Section* section = chooseSection(sections, value, dropSign);
    if (!section)
        return NumberText(value);
    if (dropSign)
        value = std::fabs(value);
    const Parsed p = parse(section->code);
    if (p.general || p.text || p.exponent)
        return NumberText(value);
    if (p.date || p.time) {
        // Elapsed time without a date counts back as well: -1.5 in "[h]:mm" is -36:00.
        if (value < 0 && p.elapsed && !p.date && value > -2958466)
            return "-" + dateTimeText(-value, p, date1904);
        // Dates before the epoch or past 9999 show as the number.
        if (value < 0 || value >= 2958466)
            return NumberText(value);
        return dateTimeText(value, p, date1904);
    }
    if (std::string fraction; fractionText(value, section->code, fraction))
        return fraction;
    bool places = false;
    for (const Piece& pc : p.pieces)
        places = places || pc.kind == '0' || pc.kind == '#' || pc.kind == '?';
    if (!places) {
        // A section of text alone ("0;-0;\"нет\"") shows its text; an empty one hides
        // the number.
        std::string text;
        for (const Piece& pc : p.pieces)
            text += pc.kind == 't' ? pc.text : pc.kind == '%' ? "%" : "";
        return value < 0 && !text.empty() ? "-" + text : text;
    }
    if (std::fabs(value) >= 1e300)
        return NumberText(value);
    return placesText(value, p);
}

bool IsDateFormat(std::string_view formatCode) {
    const std::vector<Section> sections = splitSections(formatCode);
    if (sections.empty())
        return false;
    const Parsed p = parse(sections[0].code);
    return !p.general && !p.text && (p.date || p.time);
}

std::string FormatIsoDate(std::string_view iso, std::string_view formatCode, bool date1904) {
    // "2021-01-01", "2021-01-01T10:10:10[.000][Z]", or a time alone "10:10:10".
    auto number = [&](std::size_t at, std::size_t len, int& v) {
        if (at + len > iso.size())
            return false;
        const auto r = std::from_chars(iso.data() + at, iso.data() + at + len, v);
        return r.ec == std::errc() && r.ptr == iso.data() + at + len;
    };
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    bool hasDate = false, hasTime = false;
    std::size_t at = 0;
    if (iso.size() >= 10 && iso[4] == '-' && iso[7] == '-') {
        if (!number(0, 4, y) || !number(5, 2, mo) || !number(8, 2, d))
            return std::string(iso);
        hasDate = true;
        at = 10;
        if (at < iso.size() && (iso[at] == 'T' || iso[at] == ' '))
            ++at;
    }
    if (at + 5 <= iso.size() && iso[at + 2] == ':') {
        if (!number(at, 2, h) || !number(at + 3, 2, mi))
            return std::string(iso);
        if (at + 8 <= iso.size() && iso[at + 5] == ':' && !number(at + 6, 2, sec))
            return std::string(iso);
        hasTime = true;
    }
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                             day{static_cast<unsigned>(d)}};
    if ((!hasDate && !hasTime) || (hasDate && !ymd.ok()) || h > 23 || mi > 59 || sec > 59)
        return std::string(iso);
    // The serial number of the day as the workbook counts; 1900 had no 29th of February,
    // yet serial 60 names it, so earlier days count from one day later.
    double serial = 0;
    if (hasDate) {
        const sys_days day0 =
            date1904 ? sys_days(year{1904} / 1 / 1) : sys_days(year{1899} / 12 / 30);
        serial = static_cast<double>((sys_days(ymd) - day0).count());
        if (!date1904 && serial < 61)
            serial -= 1;
    }
    serial += (h * 3600 + mi * 60 + sec) / 86400.0;
    if (serial < 0)
        return std::string(iso);
    if (IsDateFormat(formatCode))
        return FormatCellNumber(serial, formatCode, date1904);
    return FormatCellNumber(serial,
                            hasDate && hasTime ? "dd.mm.yyyy hh:mm:ss"
                            : hasDate          ? "dd.mm.yyyy"
                                               : "hh:mm:ss",
                            date1904);
}

} // namespace zelan
