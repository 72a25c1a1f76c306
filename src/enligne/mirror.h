#pragma once

#include "app/run_scope.h"
#include "base/result.h"
#include "install/tools.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A studio's caching mirror of the distribution server. The mirror is not trusted: every file
// it gives is checked as the server's would be (the catalogue by its signature, the others by
// their size and SHA-256), and a file it cannot give, or gives wrong, is asked of the server.
namespace morvane {

// The mirror's address ("https://…", without a trailing "/"), as the administrator set it; ""
// for none, and whose run asks it (whose cache keeps it set aside). The mirror serves the
// server's files under the same paths.
void set_mirror_base_url(std::string base_url, const RunScope& scope);

// Where files of the distribution are asked for: the mirror or the server.
struct DistributionOrigin {
    std::string base_url;
    bool mirror = false;
    std::string url(std::string_view path) const;
};

// Fetches files of the distribution that go together (a file, or the catalogue and its
// signature): `fetch` (which downloads and checks) is handed the mirror first, when there is
// one, then the server if that failed; the log says what the mirror did not give (`what`) and
// why. A cancelled fetch is not tried again.
Status fetch_from_distribution(std::string_view what,
                               const std::function<Status(const DistributionOrigin&)>& fetch);

// The same for one file, `fetch` being handed its URL.
Status fetch_distribution_file(std::string_view path,
                               const std::function<Status(const std::string& url)>& fetch);

// The same for several files at once. `fetch` gets the indices (into `paths`) of the files to
// bring and their URLs, and returns each one's outcome in that order.
using BatchFetch = std::function<std::vector<Status>(const std::vector<std::size_t>& files,
                                                     const std::vector<std::string>& urls)>;
std::vector<Status> fetch_distribution_files(const std::vector<std::string>& paths,
                                             const BatchFetch& fetch);

// The mirror is on the studio's own network, and the server has every file too: a mirror that
// is slow to connect or to send is not waited for. 3 seconds to connect, at least 32 KiB/s over
// 10 seconds (a file that crosses the studio's link slice by slice keeps that up), no retry.
inline constexpr tools::TransferPace mirror_pace{3, 32 * 1024, 10, 0};

// The pace of a transfer from `url`: the mirror's for the mirror's files, the server's otherwise.
tools::TransferPace transfer_pace_for(std::string_view url);

// A mirror that did not answer (nothing in time, no connection), or that failed this many times
// in a row, is set aside for `mirror_rest`: a mirror that is down would otherwise cost its
// time-outs on every file. Every fetch of the run sees it set aside at once, and so do the
// user's other runs, the window's and the tool's: the set-aside is kept in the cache folder
// ("miroir écarté.json") until it ends.
inline constexpr int mirror_failures_in_a_row = 3;
inline constexpr auto mirror_rest = std::chrono::minutes(10);

// The mirror's base URL, when there is one; and when it may be asked now (not set aside).
std::optional<std::string> mirror_base_url();
std::optional<std::string> usable_mirror_base_url();

// Where the mirror stands, for tests: nothing counted, nothing set aside.
void forget_mirror_failures();

} // namespace morvane
