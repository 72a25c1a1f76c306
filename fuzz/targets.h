#pragma once

// The bodies of the fuzz targets. The libFuzzer entry points and the corpus replay test both
// call these, so an input that once broke the launcher keeps being checked by the ordinary test
// build long after the fuzzing campaign that found it.

#include "app/agent_link.h"
#include "base/channel.h"
#include "base/path_rules.h"
#include "base/text.h"
#include "catalogue/bundle.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "enligne/archive_check.h"
#include "enligne/catalogue_dates.h"
#include "enligne/contenus/binary_patch.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/expansion_worker.h"
#include "enligne/signature.h"
#include "install/front_placement.h"
#include "install/tool_runner.h"
#include "publier/utf8_archive_names.h"

#include <algorithm>
#include <archive.h>
#include <archive_entry.h>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <openssl/evp.h>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <utf8proc.h>
#include <vector>
#include <zstd.h>

namespace morvane::fuzz {

namespace fs = std::filesystem;

// Thrown rather than aborting so that the replay test can name the corpus file; under libFuzzer
// the uncaught exception still ends the process and the input is saved as a crash.
class InvariantBroken : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

inline void expect(bool holds, const char* what) {
    if (!holds) {
        throw InvariantBroken(what);
    }
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
    return size == 0 ? std::string_view()
                     : std::string_view(reinterpret_cast<const char*>(data), size);
}

// Splits off the text before the first '\n'; `rest` keeps what follows it. Lets one input carry
// several independent strings while staying readable in the seed files.
inline std::string_view take_line(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return line;
}

// utf8proc is an implementation written independently of ours: where both decide whether bytes
// are UTF-8, they must agree.
inline bool utf8proc_accepts(std::string_view bytes) {
    const auto* at = reinterpret_cast<const utf8proc_uint8_t*>(bytes.data());
    auto left = static_cast<utf8proc_ssize_t>(bytes.size());
    while (left > 0) {
        utf8proc_int32_t code_point = 0;
        const utf8proc_ssize_t used = utf8proc_iterate(at, left, &code_point);
        if (used <= 0) {
            return false;
        }
        at += used;
        left -= used;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// catalogue

inline void check_manifest(const FileManifest& manifest, int depth) {
    // The reader bounds the nesting of parts so a hostile catalogue cannot exhaust the stack.
    expect(depth <= 16, "parts nest deeper than the reader allows");
    for (const FileManifest& part : manifest.parts) {
        check_manifest(part, depth + 1);
    }
}

inline void check_entries(const std::vector<AppEntry>& entries) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        expect(entries[i].online.has_value(), "an online entry without its server files");
        check_manifest(entries[i].online->archive, 0);
        if (entries[i].online->icon) {
            check_manifest(*entries[i].online->icon, 0);
        }
        expect(is_valid_utf8(entries[i].name) && is_valid_utf8(entries[i].bundle_id) &&
                   is_valid_utf8(entries[i].version) && is_valid_utf8(entries[i].category) &&
                   is_valid_utf8(entries[i].description),
               "catalogue text that is not UTF-8");
        if (i > 0) {
            expect(!(to_lower(entries[i].name) < to_lower(entries[i - 1].name)),
                   "catalogue entries out of order");
        }
    }
}

inline void catalogue(std::string_view bytes) {
    const Result<std::vector<AppEntry>> raw = parse_catalogue(bytes);
    const std::string lossy_text = utf8_lossy(bytes);
    const Result<std::vector<AppEntry>> lossy = parse_catalogue(lossy_text);
    if (raw) {
        // The JSON reader refuses ill-formed UTF-8, which is what lets the rest of the launcher
        // treat catalogue strings as text.
        expect(is_valid_utf8(bytes), "a catalogue with invalid UTF-8 was accepted");
        // The JSON reader stops at a NUL byte as at the end of the text: bytes after one would
        // go unread yet be accepted.
        expect(bytes.find('\0') == std::string_view::npos,
               "a catalogue with a NUL byte was accepted");
        check_entries(*raw);
        expect(lossy.ok() && lossy->size() == raw->size(),
               "replacing invalid bytes changed a valid catalogue");
    } else {
        expect(!raw.error().empty(), "a catalogue failure without its text");
    }
    if (lossy) {
        check_entries(*lossy);
    }
}

// ---------------------------------------------------------------------------------------------
// info_plist

// A bundle folder whose Contents/Info.plist each input replaces. It holds a real icon so that a
// CFBundleIconFile naming it takes the branch that finds the file.
inline fs::path make_plist_bundle(const fs::path& folder) {
    const fs::path bundle = folder / "Fuzz.app";
    fs::create_directories(bundle / "Contents" / "Resources");
    std::ofstream(bundle / "Contents" / "Resources" / "AppIcon.icns", std::ios::binary) << "icns";
    return bundle;
}

inline void info_plist(std::string_view bytes, const fs::path& bundle) {
    {
        // A new file rather than a truncated one: ext4 flushes a file truncated and rewritten
        // when it is closed, which made each input wait for the disk.
        const fs::path plist = bundle / "Contents" / "Info.plist";
        fs::remove(plist);
        std::ofstream out(plist, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        expect(static_cast<bool>(out), "the Info.plist could not be written");
    }
    const std::optional<BundleInfo> info = read_bundle_info(bundle);
    if (!info) {
        return;
    }
    // The folder's name wins over anything the plist says.
    expect(info->name == "Fuzz", "the bundle's name does not come from its folder");
    if (info->icon_file) {
        const fs::path resources = bundle / "Contents" / "Resources";
        expect(parent_folder(*info->icon_file) == resources,
               "an icon path that leaves Contents/Resources");
        expect(fs::is_regular_file(*info->icon_file), "an icon path to no regular file");
        expect(file_extension(*info->icon_file) == "icns", "an icon path without .icns");
    }
}

// ---------------------------------------------------------------------------------------------
// signature

struct PrivateKeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct SigningContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// A fixed key pair stands in for the publisher's, so that every input also runs the path where a
// signature is genuine: random bytes essentially never reach it.
struct TestSigner {
    std::unique_ptr<EVP_PKEY, PrivateKeyDeleter> key;
    PublicKey public_key{};

    TestSigner() {
        std::array<unsigned char, 32> seed{};
        for (std::size_t i = 0; i < seed.size(); ++i) {
            seed[i] = static_cast<unsigned char>(0x4D + 7 * i);
        }
        key.reset(
            EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed.data(), seed.size()));
        std::size_t length = public_key.size();
        expect(key && EVP_PKEY_get_raw_public_key(key.get(), public_key.data(), &length) == 1,
               "the test key pair could not be made");
    }

    Signature sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, SigningContextDeleter> context(EVP_MD_CTX_new());
        Signature signature{};
        std::size_t length = signature.size();
        expect(context &&
                   EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                   EVP_DigestSign(context.get(), signature.data(), &length,
                                  reinterpret_cast<const unsigned char*>(message.data()),
                                  message.size()) == 1,
               "the test key could not sign");
        return signature;
    }
};

