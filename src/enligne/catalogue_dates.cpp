#include "enligne/catalogue_dates.h"

#include "app/paths.h"
#include "base/files.h"
#include "base/text.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

namespace morvane {
namespace {

using nlohmann::json;

// The file holds the number in decimal, and nothing else.
constexpr std::size_t longest_number_text = 32;

} // namespace

CatalogueDates read_catalogue_dates(std::string_view text) {
    CatalogueDates dates;
    const json root = json::parse(text, nullptr, false);
    if (!root.is_object()) {
        return dates;
    }
    if (const auto found = root.find("publication"); found != root.end()) {
        if (found->is_number_unsigned()) {
            dates.publication = found->get<std::uint64_t>();
        } else if (found->is_number_integer() && found->get<std::int64_t>() >= 0) {
            dates.publication = static_cast<std::uint64_t>(found->get<std::int64_t>());
        }
    }
    if (const auto found = root.find("expiration"); found != root.end()) {
        if (found->is_number_integer() && !found->is_number_unsigned()) {
            dates.expiration = found->get<std::int64_t>();
        } else if (found->is_number_unsigned() &&
                   found->get<std::uint64_t>() <=
                       static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            dates.expiration = static_cast<std::int64_t>(found->get<std::uint64_t>());
        }
    }
    return dates;
}

bool is_older_than_accepted(const CatalogueDates& dates, std::optional<std::uint64_t> accepted) {
    return accepted && (!dates.publication || *dates.publication < *accepted);
}

fs::path accepted_publication_path() {
    return settings_dir() / "catalogue-publication.txt";
}

std::optional<std::uint64_t> read_accepted_publication() {
    const fs::path path = accepted_publication_path();
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > longest_number_text) {
        return std::nullopt;
    }
    const Result<std::string> text = read_regular_file(path);
    if (!text || text->size() > longest_number_text) {
        return std::nullopt;
    }
    const std::string_view digits = trim_white_space(*text);
    std::uint64_t value = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure != std::errc() || end != digits.data() + digits.size() || digits.empty()) {
        return std::nullopt;
    }
    return value;
}

Status remember_accepted_publication(std::uint64_t publication) {
    std::error_code error;
    fs::create_directories(settings_dir(), error);
    if (error) {
        return Fail{error.message()};
    }
    return write_file_replacing(accepted_publication_path(), std::to_string(publication) + "\n");
}

} // namespace morvane
