/*
 * Converts between calendar dates and a millisecond count from 30.12.1899, formats and parses
 * dates with fixed patterns, and supplies the process-wide clock. toMsecs and fromMsecs go through
 * a day count since 1970-01-01, built by daysFromCivil and civilFromDays and shifted by
 * kEpochOffset. toSerial, fromSerial and addMsecs are built on those two. clock() returns the
 * clock setClock last installed, or the system clock when none is installed. ManualClock guards
 * its reads and updates with its own mutex.
 */
#include "DateTime.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>

namespace zelan {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(int y, int m, int d) {
    // The year is counted from March, so January and February belong to the previous year and the
    // leap day falls at its end; doy is the day within that March-based year.
    y -= m <= 2;
    // Floors the year into 400-year eras, negative years included, so yoe stays in 0..399 and doe
    // within one era of 146097 days (400 × 365 + 97 leap days).
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = static_cast<int>(y - era * 400);
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

void civilFromDays(std::int64_t z, int& y, int& m, int& d) {
    // Shifts the count so that day 0 is 0000-03-01, the March-based start daysFromCivil uses; the
    // steps below invert that function.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int doe = static_cast<int>(z - era * 146097);
    const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // mp counts months from March, so 10 and 11 are January and February of the next civil year,
    // which the +1 on the year below accounts for.
    m = mp + (mp < 10 ? 3 : -9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Subtracted from Unix days to give days from 30.12.1899, so a default DateTime gives 0 ms and
// serial 0.
const std::int64_t kEpochOffset = daysFromCivil(1899, 12, 30); // 1899-12-30 in Unix days
constexpr std::int64_t kDayMs = 86400000;

// Rounds toward minus infinity: floorDiv(-1, 86400000) is -1, where plain division gives 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// Width 1 adds no padding, so a single-letter token prints 5 and a double one 05.
void pad(std::string& out, int v, int width) {
    std::string s = std::to_string(v);
    while (static_cast<int>(s.size()) < width)
        s.insert(s.begin(), '0');
    out += s;
}

// Accepts one to four decimal digits and nothing else, so signs, blanks and longer numbers fail
// and v cannot overflow.
bool digits(std::string_view s, int& v) {
    if (s.empty() || s.size() > 4)
        return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    return true;
}

class SystemClock : public Clock {
public:
    DateTime now() const override {
        timespec ts{};
        // Milliseconds are truncated from the nanoseconds, and localtime_r gives local time, not
        // UTC.
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm tm{};
        localtime_r(&ts.tv_sec, &tm);
        return DateTime{tm.tm_year + 1900,
                        tm.tm_mon + 1,
                        tm.tm_mday,
                        tm.tm_hour,
                        tm.tm_min,
                        tm.tm_sec,
                        static_cast<int>(ts.tv_nsec / 1000000)};
    }
    // steady_clock has an arbitrary epoch, so only differences of this value mean anything.
    std::int64_t monotonicMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

SystemClock gSystemClock;
// Holds a pointer it does not own: an installed clock must stay alive until it is replaced.
std::atomic<Clock*> gClock{nullptr};

} // namespace

std::int64_t DateTime::toMsecs() const {
    const std::int64_t days = daysFromCivil(year, month, day) - kEpochOffset;
    // Example: 31.12.1899 12:00 is one day plus 43200000 ms, 129600000 in all.
    return days * kDayMs + ((hour * 60 + minute) * 60 + second) * 1000LL + msec;
}

DateTime DateTime::fromMsecs(std::int64_t ms) {
    // Floor division keeps the time of day non-negative: -1 ms gives day -1 and rest 86399999,
    // that is 29.12.1899 23:59:59.999.
    const std::int64_t days = floorDiv(ms, kDayMs);
    std::int64_t rest = ms - days * kDayMs;
    DateTime t;
    civilFromDays(days + kEpochOffset, t.year, t.month, t.day);
    t.msec = static_cast<int>(rest % 1000);
    rest /= 1000;
    t.second = static_cast<int>(rest % 60);
    rest /= 60;
    t.minute = static_cast<int>(rest % 60);
    t.hour = static_cast<int>(rest / 60);
    return t;
}

double DateTime::toSerial() const {
    // Example: 31.12.1899 12:00 gives 129600000 / 86400000 = 1.5.
    return static_cast<double>(toMsecs()) / kDayMs;
}

DateTime DateTime::fromSerial(double serial) {
    // Rounds to the nearest millisecond instead of truncating, so 1.5 gives back exactly
    // 129600000.
    return fromMsecs(static_cast<std::int64_t>(std::llround(serial * kDayMs)));
}

int DateTime::dayOfWeek() const {
    // 1970-01-01 was a Thursday (5 when Sunday is 1).
    const std::int64_t d = daysFromCivil(year, month, day);
    // Adding 7 keeps the remainder non-negative before 1970: 31.12.1969 is d = -1, and (-1 + 7 +
    // 4) % 7 + 1 = 4, a Wednesday.
    return static_cast<int>(((d % 7) + 7 + 4) % 7) + 1;
}

bool DateTime::valid() const {
    if (month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Gregorian rule: 2000 is leap and 1900 is not, so 29.02.1900 is invalid. The year itself has
    // no range check.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string formatDateTime(std::string_view p, const DateTime& t) {
    std::string out;
    std::size_t i = 0;
    // Counts repeats of the letter from i in either case, since c - 32 is its upper case.
    auto run = [&](char c) {
        std::size_t n = 0;
        while (i + n < p.size() && (p[i + n] == c || p[i + n] == c - 32))
            ++n;
        return n;
    };
    while (i < p.size()) {
        const char c = p[i];
        // Only the switch uses the lower case; an unmatched character is copied as written.
        const char lc = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        // A quote with no closing partner makes the rest of the pattern literal; i then passes the
        // end and the loop stops.
        if (c == '"' || c == '\'') {
            const auto end = p.find(c, i + 1);
            const auto stop = end == std::string_view::npos ? p.size() : end;
            out += p.substr(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        std::size_t n = 0;
        switch (lc) {
        case 'y':
            // Takes the whole run, so "yyy" and "yyyyy" both print a four-digit year, and one or
            // two letters print the last two digits.
            n = run('y');
            if (n >= 3)
                pad(out, t.year, 4);
            else
                pad(out, t.year % 100, 2);
            break;
        case 'm':
            // Runs longer than two are split: "mmm" prints the month padded to two, then again
            // unpadded.
            n = std::min<std::size_t>(run('m'), 2);
            pad(out, t.month, static_cast<int>(n));
            break;
        case 'd':
            n = std::min<std::size_t>(run('d'), 2);
            pad(out, t.day, static_cast<int>(n));
            break;
        case 'h':
            n = std::min<std::size_t>(run('h'), 2);
            pad(out, t.hour, static_cast<int>(n));
            break;
        case 'n':
            n = std::min<std::size_t>(run('n'), 2);
            pad(out, t.minute, static_cast<int>(n));
            break;
        case 's':
            n = std::min<std::size_t>(run('s'), 2);
            pad(out, t.second, static_cast<int>(n));
            break;
        case 'z':
            // Three or more letters take exactly three and print milliseconds padded to three; a
            // shorter run takes one letter and prints them unpadded.
            n = run('z');
            if (n >= 3) {
                n = 3;
                pad(out, t.msec, 3);
            } else {
                pad(out, t.msec, 1);
                n = 1;
            }
            break;
        default:
            out += c;
            n = 1;
        }
        i += n;
    }
    return out;
}

bool parseDate(std::string_view text, DateTime& out) {
    const auto a = text.find('.');
    // Both dots are required; with only one, b is npos and the text is refused.
    const auto b = a == std::string_view::npos ? a : text.find('.', a + 1);
    if (b == std::string_view::npos)
        return false;
    // Works on a copy, so the time fields are kept and out stays unchanged on any failure.
    DateTime t = out;
    if (!digits(text.substr(0, a), t.day) || !digits(text.substr(a + 1, b - a - 1), t.month) ||
        !digits(text.substr(b + 1), t.year))
        return false;
    // A year of at most two digits is widened: "5.3.24" becomes 2024 and "5.3.99" becomes 1999.
    if (text.size() - b - 1 <= 2)
        t.year += t.year < 50 ? 2000 : 1900;
    if (!t.valid())
        return false;
    out = t;
    return true;
}

bool parseTime(std::string_view text, DateTime& out) {
    const auto a = text.find(':');
    if (a == std::string_view::npos)
        return false;
    const auto b = text.find(':', a + 1);
    DateTime t = out;
    // Seconds and milliseconds are cleared first, so "9:5" gives 09:05:00.000, with the date kept
    // from out.
    t.second = 0;
    t.msec = 0;
    if (!digits(text.substr(0, a), t.hour))
        return false;
    if (b == std::string_view::npos) {
        if (!digits(text.substr(a + 1), t.minute))
            return false;
    } else if (!digits(text.substr(a + 1, b - a - 1), t.minute) ||
               !digits(text.substr(b + 1), t.second)) {
        return false;
    }
    if (t.hour > 23 || t.minute > 59 || t.second > 59)
        return false;
    out = t;
    return true;
}

Clock& clock() {
    // Acquire pairs with the release in setClock, so a clock built before it is installed is seen
    // fully built.
    Clock* c = gClock.load(std::memory_order_acquire);
    return c ? *c : gSystemClock;
}

void setClock(Clock* c) {
    gClock.store(c, std::memory_order_release);
}

DateTime ManualClock::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}
// set leaves this value alone; only advance moves it, by the same amount as the wall time.
std::int64_t ManualClock::monotonicMs() const {
    std::lock_guard lock(mutex_);
    return mono_;
}
void ManualClock::advance(std::int64_t ms) {
    std::lock_guard lock(mutex_);
    now_ = now_.addMsecs(ms);
    mono_ += ms;
}
void ManualClock::set(DateTime t) {
    std::lock_guard lock(mutex_);
    now_ = t;
}

std::int64_t roundHalfEven(double v) {
    // nearbyint rounds in the current floating-point mode; under the default mode halves go to
    // even, so 2.5 gives 2 and 3.5 gives 4.
    return static_cast<std::int64_t>(std::nearbyint(v));
}

} // namespace zelan