inline const TestSigner& test_signer() {
    static const TestSigner signer;
    return signer;
}

inline std::string hex_digits(const unsigned char* bytes, std::size_t size) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0F];
    }
    return text;
}

// Input: a key text, a line break, a signature text, a line break, then the message.
inline void signature(std::string_view bytes) {
    std::string_view rest = bytes;
    const std::string_view key_text = take_line(rest);
    const std::string_view signature_text = take_line(rest);
    const std::string_view message = rest;

    const std::optional<PublicKey> whole_key = decode_public_key(bytes);
    const std::optional<Signature> whole_signature = decode_signature(bytes);
    const std::optional<PublicKey> key = decode_public_key(key_text);
    const std::optional<Signature> signature = decode_signature(signature_text);

    if (signature) {
        // Accepted digits are exactly the trimmed text, so the bytes must spell it back.
        expect(hex_digits(signature->data(), signature->size()) ==
                   to_lower(trim_white_space(signature_text)),
               "a signature decoded to other bytes than its digits");
    }
    if (whole_signature) {
        expect(hex_digits(whole_signature->data(), whole_signature->size()) ==
                   to_lower(trim_white_space(bytes)),
               "a signature decoded to other bytes than its digits");
    }
    if (key) {
        std::string digits;
        for (const char c : key_text) {
            if (std::isxdigit(static_cast<unsigned char>(c))) {
                digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            }
        }
        expect(hex_digits(key->data(), key->size()) == digits,
               "a key decoded to other bytes than its digits");
    }
    if (key && signature) {
        verify_signature(*key, *signature, message);
    }
    if (whole_key && whole_signature) {
        verify_signature(*whole_key, *whole_signature, bytes);
    }
    // Raw bytes reach key and signature values that no hexadecimal seed spells.
    if (bytes.size() >= 96) {
        PublicKey raw_key{};
        Signature raw_signature{};
        std::copy_n(bytes.begin(), raw_key.size(), raw_key.begin());
        std::copy_n(bytes.begin() + 32, raw_signature.size(), raw_signature.begin());
        verify_signature(raw_key, raw_signature, bytes.substr(96));
    }

    const TestSigner& signer = test_signer();
    const Signature genuine = signer.sign(message);
    expect(verify_signature(signer.public_key, genuine, message),
           "a genuine signature was refused");
    const std::string longer = std::string(message) + '\n';
    expect(!verify_signature(signer.public_key, genuine, longer),
           "a signature was accepted for another message");
    if (signature && *signature != genuine) {
        expect(!verify_signature(signer.public_key, *signature, message),
               "a forged signature was accepted");
    }
}

