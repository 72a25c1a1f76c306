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

// The most bytes one change of the words form adds to: an address of 32 bits, or the low half of
// one of 64.
constexpr Index change_width = 4;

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

// The streams of a patch in either form, written run after run.
struct Streams {
    BinaryPatchForm form = BinaryPatchForm::Bytes;
    std::string control, differences, gaps, literals;
    std::uint64_t unchanged =
        0; // the words form: bytes of the runs unchanged since the last change

    void run(std::string_view old, std::string_view now, const BinaryRun& run) {
        const auto old_byte = [&](Index i) {
            return static_cast<unsigned char>(old[static_cast<std::size_t>(run.old_at + i)]);
        };
        const auto new_byte = [&](Index i) {
            return static_cast<unsigned char>(now[static_cast<std::size_t>(run.new_at + i)]);
        };
        if (form == BinaryPatchForm::Bytes) {
            for (Index i = 0; i < run.matched; ++i) {
                differences.push_back(static_cast<char>(new_byte(i) - old_byte(i)));
            }
        } else {
            for (Index i = 0; i < run.matched;) {
                if (new_byte(i) == old_byte(i)) {
                    ++unchanged;
                    ++i;
                    continue;
                }
                // A change: the new word less the old one, as a moved address changes.
                put_number(gaps, unchanged);
                unchanged = 0;
                const Index width = std::min<Index>(change_width, run.matched - i);
                std::uint32_t was = 0, is = 0;
                for (Index k = 0; k < width; ++k) {
                    was |= std::uint32_t{old_byte(i + k)} << (8 * k);
                    is |= std::uint32_t{new_byte(i + k)} << (8 * k);
                }
                const std::uint32_t change = is - was;
                for (Index k = 0; k < width; ++k) {
                    differences.push_back(static_cast<char>(change >> (8 * k)));
                }
                i += width;
            }
        }
        literals.append(now.substr(static_cast<std::size_t>(run.new_at + run.matched),
                                   static_cast<std::size_t>(run.literal)));
        put_number(control, static_cast<std::uint64_t>(run.matched));
        put_number(control, static_cast<std::uint64_t>(run.literal));
        put_number(control, (static_cast<std::uint64_t>(run.move) << 1) ^
                                static_cast<std::uint64_t>(run.move >> 63));
    }
};

// The runs, found as suffix-array binary diffs find them: from each place of the new file, the
// longest exact match in the old file is looked for; a match is taken when it is longer (by 8
// bytes) than what the old place already gives there; the run before it is then extended
// forwards from the old place and backwards from the match as long as at least half the bytes
// agree.
std::vector<BinaryRun> find_runs(std::string_view old, std::string_view now) {
    std::vector<BinaryRun> runs;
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
        runs.push_back({last_scan, last_place, forward, (scan - backward) - (last_scan + forward),
                        (place - backward) - (last_place + forward)});
        last_scan = scan - backward;
        last_place = place - backward;
        last_offset = place - scan;
    }
    return runs;
}

} // namespace

Result<std::vector<BinaryRun>> find_binary_runs(std::string_view before, std::string_view now) {
    constexpr std::size_t largest = std::numeric_limits<saidx_t>::max();
    if (before.size() >= largest || now.size() >= largest) {
        return Fail{"fichier trop grand pour un correctif (2 Gio et plus)"};
    }
    return find_runs(before, now);
}

Result<std::string> write_binary_patch(std::string_view before, std::string_view now,
                                       const std::vector<BinaryRun>& runs, int level,
                                       BinaryPatchForm form) {
    Streams streams{.form = form};
    for (const BinaryRun& run : runs) {
        streams.run(before, now, run);
    }
    const bool words = form == BinaryPatchForm::Words;
    std::string patch(words ? word_patch_magic : binary_patch_magic);
    put_le64(patch, now.size());
    std::vector<const std::string*> parts{&streams.control, &streams.differences};
    if (words) {
        parts.push_back(&streams.gaps);
    }
    parts.push_back(&streams.literals);
    std::vector<std::string> compressed;
    for (const std::string* part : parts) {
        Result<std::string> made = zstd_compress(*part, level);
        if (!made) {
            return Fail{made.error()};
        }
        put_le64(patch, made->size());
        compressed.push_back(std::move(*made));
    }
    for (const std::string& part : compressed) {
        patch += part;
    }
    return patch;
}

Result<std::string> make_binary_patch(std::string_view before, std::string_view now, int level,
                                      BinaryPatchForm form) {
    const Result<std::vector<BinaryRun>> runs = find_binary_runs(before, now);
    if (!runs) {
        return Fail{runs.error()};
    }
    return write_binary_patch(before, now, *runs, level, form);
}

} // namespace morvane
