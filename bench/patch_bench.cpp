// The bytes a changed file costs, three ways, on pairs of real builds: today's zstd patch
// against the old content (the publisher's level 19, long-distance matching), the binary patch
// of suffix-array matches (each stream at level 19), and bsdiff's when the bsdiff tool is there;
// with the time and the peak memory the publisher takes to make each of ours, and the station's
// time to apply them, against the zstd patch's in the same run. A report, not a test: it always
// exits 0.
//
// Usage: patch_bench OLD NEW [OLD NEW…]   (bench/patch_pairs.sh fetches Debian's pairs)

#include "enligne/contenus/binary_patch.h"
#include "enligne/contenus/zstd_codec.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// bsdiff's patch size, when the tool is installed.
long long bsdiff_size(const fs::path& before, const fs::path& now) {
    if (!fs::exists("/usr/bin/bsdiff")) {
        return -1;
    }
    const fs::path out = fs::temp_directory_path() / ("patch_bench." + std::to_string(getpid()));
    const std::string command =
        "/usr/bin/bsdiff '" + before.native() + "' '" + now.native() + "' '" + out.native() + "'";
    if (std::system(command.c_str()) != 0) {
        return -1;
    }
    const long long size = static_cast<long long>(fs::file_size(out));
    fs::remove(out);
    return size;
}

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || (argc - 1) % 2 != 0) {
        std::fprintf(stderr, "usage: patch_bench OLD NEW [OLD NEW…]\n");
        return 0;
    }
    std::printf("%-28s %10s %10s %10s %10s %8s %8s %8s %8s\n", "file", "new", "zstd", "ours",
                "bsdiff", "ours/zs", "ours/bs", "make s", "apply×");
    long long total_zstd = 0, total_ours = 0, total_bsdiff = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string before = read_whole(argv[i]), now = read_whole(argv[i + 1]);
        const morvane::Result<std::string> zstd = morvane::zstd_compress(now, 19, before);
        const auto making = Clock::now();
        const morvane::Result<std::string> ours = morvane::make_binary_patch(before, now, 19);
        const double make_seconds = seconds_since(making);
        if (!zstd || !ours) {
            std::printf("%s: %s\n", argv[i + 1],
                        !zstd ? zstd.error().c_str() : ours.error().c_str());
            continue;
        }
        // The station's side: today's patch decompressed against its base, ours applied, each
        // handing its blocks to a sink that counts them; the median of seven runs each.
        const auto median_seconds = [](const std::function<void()>& apply) {
            std::vector<double> runs;
            for (int run = 0; run < 7; ++run) {
                const auto start = Clock::now();
                apply();
                runs.push_back(seconds_since(start));
            }
            std::sort(runs.begin(), runs.end());
            return runs[runs.size() / 2];
        };
        std::uint64_t zstd_bytes = 0, ours_bytes = 0;
        const auto count = [](std::uint64_t& bytes) {
            return [&bytes](std::string_view part) {
                bytes += part.size();
                return morvane::success();
            };
        };
        const double zstd_apply = median_seconds(
            [&] { (void)morvane::zstd_decompress(*zstd, now.size(), count(zstd_bytes), before); });
        const double ours_apply = median_seconds([&] {
            (void)morvane::apply_binary_patch(before, *ours, now.size(), count(ours_bytes));
        });
        const morvane::Result<std::string> made =
            morvane::apply_binary_patch(before, *ours, now.size());
        if (!made || *made != now) {
            std::printf("%s: the patch does not make the file\n", argv[i + 1]);
            continue;
        }
        const long long bsdiff = bsdiff_size(argv[i], argv[i + 1]);
        total_zstd += static_cast<long long>(zstd->size());
        total_ours += static_cast<long long>(ours->size());
        total_bsdiff += bsdiff > 0 ? bsdiff : 0;
        std::printf("%-28s %10zu %10zu %10zu %10lld %8.2f %8.2f %8.2f %8.2f\n",
                    fs::path(argv[i + 1]).filename().c_str(), now.size(), zstd->size(),
                    ours->size(), bsdiff, static_cast<double>(ours->size()) / zstd->size(),
                    bsdiff > 0 ? static_cast<double>(ours->size()) / bsdiff : 0.0, make_seconds,
                    ours_apply / zstd_apply);
    }
    std::printf("in all: zstd %lld, ours %lld (%.2f×), bsdiff %lld (ours %.2f× of it)\n",
                total_zstd, total_ours,
                total_zstd ? static_cast<double>(total_ours) / total_zstd : 0.0, total_bsdiff,
                total_bsdiff ? static_cast<double>(total_ours) / total_bsdiff : 0.0);
    std::printf("peak memory of the run: %ld MiB\n", peak_kib() / 1024);
    return 0;
}
