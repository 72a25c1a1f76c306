/*
 * Turns an install by the superuser's worker into one request to the privileged part: a short text
 * plus open file descriptors. A source folder is sent as a bundle name with no descriptor, an
 * archive as one descriptor, and a staged copy as two, its staging folder and the file list.
 * Writing and parsing the text are two halves of one format and must change together. Only the
 * staged form leaves anything on disk here, and it is discarded once the answer is in.
 */
#include "install/front_placement.h"

#include "app/agent_link.h"
#include "app/paths.h"
#include "base/files.h"
#include "base/folder_at.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "install/trash.h"

#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace morvane {
namespace {

// In bytes, not characters: an accented letter counts for two or more.
constexpr std::size_t text_limit = 512;
// The leading space belongs to the suffix: taken off "copie d'avance", it leaves exactly "copie".
constexpr const char* ahead_words = " d'avance";
constexpr const char* copy_word = "copie";
constexpr const char* archive_word = "archive";
constexpr const char* folder_word = "dossier";

// Refuses a symbolic link as the last component of the path. The caller owns the descriptor and
// must keep it alive while its number is in use.
Descriptor open_to_read(const fs::path& file) {
    return Descriptor(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
}

// Asks the privileged part, and takes its answer for the install's.
Result<fs::path> ask_placement(const PlacementAsked& asked, const std::vector<int>& files) {
    Result<AgentReply> reply = ask_agent(AgentRequest::Place, placement_payload(asked), files);
    if (!reply) {
        return reply.failure();
    }
    return fs::path(reply->text);
}

} // namespace

std::string placement_payload(const PlacementAsked& asked) {
    const char* form = asked.form == PlacementAsked::Form::Copy      ? copy_word
                       : asked.form == PlacementAsked::Form::Archive ? archive_word
                                                                     : folder_word;
    // Each field ends with a newline, the last one too, which the parser relies on to tell a whole
    // payload from one cut short.
    return std::string(form) + (asked.ahead ? ahead_words : "") + "\n" + asked.bundle_id + "\n" +
           asked.copy_name + "\n" + asked.change + "\n" + asked.source + "\n";
}

std::optional<PlacementAsked> parse_placement(std::string_view payload) {
    const std::vector<std::string_view> lines = split_text(payload, "\n");
    // Five closing newlines split into six pieces, the last empty. A newline inside a field would
    // make seven, and the payload is refused rather than read with its fields shifted.
    if (lines.size() != 6 || !lines[5].empty()) {
        return std::nullopt;
    }
    PlacementAsked asked;
    std::string_view form = lines[0];
    // Taken off before the form is compared: "dossier d'avance" sets the flag and goes on as
    // "dossier".
    if (form.ends_with(ahead_words)) {
        asked.ahead = true;
        form.remove_suffix(std::string_view(ahead_words).size());
    }
    if (form == copy_word) {
        asked.form = PlacementAsked::Form::Copy;
    } else if (form == archive_word) {
        asked.form = PlacementAsked::Form::Archive;
    } else if (form == folder_word) {
        asked.form = PlacementAsked::Form::Folder;
    } else {
        return std::nullopt;
    }
    asked.bundle_id = std::string(lines[1]);
    asked.copy_name = std::string(lines[2]);
    asked.change = std::string(lines[3]);
    asked.source = std::string(lines[4]);
    // Both names must be plain file names, while the two log texts need only be short and valid
    // UTF-8.
    if (!is_safe_file_name(asked.bundle_id) || !is_safe_file_name(asked.copy_name) ||
        asked.change.size() > text_limit || !is_valid_utf8(asked.change) ||
        asked.source.size() > text_limit || !is_valid_utf8(asked.source)) {
        return std::nullopt;
    }
    return asked;
}

Result<fs::path> place_through_front(const Stager& stage, const InstallRequest& request) {
    // An update keeps the file name the installed copy has, so an app renamed "Chutiers 2.app" is
    // replaced under that name. A new install, or a copy fetched ahead, takes "Chutiers.app".
    const std::string copy_name = request.installed_path && !request.ahead
                                      ? request.installed_path->filename().native()
                                      : request.name + ".app";
    if (!is_safe_file_name(copy_name)) {
        return Fail{refused_name_text(request.name)};
    }
    // The source text is cut to the limit the parser applies, so that a long path does not get the
    // request refused.
    PlacementAsked asked{PlacementAsked::Form::Copy,
                         request.ahead.has_value(),
                         request.bundle_id,
                         copy_name,
                         request.change,
                         std::string(utf8_prefix(request.source_text, text_limit))};
    if (request.folder_source) {
        // The privileged part copies the source folder's bundle itself: nothing is staged here.
        asked.form = PlacementAsked::Form::Folder;
        // Only the bundle's own name is sent, replacing the source text:
        // "/Volumes/Apps/Chutiers.app" becomes "Chutiers.app".
        asked.source = request.folder_source->filename().native();
        if (!is_safe_file_name(asked.source)) {
            return Fail{refused_name_text(asked.source)};
        }
        return ask_placement(asked, {});
    }
    const Descriptor list = request.list_file ? open_to_read(*request.list_file) : Descriptor(-1);
    if (!request.list_file) {
        // A version published without a list: the privileged part unpacks the archive itself.
        if (!request.archive_file) {
            return Fail{"copie impossible : ni liste de fichiers ni archive"};
        }
        asked.form = PlacementAsked::Form::Archive;
        // Held in a local so that the descriptor stays open until the answer has come.
        const Descriptor archive = open_to_read(*request.archive_file);
        return ask_placement(asked, {archive.get()});
    }
    // The copy is made in the worker's own cache, where nobody else may write.
    const fs::path copies = cache_dir(request.options.scope) / "copies";
    std::error_code ignored;
    // The error can be ignored: if the folder is missing, opening it just below fails and gives
    // the reason.
    fs::create_directories(copies, ignored);
    const Result<Descriptor> folder = open_folder(copies);
    if (!folder) {
        return Fail{"copie impossible : " + folder.error()};
    }
    // What a run of this app cut short left there (the app's lock keeps two runs of it apart).
    remove_leftover_staging(folder->get(), request.name);
    const Result<StagingFolder> staging = make_staging_folder(folder->get(), copies, request.name);
    if (!staging) {
        return Fail{"copie impossible : " + staging.error()};
    }
    // Staged under the very name announced in the request. Only success or failure counts here;
    // the stager's other result is not used.
    const Result<StagedBundle> staged = stage(*staging, staging->path / copy_name);
    // A failed staging asks nothing and becomes the answer. Otherwise the order of the descriptors
    // matters: the staging folder first, then the list.
    Result<fs::path> placed = staged ? ask_placement(asked, {staging->fd.get(), list.get()})
                                     : Result<fs::path>(staged.failure());
    // Done whether the placement succeeded or not, but only after the answer, since the request
    // hands over this very folder.
    discard_staging_folder(folder->get(), *staging);
    return placed;
}

} // namespace morvane
