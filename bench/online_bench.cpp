// Measures the two heavy parts of an online install and compares each with the plain tools doing
// the same work in the same run. A report, not a test: it always exits 0.
//
//   1. verify_file on a large file (1 GiB when /tmp has room) against `openssl dgst -sha256` of
//      the same file: throughput ratio.
//   2. The launcher's whole online road — an app of 256 MiB published as a zip split in parts on
//      an HTTPS server on the loopback interface, installed by start_install as the window does
//      — against curl of the whole archive, `openssl dgst -sha256` of it, bsdtar to unpack it
//      and `cp -a` of the app folder. Each install runs in a child process (this program again,
//      with a hidden flag) so that its peak resident memory is its own; that is measured for
//      parts of 32 MiB and of 8 MiB.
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

#include "app/app_state.h"
#include "base/system_folders.h"
#include "catalogue/catalogue.h"
#include "enligne/archive_check.h"
#include "enligne/server.h"
#include "enligne/verify.h"
#include "install/install_task.h"
#include "install/tool_runner.h"
#include "install/tools.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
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

// Cuts the archive into `count` parts below www/<folder>/ and returns the manifest the
// catalogue would carry for it. Also fills in the whole archive's digest.
json publish_parts(Archive& archive, const fs::path& www, const std::string& folder,
                   const std::string& whole_path, int count) {
    const std::uint64_t part_size = (archive.size + count - 1) / static_cast<std::uint64_t>(count);
    fs::create_directories(www / folder);
    const int source = ::open(archive.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0) {
        throw std::runtime_error("cannot read " + archive.path.string());
    }
    Digest whole = new_digest();
    json parts = json::array();
    std::vector<unsigned char> block(mib);
    std::uint64_t offset = 0;
    for (int k = 1; offset < archive.size; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "morceau%03d", k);
        const std::string relative = folder + "/" + name;
        const int target =
            ::open((www / relative).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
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
        parts.push_back(
            {{"chemin", relative}, {"taille", this_size}, {"sha256", finish_hex(part)}});
        offset += this_size;
    }
    ::close(source);
    archive.sha256 = finish_hex(whole);
    return {{"chemin", whole_path},
            {"taille", archive.size},
            {"sha256", archive.sha256},
            {"parties", parts}};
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

// online_bench --install-child HOME SYSTEM BASE_URL MANIFEST_JSON
// Installs the app through start_install as the window does and prints one line:
// "ok <seconds> <VmHWM KiB> <VmRSS KiB before>" or "failed <text>".
int install_child(int argc, char** argv) {
    if (argc != 6) {
        std::printf("failed usage\n");
        return 0;
    }
    ::setenv("HOME", argv[2], 1);
    morvane::set_system_root(argv[3]);
    morvane::set_server_settings({argv[4], ""});
    std::ifstream in(argv[5]);
    json manifest_json;
    try {
        in >> manifest_json;
    } catch (const json::exception& error) {
        std::printf("failed manifest: %s\n", error.what());
        return 0;
    }
    const std::optional<morvane::FileManifest> manifest =
        morvane::parse_file_manifest(manifest_json);
    if (!manifest) {
        std::printf("failed manifest unreadable\n");
        return 0;
    }
    morvane::AppEntry entry;
    entry.name = app_name;
    entry.bundle_id = app_id;
    entry.version = app_version;
    entry.category = std::string(morvane::default_category);
    entry.online = morvane::OnlineFiles{*manifest, std::nullopt};

    morvane::App app;
    app.online = true;
    app.install_dir = morvane::default_install_dir();
    app.apps.push_back(entry);
    const long rss_before = status_kib("VmRSS");

    const auto start = Stopwatch::now();
    morvane::start_install(app, entry);
    // Polled as the frame loop would, bounded by a deadline far above any expected time.
    const auto deadline = start + std::chrono::minutes(5);
    std::optional<morvane::TaskMessage> message;
    for (;;) {
        message = morvane::task_of(app.tasks, app_id);
        if ((message && !message->is_running()) || Stopwatch::now() > deadline) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const double elapsed = seconds_since(start);
    const long peak = status_kib("VmHWM");
    if (!message || message->kind != morvane::TaskMessage::Kind::Done) {
        std::printf("failed %s\n", message ? message->text.c_str() : "(no message)");
    } else {
        std::printf("ok %.6f %ld %ld\n", elapsed, peak, rss_before);
    }
    std::fflush(stdout);
    // The task's thread is detached: end without running destructors under it.
    std::_Exit(0);
}

struct InstallRun {
    bool ok = false;
    std::string message;
    double seconds = 0;
    long peak_kib = 0;            // VmHWM of the launcher process
    long start_kib = 0;           // its VmRSS before the install
    long peak_with_tools_kib = 0; // ru_maxrss from wait4: the process and the tools it waited for
};

InstallRun run_install_child(const World& world, const std::string& base_url,
                             const fs::path& manifest_file) {
    InstallRun run;
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    int fds[2];
    if (error || ::pipe2(fds, O_CLOEXEC) != 0) {
        run.message = "cannot start the child";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    // The launcher's log lines go to a file, shown only when the install fails.
    const fs::path log = world.root / "install-child.log";
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, log.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> args = {
        self.native(), std::string(child_flag), world.home.native(), world.system.native(),
        base_url,      manifest_file.native()};
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
        ::close(fds[0]);
        run.message = std::string("posix_spawn: ") + std::strerror(spawned);
        return run;
    }
    std::string out;
    char buffer[512];
    for (;;) { // ends at the child's end of output
        const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        out.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(fds[0]);
    int status = 0;
    struct rusage usage {};
    while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    run.peak_with_tools_kib = usage.ru_maxrss;
    if (out.rfind("ok ", 0) == 0) {
        run.ok = std::sscanf(out.c_str(), "ok %lf %ld %ld", &run.seconds, &run.peak_kib,
                             &run.start_kib) == 3;
    }
    if (!run.ok) {
        run.message = out.empty() ? "no output from the child" : out;
        std::ifstream log_in(log);
        const std::string logged{std::istreambuf_iterator<char>(log_in),
                                 std::istreambuf_iterator<char>()};
        if (!logged.empty()) {
            run.message += "\n  its log:\n" + logged;
        }
        while (!run.message.empty() && run.message.back() == '\n') {
            run.message.pop_back();
        }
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
    return fine;
}

// --- The baseline: the plain tools doing the same work -----------------------------------------

struct BaselineRun {
    bool ok = false;
    std::string message;
    double total = 0;
    double curl = 0;
    double digest = 0;
    double unpack = 0;
    double copy = 0;
};

BaselineRun run_baseline(const World& world, const std::string& url, const Archive& archive,
                         std::uint64_t executable_size) {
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
    auto step = start;
    std::optional<std::string> failure =
        tool_failure({"/usr/bin/curl", {"-sS", "-f", "-o", zip.native(), url}});
    run.curl = seconds_since(step);
    std::optional<std::string> digest;
    if (!failure) {
        step = Stopwatch::now();
        digest = openssl_sha256(zip);
        run.digest = seconds_since(step);
        if (!digest || *digest != archive.sha256) {
            failure = "openssl dgst: wrong digest";
        }
    }
    if (!failure) {
        step = Stopwatch::now();
        failure = tool_failure(
            {"/usr/bin/bsdtar",
             {"-x", "-f", zip.native(), "-C", (world.baseline_work / "app").native()}});
        run.unpack = seconds_since(step);
    }
    if (!failure) {
        step = Stopwatch::now();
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

// Only the downloads of the launcher's road: its curl command once per part, each part removed
// after. Returns the seconds taken, or a negative value on failure.
double download_parts_only(const json& manifest, const std::string& base_url,
                           const fs::path& folder) {
    remove_quietly(folder);
    fs::create_directories(folder);
    ::sync();
    const auto start = Stopwatch::now();
    for (const json& part : manifest["parties"]) {
        const fs::path file = folder / "morceau";
        const std::string url = base_url + "/" + part["chemin"].get<std::string>();
        std::string status;
        if (tool_failure(morvane::tools::download(file, url), &status) || status != "200") {
            return -1;
        }
        remove_quietly(file);
    }
    const double seconds = seconds_since(start);
    remove_quietly(folder);
    return seconds;
}

struct InstallResult {
    bool ran = false;
    int large_count = 0;
    int small_count = 0;
    Summary baseline;
    Summary install_large_parts;
    Summary install_small_parts;
    long peak_large_kib = 0; // the highest VmHWM over the runs
    long peak_small_kib = 0;
    long start_large_kib = 0;
    long start_small_kib = 0;
    long tools_large_kib = 0;
    long tools_small_kib = 0;
};

InstallResult run_install_bench(const fs::path& temp, const Options& options) {
    InstallResult result;
    const std::uint64_t app_mib = options.app_bytes / mib;
    std::printf("\n== 2. Online install of a %llu MiB app from HTTPS on 127.0.0.1 ==\n",
                static_cast<unsigned long long>(app_mib));
    // Published: the whole archive and two sets of parts; in use during a run: at most the
    // install's parts, archive, unpacked and installed copies.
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

    const int large_count = 8;
    const int small_count = static_cast<int>(std::max<std::uint64_t>(1, app_mib / 8));
    result.large_count = large_count;
    result.small_count = small_count;
    {
        morvane::testing::HttpsServer server(world.root / "server");
        const auto made = Stopwatch::now();
        Archive archive = make_archive(server.www() / "complet" / "app.zip", options.app_bytes);
        const json large =
            publish_parts(archive, server.www(), "parts-large", "complet/app.zip", large_count);
        const json small =
            publish_parts(archive, server.www(), "parts-small", "complet/app.zip", small_count);
        const fs::path large_file = world.root / "manifest-large.json";
        const fs::path small_file = world.root / "manifest-small.json";
        std::ofstream(large_file) << large.dump();
        std::ofstream(small_file) << small.dump();
        ::sync();
        const std::string whole_url = server.base_url() + "/complet/app.zip";
        std::printf("  archive: %llu bytes (stored zip, executable of %llu MiB of pseudo-random "
                    "bytes), published whole, in %d parts of %.1f MiB and in %d parts of %.1f "
                    "MiB; made in %.2f s\n",
                    static_cast<unsigned long long>(archive.size),
                    static_cast<unsigned long long>(app_mib), large_count,
                    static_cast<double>(large["parties"][0]["taille"].get<std::uint64_t>()) / mib,
                    small_count,
                    static_cast<double>(small["parties"][0]["taille"].get<std::uint64_t>()) / mib,
                    seconds_since(made));

        std::vector<double> baseline_times, curl_times, digest_times, unpack_times, copy_times;
        std::vector<double> large_times, small_times, check_times, hash_times;
        std::vector<double> curl_large_times, curl_small_times;
        bool failed = false;
        const auto install = [&](const fs::path& manifest, int count, bool timed,
                                 std::vector<double>& times, long& peak, long& start_rss,
                                 long& with_tools) {
            ::sync();
            const InstallRun run = run_install_child(world, server.base_url(), manifest);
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
            }
        };

        // One warm-up round, then the timed rounds; each round runs every step once.
        for (int round = 0; round <= options.rounds && !failed; ++round) {
            const bool timed = round > 0;
            const BaselineRun base = run_baseline(world, whole_url, archive, options.app_bytes);
            if (!base.ok) {
                std::printf("  baseline FAILED: %s\n", base.message.c_str());
                failed = true;
                break;
            }
            if (timed) {
                baseline_times.push_back(base.total);
                curl_times.push_back(base.curl);
                digest_times.push_back(base.digest);
                unpack_times.push_back(base.unpack);
                copy_times.push_back(base.copy);
            }
            install(large_file, large_count, timed, large_times, result.peak_large_kib,
                    result.start_large_kib, result.tools_large_kib);
            install(small_file, small_count, timed, small_times, result.peak_small_kib,
                    result.start_small_kib, result.tools_small_kib);
            // Two pieces of the launcher's road alone, on the published archive, for reading
            // the table: the entry check before unpacking and one SHA-256 of the whole.
            auto step = Stopwatch::now();
            const bool inside = morvane::archive_stays_inside(archive.path);
            const double check = seconds_since(step);
            step = Stopwatch::now();
            const morvane::Result<std::string> hashed = morvane::file_sha256(archive.path);
            const double hash = seconds_since(step);
            if (!inside || !hashed || *hashed != archive.sha256) {
                std::printf("  warning: the entry check or the digest of the archive failed\n");
            }
            // And the downloads alone, one curl process a part as the launcher runs them.
            const fs::path downloads = world.root / "downloads-only";
            const double curl_large = download_parts_only(large, server.base_url(), downloads);
            const double curl_small = download_parts_only(small, server.base_url(), downloads);
            if (curl_large < 0 || curl_small < 0) {
                std::printf("  warning: a download of the parts alone failed\n");
            }
            if (timed) {
                check_times.push_back(check);
                hash_times.push_back(hash);
                curl_large_times.push_back(curl_large);
                curl_small_times.push_back(curl_small);
            }
        }

        if (!failed) {
            result.ran = true;
            result.baseline = summary_of(baseline_times);
            result.install_large_parts = summary_of(large_times);
            result.install_small_parts = summary_of(small_times);
            const double base = result.baseline.median;
            const double megabytes = static_cast<double>(archive.size) / mib;
            std::printf("  %-58s %9s %9s %9s %8s %10s\n",
                        ("step (" + std::to_string(options.rounds) + " timed rounds)").c_str(),
                        "median s", "min s", "max s", "MiB/s", "x baseline");
            const auto row = [&](const std::string& step, const Summary& s) {
                std::printf("  %-58s %9.3f %9.3f %9.3f %8.0f %10.2f\n", step.c_str(), s.median,
                            s.min, s.max, megabytes / s.median, s.median / base);
            };
            row("baseline: curl + openssl dgst + bsdtar -x + cp -a", result.baseline);
            row("  curl of the whole archive", summary_of(curl_times));
            row("  openssl dgst -sha256", summary_of(digest_times));
            row("  bsdtar -x", summary_of(unpack_times));
            row("  cp -a of the app", summary_of(copy_times));
            row("launcher install, " + std::to_string(large_count) + " parts (start_install)",
                result.install_large_parts);
            row("launcher install, " + std::to_string(small_count) + " parts (start_install)",
                result.install_small_parts);
            std::printf("  -- pieces of the launcher's road, alone, for comparison --\n");
            row("  archive_stays_inside on the whole archive", summary_of(check_times));
            row("  file_sha256 of the whole archive", summary_of(hash_times));
            row("  curl alone, " + std::to_string(large_count) + " parts, one process each",
                summary_of(curl_large_times));
            row("  curl alone, " + std::to_string(small_count) + " parts, one process each",
                summary_of(curl_small_times));

            std::printf("\n  Peak resident memory of the install (highest over %d runs each):\n",
                        options.rounds + 1);
            std::printf("  %-28s %14s %18s %22s\n", "parts", "VmHWM MiB", "VmRSS before MiB",
                        "with its tools MiB");
            const auto memory_row = [](int count, double part_mib, long peak, long start,
                                       long tools) {
                char label[64];
                std::snprintf(label, sizeof label, "%d parts of %.0f MiB", count, part_mib);
                std::printf("  %-28s %14.1f %18.1f %22.1f\n", label, peak / 1024.0, start / 1024.0,
                            tools / 1024.0);
            };
            memory_row(large_count, static_cast<double>(archive.size) / large_count / mib,
                       result.peak_large_kib, result.start_large_kib, result.tools_large_kib);
            memory_row(small_count, static_cast<double>(archive.size) / small_count / mib,
                       result.peak_small_kib, result.start_small_kib, result.tools_small_kib);
            std::printf("  (VmHWM: the launcher process itself, read from /proc/self/status "
                        "before it exits; with its tools: ru_maxrss from wait4, the largest of "
                        "the process and the tools it ran: curl, bsdtar, cp...)\n");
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
        const double ratio = install.install_large_parts.median / install.baseline.median;
        std::printf("  online install (%d parts) <= 1.5 x curl + openssl + bsdtar + cp -a: "
                    "%.2f x  %s\n",
                    install.large_count, ratio, verdict(ratio <= 1.5));
        const double small_ratio = install.install_small_parts.median / install.baseline.median;
        std::printf("    (with %d parts: %.2f x)\n", install.small_count, small_ratio);
        const double difference =
            std::abs(static_cast<double>(install.peak_large_kib - install.peak_small_kib)) / 1024.0;
        std::printf("  install peak memory independent of the part size (within 4 MiB): "
                    "%.1f MiB vs %.1f MiB, difference %.1f MiB  %s\n",
                    install.peak_large_kib / 1024.0, install.peak_small_kib / 1024.0, difference,
                    verdict(difference <= 4.0));
    } else {
        std::printf("  online install: not measured\n");
    }
    return 0;
}