// ---------------------------------------------------------------------------------------------
// version

inline bool is_separator(char c) {
    return c == '.' || c == '-' || c == ' ';
}

// What one piece is worth, computed another way: the standard library's own number reading.
inline std::uint64_t expected_piece(std::string_view piece) {
    if (!piece.empty() && piece.front() == '+') {
        piece.remove_prefix(1);
    }
    std::uint64_t value = 0;
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) {
        return 0;
    }
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return error == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

inline void check_version(std::string_view text) {
    const std::vector<std::uint64_t> numbers = parse_version(text);
    std::vector<std::uint64_t> expected;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size(); ++at) {
        if (at == text.size() || is_separator(text[at])) {
            expected.push_back(expected_piece(text.substr(start, at - start)));
            start = at + 1;
        }
    }
    expect(numbers == expected, "a version read differently from its pieces");
}

// Input: one version, a line break, another.
inline void version(std::string_view bytes) {
    std::string_view rest = bytes;
    const std::string_view a = take_line(rest);
    const std::string_view b = rest;
    check_version(bytes);
    check_version(a);
    check_version(b);

    const bool a_newer = is_newer_version(a, b);
    const bool b_newer = is_newer_version(b, a);
    expect(!is_newer_version(a, a) && !is_newer_version(b, b), "a version newer than itself");
    expect(!(a_newer && b_newer), "two versions each newer than the other");
    if (!a_newer && !b_newer) {
        expect(parse_version(a) == parse_version(b), "unequal versions neither newer");
    }
}

// ---------------------------------------------------------------------------------------------
// tool_text

