// Measures the two heavy parts of an online install and compares each with the plain tools doing
// the same work in the same run. A report, not a test: it always exits 0.
//
//   1. verify_file on a large file (1 GiB when /tmp has room) against `openssl dgst -sha256` of
//      the same file: throughput ratio.
//   2. The launcher's whole online road — an app of 256 MiB published as a zip in 9 parts (of
//      about 28.5 MiB) with its signed catalogue on an HTTPS server on the loopback
//      interface, installed by start_install as a click does — against two baselines of plain
//      tools doing the same work: sequential (for each part curl then `openssl dgst -sha256`;
//      then cat of the parts, `openssl dgst -sha256` of the whole, bsdtar to unpack it and
//      `cp -a` of the app folder) and streaming (for each part `curl | tee part | sha256sum`;
//      then the same cat, bsdtar and cp). Each install runs in a child process (this program
//      again, with a hidden flag) so that its peak resident memory is its own; that is measured
//      for parts of about 28.5 MiB and of about 8 MiB. Under a display (xvfb-run), the same
//      install made by the launcher's own window (its test build), clicked through its test
//      seam: from the task's start to its end, with the frames it draws meanwhile (software
//      rendering under Xvfb).
//   3. An install cut (the launcher and its curl killed) during its last part, then a retry:
//      the bytes the retry asks the server for, from nginx's access log.
//
// The steps of a measurement run interleaved, round after round, so that a change of machine
// load weighs on all of them alike; each reports the median over the rounds. The files are in
// the page cache (caches cannot be dropped here), and the dirty pages of the previous step are
// written out, untimed, before each step.
//
// Usage: online_bench [--hash-runs N] [--rounds N] [--hash-mib N] [--app-mib N]
//   --hash-runs N timed runs of each hash (default 3, after one warm-up run).
//   --rounds N    timed rounds of the install steps (default 5, after one warm-up round).
//   --hash-mib N  size of the hashed file (default 1024, less when /tmp lacks room).
//   --app-mib N   size of the app's executable (default 256).

#include "app/window/app_state.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/catalogue.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/download.h"
#include "enligne/server.h"
#include "enligne/verify.h"
#include "install/install_task.h"
#include "install/tool_runner.h"
#include "install/tools.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/running_app.h"
#include "support/signing.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::uint64_t mib = 1024 * 1024;
constexpr std::uint64_t gib = 1024 * mib;
constexpr std::string_view child_flag = "--install-child";

// The app the install measurement publishes.
constexpr const char* app_name = "Outil Lourd";
constexpr const char* app_id = "com.quelbrin.outillourd";
constexpr const char* app_version = "1.0";
constexpr const char* app_executable = "Outil";

struct Options {
    int hash_runs = 3;
    int rounds = 5;
    std::uint64_t hash_bytes = gib;
    std::uint64_t app_bytes = 256 * mib;
};

// ---------------------------------------------------------------------------------------------
// Small helpers

using Stopwatch = std::chrono::steady_clock;

double seconds_since(Stopwatch::time_point start) {
    return std::chrono::duration<double>(Stopwatch::now() - start).count();
}

struct Summary {
    double median = 0;
    double min = 0;
    double max = 0;
    std::size_t runs = 0;
};

Summary summary_of(std::vector<double> values) {
    Summary summary;
    if (values.empty()) {
        return summary;
    }
    std::sort(values.begin(), values.end());
    summary.runs = values.size();
    summary.median = values.size() % 2 == 1
                         ? values[values.size() / 2]
                         : (values[values.size() / 2 - 1] + values[values.size() / 2]) / 2;
    summary.min = values.front();
    summary.max = values.back();
    return summary;
}

const char* verdict(bool met) {
    return met ? "met" : "NOT met";
}

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    if (!(in >> one >> five >> fifteen)) {
        return "unknown";
    }
    return one + " " + five + " " + fifteen;
}

std::uint64_t free_bytes(const fs::path& folder) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) {
        return 0;
    }
    return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

// Bytes no compressor can shrink, quickly: splitmix64.
class Noise {
  public:
    explicit Noise(std::uint64_t seed) : state_(seed) {}
    void fill(unsigned char* data, std::size_t size) {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const std::uint64_t word = next();
            std::memcpy(data + i, &word, 8);
        }
        if (i < size) {
            const std::uint64_t word = next();
            std::memcpy(data + i, &word, size - i);
        }
    }

  private:
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

void write_all(int fd, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = ::write(fd, data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            throw std::runtime_error(std::string("write: ") + std::strerror(errno));
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
}

void write_noise_file(const fs::path& path, std::uint64_t size, std::uint64_t seed) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        throw std::runtime_error("cannot create " + path.string());
    }
    Noise noise(seed);
    std::vector<unsigned char> block(mib);
    for (std::uint64_t done = 0; done < size;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(mib, size - done));
        noise.fill(block.data(), count);
        write_all(fd, block.data(), count);
        done += count;
    }
    ::close(fd);
}

// Reads a file once, to bring it into the page cache.
void read_through(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return;
    }
    std::vector<char> block(mib);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

struct DigestDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using Digest = std::unique_ptr<EVP_MD_CTX, DigestDeleter>;

Digest new_digest() {
    Digest digest(EVP_MD_CTX_new());
    EVP_DigestInit_ex(digest.get(), EVP_sha256(), nullptr);
    return digest;
}

