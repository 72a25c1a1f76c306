#pragma once

#include "base/cancellation.h"
#include "base/result.h"
#include "catalogue/app_entry.h"
#include "enligne/server_settings.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

// Receives the bytes of a download in order, as they reach the file; a failure ends the
// download at once with its text.
using ByteSink = std::function<Status(std::string_view bytes)>;

// The text of a download ended at its deadline.
inline constexpr const char* too_slow_text =
    "Serveur Morvane trop lent : rien de complet reçu à temps, réessayer plus tard.";
inline constexpr const char* cancelled_text = "Téléchargement annulé.";

// How long curl may take over a file of at most `limit` bytes: 15 minutes, or as long as the
// file takes at 64 KiB/s when that is longer, so that a slow link still brings a large archive
// in (a stalled one is ended by curl's own speed limit long before).
std::uint64_t transfer_time_limit(std::uint64_t limit);

using Deadline = std::optional<std::chrono::steady_clock::time_point>;

// What a download left in its file.
struct Received {
    std::uint64_t size = 0;  // the file's size once curl is gone
    bool over_limit = false; // it grew past the limit, and curl was ended there
    bool rewritten = false;  // curl started the file over (a retry): the sink did not see it whole
};

// Downloads one URL into one file with curl, watching the file as it grows: a file that grows
// past `limit` bytes ends the transfer at once, whatever length the server announced, and
// `sink` (may be empty) is handed every byte as it arrives, never one past the limit. Success
// only for HTTP 200 (or a transfer ended at the limit, which the caller judges), otherwise a
// French text. A transfer still under way at `deadline` is ended and fails with
// `too_slow_text`; one whose `cancel` is requested is ended within a few milliseconds and fails
// with `cancelled_text`. The file is left as curl wrote it: the caller verifies it.
Result<Received> download_bounded(std::string_view url, const fs::path& output, std::uint64_t limit,
                                  const ByteSink& sink = {}, Deadline deadline = std::nullopt,
                                  const Cancellation& cancel = {});

// The same, for a file that must not exceed `limit` bytes: a longer one fails with
// "Téléchargement incomplet (…)".
Status curl_download(std::string_view url, const fs::path& output, std::uint64_t limit,
                     Deadline deadline = std::nullopt, const Cancellation& cancel = {});

// What a transfer's HTTP status and curl's exit code mean: success for 200 (unless curl ended it
// for its pace: then no answer in time), else a French text
// that names the cause (no answer: the name that does not resolve, the connection refused, the
// time-out, the certificate refused; or the server's status).
Status transfer_result(const std::string& status, int curl_exit_code);
inline constexpr const char* no_name_text =
    "Serveur Morvane introuvable : son nom ne répond pas (connexion internet, ou réseau qui le "
    "filtre ?).";
inline constexpr const char* refused_connection_text =
    "Serveur Morvane : connexion refusée (serveur arrêté ? réessayer plus tard).";
inline constexpr const char* no_answer_in_time_text =
    "Serveur Morvane : pas de réponse à temps (réseau lent ou coupé ? réessayer).";
inline constexpr const char* refused_certificate_text =
    "Serveur Morvane : certificat du serveur refusé (ce Mac est-il à l'heure ? le réseau "
    "intercepte-t-il les connexions ?).";
inline constexpr const char* unreachable_text =
    "Serveur Morvane injoignable (connexion internet ?).";

// Whether a download's failure says that nothing answered in time (no name, no connection, no
// certificate, no bytes at the pace asked, past the deadline), rather than an answer that was
// wrong.
bool is_no_answer(std::string_view failure);

// How large a file of the catalogue may grow: its announced size, or `unannounced` for a
// manifest that announces none.
std::uint64_t download_limit(const FileManifest& manifest, std::uint64_t unannounced);

} // namespace morvane
