#pragma once

#include "app/tasks.h"

#include <chrono>
#include <deque>
#include <optional>
#include <string>

namespace morvane {

// A download's progress as shown: "42 % · 12,3 / 29,1 Mo" (Go past a gigabyte; rounded down, so
// that 100 % shows only once every byte is there) with its fraction, or only the size received
// ("12,3 Mo") when the size to come is not known; once its pace is known, followed by the speed
// and the time left: "42 % · 12,3 / 29,1 Mo · 12 Mo/s · 1 min". `short_caption` leaves the sizes
// out, for a narrow bar: "42 % · 12 Mo/s · 1 min".
struct TransferText {
    std::optional<float> fraction; // 0 to 1; none without a size
    std::string caption;
    std::string short_caption;
};

TransferText transfer_text(TransferProgress progress);

// A size as a line says it: "850 o", "12 ko", "29,1 Mo", "1,25 Go" (rounded down).
std::string size_text(std::uint64_t bytes);

// "300 o/s", "850 ko/s", "2,5 Mo/s", "12 Mo/s".
std::string speed_text(std::uint64_t bytes_per_second);

// The time left, rounded up: "1 min", "12 min", "1 h 05".
std::string time_left_text(std::uint64_t seconds);

// The pace of a download, from its byte counts over the last few seconds: 0 until two seconds of
// counts are known. A count lower than the last one (the download started over, or another road
// took over) starts the measure anew.
class TransferRate {
  public:
    std::uint64_t add(std::uint64_t received, std::chrono::steady_clock::time_point now);

  private:
    struct Sample {
        std::chrono::steady_clock::time_point at;
        std::uint64_t received;
    };
    std::deque<Sample> samples_;
};

} // namespace morvane