std::string finish_hex(const Digest& digest) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(digest.get(), bytes, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned i = 0; i < length; ++i) {
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

// Runs a tool through the launcher's runner; the failure text, or nothing on success.
std::optional<std::string> tool_failure(const morvane::ToolCommand& command,
                                        std::string* out = nullptr) {
    const morvane::Result<morvane::ToolOutput> output = morvane::run_tool(command);
    if (!output) {
        return command.program + ": " + output.error();
    }
    if (!output->exit_ok) {
        return command.program + " failed: " + morvane::tool_text(output->stderr_bytes);
    }
    if (out) {
        *out = output->stdout_bytes;
    }
    return std::nullopt;
}

// `openssl dgst -sha256 -r FILE` prints "<64 hex digits> *FILE".
std::optional<std::string> openssl_sha256(const fs::path& file) {
    std::string out;
    if (tool_failure({"/usr/bin/openssl", {"dgst", "-sha256", "-r", file.native()}}, &out) ||
        out.size() < 64) {
        return std::nullopt;
    }
    return out.substr(0, 64);
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// ---------------------------------------------------------------------------------------------
// 1. verify_file against openssl

struct HashResult {
    bool ran = false;
    std::uint64_t size = 0;
    Summary verify;
    Summary openssl;
};

HashResult run_hash_bench(const fs::path& temp, const Options& options) {
    HashResult result;
    std::printf("\n== 1. verify_file against openssl dgst -sha256 ==\n");
    const std::uint64_t available = free_bytes(temp);
    std::uint64_t size = options.hash_bytes;
    if (available < 3 * gib) {
        const std::uint64_t fitting = available / 4 / mib * mib;
        size = std::min(size, fitting);
        std::printf("  note: /tmp has only %.2f GiB free (< 3 GiB): the file is %llu MiB instead "
                    "of %llu MiB\n",
                    static_cast<double>(available) / gib,
                    static_cast<unsigned long long>(size / mib),
                    static_cast<unsigned long long>(options.hash_bytes / mib));
    }
    if (size < 16 * mib) {
        std::printf("  skipped: not enough room in /tmp for a meaningful file\n");
        return result;
    }
    result.size = size;

    const fs::path file = temp / "hashed.bin";
    const auto made = Stopwatch::now();
    write_noise_file(file, size, 0x5EED0001);
    ::sync();
    std::printf("  file: %llu MiB of pseudo-random bytes, written in %.2f s\n",
                static_cast<unsigned long long>(size / mib), seconds_since(made));

    // Warm-up, untimed: the file into the page cache, then one run of each, which also checks
    // that both agree.
    read_through(file);
    const std::optional<std::string> expected = openssl_sha256(file);
    if (!expected) {
        std::printf("  skipped: openssl dgst failed\n");
        remove_quietly(file);
        return result;
    }
    const morvane::FileManifest manifest{"hashed.bin", size, *expected, {}};
    if (const morvane::Status checked = morvane::verify_file(file, manifest); !checked) {
        std::printf("  skipped: verify_file disagrees with openssl: %s\n", checked.error().c_str());
        remove_quietly(file);
        return result;
    }

    std::vector<double> verify_times, openssl_times;
    for (int round = 0; round < options.hash_runs; ++round) {
        auto start = Stopwatch::now();
        const std::optional<std::string> digest = openssl_sha256(file);
        openssl_times.push_back(seconds_since(start));
        start = Stopwatch::now();
        const morvane::Status checked = morvane::verify_file(file, manifest);
        verify_times.push_back(seconds_since(start));
        if (!digest || *digest != *expected || !checked) {
            std::printf("  warning: round %d gave a wrong digest\n", round + 1);
        }
    }
    remove_quietly(file);

    result.ran = true;
    result.verify = summary_of(verify_times);
    result.openssl = summary_of(openssl_times);
    const double megabytes = static_cast<double>(size) / mib;
    const std::string header = "step (" + std::to_string(options.hash_runs) + " runs each)";
    std::printf("  %-44s %9s %9s %9s %10s %9s\n", header.c_str(), "median s", "min s", "max s",
                "MiB/s", "x openssl");
    const auto row = [&](const char* step, const Summary& s) {
        std::printf("  %-44s %9.3f %9.3f %9.3f %10.0f %9.2f\n", step, s.median, s.min, s.max,
                    megabytes / s.median,
                    (megabytes / s.median) / (megabytes / result.openssl.median));
    };
    row("openssl dgst -sha256 (baseline, own process)", result.openssl);
    row("verify_file (size + file_sha256)", result.verify);
    return result;
}

// ---------------------------------------------------------------------------------------------
// 2. The online install

struct Archive {
    fs::path path;
    std::uint64_t size = 0;
    std::string sha256;
};

void add_entry(archive* writer, const std::string& name, bool folder, std::uint64_t size,
               int mode) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, name.c_str());
    archive_entry_set_filetype(entry, folder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(entry, static_cast<mode_t>(mode));
    archive_entry_set_size(entry, folder ? 0 : static_cast<la_int64_t>(size));
    archive_entry_set_mtime(entry, std::time(nullptr), 0);
    if (archive_write_header(writer, entry) != ARCHIVE_OK) {
        archive_entry_free(entry);
        throw std::runtime_error(std::string("zip header: ") + archive_error_string(writer));
    }
    archive_entry_free(entry);
}

void write_data(archive* writer, const void* data, std::size_t size) {
    if (archive_write_data(writer, data, size) != static_cast<la_ssize_t>(size)) {
        throw std::runtime_error(std::string("zip data: ") + archive_error_string(writer));
    }
}

// The app as the server publishes it: "<name>.app" with its Info.plist and an executable of
// `executable_size` incompressible bytes, stored (not deflated), written as a stream.
Archive make_archive(const fs::path& path, std::uint64_t executable_size) {
    fs::create_directories(path.parent_path());
    std::unique_ptr<archive, decltype(&archive_write_free)> writer(archive_write_new(),
                                                                   &archive_write_free);
    archive_write_set_format_zip(writer.get());
    if (archive_write_set_format_option(writer.get(), "zip", "compression", "store") !=
        ARCHIVE_OK) {
        throw std::runtime_error("libarchive cannot store without compression");
    }
    if (archive_write_open_filename(writer.get(), path.c_str()) != ARCHIVE_OK) {
        throw std::runtime_error(std::string("zip: ") + archive_error_string(writer.get()));
    }
    const std::string bundle = std::string(app_name) + ".app";
    morvane::testing::FakeBundle fixture;
    fixture.bundle_id = app_id;
    fixture.short_version = app_version;
    fixture.executable = app_executable;
    const std::string plist = morvane::testing::info_plist_bytes(fixture);

    add_entry(writer.get(), bundle + "/", true, 0, 0755);
    add_entry(writer.get(), bundle + "/Contents/", true, 0, 0755);
    add_entry(writer.get(), bundle + "/Contents/Info.plist", false, plist.size(), 0644);
    write_data(writer.get(), plist.data(), plist.size());
    add_entry(writer.get(), bundle + "/Contents/MacOS/", true, 0, 0755);
    add_entry(writer.get(), bundle + "/Contents/MacOS/" + app_executable, false, executable_size,
              0755);
    Noise noise(0x5EED0002);
    std::vector<unsigned char> block(mib);
    for (std::uint64_t done = 0; done < executable_size;) {
        const std::size_t count =
            static_cast<std::size_t>(std::min<std::uint64_t>(mib, executable_size - done));
        noise.fill(block.data(), count);
        write_data(writer.get(), block.data(), count);
        done += count;
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK) {
        throw std::runtime_error(std::string("zip close: ") + archive_error_string(writer.get()));
    }
    Archive result;
    result.path = path;
    result.size = fs::file_size(path);
    return result;
}

// Cuts the archive into `count` parts of equal size (the last one shorter by what is left)
// below `folder`/`parts` and returns the manifest the catalogue carries for it (paths relative
// to `folder`). Also fills in the whole archive's digest.
json publish_parts(Archive& archive, const fs::path& folder, const std::string& parts, int count) {
    const std::uint64_t part_size = (archive.size + count - 1) / static_cast<std::uint64_t>(count);
    fs::create_directories(folder / parts);
    const int source = ::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        throw std::runtime_error("cannot read " + archive.path.string());
    }
    Digest whole = new_digest();
    json manifest = json::array();
    std::vector<unsigned char> block(mib);
    std::uint64_t offset = 0;
    for (int k = 1; offset < archive.size; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "morceau%03d", k);
        const std::string relative = parts + "/" + name;
        const int target =
            ::open((folder / relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (target < 0) {
            ::close(source);
            throw std::runtime_error("cannot write " + relative);
        }
        Digest part = new_digest();
        const std::uint64_t this_size = std::min(part_size, archive.size - offset);
        for (std::uint64_t done = 0; done < this_size;) {
            const std::size_t want =
                static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), this_size - done));
            const ssize_t got = ::read(source, block.data(), want);
            if (got <= 0) {
                ::close(target);
                ::close(source);
                throw std::runtime_error("short read of the archive");
            }
            EVP_DigestUpdate(part.get(), block.data(), static_cast<std::size_t>(got));
            EVP_DigestUpdate(whole.get(), block.data(), static_cast<std::size_t>(got));
            write_all(target, block.data(), static_cast<std::size_t>(got));
            done += static_cast<std::uint64_t>(got);
        }
        ::close(target);
        manifest.push_back(
            {{"chemin", relative}, {"taille", this_size}, {"sha256", finish_hex(part)}});
        offset += this_size;
    }
    ::close(source);
    archive.sha256 = finish_hex(whole);
    return {{"chemin", "complet/app.zip"},
            {"taille", archive.size},
            {"sha256", archive.sha256},
            {"version", app_version},
            {"parties", manifest}};
}

