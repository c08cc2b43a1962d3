#pragma once
// Dates and times with fixed formats (never the C library's locale) and an
// injectable clock for engine code.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace zelan {

struct DateTime {
    int year = 1899, month = 12, day = 30;
    int hour = 0, minute = 0, second = 0, msec = 0;

    bool operator==(const DateTime&) const = default;
    auto operator<=>(const DateTime&) const = default;

    // Days since 30.12.1899 with the time as the fraction, as stored by the Windows programs.
    double toSerial() const;
    static DateTime fromSerial(double serial);
    // Milliseconds since 30.12.1899, for exact differences.
    std::int64_t toMsecs() const;
    static DateTime fromMsecs(std::int64_t ms);
    DateTime addMsecs(std::int64_t ms) const { return fromMsecs(toMsecs() + ms); }
    int dayOfWeek() const; // 1 = Sunday ... 7 = Saturday
    bool valid() const;
};

// Tokens: yyyy yy mm m dd d hh h nn n ss s zzz; "quoted" or 'quoted' text is literal;
// any other character stands as it is. "mm" always means the month, "nn" the minutes.
std::string formatDateTime(std::string_view pattern, const DateTime& t);
inline std::string formatDate(const DateTime& t) {
    return formatDateTime("dd.mm.yyyy", t);
}
inline std::string formatTime(const DateTime& t) {
    return formatDateTime("hh:nn:ss", t);
}
inline std::string formatStamp(const DateTime& t) {
    return formatDateTime("yyyymmdd_hhnnss_zzz", t);
}
// "dd.mm.yyyy" / "hh:nn[:ss]"; false when the text is not one.
bool parseDate(std::string_view text, DateTime& out);
bool parseTime(std::string_view text, DateTime& out);

class Clock {
public:
    virtual ~Clock() = default;
    virtual DateTime now() const = 0; // local wall time
    virtual std::int64_t monotonicMs() const = 0;
};

// The process-wide clock; tests install their own.
Clock& clock();
void setClock(Clock* c); // nullptr restores the system clock

// A clock that moves only when told to; safe to read from a worker thread.
class ManualClock : public Clock {
public:
    explicit ManualClock(DateTime start = {2026, 1, 1, 12, 0, 0, 0}) : now_(start) {}
    DateTime now() const override;
    std::int64_t monotonicMs() const override;
    void advance(std::int64_t ms);
    void set(DateTime t);

private:
    mutable std::mutex mutex_;
    DateTime now_;
    std::int64_t mono_ = 0;
};

// Delphi's Round: half to even.
std::int64_t roundHalfEven(double v);

} // namespace zelan
