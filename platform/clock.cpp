/*
 * Converts between TDateTime millisecond counts and calendar dates and times of day. Dates go
 * through day counts from 1970-01-01, shifted by kZeroDateEpochDays to the 1899-12-30 zero date.
 * Every split of a count into days and milliseconds uses FloorDiv, so a moment before the zero
 * date decodes to an earlier day with a non-negative time of day. The formatters and the
 * hexadecimal date stamp are built on DecodeDate and DecodeTime. Now reads the system clock as
 * local wall time, and TickCount reads a monotonic clock.
 */
#include "platform/clock.h"

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>

namespace kelpics {

namespace {

// Days from 1970-01-01 of a proleptic Gregorian date (H. Hinnant's algorithm).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months 11 and 12 of the year before, so a leap day comes last
    // in its year. Trace of 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and
    // 4*146097+135080-719468 gives 0.
    y -= m <= 2;
    // Rounds toward minus infinity, so a negative year falls into the 400-year era below it.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil. It splits the day count into 400-year eras and March-based years,
// then turns month 1 and 2 back into the following calendar year.
CivilDate CivilFromDays(int64_t z) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Days from 1970-01-01 of 30 December 1899.
constexpr int64_t kZeroDateEpochDays = -25569;

// Integer division rounded toward minus infinity, where C++ rounds toward zero: FloorDiv(-1,
// kMsPerDay) is -1, not 0.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Takes a month of 1..12, because the table is indexed by m-1. The Gregorian rule applies: 1900
// has 28 days in February, 2000 has 29.
int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
    return days[m - 1];
}

// Fills the fields std::put_time may read. The weekday and the day of the year are computed here
// rather than left at zero; tm_isdst -1 marks daylight saving as unknown.
struct tm ToTm(TDateTime t) {
    const CivilDate d = DecodeDate(t);
    const TimeOfDay time = DecodeTime(t);
    struct tm tmv {};
    tmv.tm_year = d.year - 1900;
    tmv.tm_mon = d.month - 1;
    tmv.tm_mday = d.day;
    tmv.tm_hour = time.hour;
    tmv.tm_min = time.minute;
    tmv.tm_sec = time.second;
    tmv.tm_isdst = -1;
    const int64_t days = DaysFromCivil(d.year, static_cast<unsigned>(d.month), static_cast<unsigned>(d.day));
    // days%7 lies in -6..6 for any date, so adding 11 keeps the sum positive. Thursday is 4: day 0
    // gives 11%7=4, and day -1 gives 3 (Wednesday).
    tmv.tm_wday = static_cast<int>(((days % 7) + 11) % 7);  // 1970-01-01 was a Thursday
    tmv.tm_yday = static_cast<int>(days - DaysFromCivil(d.year, 1, 1));
    return tmv;
}

}  // namespace

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    // Subtracting the negative offset makes 1899-12-30 day 0.
    const int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kZeroDateEpochDays;
    // Fields are not range-checked. An hour of 25 simply carries into the next day.
    return {days * kMsPerDay + ((hour * 60LL + minute) * 60 + second) * 1000 + millisecond};
}

// With floor division, ms = -1 decodes to 1899-12-29, one millisecond before midnight.
CivilDate DecodeDate(TDateTime t) { return CivilFromDays(FloorDiv(t.ms, kMsPerDay) + kZeroDateEpochDays); }

TimeOfDay DecodeTime(TDateTime t) {
    const int ms = static_cast<int>(MillisecondsOfDay(t));
    // Example: 45296789 ms of the day gives 12:34:56.789.
    return {ms / 3'600'000, ms / 60'000 % 60, ms / 1000 % 60, ms % 1000};
}

// Always in 0..kMsPerDay-1, negative counts included.
int64_t MillisecondsOfDay(TDateTime t) { return t.ms - FloorDiv(t.ms, kMsPerDay) * kMsPerDay; }

TDateTime Now() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // Whole seconds for localtime_r. The millisecond part is added back separately in the last
    // argument.
    const time_t secs = static_cast<time_t>(FloorDiv(ms, 1000));
    struct tm local {};
    localtime_r(&secs, &local);
    return EncodeDateTime(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<int>(ms - FloorDiv(ms, 1000) * 1000));
}

TDateTime IncMonth(TDateTime t, int months) {
    const CivilDate d = DecodeDate(t);
    // Counts months from year 0 so that a carry or borrow crosses years. 2024-01-31 plus one month
    // gives total 2024*12+1, which is February 2024, and the day is clamped to 29.
    int64_t total = static_cast<int64_t>(d.year) * 12 + (d.month - 1) + months;
    const int year = static_cast<int>(FloorDiv(total, 12));
    const int month = static_cast<int>(total - FloorDiv(total, 12) * 12) + 1;
    const int day = std::min(d.day, DaysInMonth(year, month));
    TDateTime r = EncodeDateTime(year, month, day);
    // The time of day of t is kept unchanged.
    r.ms += MillisecondsOfDay(t);
    return r;
}

std::string DateStamp(TDateTime t) {
    // Changes the day count to the numbering in which 1 January 0001 is day 1. The zero date
    // becomes 693594, which prints as 000A955A.
    const int64_t day = FloorDiv(t.ms, kMsPerDay) + kZeroDateDayNumber;
    const int64_t ms = MillisecondsOfDay(t);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08X_%08X", static_cast<unsigned>(static_cast<uint32_t>(day)),
                  static_cast<unsigned>(static_cast<uint32_t>(ms)));
    return buf;
}

std::optional<TDateTime> ParseDateStamp(std::string_view s) {
    // 17 characters: eight digits, the underscore, eight digits.
    if (s.size() != 17 || s[8] != '_') return std::nullopt;
    auto hex = [](std::string_view part) -> std::optional<int32_t> {
        uint32_t v = 0;
        for (char c : part) {
            int digit;
            if (c >= '0' && c <= '9')
                digit = c - '0';
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else
                return std::nullopt;
            v = (v << 4) | static_cast<uint32_t>(digit);
        }
        return static_cast<int32_t>(v);  // eight digits fill a signed 32-bit number
    };
    const auto day = hex(s.substr(0, 8));
    const auto ms = hex(s.substr(9, 8));
    // Eight digits with the top bit set read back as negative, and they are refused here. The
    // milliseconds are not capped at a day's length, so a larger count carries into later days.
    if (!day || !ms || *day < 1 || *ms < 0) return std::nullopt;
    return TDateTime{(static_cast<int64_t>(*day) - kZeroDateDayNumber) * kMsPerDay + *ms};
}

std::string FormatShortDateLongTime(TDateTime t) {
    const struct tm tmv = ToTm(t);
    // Built once, on the first call. std::locale("") throws when the environment names a locale
    // the system lacks, and then the classic locale is used.
    static const std::locale userLocale = [] {
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    std::ostringstream out;
    out.imbue(userLocale);
    // %x and %X are the locale's date and time representations.
    out << std::put_time(&tmv, "%x %X");
    return out.str();
}

std::string FormatIsoDateTime(TDateTime t) {
    const CivilDate d = DecodeDate(t);
    const TimeOfDay time = DecodeTime(t);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, time.hour, time.minute,
                  time.second);
    return buf;
}

uint64_t TickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // The nanoseconds are truncated to whole milliseconds.
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1'000'000);
}

}  // namespace kelpics