// The signed catalogue of `folder`, offering the app with that archive manifest.
std::uint64_t publish_catalogue(const fs::path& folder, const json& manifest,
                                const morvane::testing::SigningKey& key) {
    const std::int64_t now = std::time(nullptr);
    // Each catalogue its own number, as the publisher gives them: a launcher takes another
    // catalogue under a number it has accepted for a replay.
    static std::int64_t published = 0;
    const json catalogue = {
        {"publication", now + published++},
        {"expiration", now + 30 * 86400},
        {"apps", json::array({{{"bundle", app_id}, {"nom", app_name}, {"mac", manifest}}})}};
    const std::string text = catalogue.dump(2) + "\n";
    const std::string signature = key.sign(text) + "\n";
    std::ofstream(folder / "catalogue.json", std::ios::binary) << text;
    std::ofstream(folder / "catalogue.json.sig", std::ios::binary) << signature;
    return text.size() + signature.size();
}

// The world of the install measurement.
struct World {
    fs::path root;
    fs::path home;
    fs::path system;
    fs::path baseline_work;
    fs::path baseline_destination; // the folder cp -a copies the app into
    fs::path installed_app;        // where the launcher puts it
};

// --- The install, in a child process ---------------------------------------------------------

long status_kib(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) == 0) {
            return std::atol(line.c_str() + prefix.size());
        }
    }
    return -1;
}

