/*
 * Puts two checks of app archives to the test: the reading of the zip, from a file or from memory,
 * and the look at the tree unpacked from it. The zip tests start mostly from one small valid
 * archive, change an entry or the finished bytes, and expect exact figures or a refusal. The tree
 * tests do the same on disk with a fake bundle, held against figures of the kind the zip reading
 * returns. Accepted samples stand beside refused ones, so a check grown too strict fails here too.
 */
#include "enligne/archive_check.h"
#include "enligne/unpacked_check.h"
#include "install/tool_runner.h"
#include "support/fake_bundle.h"
#include "support/isolated_test.h"
#include "support/zip_archive.h"

#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace morvane {
namespace {

using testing::raw_zip_bytes;
using testing::RawZipEntry;
namespace fs = std::filesystem;

constexpr std::uint32_t folder_mode = 040755;
constexpr std::uint32_t link_mode = 0120777;

// The valid archive that the refused cases spoil. They address entries by position, e[2] for
// Info.plist and e[4] for the program, and patch bytes of the first local header, so another order
// here changes what they test. The contents add up to 18 bytes, 8 for "<plist/>" and 10 for the
// script, a total several cases expect.
std::vector<RawZipEntry> small_app() {
    return {{.name = "Outil.app/", .mode = folder_mode},
            {.name = "Outil.app/Contents/", .mode = folder_mode},
            {.name = "Outil.app/Contents/Info.plist", .content = "<plist/>"},
            {.name = "Outil.app/Contents/MacOS/", .mode = folder_mode},
            {.name = "Outil.app/Contents/MacOS/Outil", .content = "#!/bin/sh\n", .mode = 0100755}};
}

class ArchiveCheckTest : public testing::IsolatedTest {};

// The figures compared are the entries listed, the paths they make and the bytes they declare. In
// the archive without folders, two entries make six paths: Outil.app, Contents, MacOS, Outil,
// Resources and actuel. A link's text counts as its content, so 10 + 8 gives 18 bytes.
TEST_F(ArchiveCheckTest, ArchivesAsToolsMakeThemAreReadTheSameFromFileAndMemory) {
    // Names without their folders count the folders they make; a link inside the bundle is fine.
    std::vector<RawZipEntry> bare = {
        {.name = "Outil.app/Contents/MacOS/Outil", .content = "#!/bin/sh\n"},
        {.name = "Outil.app/Contents/Resources/actuel", .content = "../MacOS", .mode = link_mode}};
    std::vector<RawZipEntry> described = small_app();
    for (RawZipEntry& entry : described) {
        entry.data_descriptor = true;
    }
    // "tar --format zip -cf app.zip ." names the folder itself first, and every name from it.
    std::vector<RawZipEntry> dot_first = small_app();
    for (RawZipEntry& entry : dot_first) {
        entry.name = "./" + entry.name;
    }
    // Added after the loop, which would otherwise turn it into "././". It counts as an entry and
    // as a path, hence 6 and 6 where the plain archive gives 5 and 5.
    dot_first.insert(dot_first.begin(), {.name = "./", .mode = folder_mode});
    // Enough small files that the local headers do not fit in one read of the file.
    std::vector<testing::ZipItem> many = {{"Outil.app/", "", 0755}};
    for (int i = 0; i < 400; ++i) {
        // 400 files of 700 bytes make the 280,000 bytes expected below; the folder adds an entry
        // but no bytes, hence 401.
        many.push_back({"Outil.app/f" + std::to_string(i), std::string(700, 'a' + i % 26)});
    }
    struct Case {
        const char* what;
        std::string zip;
        ArchiveFigures expected; // archive_bytes filled in below
    };
    const fs::path made = testing::make_fake_bundle(root() / "fabrique", "Outil.app");
    const std::vector<testing::ZipItem> items = testing::zip_items_of(made);
    std::uint64_t item_bytes = 0;
    for (const testing::ZipItem& item : items) {
        item_bytes += item.content.size();
    }
    Case cases[] = {
        {"libarchive's zip of a bundle",
         testing::zip_bytes(items),
         {0, items.size(), items.size(), item_bytes}},
        {"400 small files", testing::zip_bytes(many), {0, 401, 401, 400 * 700}},
        {"stored, with sizes in the headers", raw_zip_bytes(small_app()), {0, 5, 5, 18}},
        {"sizes in data descriptors", raw_zip_bytes(described), {0, 5, 5, 18}},
        {"zip64 records", raw_zip_bytes(small_app(), true), {0, 5, 5, 18}},
        {"zip64 and data descriptors", raw_zip_bytes(described, true), {0, 5, 5, 18}},
        {"names without their folders", raw_zip_bytes(bare), {0, 2, 6, 18}},
        {"tar's zip of the folder it was made in, \"./\" first",
         raw_zip_bytes(dot_first),
         {0, 6, 6, 18}},
        {"no entry at all", raw_zip_bytes({}), {0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        c.expected.archive_bytes = c.zip.size();
        const Result<ArchiveFigures> in_memory = inspect_zip_bytes(c.zip);
        ASSERT_TRUE(in_memory.ok()) << c.what << ": " << in_memory.error();
        EXPECT_EQ(in_memory->entries, c.expected.entries) << c.what;
        EXPECT_EQ(in_memory->paths, c.expected.paths) << c.what;
        EXPECT_EQ(in_memory->declared_bytes, c.expected.declared_bytes) << c.what;
        EXPECT_EQ(in_memory->archive_bytes, c.expected.archive_bytes) << c.what;

        testing::write_text(root() / "a.zip", c.zip);
        const Result<ArchiveFigures> from_file = inspect_zip(root() / "a.zip");
        ASSERT_TRUE(from_file.ok()) << c.what << ": " << from_file.error();
        EXPECT_EQ(from_file->paths, in_memory->paths) << c.what;
        EXPECT_EQ(from_file->declared_bytes, in_memory->declared_bytes) << c.what;
    }
    // The same from the real tool, on a bundle.
    const Result<bool> tarred =
        run_tool_status({"/bin/sh",
                         {"-c", "cd \"$1\" && bsdtar --format zip -cf \"$2\" .", "tar",
                          (root() / "fabrique").native(), (root() / "tar.zip").native()}});
    ASSERT_TRUE(tarred && *tarred);
    const Result<ArchiveFigures> tar_figures = inspect_zip(root() / "tar.zip");
    ASSERT_TRUE(tar_figures.ok()) << tar_figures.error();
    // bsdtar names the folder and everything below it, so no parent has to be inferred from a
    // longer name and both counts agree.
    EXPECT_EQ(tar_figures->entries, tar_figures->paths);

    // A path that cannot be read as an archive has to fail, not pass for an archive with no entry,
    // which is accepted above.
    EXPECT_FALSE(inspect_zip(root() / "absent.zip").ok());
    EXPECT_FALSE(inspect_zip(root()).ok()) << "a folder is no archive";
}

// Replaces the 4 bytes at `at` (little-endian).
void patch32(std::string& bytes, std::size_t at, std::uint32_t value) {
    // Lowest byte first: the value 5 becomes 5, 0, 0, 0. The four bytes must already exist, since
    // the string is not grown.
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

TEST_F(ArchiveCheckTest, ArchivesThatReadDifferentlyOrLeaveTheirFolderAreRefused) {
    auto with = [](std::function<void(std::vector<RawZipEntry>&)> change, bool zip64 = false) {
        std::vector<RawZipEntry> entries = small_app();
        change(entries);
        return raw_zip_bytes(entries, zip64);
    };
    std::string second_entry_shares_the_first_ones_data = raw_zip_bytes(small_app());
    // The search restarts one byte after the first central signature to land on the second. Offset
    // 42 of a central header gives the position of its local header, and 0 is where the first
    // entry's begins, so two central entries now share it.
    const std::size_t second_central = second_entry_shares_the_first_ones_data.find(
        "PK\1\2", second_entry_shares_the_first_ones_data.find("PK\1\2") + 1);
    patch32(second_entry_shares_the_first_ones_data, second_central + 42, 0);
    // The comment of the end record holds another end record, which a reader searching
    // backwards takes for the real one.
    std::string comment_hides_another_end = raw_zip_bytes(small_app());
    // Without a comment the end record is 22 bytes long, and its last two give the comment's
    // length. Setting the low one to 22 makes the copy appended below a well-formed comment.
    const std::string end_record =
        comment_hides_another_end.substr(comment_hides_another_end.size() - 22);
    comment_hides_another_end[comment_hides_another_end.size() - 2] = 22;
    comment_hides_another_end += end_record;
    std::string local_size_differs = raw_zip_bytes(small_app());
    // Offset 22 of a local header is the uncompressed size. The first entry is an empty folder, so
    // its local header now says 5 where the central directory still says 0.
    patch32(local_size_differs, 22, 5);

    const std::pair<const char*, std::string> cases[] = {
        {"a local name that leaves the folder",
         with([](auto& e) { e[2].local_name = "../../../Info.plist"; })},
        {"a central name that leaves the folder", with([](auto& e) {
             // The local header keeps the good name. It has to be copied before the next line
             // replaces it, or both names would leave the folder.
             e[2].local_name = e[2].name;
             e[2].name = "../../../Info.plist";
         })},
        {"names that differ inside the folder",
         with([](auto& e) { e[4].local_name = "Outil.app/Contents/MacOS/Autre"; })},
        {"an entry only the local headers list", with([](auto& e) {
             // An unpacker reading from the start of the archive would meet this entry, while one
             // following the central directory would not.
             e.insert(e.begin() + 2, {.name = "../../x", .content = "x", .in_central = false});
         })},
        {"a local-only entry just before the central directory",
         with([](auto& e) { e.push_back({.name = "../../x", .in_central = false}); })},
        {"a local-only entry, zip64",
         with([](auto& e) { e.push_back({.name = "../../x", .in_central = false}); }, true)},
        {"two central entries for one local header", second_entry_shares_the_first_ones_data},
        {"bytes before the first entry", "MZ-stub" + raw_zip_bytes(small_app())},
        {"an end record hidden in the comment", comment_hides_another_end},
        {"bytes after the end record", raw_zip_bytes(small_app()) + "PK"},
        {"an absolute name", with([](auto& e) { e[2].name = "/etc/Info.plist"; })},
        {"a \"..\" behind a backslash", with([](auto& e) { e[2].name = "Outil.app\\..\\..\\x"; })},
        {"a NUL inside a name",
         with([](auto& e) { e[2].name = std::string("Outil.app/\0/x", 13); })},
        {"two entries for one path",
         with([](auto& e) { e.push_back({.name = "Outil.app//Contents/./Info.plist"}); })},
        {"an entry below a link of the archive", with([](auto& e) {
             // The link comes first: an unpacker that makes it and then writes l/passwd through it
             // would write /etc/passwd.
             e.push_back({.name = "Outil.app/l", .content = "/etc", .mode = link_mode});
             e.push_back({.name = "Outil.app/l/passwd", .content = "x"});
         })},
        {"a Unicode name that is another name", with([](auto& e) {
             // Field 0x7075, 12 bytes: version 1, a CRC, then the name.
             e[2].extra = std::string("\x75\x70\x0c\x00\x01\x00\x00\x00\x00", 9) + "../../x";
         })},
        {"an announced size past the bound",
         with([](auto& e) { e[4].announced_size = unpacked_bytes_limit(1000000); })},
        {"sizes that differ between the tables", local_size_differs},
        {"not a zip", std::string(100, 'x')},
        {"too short", "PK\5\6"},
    };
    for (const auto& [what, zip] : cases) {
        const Result<ArchiveFigures> figures = inspect_zip_bytes(zip);
        EXPECT_FALSE(figures.ok()) << what;
    }
}

// What an unpacker would read otherwise than the check, each refused with the difference named.
TEST_F(ArchiveCheckTest, RefusalsNameTheRealDifference) {
    auto with = [](std::function<void(std::vector<RawZipEntry>&)> change) {
        std::vector<RawZipEntry> entries = small_app();
        change(entries);
        return raw_zip_bytes(entries);
    };
    std::string local_method = raw_zip_bytes(small_app());
    local_method[8] = 8; // deflate in the first local header, stored in the central directory
    std::string local_descriptor = raw_zip_bytes(small_app());
    // Offset 6 holds the flags, where bit 3, value 8, announces a data descriptor. The central
    // directory keeps that bit clear.
    local_descriptor[6] = 8;
    struct Case {
        const char* what;
        std::string zip;
        std::string reason;
    };
    const Case cases[] = {
        {"a name that is not UTF-8",
         with([](auto& e) { e[4].name = "Outil.app/Contents/MacOS\xDAOutil"; }),
         "nom qui n'est pas en UTF-8 : Outil.app/Contents/MacOS\uFFFDOutil"},
        {"another compression method in the local header", local_method,
         "méthode de compression différente dans les deux tables : Outil.app/"},
        {"a data descriptor only the local header announces", local_descriptor,
         "descripteur de données annoncé dans une seule des deux tables : Outil.app/"},
        {"a local field that makes a file a link",
         with([](auto& e) { e[2].local_extra = testing::local_attributes_field(3, link_mode); }),
         "type ou droits différents dans l'en-tête local : Outil.app/Contents/Info.plist"},
        {"a local field that changes a mode",
         with([](auto& e) { e[4].local_extra = testing::local_attributes_field(3, 0104755); }),
         "type ou droits différents dans l'en-tête local : Outil.app/Contents/MacOS/Outil"},
        {"names that differ only in case",
         with([](auto& e) { e.push_back({.name = "OUTIL.app/Contents/info.plist"}); }),
         "deux entrées pour un même chemin (majuscules et accents mis à part) : "
         "OUTIL.app/Contents/info.plist"},
        {"an accented name in its two Unicode forms", with([](auto& e) {
             // The first name writes é as one character, the second as e followed by a combining
             // accent. Both read "été", and the refusal quotes the later entry in its own form.
             e.push_back({.name = "Outil.app/Contents/\xC3\xA9t\xC3\xA9"});
             e.push_back({.name = "Outil.app/Contents/e\xCC\x81te\xCC\x81"});
         }),
         "deux entrées pour un même chemin (majuscules et accents mis à part) : "
         "Outil.app/Contents/e\xCC\x81te\xCC\x81"},
        {"an entry below a link named in another case", with([](auto& e) {
             // On a volume that ignores case, lien/x would be written through Lien into Contents.
             // The expected reason has outil.app in lower case: this refusal shows the folded
             // path, unlike the one for duplicate names.
             e.push_back({.name = "Outil.app/Lien", .content = "Contents", .mode = link_mode});
             e.push_back({.name = "Outil.app/lien/x", .content = "x"});
         }),
         "entrée sous un lien symbolique : outil.app/lien/x"},
        {"a backslash", with([](auto& e) { e[2].name = "Outil.app/Contents\\Info.plist"; }),
         "barre oblique inverse dans un nom : Outil.app/Contents\\Info.plist"},
        {"a file named \".\"", with([](auto& e) { e.push_back({.name = "."}); }), "nom vide : ."},
    };
    for (const Case& c : cases) {
        const Result<ArchiveFigures> figures = inspect_zip_bytes(c.zip);
        ASSERT_FALSE(figures.ok()) << c.what;
        EXPECT_EQ(figures.error(), c.reason) << c.what;
    }
}

// Gives each test a bundle unpacked under app and, beside that folder, the file dehors/secret, a
// target for links that escape.
class UnpackedTreeTest : public testing::IsolatedTest {
  protected:
    UnpackedTreeTest() {
        testing::make_fake_bundle(unpacked(), "Outil.app");
        testing::write_text(root() / "dehors/secret", "à ne pas lire");
    }
    fs::path unpacked() const { return root() / "app"; }
    fs::path bundle() const { return unpacked() / "Outil.app"; }
    // Figures of an archive that holds about what the fake bundle holds.
    ArchiveFigures figures() const { return {100000, 6, 200, 100}; }
};

TEST_F(UnpackedTreeTest, WhatAnAppHoldsPasses) {
    // A framework's links, all inside the bundle, some through others.
    const fs::path framework = bundle() / "Contents/Frameworks/Moteur.framework";
    fs::create_directories(framework / "Versions/A/Resources");
    testing::write_text(framework / "Versions/A/Moteur", "binaire");
    fs::create_directory_symlink("A", framework / "Versions/Current");
    fs::create_symlink("Versions/Current/Moteur", framework / "Moteur");
    fs::create_directory_symlink("Versions/Current/Resources", framework / "Resources");
    // Four steps up from Versions/A/Resources is Contents/Frameworks, a folder that contains the
    // link itself. A walk that followed links would go round in circles here.
    fs::create_symlink("../../../..", framework / "Versions/A/Resources/bundle");
    fs::create_directories(bundle() / "Contents/Resources");
    // The folder absent does not exist, so the link leads nowhere, yet its text stays in the
    // bundle: absent/.. cancels out, one more .. reaches Contents, then comes MacOS/Outil. Such a
    // dangling link is accepted.
    fs::create_symlink("absent/../../MacOS/Outil", bundle() / "Contents/Resources/pendant");
    // Two names of one file inside the tree; a folder that inherited set-group-ID.
    fs::create_hard_link(bundle() / "Contents/Info.plist", bundle() / "Contents/Info-copie.plist");
    fs::create_directories(bundle() / "Contents/Partage");
    ::chmod((bundle() / "Contents/Partage").c_str(), 02755);
    const Status checked = check_unpacked_tree(unpacked(), {100000, 10, 20, 100});
    EXPECT_TRUE(checked.ok()) << checked.error();
}

TEST_F(UnpackedTreeTest, WhatNoAppHoldsIsRefused) {
    const fs::path contents = bundle() / "Contents";
    struct Case {
        const char* what;
        std::function<bool()> make; // false when this machine cannot make it
    };
    const Case cases[] = {
        {"an absolute link",
         [&] {
             fs::create_symlink(root() / "dehors/secret", contents / "lien");
             return true;
         }},
        {"a link out of the bundle",
         [&] {
             fs::create_symlink("../../../dehors/secret", contents / "lien");
             return true;
         }},
        {"a link out through another link",
         [&] {
             fs::create_directory_symlink("..", contents / "haut"); // the bundle itself: fine
             // Followed for real, haut is Outil.app and .. is app; Outil.app/Contents/haut is
             // Outil.app again, and two steps up reach the root, where dehors lies. Cancelling
             // each .. against the name before it would give Contents/Outil.app/dehors, inside the
             // bundle, so links have to be resolved along the way.
             fs::create_symlink("haut/../Outil.app/Contents/haut/../../dehors", contents / "lien");
             return true;
         }},
        {"a link to a sibling of the bundle",
         [&] {
             testing::make_fake_bundle(unpacked(), "Autre.app");
             // The target is still below app: links are confined to their own bundle, not just to
             // the unpacked folder.
             fs::create_directory_symlink("../../Autre.app", contents / "autre");
             return true;
         }},
        {"a loop of links",
         [&] {
             fs::create_symlink("b", contents / "a");
             fs::create_symlink("a", contents / "b");
             return true;
         }},
        {"a link at the top",
         [&] {
             fs::create_directory_symlink("Outil.app", unpacked() / "Lien.app");
             return true;
         }},
        {"a hard link to a file outside",
         [&] {
             // A hard link has no target path to judge. What sets this file apart is that the tree
             // holds one of its two names, whereas Info-copie.plist in the test above has both
             // inside.
             fs::create_hard_link(root() / "dehors/secret", contents / "copie");
             return true;
         }},
        {"a FIFO", [&] { return ::mkfifo((contents / "tube").c_str(), 0644) == 0; }},
        {"a socket",
         [&] {
             const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un address{};
             address.sun_family = AF_UNIX;
             const std::string path = (contents / "s").native();
             // The path must fit in sun_path with a closing zero, which the cleared address
             // supplies. Under a longer test root the case is skipped, not failed.
             if (fd < 0 || path.size() >= sizeof address.sun_path) {
                 return false;
             }
             path.copy(address.sun_path, path.size());
             // Binding is what creates the socket's file, which stays there after the descriptor
             // is closed.
             const bool bound =
                 ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
             ::close(fd);
             return bound;
         }},
        {"a device",
         [&] {
             return ::mknod((contents / "disque").c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0;
         }},
        {"a set-user-ID program",
         [&] { return ::chmod((contents / "MacOS/Outil").c_str(), 04755) == 0; }},
        {"a set-group-ID program",
         [&] { return ::chmod((contents / "MacOS/Outil").c_str(), 02755) == 0; }},
        {"more bytes than the archive can make",
         [&] {
             ::truncate((contents / "MacOS/Outil").c_str(), unpacked_bytes_limit(100000) + 1);
             return true;
         }},
        {"more items than the archive names",
         [&] {
             // The <= makes one file more than the limit, besides what the bundle already holds.
             for (std::uint64_t i = 0; i <= unpacked_entries_limit(figures().paths); ++i) {
                 testing::write_text(contents / ("f" + std::to_string(i)), "");
             }
             return true;
         }},
        {"folders nested beyond any app",
         [&] {
             fs::path deep = contents;
             // One-letter names add just 260 characters to the path, well within what the system
             // takes, so that depth is what gets refused.
             for (int i = 0; i < 130; ++i) {
                 deep /= "d";
             }
             fs::create_directories(deep);
             return true;
         }},
    };
    for (const Case& c : cases) {
        // Removing the tree deletes links without following them, so dehors/secret survives for
        // the next case. The rebuilt bundle must pass before the change is made, which ties the
        // later refusal to that change.
        fs::remove_all(unpacked());
        testing::make_fake_bundle(unpacked(), "Outil.app");
        ASSERT_TRUE(check_unpacked_tree(unpacked(), figures()).ok()) << c.what;
        if (!c.make()) {
            continue; // only the superuser makes devices
        }
        EXPECT_FALSE(check_unpacked_tree(unpacked(), figures()).ok()) << c.what;
    }
}

} // namespace
} // namespace morvane
