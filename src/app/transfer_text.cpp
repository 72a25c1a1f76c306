#include "app/transfer_text.h"

#include <algorithm>

namespace morvane {
namespace {

constexpr std::uint64_t megabyte = 1000 * 1000;
constexpr std::uint64_t gigabyte = 1000 * megabyte;

// A size in the unit, rounded down, with a decimal comma: one decimal in Mo, two in Go.
std::string decimal_text(std::uint64_t bytes, std::uint64_t unit) {
    const std::uint64_t decimals = unit == gigabyte ? 100 : 10;
    const std::uint64_t scaled = bytes / (unit / decimals);
    std::string fraction = std::to_string(scaled % decimals);
    fraction.insert(0, (decimals == 100 ? 2 : 1) - fraction.size(), '0');
    return std::to_string(scaled / decimals) + "," + fraction;
}

const char* unit_name(std::uint64_t unit) {
    return unit == gigabyte ? " Go" : " Mo";
}

} // namespace

TransferText transfer_text(TransferProgress progress) {
    const auto [received, total] = progress;
    if (total == 0) {
        const std::uint64_t unit = received >= gigabyte ? gigabyte : megabyte;
        return {std::nullopt, decimal_text(received, unit) + unit_name(unit)};
    }
    const std::uint64_t unit = total >= gigabyte ? gigabyte : megabyte;
    const double ratio = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
    const int percent = received >= total ? 100 : std::min(99, static_cast<int>(ratio * 100.0));
    return {static_cast<float>(ratio), std::to_string(percent) + " % · " +
                                           decimal_text(received, unit) + " / " +
                                           decimal_text(total, unit) + unit_name(unit)};
}

} // namespace morvane
