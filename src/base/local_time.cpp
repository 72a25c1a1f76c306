/*
 * Turns a Unix time into ISO 8601 text: the zone's offset is looked up, added to the time, and the
 * sum is split into date and clock fields with integer arithmetic. Only the offset lookup asks the
 * C library; the writer takes the offset as a parameter, so a caller can obtain it beforehand.
 */
#include "base/local_time.h"

#include <ctime>

namespace morvane {
namespace {

// Days since 1970-01-01 to the civil date (the proleptic Gregorian calendar), after Howard
// Hinnant's days_from_civil, read backwards.
void civil_from_days(std::int64_t days, std::int64_t& year, unsigned& month, unsigned& day) {
    // Counting from 1 March of year 0 puts the leap day at the end of a counted year. For days =
    // 0: era 4, day_of_era 135080, year_of_era 369, day_of_year 306, shifted_month 10, which gives
    // 1 January, and the year 1969 gains one to become 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    year = static_cast<std::int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
}

// Fills from the right and pads with zeros (7 in width 2 gives "07"). The value must not be
// negative, and digits beyond the width are dropped.
char* put_digits(char* out, std::int64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

} // namespace

std::int64_t local_offset_seconds(std::int64_t unix_seconds) {
    const std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm local{};
    if (!::localtime_r(&time, &local)) {
        return 0;
    }
    return local.tm_gmtoff;
}

std::size_t write_iso_time(char* out, std::int64_t unix_seconds, std::int64_t offset_seconds) {
    const std::int64_t local = unix_seconds + offset_seconds;
    std::int64_t days = local / 86400;
    std::int64_t seconds = local % 86400;
    // Division rounds toward zero, so a time before 1970 needs a step back: -1 at offset 0 becomes
    // second 86399 of day -1, 1969-12-31T23:59:59.
    if (seconds < 0) {
        seconds += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civil_from_days(days, year, month, day);
    // The layout has room for four digits, so a year outside that range is written as 0000.
    if (year < 0 || year > 9999) {
        year = 0;
    }
    char* at = out;
    at = put_digits(at, year, 4);
    *at++ = '-';
    at = put_digits(at, month, 2);
    *at++ = '-';
    at = put_digits(at, day, 2);
    *at++ = 'T';
    at = put_digits(at, seconds / 3600, 2);
    *at++ = ':';
    at = put_digits(at, seconds / 60 % 60, 2);
    *at++ = ':';
    at = put_digits(at, seconds % 60, 2);
    const std::int64_t offset_minutes =
        (offset_seconds < 0 ? -offset_seconds : offset_seconds) / 60;
    *at++ = offset_seconds < 0 ? '-' : '+';
    at = put_digits(at, offset_minutes / 60 % 100, 2);
    *at++ = ':';
    at = put_digits(at, offset_minutes % 60, 2);
    *at = '\0';
    return static_cast<std::size_t>(at - out);
}

std::string iso_local_time(std::int64_t unix_seconds) {
    char text[32];
    const std::size_t length =
        write_iso_time(text, unix_seconds, local_offset_seconds(unix_seconds));
    return {text, length};
}

} // namespace morvane
