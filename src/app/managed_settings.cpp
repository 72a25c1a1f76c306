#include "app/managed_settings.h"

#include "app/log.h"
#include "base/path_rules.h"
#include "base/protected_folders.h"
#include "base/system_folders.h"
#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

namespace morvane {
namespace {

using nlohmann::json;

// A few lines; anything much larger is not the administrator's file.
constexpr std::uint64_t largest = 64 * 1024;

// "ligne 3, colonne 14" of the byte at `offset` (0-based) of the text.
std::string place_of(std::string_view text, std::size_t offset) {
    offset = std::min(offset, text.size());
    const std::string_view before = text.substr(0, offset);
    const std::size_t line =
        1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n');
    const std::size_t column =
        offset - (line_start == std::string_view::npos ? 0 : line_start + 1) + 1;
    return "ligne " + std::to_string(line) + ", colonne " + std::to_string(column);
}

// A whole folder path: one relative to wherever a program was started would be anywhere.
std::optional<fs::path> absolute_folder(const json& value) {
    if (!value.is_string() || value.get<std::string>().empty()) {
        return std::nullopt;
    }
    const fs::path folder(value.get<std::string>());
    return folder.is_absolute() ? std::optional(folder) : std::nullopt;
}

// A whole "https://" address with a host, and nothing a URL should not hold raw; given back
// without its trailing "/".
std::optional<std::string> mirror_address(const json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    std::string address = value.get<std::string>();
    constexpr std::string_view scheme = "https://";
    const bool plain = std::all_of(address.begin(), address.end(), [](unsigned char c) {
        return c > 0x20 && c < 0x7F && c != '?' && c != '#' && c != '\\';
    });
    while (address.ends_with('/')) {
        address.pop_back();
    }
    if (!plain || !address.starts_with(scheme) || address.size() == scheme.size() ||
        address[scheme.size()] == '/') {
        return std::nullopt;
    }
    return address;
}

// A key given twice in one object: the reader keeps the last value, which the administrator may
// not have meant. The callback names each one, and where it stands.
class DuplicateKeys {
  public:
    bool operator()(int, json::parse_event_t event, json& parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
            objects_.push_back({parents_.empty() ? "" : parents_.back(), {}});
            parents_.push_back("");
            break;
        case json::parse_event_t::object_end:
            objects_.pop_back();
            parents_.pop_back();
            break;
        case json::parse_event_t::key: {
            const std::string key = parsed.get<std::string>();
            Object& object = objects_.back();
            if (!object.keys.insert(key).second) {
                warnings_.push_back(
                    "clé « " + printable_text(key) + " » en double" +
                    (object.under.empty() ? "" : " dans « " + printable_text(object.under) + " »") +
                    " : la dernière valeur est retenue");
            }
            parents_.back() = key;
            break;
        }
        default:
            break;
        }
        return true;
    }
    std::vector<std::string> warnings() const { return warnings_; }

  private:
    struct Object {
        std::string under; // the key it is the value of; empty at the top
        std::set<std::string> keys;
    };
    std::vector<Object> objects_;
    std::vector<std::string> parents_; // the last key of each open object
    std::vector<std::string> warnings_;
};

// An account's short name as the systems make them: letters, digits, "_", "." and "-", not
// starting with "-", at most 32.
bool is_account_name(const std::string& name) {
    return !name.empty() && name.size() <= 32 && name.front() != '-' &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) {
               return std::isalnum(c) || c == '_' || c == '.' || c == '-';
           });
}

