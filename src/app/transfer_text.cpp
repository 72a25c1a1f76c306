/*
 * Words a download's byte counts as French captions and measures its pace. The caption is
 * assembled from the size, speed and time helpers, which work in whole numbers: sizes and speeds
 * round down, the time left rounds up. A pace of 0 means unknown, both as the measure's result and
 * as the caption's input, and leaves out speed and time.
 */
#include "app/transfer_text.h"

#include <algorithm>

namespace morvane {
namespace {

constexpr std::uint64_t megabyte = 1000 * 1000;
constexpr std::uint64_t gigabyte = 1000 * megabyte;

// A size in the unit, rounded down, with a decimal comma: one decimal in Mo, two in Go.
std::string decimal_text(std::uint64_t bytes, std::uint64_t unit) {
    const std::uint64_t decimals = unit == gigabyte ? 100 : 10;
    // In Mo, 12,345,678 bytes divided by 100,000 gives 123, written "12,3".
    const std::uint64_t scaled = bytes / (unit / decimals);
    std::string fraction = std::to_string(scaled % decimals);
    // Restores the zero a number loses: 1,050,000,000 bytes in Go scale to 105, whose remainder 5
    // must read "05" for "1,05".
    fraction.insert(0, (decimals == 100 ? 2 : 1) - fraction.size(), '0');
    return std::to_string(scaled / decimals) + "," + fraction;
}

const char* unit_name(std::uint64_t unit) {
    return unit == gigabyte ? " Go" : " Mo";
}

// The measure keeps this much of the recent past, and needs this much of it to say a pace.
constexpr auto rate_window = std::chrono::seconds(5);
constexpr auto rate_known_after = std::chrono::seconds(2);

} // namespace

TransferText transfer_text(TransferProgress progress) {
    const auto [received, total, pace] = progress;
    std::string speed = pace == 0 ? "" : " · " + speed_text(pace);
    if (total == 0) {
        const std::uint64_t unit = received >= gigabyte ? gigabyte : megabyte;
        std::string size = decimal_text(received, unit) + unit_name(unit);
        return {std::nullopt, size + speed, size + speed};
    }
    // The total picks the unit for both sizes: 500 Mo out of 2 Go reads "0,50 / 2,00 Go".
    const std::uint64_t unit = total >= gigabyte ? gigabyte : megabyte;
    const double ratio = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
    // Held at 99 until the last byte, even if the floating-point ratio rounds up to 1.
    const int percent = received >= total ? 100 : std::min(99, static_cast<int>(ratio * 100.0));
    if (pace != 0 && received < total) {
        // Rounds up to whole seconds: 10 bytes left at 4 a second give 13 / 4 = 3. The test above
        // keeps the unsigned subtraction from wrapping.
        speed += " · " + time_left_text((total - received + pace - 1) / pace);
    }
    const std::string percent_text = std::to_string(percent) + " %";
    return {static_cast<float>(ratio),
            percent_text + " · " + decimal_text(received, unit) + " / " +
                decimal_text(total, unit) + unit_name(unit) + speed,
            percent_text + speed};
}

std::string size_text(std::uint64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + " o";
    }
    if (bytes < megabyte) {
        return std::to_string(bytes / 1000) + " ko";
    }
    const std::uint64_t unit = bytes >= gigabyte ? gigabyte : megabyte;
    return decimal_text(bytes, unit) + unit_name(unit);
}

std::string speed_text(std::uint64_t bytes_per_second) {
    if (bytes_per_second < 1000) {
        return std::to_string(bytes_per_second) + " o/s";
    }
    if (bytes_per_second < megabyte) {
        return std::to_string(bytes_per_second / 1000) + " ko/s";
    }
    if (bytes_per_second < 10 * megabyte) {
        return decimal_text(bytes_per_second, megabyte) + " Mo/s";
    }
    return std::to_string(bytes_per_second / megabyte) + " Mo/s";
}

std::string time_left_text(std::uint64_t seconds) {
    // 61 seconds give 120 / 60 = 2 minutes; 0 seconds still give 1.
    const std::uint64_t minutes = std::max<std::uint64_t>(1, (seconds + 59) / 60);
    if (minutes < 60) {
        return std::to_string(minutes) + " min";
    }
    const std::uint64_t rest = minutes % 60;
    return std::to_string(minutes / 60) + " h " + (rest < 10 ? "0" : "") + std::to_string(rest);
}

std::uint64_t TransferRate::add(std::uint64_t received, std::chrono::steady_clock::time_point now) {
    // Keeping the older, higher counts would make the unsigned difference below wrap.
    if (!samples_.empty() && received < samples_.back().received) {
        samples_.clear();
    }
    samples_.push_back({now, received});
    // The oldest sample goes only once the next one is itself five seconds old, so the span still
    // covers the window. Two samples always stay, so counts arriving ten seconds apart are
    // measured over those ten seconds.
    while (samples_.size() > 2 && now - samples_[1].at >= rate_window) {
        samples_.pop_front();
    }
    const Sample& first = samples_.front();
    const auto span = now - first.at;
    // Also keeps the division below away from a zero span, as with a single sample.
    if (span < rate_known_after) {
        return 0;
    }
    const double seconds = std::chrono::duration<double>(span).count();
    return static_cast<std::uint64_t>(static_cast<double>(received - first.received) / seconds);
}

} // namespace morvane
