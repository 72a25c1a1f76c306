#include "enligne/contenus/binary_patch.h"
#include "enligne/contenus/zstd_codec.h"

#include <algorithm>
#include <cstring>
#include <divsufsort.h>
#include <limits>
#include <vector>

namespace morvane {
namespace {

using Index = std::int64_t;

// How many bytes from the start of `a` and `b` agree.
Index match_length(std::string_view a, std::string_view b) {
    const std::size_t most = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < most && a[i] == b[i]) {
        ++i;
    }
    return static_cast<Index>(i);
}

// The longest match of the start of `wanted` among the old file's suffixes, by binary search in
// their sorted order: its length, and where it starts in the old file.
Index longest_match(const std::vector<saidx_t>& suffixes, std::string_view old,
                    std::string_view wanted, Index& at) {
    std::size_t low = 0, high = suffixes.size() - 1;
    while (high - low >= 2) {
        const std::size_t middle = low + (high - low) / 2;
        const std::string_view suffix = old.substr(static_cast<std::size_t>(suffixes[middle]));
        const std::size_t compared = std::min(suffix.size(), wanted.size());
        if (std::memcmp(suffix.data(), wanted.data(), compared) < 0) {
            low = middle;
        } else {
            high = middle;
        }
    }
    const Index from_low =
        match_length(old.substr(static_cast<std::size_t>(suffixes[low])), wanted);
    const Index from_high =
        match_length(old.substr(static_cast<std::size_t>(suffixes[high])), wanted);
    if (from_low > from_high) {
        at = suffixes[low];
        return from_low;
    }
    at = suffixes[high];
    return from_high;
}

void put_number(std::string& out, std::uint64_t value) {
    while (value >= 0x80) {
        out.push_back(static_cast<char>((value & 0x7F) | 0x80));
        value >>= 7;
    }
    out.push_back(static_cast<char>(value));
}

void put_le64(std::string& out, std::uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out.push_back(static_cast<char>(value >> (8 * i)));
    }
}

struct Streams {
    std::string control, differences, literals;

    // A run: `matched` bytes of the new file from `old_at` on (sent as differences), then
    // `literal` bytes as they are, then the old place moves by `move`.
    void run(std::string_view old, std::string_view now, Index new_at, Index old_at, Index matched,
             Index literal, Index move) {
        for (Index i = 0; i < matched; ++i) {
            differences.push_back(static_cast<char>(
                static_cast<unsigned char>(now[static_cast<std::size_t>(new_at + i)]) -
                static_cast<unsigned char>(old[static_cast<std::size_t>(old_at + i)])));
        }
        literals.append(now.substr(static_cast<std::size_t>(new_at + matched),
                                   static_cast<std::size_t>(literal)));
        put_number(control, static_cast<std::uint64_t>(matched));
        put_number(control, static_cast<std::uint64_t>(literal));
        put_number(control, (static_cast<std::uint64_t>(move) << 1) ^
                                static_cast<std::uint64_t>(move >> 63));
    }
};

// The runs, found as suffix-array binary diffs find them: from each place of the new file, the
// longest exact match in the old file is looked for; a match is taken when it is longer (by 8
// bytes) than what the old place already gives there; the run before it is then extended
// forwards from the old place and backwards from the match as long as at least half the bytes
// agree.
Streams find_runs(std::string_view old, std::string_view now) {
    Streams streams;
    const Index old_size = static_cast<Index>(old.size()),
                new_size = static_cast<Index>(now.size());
    std::vector<saidx_t> suffixes(std::max<std::size_t>(old.size(), 1));
    if (!old.empty()) {
        divsufsort(reinterpret_cast<const sauchar_t*>(old.data()), suffixes.data(),
                   static_cast<saidx_t>(old.size()));
    }
    const auto agree = [&](Index new_at, Index old_at) {
        return old_at >= 0 && old_at < old_size &&
               old[static_cast<std::size_t>(old_at)] == now[static_cast<std::size_t>(new_at)];
    };
    Index scan = 0, length = 0, last_scan = 0, last_place = 0, last_offset = 0, place = 0;
    while (scan < new_size) {
        Index old_score = 0;
        for (Index scored = scan += length; scan < new_size; ++scan) {
            length = old.empty() ? 0
                                 : longest_match(suffixes, old,
                                                 now.substr(static_cast<std::size_t>(scan)), place);
            for (; scored < scan + length; ++scored) {
                old_score += agree(scored, scored + last_offset) ? 1 : 0;
            }
            if ((length == old_score && length != 0) || length > old_score + 8) {
                break;
            }
            old_score -= agree(scan, scan + last_offset) ? 1 : 0;
        }
        if (length == old_score && scan != new_size) {
            continue;
        }
        // Forwards from the last run's end.
        Index forward = 0;
        for (Index i = 0, same = 0, best = 0; last_scan + i < scan && last_place + i < old_size;) {
            same += agree(last_scan + i, last_place + i) ? 1 : 0;
            ++i;
            if (same * 2 - i > best * 2 - forward) {
                best = same;
                forward = i;
            }
        }
        // Backwards from the match found.
        Index backward = 0;
        if (scan < new_size) {
            for (Index i = 1, same = 0, best = 0; scan >= last_scan + i && place >= i; ++i) {
                same += agree(scan - i, place - i) ? 1 : 0;
                if (same * 2 - i > best * 2 - backward) {
                    best = same;
                    backward = i;
                }
            }
        }
        // Where both reach the same bytes, the overlap goes to the one that matches them best.
        if (last_scan + forward > scan - backward) {
            const Index overlap = (last_scan + forward) - (scan - backward);
            Index same = 0, best = 0, cut = 0;
            for (Index i = 0; i < overlap; ++i) {
                same += agree(last_scan + forward - overlap + i, last_place + forward - overlap + i)
                            ? 1
                            : 0;
                same -= agree(scan - backward + i, place - backward + i) ? 1 : 0;
                if (same > best) {
                    best = same;
                    cut = i + 1;
                }
            }
            forward += cut - overlap;
            backward -= cut;
        }
        streams.run(old, now, last_scan, last_place, forward,
                    (scan - backward) - (last_scan + forward),
                    (place - backward) - (last_place + forward));
        last_scan = scan - backward;
        last_place = place - backward;
        last_offset = place - scan;
    }
    return streams;
}

} // namespace

Result<std::string> make_binary_patch(std::string_view before, std::string_view now, int level) {
    constexpr std::size_t largest = std::numeric_limits<saidx_t>::max();
    if (before.size() >= largest || now.size() >= largest) {
        return Fail{"fichier trop grand pour un correctif (2 Gio et plus)"};
    }
    const Streams streams = find_runs(before, now);
    std::string patch(binary_patch_magic);
    put_le64(patch, now.size());
    std::string compressed[3];
    const std::string* parts[3] = {&streams.control, &streams.differences, &streams.literals};
    for (int i = 0; i < 3; ++i) {
        Result<std::string> made = zstd_compress(*parts[i], level);
        if (!made) {
            return Fail{made.error()};
        }
        compressed[i] = std::move(*made);
        put_le64(patch, compressed[i].size());
    }
    for (const std::string& part : compressed) {
        patch += part;
    }
    return patch;
}

} // namespace morvane