inline void tool_text(std::string_view bytes) {
    const bool valid = is_valid_utf8(bytes);
    expect(valid == utf8proc_accepts(bytes), "UTF-8 validity differs from utf8proc's");

    const std::string lossy = utf8_lossy(bytes);
    expect(is_valid_utf8(lossy) && utf8proc_accepts(lossy), "utf8_lossy gave invalid UTF-8");
    expect(utf8_lossy(lossy) == lossy, "utf8_lossy changed valid text");
    if (valid) {
        expect(lossy == bytes, "utf8_lossy changed valid text");
    }

    const std::string_view trimmed = trim_white_space(bytes);
    expect(trimmed.empty() || (trimmed.data() >= bytes.data() &&
                               trimmed.data() + trimmed.size() <= bytes.data() + bytes.size()),
           "trim_white_space left its input");
    expect(trim_white_space(trimmed) == trimmed, "trim_white_space is not idempotent");

    const std::string text = morvane::tool_text(bytes);
    expect(text == trim_white_space(lossy), "tool_text differs from trimmed lossy text");
    expect(is_valid_utf8(text), "tool_text gave invalid UTF-8");
    expect(trim_white_space(text) == text, "tool_text left white space at an end");

    const std::string lower = to_lower(bytes);
    expect(is_valid_utf8(lower) && utf8proc_accepts(lower), "to_lower gave invalid UTF-8");
    expect(lower == to_lower(lossy), "to_lower treats invalid bytes unlike utf8_lossy");
    // No lower-case mapping more than doubles a character's bytes (the largest growth is from 2
    // to 3, as U+0130 to "i" and a combining dot): anything beyond means bytes from nowhere.
    expect(lower.size() <= 2 * lossy.size(), "to_lower grew its text beyond bound");
}

// ---------------------------------------------------------------------------------------------
// archive

// Written apart from the launcher's own rule: no absolute path and no ".." step.
inline bool name_stays_inside(std::string_view name) {
    if (name.empty() || name.front() == '/') {
        return false;
    }
    for (std::string_view rest = name; !rest.empty();) {
        const std::size_t end = rest.find_first_of("/\\");
        if (rest.substr(0, end) == "..") {
            return false;
        }
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return true;
}

struct ArchiveReaderDeleter {
    void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// What libarchive's zip reader, the unpacker's own, lists from a file it can seek in: the names
// it reads, and whether it reached the end without an error.
struct ArchiveListing {
    std::vector<std::string> names;
    bool complete = false;
};

inline ArchiveListing libarchive_listing(std::string_view bytes) {
    const Utf8ArchiveNames utf8_names;
    std::unique_ptr<struct archive, ArchiveReaderDeleter> reader(archive_read_new());
    archive_read_support_format_zip_seekable(reader.get());
    ArchiveListing listing;
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK) {
        return listing;
    }
    for (;;) {
        archive_entry* entry = nullptr;
        const int status = archive_read_next_header(reader.get(), &entry);
        if (status == ARCHIVE_EOF) {
            listing.complete = true;
            return listing;
        }
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) {
            return listing;
        }
        const char* name = archive_entry_pathname(entry);
        listing.names.emplace_back(name ? name : "");
    }
}

// Input: a zip archive. Whatever the launcher accepts, libarchive reads the same way: no more
// entries than both tables hold (exactly as many when it reads to the end), and no name that
// leaves the folder.
inline void archive(std::string_view bytes) {
    const Result<ArchiveFigures> figures = inspect_zip_bytes(bytes);
    if (!figures) {
        expect(!figures.error().empty(), "an archive refused without its reason");
        return;
    }
    expect(figures->archive_bytes == bytes.size(), "the archive's size misread");
    expect(figures->paths >= figures->entries, "fewer paths than entries");
    expect(figures->declared_bytes <= unpacked_bytes_limit(bytes.size()),
           "an archive announcing more than its bound was accepted");
    const ArchiveListing listing = libarchive_listing(bytes);
    expect(listing.names.size() <= figures->entries, "libarchive read entries no table lists");
    if (listing.complete) {
        expect(listing.names.size() == figures->entries, "libarchive read fewer entries");
    }
    for (const std::string& name : listing.names) {
        // A name libarchive cannot convert comes out empty: it skips that entry, so what it
        // unpacks is not what was judged.
        expect(!name.empty(), "libarchive read an empty or unreadable name");
        expect(name.empty() || name_stays_inside(name),
               "libarchive read a name that leaves the folder");
    }
}

