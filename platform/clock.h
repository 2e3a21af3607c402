#pragma once
// Local date and time. A TDateTime counts milliseconds of local (wall clock) time from
// 30 December 1899 00:00, the zero date of the program's files.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelpics {

struct TDateTime {
    int64_t ms = 0;
    friend bool operator==(TDateTime, TDateTime) = default;
    friend auto operator<=>(TDateTime, TDateTime) = default;
};

constexpr int64_t kMsPerDay = 86'400'000;
// Day number of 30 December 1899 when 1 January 0001 is day 1.
constexpr int64_t kZeroDateDayNumber = 693594;

struct CivilDate {
    int year;
    int month;  // 1..12
    int day;    // 1..31
};

TDateTime Now();
TDateTime EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int millisecond = 0);
struct TimeOfDay {
    int hour;
    int minute;
    int second;
    int millisecond;
};

CivilDate DecodeDate(TDateTime t);
TimeOfDay DecodeTime(TDateTime t);
int64_t MillisecondsOfDay(TDateTime t);
// Calendar month arithmetic; the day is clamped to the length of the target month.
TDateTime IncMonth(TDateTime t, int months);

// The date stamp of the files: 8 upper-case hexadecimal digits of the day number, "_",
// 8 upper-case hexadecimal digits of the milliseconds since midnight.
std::string DateStamp(TDateTime t);
// None unless the text has exactly 17 characters, "_" as its 9th, two hexadecimal parts, a
// day number of at least 1 and a non-negative millisecond count.
std::optional<TDateTime> ParseDateStamp(std::string_view s);

// The date and time in the user's short date and long time format (the user's locale,
// else the classic one).
std::string FormatShortDateLongTime(TDateTime t);
// "YYYY-MM-DD hh:mm:ss", locale-free.
std::string FormatIsoDateTime(TDateTime t);

// Milliseconds of a monotonic clock (like the system's tick count).
uint64_t TickCount();

}  // namespace kelpics
