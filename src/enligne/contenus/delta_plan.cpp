/*
 * Works out where each file of a tree comes from, at the lowest download. `wanted_contents` says
 * which digests and sizes a search of the station looks for; what it holds goes into `plan_delta`
 * as `local`, and the plan's download total into `archive_is_cheaper`. Nothing here reads a file
 * or fetches anything.
 */
#include "enligne/contenus/delta_plan.h"

#include <unordered_map>

namespace morvane {

DeltaPlan plan_delta(const FileTree& tree, const LocalContents& local, const LocalContents& kept) {
    DeltaPlan plan;
    std::unordered_map<std::string, std::size_t> first_of; // digest → the entry made first
    for (std::size_t i = 0; i < tree.entries.size(); ++i) {
        const FileTreeEntry& entry = tree.entries[i];
        if (entry.kind != FileTreeEntry::Kind::File) {
            continue;
        }
        PlannedFile file{.entry = i};
        // Tested first, so a repeated content is downloaded at most once. `duplicate` indexes the
        // tree's entries, not `plan.files`.
        if (const auto first = first_of.find(entry.sha256); first != first_of.end()) {
            file.source = ContentSource::Duplicate;
            file.duplicate = first->second;
        } else if (const auto held = local.find(entry.sha256); held != local.end()) {
            file.source = ContentSource::Local;
            file.local_file = held->second.path;
        } else if (const auto object = kept.find(entry.sha256); object != kept.end()) {
            file.source = ContentSource::Kept;
            file.kept_object = object->second.path;
        } else {
            file.source = ContentSource::Object;
            file.download = entry.object_size;
            // The smallest patch whose base the station holds, when it is smaller.
            for (std::size_t p = 0; p < entry.patches.size(); ++p) {
                const ContentPatch& patch = entry.patches[p];
                const auto base = local.find(patch.base);
                // `file.download` starts at the object's size and is the mark to beat: with an
                // object of 1000 bytes and usable patches of 400 then 300, the 300 wins. A tie
                // keeps the earlier choice.
                if (base != local.end() && patch.size < file.download) {
                    file.source = ContentSource::Patch;
                    file.patch_base = base->second.path;
                    file.patch = p;
                    file.download = patch.size;
                }
            }
        }
        first_of.emplace(entry.sha256, i);
        plan.download_bytes += file.download;
        // A duplicate counts in full even when its first file is downloaded; a kept object adds to
        // neither total.
        if (file.source == ContentSource::Local || file.source == ContentSource::Duplicate) {
            plan.reused_bytes += entry.size;
        }
        plan.files.push_back(std::move(file));
    }
    return plan;
}

WantedContents wanted_contents(const FileTree& tree) {
    WantedContents wanted;
    for (const FileTreeEntry& entry : tree.entries) {
        if (entry.kind != FileTreeEntry::Kind::File) {
            continue;
        }
        wanted.digests.insert(entry.sha256);
        wanted.sizes.insert(entry.size);
        // Bases are wanted too, since `plan_delta` takes a patch only if `local` holds its base.
        for (const ContentPatch& patch : entry.patches) {
            wanted.digests.insert(patch.base);
            wanted.sizes.insert(patch.base_size);
        }
    }
    return wanted;
}

bool archive_is_cheaper(const DeltaPlan& plan, std::uint64_t list_bytes,
                        std::uint64_t archive_bytes) {
    const std::uint64_t delta = plan.download_bytes + list_bytes;
    // Multiplied across so that no division rounds: against an archive of 1000 bytes, 850 gives
    // false (85000 > 85000) and 851 gives true.
    return delta * 100 > archive_bytes * 85;
}

} // namespace morvane