// ---------------------------------------------------------------------------------------------
// file_tree

// Input: a file list's text. Read as it is and compressed as it is published, the two readings
// agree; an accepted list is sorted, starts with its app's folder, names plain paths within the
// limits, and reads back the same from the text the publisher would write of it.
inline void file_tree(std::string_view text) {
    const FileTreeLimits limits{.bytes = std::uint64_t{1} << 30, .entries = 5000};
    const Result<FileTree> parsed = parse_file_tree(text, limits);
    // Compressed as fast as zstd can: the reader is what is looked at.
    static ZSTD_CCtx* const compressor = ZSTD_createCCtx();
    std::string compressed(ZSTD_compressBound(text.size()), '\0');
    const std::size_t size = ZSTD_compressCCtx(compressor, compressed.data(), compressed.size(),
                                               text.data(), text.size(), 1);
    expect(!ZSTD_isError(size), "a list that zstd could not compress");
    compressed.resize(size);
    const Result<FileTree> read = read_compressed_file_tree(compressed, limits);
    expect(parsed.ok() == read.ok(), "the text and its compressed form read differently");
    if (!parsed) {
        expect(!parsed.error().empty(), "a list refused without its reason");
        return;
    }
    expect(*read == *parsed, "the compressed list read into another list");
    const std::vector<FileTreeEntry>& entries = parsed->entries;
    expect(!entries.empty() && entries.size() <= limits.entries, "a list of no or too many items");
    expect(entries.front().kind == FileTreeEntry::Kind::Folder &&
               entries.front().path.ends_with(".app") &&
               entries.front().path.find('/') == std::string::npos,
           "a list that does not start with its app's folder");
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const FileTreeEntry& entry = entries[i];
        expect(i == 0 || entries[i - 1].path < entry.path, "an unsorted list was accepted");
        expect(is_valid_utf8(entry.path), "a path that is not UTF-8");
        for (const std::string_view part : split_text(entry.path, "/")) {
            expect(!part.empty() && part != "." && part != "..", "a path that is not plain");
        }
        expect(entry.mode <= 0777, "a mode beyond the permission bits");
        if (entry.kind == FileTreeEntry::Kind::Link) {
            expect(!entry.target.empty() && !entry.target.starts_with('/'),
                   "an absolute or empty link target");
        }
        bytes += entry.size;
    }
    expect(bytes <= limits.bytes, "a list past its bytes was accepted");
    const Result<FileTree> again = parse_file_tree(file_tree_text(*parsed), limits);
    expect(again.ok() && *again == *parsed, "the publisher's text of a list reads otherwise");
}

// ---------------------------------------------------------------------------------------------
// zstd

// A binary patch applied to an old file: a line with the new file's size (the size the signed
// list would give), a line with the old file's length, the old file, then the patch; or, after a
// first line "flux", the sizes of the three streams on a line each, then the old file and the
// streams uncompressed, which the harness compresses into a patch (mutations then reach the runs
// rather than zstd's frames); after a first line "mots", the same for the words form's four
// streams (the lengths of the first three on a line each, the literals being what remains).
// Whatever the bytes, nothing larger than that size is made; a success makes exactly that size.
inline std::optional<std::uint64_t> take_number(std::string_view& rest) {
    const std::string_view line = take_line(rest);
    std::uint64_t value = 0;
    if (std::from_chars(line.data(), line.data() + line.size(), value).ec != std::errc()) {
        return std::nullopt;
    }
    return value;
}

