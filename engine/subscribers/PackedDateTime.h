#pragma once
// A date and time in 8 bytes, for the run times every subscriber carries (DateTime
// itself takes 28). It reads and writes as a DateTime; every field keeps its value as
// long as it is within the calendar and the clock (a year up to 4 000 000, an hour
// up to 1023).
#include "DateTime.h"

#include <compare>
#include <cstdint>

namespace zelan {

class TPackedDateTime {
public:
    TPackedDateTime() noexcept : TPackedDateTime(DateTime{}) {}
    TPackedDateTime(const DateTime& t) noexcept
        : date_(static_cast<std::uint32_t>(t.year) << 9 |
                static_cast<std::uint32_t>(t.month & 15) << 5 |
                static_cast<std::uint32_t>(t.day & 31)),
          time_(static_cast<std::uint32_t>(t.hour & 1023) << 22 |
                static_cast<std::uint32_t>(t.minute & 63) << 16 |
                static_cast<std::uint32_t>(t.second & 63) << 10 |
                static_cast<std::uint32_t>(t.msec & 1023)) {}

    DateTime get() const noexcept {
        DateTime t;
        t.year = static_cast<int>(date_ >> 9);
        t.month = static_cast<int>(date_ >> 5 & 15);
        t.day = static_cast<int>(date_ & 31);
        t.hour = static_cast<int>(time_ >> 22);
        t.minute = static_cast<int>(time_ >> 16 & 63);
        t.second = static_cast<int>(time_ >> 10 & 63);
        t.msec = static_cast<int>(time_ & 1023);
        return t;
    }
    operator DateTime() const noexcept { return get(); }

    friend bool operator==(const TPackedDateTime& a, const TPackedDateTime& b) noexcept {
        return a.date_ == b.date_ && a.time_ == b.time_;
    }
    friend bool operator==(const TPackedDateTime& a, const DateTime& b) noexcept {
        return a.get() == b;
    }
    // Field by field from the year down, as DateTime compares.
    friend std::strong_ordering operator<=>(const TPackedDateTime& a,
                                            const TPackedDateTime& b) noexcept {
        if (a.date_ != b.date_)
            return a.date_ <=> b.date_;
        return a.time_ <=> b.time_;
    }
    friend std::strong_ordering operator<=>(const TPackedDateTime& a, const DateTime& b) noexcept {
        return a.get() <=> b;
    }

private:
    std::uint32_t date_; // year, month (4 bits), day (5 bits)
    std::uint32_t time_; // hour (10 bits), minute, second (6 bits each), msec (10 bits)
};

} // namespace zelan
