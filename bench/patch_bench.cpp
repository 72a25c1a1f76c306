// The bytes a changed file costs, four ways, on pairs of real builds: today's zstd patch against
// the old content (the publisher's level 19, long-distance matching), the binary patch of
// suffix-array matches in its bytes form and its words form (each stream at level 19), and
// bsdiff's when the bsdiff tool is there; with the time and the peak memory the publisher takes
// to make ours, and the station's time to apply them, against the zstd patch's in the same run.
// A report, not a test: it always exits 0.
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
    std::printf("%-24s %9s %9s %9s %9s %9s %7s %7s %7s %7s %7s\n", "file", "new", "zstd", "bytes",
                "words", "bsdiff", "wo/zs", "wo/bs", "make s", "by ap×", "wo ap×");
    long long total_zstd = 0, total_bytes = 0, total_words = 0, total_bsdiff = 0;
    double total_make = 0;
    long long total_new = 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string before = read_whole(argv[i]), now = read_whole(argv[i + 1]);
        const morvane::Result<std::string> zstd = morvane::zstd_compress(now, 19, before);
        // The publisher's work for one file: the runs found once, written in both forms.
        const auto making = Clock::now();
        const auto runs = morvane::find_binary_runs(before, now);
        if (!zstd || !runs) {
            std::printf("%s: %s\n", argv[i + 1],
                        !zstd ? zstd.error().c_str() : runs.error().c_str());
            continue;
        }
        const morvane::Result<std::string> bytes =
            morvane::write_binary_patch(before, now, *runs, 19, morvane::BinaryPatchForm::Bytes);
        const morvane::Result<std::string> words =
            morvane::write_binary_patch(before, now, *runs, 19, morvane::BinaryPatchForm::Words);
        const double make_seconds = seconds_since(making);
        if (!bytes || !words) {
            std::printf("%s: %s\n", argv[i + 1], (!bytes ? bytes : words).error().c_str());
            continue;
        }
        // The station's side: today's patch decompressed against its base, ours applied, each
        // handing its blocks to a sink that counts them; the median of seven runs each.
        const auto median_seconds = [](const std::function<void()>& apply) {
            std::vector<double> times;
            for (int run = 0; run < 7; ++run) {
                const auto start = Clock::now();
                apply();
                times.push_back(seconds_since(start));
            }
            std::sort(times.begin(), times.end());
            return times[times.size() / 2];
        };
        std::uint64_t counted = 0;
        const auto count = [&counted](std::string_view part) {
            counted += part.size();
            return morvane::success();
        };
        const double zstd_apply = median_seconds(
            [&] { (void)morvane::zstd_decompress(*zstd, now.size(), count, before); });
        const double bytes_apply = median_seconds(
            [&] { (void)morvane::apply_binary_patch(before, *bytes, now.size(), count); });
        const double words_apply = median_seconds(
            [&] { (void)morvane::apply_binary_patch(before, *words, now.size(), count); });
        for (const std::string* patch : {&*bytes, &*words}) {
            const morvane::Result<std::string> made =
                morvane::apply_binary_patch(before, *patch, now.size());
            if (!made || *made != now) {
                std::printf("%s: a patch does not make the file\n", argv[i + 1]);
                return 0;
            }
        }
        const long long bsdiff = bsdiff_size(argv[i], argv[i + 1]);
        total_zstd += static_cast<long long>(zstd->size());
        total_bytes += static_cast<long long>(bytes->size());
        total_words += static_cast<long long>(words->size());
        total_bsdiff += bsdiff > 0 ? bsdiff : 0;
        total_make += make_seconds;
        total_new += static_cast<long long>(now.size());
        std::printf("%-24s %9zu %9zu %9zu %9zu %9lld %7.2f %7.2f %7.2f %7.2f %7.2f\n",
                    fs::path(argv[i + 1]).filename().c_str(), now.size(), zstd->size(),
                    bytes->size(), words->size(), bsdiff,
                    static_cast<double>(words->size()) / zstd->size(),
                    bsdiff > 0 ? static_cast<double>(words->size()) / bsdiff : 0.0, make_seconds,
                    bytes_apply / zstd_apply, words_apply / zstd_apply);
    }
    const auto ratio = [](long long a, long long b) {
        return b ? static_cast<double>(a) / b : 0.0;
    };
    std::printf("in all: zstd %lld, bytes form %lld (%.2f× zstd, %.2f× bsdiff), words form %lld "
                "(%.2f× zstd, %.2f× bsdiff), bsdiff %lld\n",
                total_zstd, total_bytes, ratio(total_bytes, total_zstd),
                ratio(total_bytes, total_bsdiff), total_words, ratio(total_words, total_zstd),
                ratio(total_words, total_bsdiff), total_bsdiff);
    std::printf("made in %.2f s for %.1f MB (both forms, level 19)\n", total_make,
                static_cast<double>(total_new) / 1e6);
    std::printf("peak memory of the run: %ld MiB\n", peak_kib() / 1024);
    return 0;
}
