#include "install/tools.h"

#include <algorithm>
#include <cctype>

namespace morvane::tools {
namespace {

constexpr const char* lsregister_program =
    "/System/Library/Frameworks/CoreServices.framework/Frameworks/LaunchServices.framework/"
    "Support/lsregister";

// Quotes a word for the shell when it holds anything but plain path characters.
std::string shell_word(const std::string& word) {
    // An empty word is not plain: left unquoted it would vanish from the command line instead of
    // being an empty argument. The cast matters because isalnum is undefined for negative values,
    // which the bytes of accented letters can be.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' ||
               c == '-';
    });
    if (plain) {
        return word;
    }
    std::string quoted = "'";
    for (char c : word) {
        // Nothing can be escaped inside single quotes, so a quote closes the string, adds an
        // escaped quote and opens it again: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

} // namespace

ToolCommand copy_bundle(const fs::path& source, const fs::path& destination) {
    return {"/usr/bin/ditto", {source.native(), destination.native()}};
}

ToolCommand unzip_archive(const fs::path& archive, const fs::path& destination_folder) {
    return {"/usr/bin/ditto", {"-x", "-k", archive.native(), destination_folder.native()}};
}

ToolCommand clear_quarantine(const fs::path& bundle) {
    return {"/usr/bin/xattr", {"-dr", "com.apple.quarantine", bundle.native()}};
}

ToolCommand register_bundle(const fs::path& bundle) {
    return {lsregister_program, {"-f", bundle.native()}};
}

std::string regex_literal(std::string_view text) {
    constexpr std::string_view special = "\\.[]()*+?{}|^$";
    std::string literal;
    for (const char c : text) {
        if (special.find(c) != std::string_view::npos) {
            literal += '\\';
        }
        literal += c;
    }
    return literal;
}

ToolCommand ask_app_to_quit(std::string_view bundle_id) {
    return {"/usr/bin/osascript",
            {"-e", "tell application id " + applescript_string(bundle_id) + " to quit"}};
}

ToolCommand notify(std::string_view title, std::string_view text) {
    return {"/usr/bin/osascript",
            {"-e", "on run argv", "-e",
             "display notification (item 2 of argv) with title (item 1 of argv)", "-e", "end run",
             std::string(title), std::string(text)}};
}

ToolCommand as_user(unsigned uid, const ToolCommand& command) {
    const std::string user = std::to_string(uid);
    // launchctl asuser enters the user's session but keeps the superuser's identity, so sudo then
    // changes the user. "#" marks a numeric id, and "--" keeps sudo from reading the command's own
    // arguments as options. For 501 the result is: asuser 501 /usr/bin/sudo -u #501 -- program
    // arguments.
    std::vector<std::string> arguments{"asuser",   user, "/usr/bin/sudo", "-u",
                                       "#" + user, "--", command.program};
    arguments.insert(arguments.end(), command.args.begin(), command.args.end());
    return {"/bin/launchctl", std::move(arguments)};
}

ToolCommand finder_delete(const fs::path& item) {
    return {"/usr/bin/osascript",
            {"-e", "tell application \"Finder\" to delete (POSIX file " +
                       applescript_string(item.native()) + " as alias)"}};
}

ToolCommand choose_folder(std::string_view prompt) {
    std::string quoted(prompt);
    std::replace(quoted.begin(), quoted.end(), '"', '\'');
    return {"osascript", {"-e", "POSIX path of (choose folder with prompt \"" + quoted + "\")"}};
}

ToolCommand open_app(const fs::path& bundle) {
    return {"/usr/bin/open", {bundle.native()}};
}

ToolCommand reveal_in_finder(const fs::path& bundle) {
    return {"/usr/bin/open", {"-R", bundle.native()}};
}

ToolCommand relaunch_after_delay(const fs::path& bundle) {
    // The path is never part of the command text: the script reads it as its first parameter.
    const std::string open = shell_word(resolve_tool_program("/usr/bin/open"));
    // The shell starts open by itself, out of reach of the runner's lookup, so an override has to
    // be resolved beforehand and quoted as command text. After -c and the script, the first
    // argument becomes $0 and the second $1, so the label before the path must stay.
    return {"/bin/sh",
            {"-c", "sleep 1; " + open + " -n \"$1\"", "morvane-relance", bundle.native()}};
}

namespace {

// curl's arguments before the files: "-q" first, so that the user's .curlrc cannot change what
// the launcher asks for; only http and https, and a redirect never leaves https for a plain
// connection.
std::vector<std::string> curl_rules(std::string_view url, std::uint64_t max_seconds,
                                    const char* status_format, const TransferPace& pace) {
    std::string scheme(url.substr(0, 8));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const bool secure = scheme == "https://";
    return {"-q",
            "-sS",
            "-L",
            "--proto",
            "=http,https",
            "--proto-redir",
            secure ? "=https" : "=http,https",
            "--connect-timeout",
            std::to_string(pace.connect_seconds),
            "--speed-limit",
            std::to_string(pace.slowest_bytes_per_second),
            "--speed-time",
            std::to_string(pace.slow_seconds),
            "--max-time",
            std::to_string(max_seconds),
            "--retry",
            std::to_string(pace.retries),
            "-w",
            status_format};
}

} // namespace

ToolCommand download(const fs::path& output, std::string_view url, std::uint64_t max_seconds,
                     const TransferPace& pace) {
    std::vector<std::string> arguments = curl_rules(url, max_seconds, "%{http_code}", pace);
    arguments.insert(arguments.end(), {"-o", output.native(), std::string(url)});
    return {"/usr/bin/curl", std::move(arguments)};
}

ToolCommand download_many(const std::vector<DownloadTarget>& targets, std::uint64_t max_seconds,
                          const TransferPace& pace) {
    std::vector<std::string> arguments =
        curl_rules(targets.empty() ? "" : targets.front().url, max_seconds, "%{http_code}\n", pace);
    for (const DownloadTarget& target : targets) {
        arguments.insert(arguments.end(), {"-o", target.output.native(), target.url});
    }
    return {"/usr/bin/curl", std::move(arguments)};
}

ToolCommand convert_icon_to_png(const fs::path& icon, const fs::path& output) {
    // -Z limits the longer side to 128 pixels and keeps the proportions.
    return {"/usr/bin/sips",
            {"-s", "format", "png", "-Z", "128", icon.native(), "--out", output.native()}};
}

ToolCommand read_appearance() {
    // The key is normally absent in the light appearance, and defaults then exits with an error,
    // so a failed run is an ordinary answer.
    return {"/usr/bin/defaults", {"read", "-g", "AppleInterfaceStyle"}};
}

std::string applescript_string(std::string_view value) {
    std::string literal = "\"";
    for (char c : value) {
        if (c == '\\' || c == '"') {
            literal += '\\';
        }
        literal += c;
    }
    return literal + "\"";
}

std::optional<fs::path> chosen_folder(const ToolOutput& output) {
    std::string answer = tool_text(output.stdout_bytes);
    if (!output.exit_ok || answer.empty()) {
        return std::nullopt;
    }
    // A chosen folder comes back with a final slash: "/Users/x/Apps/" becomes "/Users/x/Apps". The
    // root is stripped down to nothing, hence the fallback to "/" below.
    while (!answer.empty() && (answer.back() == '/' || answer.back() == '\\')) {
        answer.pop_back();
    }
    return answer.empty() ? fs::path("/") : fs::path(answer);
}

} // namespace morvane::tools