// What the keys say, or why they cannot be used.
Result<ManagedSettings> settings_of(const json& root) {
    ManagedSettings managed;
    for (const auto& [key, value] : root.items()) {
        if (key == "source") {
            if (value.is_string() && value.get<std::string>() == online_marker) {
                managed.source = OnlineSource{};
            } else if (const std::optional<fs::path> folder = absolute_folder(value)) {
                managed.source = *folder;
            } else {
                return Fail{"« source » doit être « en-ligne » ou le chemin complet d'un dossier"};
            }
        } else if (key == "installation" || key == "rapport") {
            const std::optional<fs::path> folder = absolute_folder(value);
            if (!folder) {
                return Fail{"« " + key + " » doit être le chemin complet d'un dossier"};
            }
            (key == "installation" ? managed.install_dir : managed.report_dir) = *folder;
        } else if (key == "mises_a_jour") {
            if (value != "administrateur" && value != "utilisateur") {
                return Fail{"« mises_a_jour » doit être « administrateur » ou « utilisateur »"};
            }
            managed.updates_by_administrator = value == "administrateur";
        } else if (key == "versions") {
            if (!value.is_object()) {
                return Fail{"« versions » doit associer à chaque app une version"};
            }
            for (const auto& [bundle_id, version] : value.items()) {
                if (!version.is_string() || version.get<std::string>().empty()) {
                    return Fail{"« versions » : la version de « " + bundle_id +
                                " » doit être un texte"};
                }
                managed.pinned[bundle_id] = version.get<std::string>();
            }
        } else if (key == "exclues") {
            if (!value.is_array() || !std::all_of(value.begin(), value.end(), [](const json& id) {
                    return id.is_string() && !id.get<std::string>().empty();
                })) {
                return Fail{"« exclues » doit être une liste d'identifiants d'apps"};
            }
            for (const json& bundle_id : value) {
                managed.excluded.push_back(bundle_id.get<std::string>());
            }
        } else if (key == "anneau") {
            if (!value.is_string() || value.get<std::string>().empty() ||
                value.get<std::string>().size() > 64) {
                return Fail{"« anneau » doit être le nom d'un anneau du catalogue"};
            }
            managed.ring = value.get<std::string>();
        } else if (key == "echeance" || key == "preavis") {
            // Bounded by what a studio means: a year of hours, a day of minutes.
            const double most = key == "echeance" ? 8760 : 1440;
            if (!value.is_number() || value.get<double>() < 0 || value.get<double>() > most) {
                return Fail{
                    "« " + key + " » doit être un nombre " +
                    (key == "echeance" ? "d'heures, de 0 à 8760" : "de minutes, de 0 à 1440")};
            }
            if (key == "echeance") {
                managed.deadline_hours = value.get<double>();
            } else {
                managed.notice_minutes = value.get<double>();
            }
        } else if (key == "compte_travail") {
            if (!value.is_string() || !is_account_name(value.get<std::string>())) {
                return Fail{"« compte_travail » doit être le nom d'un compte du Mac"};
            }
            managed.transfer_account = value.get<std::string>();
        } else if (key == "miroir") {
            // Without its mirror the studio still gets its files, from the server: the rest of
            // the file holds.
            managed.mirror = mirror_address(value);
            if (!managed.mirror) {
                managed.warnings.push_back(
                    "« miroir » refusé : ce doit être l'adresse complète d'un miroir en "
                    "« https:// » ; les fichiers sont demandés au serveur");
            }
        } else {
            managed.warnings.push_back("clé inconnue « " + printable_text(key) + " » ignorée");
        }
    }
    return managed;
}

} // namespace

fs::path managed_settings_path() {
    return system_settings_dir() / "gere.json";
}

ManagedSettings read_managed_settings(bool logged) {
    const fs::path path = managed_settings_path();
    std::error_code error;
    if (!fs::exists(fs::symlink_status(path, error))) {
        return {};
    }
    const auto unusable = [&](const std::string& where, const std::string& why) {
        ManagedSettings managed;
        // A reason that is a sentence of its own ends with its own period.
        managed.error = "Réglages de l'administrateur inutilisables (" + path_text(path) + where +
                        ") : " + why + (why.ends_with('.') ? "" : ".");
        if (logged) {
            log_line(*managed.error);
        }
        return managed;
    };
    // What the file says is for every user of the Mac, the superuser's agent included: only a
    // file that nobody but the superuser could have written counts.
    const Result<std::optional<std::string>> text = read_protected_file(path, largest);
    if (!text) {
        return unusable("", text.error());
    }
    if (!*text) {
        return {};
    }
    if (!is_valid_utf8(**text)) {
        return unusable("", "le fichier n'est pas en UTF-8");
    }
    json root;
    std::vector<std::string> duplicates;
    try {
        std::shared_ptr<DuplicateKeys> keys = std::make_shared<DuplicateKeys>();
        root = json::parse(**text, [keys](int depth, json::parse_event_t event, json& parsed) {
            return (*keys)(depth, event, parsed);
        });
        duplicates = keys->warnings();
    } catch (const json::parse_error& failure) {
        // The byte the reader stopped at is the one it could not take.
        return unusable(", " + place_of(**text, failure.byte > 0 ? failure.byte - 1 : 0),
                        "JSON mal formé");
    }
    if (!root.is_object()) {
        return unusable("", "le fichier doit être un objet JSON");
    }
    Result<ManagedSettings> managed = settings_of(root);
    if (!managed) {
        return unusable("", managed.error());
    }
    managed->warnings.insert(managed->warnings.begin(), duplicates.begin(), duplicates.end());
    for (const std::string& warning : logged ? managed->warnings : std::vector<std::string>{}) {
        log_line("réglages de l'administrateur : " + path_text(path) + " : " + warning);
    }
    return std::move(*managed);
}

StartupSettings apply_managed_settings(StartupSettings settings, const ManagedSettings& managed) {
    if (managed.error) {
        // A file the administrator wrote but that cannot be used: nothing they did not choose.
        settings.source_chosen = true;
        settings.online = false;
        settings.source_dir.reset();
        return settings;
    }
    if (managed.source) {
        settings.source_chosen = true;
        settings.online = std::holds_alternative<OnlineSource>(*managed.source);
        settings.source_dir = settings.online
                                  ? std::nullopt
                                  : std::optional<fs::path>(std::get<fs::path>(*managed.source));
    }
    if (managed.install_dir) {
        settings.install_dir = *managed.install_dir;
    } else if (managed.updates_by_administrator) {
        // The administrator's agent installs into the system's folder, and nowhere else.
        settings.install_dir = default_install_dir();
    }
    return settings;
}

bool source_fixed(const ManagedSettings& managed) {
    return managed.source || managed.error;
}

bool install_folder_fixed(const ManagedSettings& managed) {
    return managed.install_dir || managed.updates_by_administrator || managed.error;
}

} // namespace morvane