inline void binary_patch(std::string_view bytes) {
    std::string_view rest = bytes;
    const bool words = bytes.starts_with("mots\n");
    if (bytes.starts_with("flux\n") || words) {
        take_line(rest);
        // The streams in the patch's order; the last one (the literals) is what remains.
        const std::size_t count = words ? 4 : 3;
        const std::optional<std::uint64_t> expected = take_number(rest), old = take_number(rest);
        std::vector<std::uint64_t> lengths;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            const std::optional<std::uint64_t> length = take_number(rest);
            if (!length) {
                return;
            }
            lengths.push_back(*length);
        }
        if (!expected || !old || *expected > 1u << 20 || *old > rest.size()) {
            return;
        }
        const std::string_view before = rest.substr(0, *old);
        rest.remove_prefix(*old);
        std::string patch(words ? word_patch_magic : binary_patch_magic);
        std::vector<std::string> compressed;
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint64_t length = i + 1 < count ? lengths[i] : rest.size();
            if (length > rest.size()) {
                return;
            }
            Result<std::string> made = zstd_compress(rest.substr(0, length), 1);
            if (!made) {
                return;
            }
            rest.remove_prefix(length);
            compressed.push_back(std::move(*made));
        }
        std::vector<std::uint64_t> header{*expected};
        for (const std::string& part : compressed) {
            header.push_back(part.size());
        }
        for (const std::uint64_t value : header) {
            for (int i = 0; i < 8; ++i) {
                patch.push_back(static_cast<char>(value >> (8 * i)));
            }
        }
        for (const std::string& part : compressed) {
            patch += part;
        }
        const Result<std::string> made = apply_binary_patch(before, patch, *expected);
        expect(!made || made->size() == *expected, "a patch accepted at another size");
        return;
    }
    const std::optional<std::uint64_t> expected = take_number(rest), old = take_number(rest);
    if (!expected || !old || *expected > (std::uint64_t{16} << 20) || *old > rest.size()) {
        return;
    }
    const Result<std::string> made =
        apply_binary_patch(rest.substr(0, *old), rest.substr(*old), *expected);
    if (!made) {
        expect(!made.error().empty(), "a patch refused without its reason");
        return;
    }
    expect(made->size() == *expected, "a patch accepted at another size");
}

// Input: the size the content must have, "\n", the base's length ("0" for an object), "\n", the
// base, then a compressed content (a patch of that base, or an object). Whatever the bytes, no
// more than the size is handed on; a success hands exactly the size, within the window the
// store's contents may use, and zstd's own one-shot decompression of the same frame agrees.
inline void zstd(std::string_view bytes) {
    std::string_view rest = bytes;
    const std::optional<std::uint64_t> size = take_number(rest), base_length = take_number(rest);
    if (!size || !base_length || *size > (std::uint64_t{16} << 20) || *base_length > rest.size()) {
        return;
    }
    const std::uint64_t expected = *size;
    const std::string_view base = rest.substr(0, *base_length);
    const std::string_view compressed = rest.substr(*base_length);
    std::string out;
    const Status read = zstd_decompress(
        compressed, expected,
        [&](std::string_view part) {
            out.append(part);
            return success();
        },
        base);
    expect(out.size() <= expected, "more bytes handed on than the content's size");
    if (!read) {
        expect(!read.error().empty(), "a content refused without its reason");
        return;
    }
    expect(out.size() == expected, "a content accepted at another size");
    // zstd's own decompression, with the same window, makes the same bytes: its streaming
    // decoder (the store's) in one call, and its one-shot decoder whenever that one takes the
    // frame. zstd 1.5's one-shot decoder refuses an empty compressed block that its streaming
    // decoder passes over; the store takes what the streaming decoder makes, and checks the
    // bytes against their SHA-256 in any case.
    const auto decoder = [&] {
        ZSTD_DCtx* context = ZSTD_createDCtx();
        ZSTD_DCtx_setParameter(context, ZSTD_d_windowLogMax,
                               base.empty() ? object_window_log : patch_window_log(base.size()));
        if (!base.empty()) {
            ZSTD_DCtx_refPrefix(context, base.data(), base.size());
        }
        return context;
    };
    std::string streamed(expected + 1, '\0');
    ZSTD_DCtx* stream = decoder();
    ZSTD_inBuffer input{compressed.data(), compressed.size(), 0};
    ZSTD_outBuffer output{streamed.data(), streamed.size(), 0};
    const std::size_t left = ZSTD_decompressStream(stream, &output, &input);
    ZSTD_freeDCtx(stream);
    expect(left == 0 && input.pos == input.size && output.pos == expected &&
               streamed.compare(0, expected, out) == 0,
           "zstd's own streaming decompression made other bytes");
    std::string reference(expected + 1, '\0');
    ZSTD_DCtx* once = decoder();
    const std::size_t made = ZSTD_decompressDCtx(once, reference.data(), reference.size(),
                                                 compressed.data(), compressed.size());
    ZSTD_freeDCtx(once);
    expect(ZSTD_isError(made) || (made == expected && reference.compare(0, expected, out) == 0),
           "zstd's one-shot decompression made other bytes");
}

