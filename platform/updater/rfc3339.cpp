/*
 * Checks a date and time by fixed positions: the date fills offsets 0 to 9, the separator is at 10
 * and the time fills 11 to 18. Only the optional fraction varies in length, so what follows is
 * located from a running index, and the offset must end exactly where the text does. Helpers turn
 * short or malformed input into -1 or false, which the range tests then reject.
 */
#include "rfc3339.hpp"

namespace lumabar::updater {
namespace {

// Reads exactly n digits at text[at...]; -1 when they are not all digits.
int digits(std::string_view text, std::size_t at, std::size_t n) {
    if (at + n > text.size()) return -1;
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// 2000 and 2024 are leap years, 1900 is not.
bool leap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// month must be 1 to 12, as it indexes the table.
int days_in_month(int year, int month) {
    constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap(year) ? 29 : days[month - 1];
}

bool at(std::string_view text, std::size_t i, char c) {
    return i < text.size() && text[i] == c;
}

} // namespace

bool is_rfc3339(std::string_view text) {
    // full-date "T" partial-time time-offset
    const int year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // The order matters: month is proved to be in range before days_in_month uses it.
    if (year < 0 || !at(text, 4, '-') || !at(text, 7, '-') || month < 1 || month > 12 || day < 1 ||
        day > days_in_month(year, month))
        return false;
    if (!at(text, 10, 'T') && !at(text, 10, 't')) return false;
    const int hour = digits(text, 11, 2), minute = digits(text, 14, 2),
              second = digits(text, 17, 2);
    // Second 60 is accepted for leap seconds, at any hour and minute.
    if (hour < 0 || hour > 23 || !at(text, 13, ':') || minute < 0 || minute > 59 ||
        !at(text, 16, ':') || second < 0 || second > 60)
        return false;
    std::size_t i = 19;
    if (at(text, i, '.')) {
        // At least one digit must follow the point, with no upper limit.
        const std::size_t first = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        if (i == first) return false;
    }
    if (at(text, i, 'Z') || at(text, i, 'z')) return i + 1 == text.size();
    if (!at(text, i, '+') && !at(text, i, '-')) return false;
    // In "2024-05-01T12:30:00.5+02:00" the sign is at i = 21, the colon at 24, and the text must
    // end at 27.
    const int offset_hour = digits(text, i + 1, 2), offset_minute = digits(text, i + 4, 2);
    return offset_hour >= 0 && offset_hour <= 23 && at(text, i + 3, ':') && offset_minute >= 0 &&
           offset_minute <= 59 && i + 6 == text.size();
}

} // namespace lumabar::updater