// online_bench --install-child HOME SYSTEM BASE_URL PUBLIC_KEY
// Reads the server's signed catalogue as the launcher does at start, then installs the app
// through start_install as a click does and prints one line:
// "ok <seconds> <VmHWM KiB> <VmRSS KiB before> <seconds to the last byte> <seconds to the end of
// the download and unpacking>" or "failed <text>".
int install_child(int argc, char** argv) {
    if (argc != 6) {
        std::printf("failed usage\n");
        return 0;
    }
    ::setenv("HOME", argv[2], 1);
    morvane::set_system_root(argv[3]);
    morvane::set_server_settings({argv[4], std::string(argv[5]) + "\n"});
    morvane::Shared<morvane::OnlineCatalogue> catalogue;
    morvane::fetch_online_catalogue(catalogue, {});
    const auto [entries, error] = catalogue.with([](const morvane::OnlineCatalogue& state) {
        return std::pair(state.entries, state.error);
    });
    if (entries.size() != 1) {
        std::printf("failed catalogue: %s\n", error.value_or("no app").c_str());
        return 0;
    }
    const morvane::AppEntry& entry = entries.front();

    morvane::App app;
    app.online = true;
    app.install_dir = morvane::default_install_dir();
    app.apps = entries;
    const long rss_before = status_kib("VmRSS");

    const auto start = Stopwatch::now();
    morvane::start_install(app, entry);
    // Polled as the frame loop would, bounded by a deadline far above any expected time.
    const auto deadline = start + std::chrono::minutes(5);
    std::optional<morvane::TaskMessage> message;
    double downloaded = 0, unpacked = 0;
    for (;;) {
        message = morvane::task_of(app.tasks, app_id);
        if ((message && !message->is_running()) || Stopwatch::now() > deadline) {
            break;
        }
        if (message && message->progress && message->progress->total != 0 &&
            message->progress->received == message->progress->total && downloaded == 0) {
            downloaded = seconds_since(start);
        }
        if (message && message->text != morvane::label_downloading && unpacked == 0) {
            unpacked = seconds_since(start);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double elapsed = seconds_since(start);
    const long peak = status_kib("VmHWM");
    if (!message || message->kind != morvane::TaskMessage::Kind::Done) {
        std::printf("failed %s\n", message ? message->text.c_str() : "(no message)");
    } else {
        std::printf("ok %.6f %ld %ld %.6f %.6f\n", elapsed, peak, rss_before, downloaded, unpacked);
    }
    std::fflush(stdout);
    // The task's thread is detached: end without running destructors under it.
    std::_Exit(0);
}

// Makes the actions that give a child `out` for its output and `log`, made anew, for its errors.
void output_to(posix_spawn_file_actions_t& actions, int out, const fs::path& log) {
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

// What a child writes on the pipe `fd`, until it closes it or `enough` holds of what came.
std::string read_child_output(int fd, const std::function<bool(const std::string&)>& enough = {}) {
    std::string out;
    char buffer[512];
    while (!enough || out.empty() || !enough(out)) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

struct InstallRun {
    bool ok = false;
    std::string message;
    double seconds = 0;
    long peak_kib = 0;            // VmHWM of the launcher process
    long start_kib = 0;           // its VmRSS before the install
    long peak_with_tools_kib = 0; // ru_maxrss from wait4: the process and the tools it waited for
    double downloaded = 0;        // seconds from the click to the last byte received
    double unpacked = 0;          // to the end of the archive's checks and unpacking
};

// Runs an install child; with `cut_when`, the child and every tool it started are killed (as a
// crash or a power cut would) as soon as `cut_when` holds.
InstallRun run_install_child(const World& world, const std::string& base_url,
                             const std::string& public_key,
                             const std::function<bool()>& cut_when = {}) {
    InstallRun run;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    int fds[2];
    if (error || ::pipe2(fds, O_CLOEXEC) != 0) {
        run.message = "cannot start the child";
        return run;
    }
    // The launcher's log lines go to a file, shown only when the install fails.
    const fs::path log = world.root / "install-child.log";
    posix_spawn_file_actions_t actions;
    output_to(actions, fds[1], log);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (cut_when) {
        posix_spawnattr_setpgroup(&attributes, 0); // its own group, to be cut as a whole
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    }
    std::vector<std::string> args = {self.native(),
                                     std::string(child_flag),
                                     world.home.native(),
                                     world.system.native(),
                                     base_url,
                                     public_key};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned =
        ::posix_spawn(&pid, self.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        run.message = std::string("posix_spawn: ") + std::strerror(spawned);
        return run;
    }
    if (cut_when) {
        const auto deadline = Stopwatch::now() + std::chrono::minutes(2);
        while (!cut_when() && Stopwatch::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ::kill(-pid, SIGKILL);
    }
    const std::string out = read_child_output(fds[0]);
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peak_with_tools_kib = usage.ru_maxrss;
    if (out.rfind("ok ", 0) == 0) {
        run.ok = std::sscanf(out.c_str(), "ok %lf %ld %ld %lf %lf", &run.seconds, &run.peak_kib,
                             &run.start_kib, &run.downloaded, &run.unpacked) == 5;
    }
    if (!run.ok) {
        run.message = out.empty() ? "no output from the child" : out;
        std::ifstream log_in(log);
        const std::string logged{std::istreambuf_iterator<char>(log_in),
                                 std::istreambuf_iterator<char>()};
        if (!logged.empty() && !cut_when) {
            run.message += "\n  its log:\n" + logged;
        }
        while (!run.message.empty() && run.message.back() == '\n') {
            run.message.pop_back();
        }
    }
    return run;
}

// The window's install: the launcher's own window (its test build, under the display the bench
// was given), started on the server's catalogue, clicks "Installer" on the app's card through
// its test seam, which prints when the task started and ended. The window is then killed.
InstallRun run_window_install(const World& world, const std::string& base_url,
                              const std::string& public_key) {
    InstallRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        run.message = "cannot start the window";
        return run;
    }
    std::vector<std::string> environment;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        if (!text.starts_with("HOME=") && !text.starts_with("MORVANE_TEST_")) {
            environment.emplace_back(text);
        }
    }
    environment.push_back("HOME=" + world.home.native());
    environment.push_back("MORVANE_TEST_SYSTEM_ROOT=" + world.system.native());
    environment.push_back("MORVANE_TEST_SERVER=" + base_url);
    environment.push_back("MORVANE_TEST_PUBLISHER_KEY=" + public_key);
    environment.push_back("MORVANE_TEST_PRESS=Installer##" + std::string(app_id));
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    const fs::path log = world.root / "window.log";
    posix_spawn_file_actions_t actions;
    output_to(actions, fds[1], log);
    std::string program = MORVANE_LAUNCHER_TEST_PROGRAM;
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        run.message = std::string("posix_spawn: ") + std::strerror(spawned);
        return run;
    }
    const std::string out = read_child_output(fds[0], [](const std::string& so_far) {
        return so_far.find("fin ") != std::string::npos && so_far.back() == '\n';
    });
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    long long started = 0, ended = 0;
    char outcome[16] = {};
    const std::size_t task = out.find("tache ");
    run.ok = task != std::string::npos &&
             std::sscanf(out.c_str() + task, "tache %lld fin %lld %15s", &started, &ended,
                         outcome) == 3 &&
             std::string_view(outcome) == "fait";
    run.seconds = static_cast<double>(ended - started) / 1e9;
    if (!run.ok) {
        std::ifstream log_in(log);
        run.message =
            (out.empty() ? std::string("no output from the window") : out) + "\n  its log:\n" +
            std::string{std::istreambuf_iterator<char>(log_in), std::istreambuf_iterator<char>()};
    }
    return run;
}

// Checks the launcher's install and removes it, so that each run starts alike.
bool check_and_remove_install(const World& world, std::uint64_t executable_size) {
    const fs::path executable = world.installed_app / "Contents" / "MacOS" / app_executable;
    std::error_code error;
    const bool fine = fs::file_size(executable, error) == executable_size && !error;
    remove_quietly(world.installed_app);
    remove_quietly(world.home / ".Trash");
    remove_quietly(world.home / "Library" / "Caches");
    // The catalogue the run accepted last: each run is a station that has seen none.
    remove_quietly(world.home / "Library" / "Application Support");
    return fine;
}

// --- The baselines: the plain tools doing the same work ----------------------------------------

struct BaselineRun {
    bool ok = false;
    std::string message;
    double total = 0;
    double download = 0; // the parts' downloads, with their digests in the streaming form
    double digest = 0;   // the separate digests of the sequential form
    double cat = 0;
    double unpack = 0;
    double copy = 0;
};

// Each part downloaded then hashed, one tool after the other (`streaming` false); or each part
// downloaded through tee into its file and sha256sum at once (`streaming` true). Then, in both,
// the parts put together with cat (and the whole hashed, in the sequential form), unpacked with
// bsdtar and the app copied with cp -a.
BaselineRun run_baseline(const World& world, const std::string& base_url, const json& manifest,
                         std::uint64_t executable_size, bool streaming) {
    BaselineRun run;
    remove_quietly(world.baseline_work);
    remove_quietly(world.baseline_destination);
    fs::create_directories(world.baseline_work / "app");
    fs::create_directories(world.baseline_destination);
    ::sync();
    const fs::path zip = world.baseline_work / "app.zip";
    const fs::path bundle = world.baseline_work / "app" / (std::string(app_name) + ".app");
    const fs::path copied = world.baseline_destination / (std::string(app_name) + ".app");

    const auto start = Stopwatch::now();
    std::optional<std::string> failure;
    std::vector<std::string> cat_args = {"-c", "out=$1; shift; exec cat \"$@\" > \"$out\"", "sh",
                                         zip.native()};
    int k = 0;
    for (const json& part : manifest["parties"]) {
        if (failure) {
            break;
        }
        const fs::path file = world.baseline_work / ("morceau" + std::to_string(++k));
        const std::string url = base_url + "/" + part["chemin"].get<std::string>();
        const std::string expected = part["sha256"];
        cat_args.push_back(file.native());
        auto step = Stopwatch::now();
        if (streaming) {
            std::string out;
            failure = tool_failure(
                {"/bin/sh",
                 {"-c", "curl -sS -f \"$1\" | tee \"$2\" | sha256sum", "sh", url, file.native()}},
                &out);
            if (!failure && out.compare(0, 64, expected) != 0) {
                failure = "sha256sum: wrong digest of " + url;
            }
            run.download += seconds_since(step);
        } else {
            failure = tool_failure({"/usr/bin/curl", {"-sS", "-f", "-o", file.native(), url}});
            run.download += seconds_since(step);
            step = Stopwatch::now();
            const std::optional<std::string> digest = failure ? std::nullopt : openssl_sha256(file);
            if (!failure && digest != expected) {
                failure = "openssl dgst: wrong digest of " + url;
            }
            run.digest += seconds_since(step);
        }
    }
    if (!failure) {
        const auto step = Stopwatch::now();
        failure = tool_failure({"/bin/sh", cat_args});
        run.cat = seconds_since(step);
    }
    if (!failure && !streaming) {
        const auto step = Stopwatch::now();
        if (openssl_sha256(zip) != manifest["sha256"].get<std::string>()) {
            failure = "openssl dgst: wrong digest of the whole archive";
        }
        run.digest += seconds_since(step);
    }
    if (!failure) {
        const auto step = Stopwatch::now();
        failure = tool_failure(
            {"/usr/bin/bsdtar",
             {"-x", "-f", zip.native(), "-C", (world.baseline_work / "app").native()}});
        run.unpack = seconds_since(step);
    }
    if (!failure) {
        const auto step = Stopwatch::now();
        failure = tool_failure({"/bin/cp", {"-a", bundle.native(), copied.native()}});
        run.copy = seconds_since(step);
    }
    run.total = seconds_since(start);

    std::error_code error;
    const fs::path executable = copied / "Contents" / "MacOS" / app_executable;
    if (!failure && fs::file_size(executable, error) != executable_size) {
        failure = "the copied app is incomplete";
    }
    run.ok = !failure;
    run.message = failure.value_or("");
    remove_quietly(world.baseline_work);
    remove_quietly(world.baseline_destination);
    return run;
}

struct InstallResult {
    bool ran = false;
    int large_count = 0;
    int small_count = 0;
    Summary sequential;
    Summary streaming;
    Summary install_large_parts;
    Summary install_small_parts;
    std::optional<Summary> window; // under a display only
    long peak_large_kib = 0;       // the highest VmHWM over the runs
    long peak_small_kib = 0;
    long start_large_kib = 0;
    long start_small_kib = 0;
    long tools_large_kib = 0;
    long tools_small_kib = 0;
    // The cut on the last part and the retry.
    bool retry_ran = false;
    std::uint64_t retry_bytes = 0;
    std::uint64_t retry_allowance = 0;
    std::vector<std::string> retry_paths;
    double retry_seconds = 0;
};

InstallResult run_install_bench(const fs::path& temp, const Options& options) {
    InstallResult result;
    const std::uint64_t app_mib = options.app_bytes / mib;
    std::printf("\n== 2. Online install of a %llu MiB app from HTTPS on 127.0.0.1 ==\n",
                static_cast<unsigned long long>(app_mib));
    // Published: the archive and two sets of parts; in use during a run: at most the parts,
    // archive, unpacked and installed copies of one install.
    const std::uint64_t needed = options.app_bytes * 8;
    if (free_bytes(temp) < needed) {
        std::printf("  skipped: /tmp has %.2f GiB free, %.2f GiB needed\n",
                    static_cast<double>(free_bytes(temp)) / gib, static_cast<double>(needed) / gib);
        return result;
    }

    World world;
    world.root = temp / "install";
    world.home = world.root / "home";
    world.system = world.root / "system";
    world.baseline_work = world.root / "baseline-work";
    world.baseline_destination = world.root / "baseline-apps";
    fs::create_directories(world.home);
    fs::create_directories(world.system);
    const char* old_home = std::getenv("HOME");
    const std::string saved_home = old_home ? old_home : "";
    ::setenv("HOME", world.home.c_str(), 1);
    morvane::set_system_root(world.system);
    world.installed_app = morvane::default_install_dir() / (std::string(app_name) + ".app");

    const morvane::testing::SigningKey key;
    std::string public_key = key.public_key_text();
    while (!public_key.empty() && public_key.back() == '\n') {
        public_key.pop_back();
    }
    {
        morvane::testing::HttpsServer server(world.root / "server");
        const auto made = Stopwatch::now();
        Archive archive = make_archive(world.root / "app.zip", options.app_bytes);
        // 9 parts (about 28.5 MiB each for a 256 MiB app), and parts of about 8 MiB.
        const int large_count = 9;
        const int small_count = static_cast<int>(std::max<std::uint64_t>(1, app_mib / 8));
        const json large = publish_parts(archive, server.www() / "neuf", "parties", large_count);
        const json small = publish_parts(archive, server.www() / "petites", "parties", small_count);
        const std::uint64_t catalogue_bytes = publish_catalogue(server.www() / "neuf", large, key);
        publish_catalogue(server.www() / "petites", small, key);
        remove_quietly(archive.path);
        ::sync();
        const std::string large_base = server.base_url() + "/neuf";
        const std::string small_base = server.base_url() + "/petites";
        result.large_count = large_count;
        result.small_count = small_count;
        std::printf("  archive: %llu bytes (stored zip, executable of %llu MiB of pseudo-random "
                    "bytes), published in %d parts of %.1f MiB and in %d parts of %.1f MiB, each "
                    "with its signed catalogue; made in %.2f s\n",
                    static_cast<unsigned long long>(archive.size),
                    static_cast<unsigned long long>(app_mib), large_count,
                    static_cast<double>(large["parties"][0]["taille"].get<std::uint64_t>()) / mib,
                    small_count,
                    static_cast<double>(small["parties"][0]["taille"].get<std::uint64_t>()) / mib,
                    seconds_since(made));

        std::vector<double> sequential_times, streaming_times, large_times, small_times;
        std::vector<double> seq_download, seq_digest, seq_cat, seq_unpack, seq_copy;
        std::vector<double> str_download, str_cat, unpacked_times, window_times;
        // The window's install needs a display: under xvfb-run, or a desktop's.
        const char* display = std::getenv("DISPLAY");
        const bool with_window = display && *display;
        bool failed = false;
        const auto install = [&](const std::string& base, int count, bool timed,
                                 std::vector<double>& times, long& peak, long& start_rss,
                                 long& with_tools) {
            ::sync();
            const InstallRun run = run_install_child(world, base, public_key);
            if (!run.ok || !check_and_remove_install(world, options.app_bytes)) {
                std::printf("  install with %d parts FAILED: %s\n", count,
                            run.ok ? "the installed app is incomplete" : run.message.c_str());
                failed = true;
                return;
            }
            peak = std::max(peak, run.peak_kib);
            start_rss = std::max(start_rss, run.start_kib);
            with_tools = std::max(with_tools, run.peak_with_tools_kib);
            if (timed) {
                times.push_back(run.seconds);
                if (count == large_count) {
                    unpacked_times.push_back(run.unpacked);
                }
            }
        };

        // One warm-up round, then the timed rounds; each round runs every step once.
        for (int round = 0; round <= options.rounds && !failed; ++round) {
            const bool timed = round > 0;
            const BaselineRun sequential =
                run_baseline(world, large_base, large, options.app_bytes, false);
            const BaselineRun streaming =
                run_baseline(world, large_base, large, options.app_bytes, true);
            if (!sequential.ok || !streaming.ok) {
                std::printf("  baseline FAILED: %s\n",
                            (sequential.ok ? streaming : sequential).message.c_str());
                failed = true;
                break;
            }
            if (timed) {
                sequential_times.push_back(sequential.total);
                seq_download.push_back(sequential.download);
                seq_digest.push_back(sequential.digest);
                seq_cat.push_back(sequential.cat);
                seq_unpack.push_back(sequential.unpack);
                seq_copy.push_back(sequential.copy);
                streaming_times.push_back(streaming.total);
                str_download.push_back(streaming.download);
                str_cat.push_back(streaming.cat);
            }
            install(large_base, large_count, timed, large_times, result.peak_large_kib,
                    result.start_large_kib, result.tools_large_kib);
            install(small_base, small_count, timed, small_times, result.peak_small_kib,
                    result.start_small_kib, result.tools_small_kib);
            if (with_window && !failed) {
                ::sync();
                const InstallRun window = run_window_install(world, large_base, public_key);
                if (!window.ok || !check_and_remove_install(world, options.app_bytes)) {
                    std::printf("  the window's install FAILED: %s\n",
                                window.ok ? "the installed app is incomplete"
                                          : window.message.c_str());
                    failed = true;
                } else if (timed) {
                    window_times.push_back(window.seconds);
                }
            }
        }

        if (!failed) {
            result.ran = true;
            result.sequential = summary_of(sequential_times);
            result.streaming = summary_of(streaming_times);
            result.install_large_parts = summary_of(large_times);
            result.install_small_parts = summary_of(small_times);
            const double megabytes = static_cast<double>(archive.size) / mib;
            std::printf("  %-62s %8s %8s %8s %7s %7s %7s\n",
                        ("step (" + std::to_string(options.rounds) + " timed rounds)").c_str(),
                        "median s", "min s", "max s", "MiB/s", "x seq", "x str");
            const auto row = [&](const std::string& step, const Summary& s) {
                std::printf("  %-62s %8.3f %8.3f %8.3f %7.0f %7.2f %7.2f\n", step.c_str(), s.median,
                            s.min, s.max, megabytes / s.median, s.median / result.sequential.median,
                            s.median / result.streaming.median);
            };
            row("sequential: per part curl, openssl dgst; cat; openssl; bsdtar; cp",
                result.sequential);
            row("  curl of the " + std::to_string(large_count) + " parts",
                summary_of(seq_download));
            row("  openssl dgst -sha256 of each part and of the whole", summary_of(seq_digest));
            row("  cat of the parts", summary_of(seq_cat));
            row("  bsdtar -x", summary_of(seq_unpack));
            row("  cp -a of the app", summary_of(seq_copy));
            row("streaming: per part curl | tee | sha256sum; cat; bsdtar; cp", result.streaming);
            row("  curl | tee | sha256sum of the " + std::to_string(large_count) + " parts",
                summary_of(str_download));
            row("  cat of the parts", summary_of(str_cat));
            row("launcher, " + std::to_string(large_count) + " parts: click to installed",
                result.install_large_parts);
            // The archive is unpacked beside its destination, as part of the install proper.
            row("  click to the archive received, verified and judged", summary_of(unpacked_times));
            row("launcher, " + std::to_string(small_count) + " parts: click to installed",
                result.install_small_parts);
            if (with_window) {
                result.window = summary_of(window_times);
                row("the window, " + std::to_string(large_count) +
                        " parts: click to installed (software rendering)",
                    *result.window);
            } else {
                std::printf("  (the window's install is measured under a display: run the bench "
                            "under xvfb-run -a -s \"-screen 0 1280x900x24\")\n");
            }

            std::printf("\n  Peak resident memory of the install (highest over %d runs each):\n",
                        options.rounds + 1);
            std::printf("  %-28s %14s %18s %22s\n", "parts", "VmHWM MiB", "VmRSS before MiB",
                        "with its tools MiB");
            const auto memory_row = [](int count, const char* part_mib, long peak, long start,
                                       long tools) {
                char label[64];
                std::snprintf(label, sizeof label, "%d parts of %s", count, part_mib);
                std::printf("  %-28s %14.1f %18.1f %22.1f\n", label, peak / 1024.0, start / 1024.0,
                            tools / 1024.0);
            };
            memory_row(large_count, "about 28 MiB", result.peak_large_kib, result.start_large_kib,
                       result.tools_large_kib);
            memory_row(small_count, "about 8 MiB", result.peak_small_kib, result.start_small_kib,
                       result.tools_small_kib);
            std::printf("  (VmHWM: the launcher process itself, read from /proc/self/status "
                        "before it exits; with its tools: ru_maxrss from wait4, the largest of "
                        "the process and the tools it ran: curl, bsdtar, cp...)\n");

            // 3. The connection is lost during the last part; the user clicks again.
            std::printf("\n== 3. An install cut during its last part, then a retry ==\n");
            const std::string last_part = large["parties"].back()["chemin"];
            const std::uint64_t last_size = large["parties"].back()["taille"];
            // The part being downloaded, in the install's work folder.
            const fs::path downloading =
                world.home / "Library/Caches/Morvane Launcher/en_ligne/telechargements" /
                (std::string(app_id) + "-" + app_version) /
                morvane::part_file_name(static_cast<std::size_t>(large_count));
            ::sync();
            // Cut once half of it has arrived.
            const InstallRun cut = run_install_child(world, large_base, public_key, [&] {
                std::error_code ignored;
                return fs::file_size(downloading, ignored) >= last_size / 2 && !ignored;
            });
            // nginx writes a request's line once its connection is gone.
            const std::string cut_path = "/neuf/" + last_part;
            morvane::testing::eventually([&] {
                const auto served = server.served();
                return !served.empty() && served.back().path == cut_path;
            });
            const std::size_t before = server.served().size();
            const InstallRun retry = run_install_child(world, large_base, public_key);
            const auto served = server.served();
            for (std::size_t i = before; i < served.size(); ++i) {
                result.retry_bytes += served[i].body_bytes;
                result.retry_paths.push_back(served[i].path);
            }
            result.retry_allowance = last_size + catalogue_bytes;
            result.retry_seconds = retry.seconds;
            result.retry_ran =
                !cut.ok && retry.ok && check_and_remove_install(world, options.app_bytes);
            if (!result.retry_ran) {
                std::printf("  retry FAILED: %s\n",
                            cut.ok ? "the cut came too late" : retry.message.c_str());
            } else {
                std::printf("  requests of the retry, from nginx's log:\n");
                for (std::size_t i = before; i < served.size(); ++i) {
                    std::printf("    %-40s %12llu bytes\n", served[i].path.c_str(),
                                static_cast<unsigned long long>(served[i].body_bytes));
                }
                std::printf("  retry: %llu bytes requested (the last part: %llu, the catalogue "
                            "and its signature: %llu); click to installed in %.3f s\n",
                            static_cast<unsigned long long>(result.retry_bytes),
                            static_cast<unsigned long long>(last_size),
                            static_cast<unsigned long long>(catalogue_bytes), retry.seconds);
            }
        }
    } // the server stops here

    morvane::set_system_root("");
    if (old_home) {
        ::setenv("HOME", saved_home.c_str(), 1);
    } else {
        ::unsetenv("HOME");
    }
    return result;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == child_flag) {
        return install_child(argc, argv);
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--hash-runs" && i + 1 < argc) {
            options.hash_runs = std::clamp(std::atoi(argv[++i]), 1, 20);
        } else if (arg == "--rounds" && i + 1 < argc) {
            options.rounds = std::clamp(std::atoi(argv[++i]), 1, 20);
        } else if (arg == "--hash-mib" && i + 1 < argc) {
            options.hash_bytes =
                static_cast<std::uint64_t>(std::clamp(std::atoi(argv[++i]), 16, 8192)) * mib;
        } else if (arg == "--app-mib" && i + 1 < argc) {
            options.app_bytes =
                static_cast<std::uint64_t>(std::clamp(std::atoi(argv[++i]), 8, 4000)) * mib;
        } else {
            std::fprintf(stderr,
                         "usage: %s [--hash-runs N] [--rounds N] [--hash-mib N] [--app-mib N]\n",
                         argv[0]);
            return 0;
        }
    }

    char pattern[] = "/tmp/morvane-online-bench-XXXXXX";
    if (!::mkdtemp(pattern)) {
        std::perror("mkdtemp");
        return 0;
    }
    const fs::path temp = pattern;
    const auto began = Stopwatch::now();
    std::printf("Online benchmark: SHA-256 checks and the online install, each against the plain "
                "tools in the same run. Load average at start: %s\n",
                load_average().c_str());
    std::printf("Times are medians; files are in the page cache; dirty pages are written out "
                "(untimed) before each install step.\n");

    HashResult hash;
    InstallResult install;
    try {
        hash = run_hash_bench(temp, options);
        install = run_install_bench(temp, options);
    } catch (const std::exception& error) {
        std::printf("benchmark failed: %s\n", error.what());
    }
    remove_quietly(temp);

    std::printf("\nLoad average at end: %s; whole run %.0f s\n", load_average().c_str(),
                seconds_since(began));
    std::printf("\n== Targets ==\n");
    if (hash.ran) {
        const double ratio = hash.openssl.median / hash.verify.median; // throughput ratio
        std::printf("  verify_file throughput >= 0.9 x openssl's (%llu MiB): %.2f x  %s\n",
                    static_cast<unsigned long long>(hash.size / mib), ratio, verdict(ratio >= 0.9));
    } else {
        std::printf("  verify_file throughput >= 0.9 x openssl's: not measured\n");
    }
    if (install.ran) {
        const double sequential = install.install_large_parts.median / install.sequential.median;
        const double streaming = install.install_large_parts.median / install.streaming.median;
        std::printf("  online install (%d parts) <= 0.8 x the sequential tools: %.2f x  %s\n",
                    install.large_count, sequential, verdict(sequential <= 0.8));
        std::printf("  online install (%d parts) <= 1.1 x the streaming tools: %.2f x  %s\n",
                    install.large_count, streaming, verdict(streaming <= 1.1));
        if (install.window) {
            const double window = install.window->median / install.sequential.median;
            std::printf("  the window's install (%d parts) <= 0.5 x the sequential tools: %.2f x  "
                        "%s\n",
                        install.large_count, window, verdict(window <= 0.5));
        } else {
            std::printf("  the window's install: not measured (no display)\n");
        }
        const double difference =
            std::abs(static_cast<double>(install.peak_large_kib - install.peak_small_kib)) / 1024.0;
        std::printf("  install peak memory independent of the part size (within 4 MiB): "
                    "%.1f MiB vs %.1f MiB, difference %.1f MiB  %s\n",
                    install.peak_large_kib / 1024.0, install.peak_small_kib / 1024.0, difference,
                    verdict(difference <= 4.0));
    } else {
        std::printf("  online install: not measured\n");
    }
    if (install.retry_ran) {
        std::printf("  retry after a cut on the last part requests <= one part + the catalogue: "
                    "%llu <= %llu bytes  %s\n",
                    static_cast<unsigned long long>(install.retry_bytes),
                    static_cast<unsigned long long>(install.retry_allowance),
                    verdict(install.retry_bytes <= install.retry_allowance));
    } else {
        std::printf("  retry after a cut: not measured\n");
    }
    return 0;
}