// ---------------------------------------------------------------------------------------------
// channel

// Input: what a worker gone wrong writes on its channel. The superuser's side reads it message
// by message, as it reads its worker's: each message read is within the bounds, carries no file
// the bytes could not have sent, and a reply is taken for success only when it is exactly the
// one byte that says so; a header read alone agrees with the reader.
inline void channel(std::string_view bytes) {
    const std::string_view header = bytes.substr(0, std::min(bytes.size(), channel_header_size));
    const std::optional<ChannelHeader> parsed = parse_channel_header(header);
    if (parsed) {
        expect(header.size() == channel_header_size && parsed->length <= channel_payload_limit,
               "a header past its bounds was read");
        expect(channel_header_bytes(*parsed) == header, "a header read into other fields");
    }
    int ends[2];
    expect(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) == 0, "no socket pair");
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t wrote = ::send(ends[1], bytes.data() + sent, bytes.size() - sent, 0);
        expect(wrote > 0, "the fuzz input could not be sent");
        sent += static_cast<std::size_t>(wrote);
    }
    ::close(ends[1]);
    std::size_t read = 0;
    for (;;) {
        Result<ChannelMessage> message = receive_message(ends[0]);
        if (!message) {
            break;
        }
        read += channel_header_size + message->payload.size();
        expect(message->payload.size() <= channel_payload_limit, "a payload past its bound");
        expect(message->files.empty(), "files from bytes alone");
        expect(read <= bytes.size(), "more was read than was sent");
        const Status reply = parse_expansion_reply(*message);
        if (reply) {
            expect(message->kind == expansion_reply_kind &&
                       message->payload == std::string(1, '\0'),
                   "a reply taken for success that does not say it");
        } else {
            expect(!reply.error().empty() && is_valid_utf8(reply.error()),
                   "a refused reply without a readable text");
        }
        const std::optional<ExpansionRequest> request = parse_expansion_request(message->payload);
        if (request) {
            expect(expansion_request_payload(*request) == message->payload,
                   "a request read into other sizes");
        }
        // What the superuser's front reads of its worker's requests.
        if (const std::optional<AgentRequest> asked = agent_request_of(message->kind)) {
            expect(static_cast<std::uint8_t>(*asked) == message->kind, "a request read as another");
        }
        if (const auto asked = parse_placement(message->payload)) {
            expect(parse_placement(placement_payload(*asked)) == asked &&
                       is_safe_file_name(asked->bundle_id) && is_safe_file_name(asked->copy_name),
                   "a placement read into other values");
        }
        if (const auto accepted = parse_accepted_catalogue_text(message->payload)) {
            expect(accepted->sha256.size() == 64 &&
                       parse_accepted_catalogue_text(accepted_catalogue_text(*accepted)) ==
                           accepted,
                   "an accepted catalogue read into other values");
        }
    }
    ::close(ends[0]);
}

} // namespace morvane::fuzz
