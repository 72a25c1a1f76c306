/*
 * Checks the delta road, which installs an app from a list of its files, taking contents from the
 * station, from patches or from the server's objects, and falls back to the whole archive. The
 * first tests take its parts alone: list parser, space reservation, zstd codec and plan. The
 * fixtures then run it whole: publish writes the server's tree, offered fetches its catalogue,
 * install runs the task to its end. Bundles, the log's delta line and the server's requests are
 * compared afterwards. DeltaFaultTest starts from two published versions with the first one
 * installed.
 */
#include "app/log.h"
#include "app/paths.h"
#include "app/window/app_state.h"
#include "app/window/install_actions.h"
#include "base/system_folders.h"
#include "catalogue/bundle.h"
#include "catalogue/installed.h"
#include "enligne/catalogue_fetch.h"
#include "enligne/contenus/content_index.h"
#include "enligne/contenus/content_store.h"
#include "enligne/contenus/delta_plan.h"
#include "enligne/contenus/file_tree.h"
#include "enligne/contenus/zstd_codec.h"
#include "enligne/server.h"
#include "install/delta_road.h"
#include "install/install_task.h"
#include "install/space_reservation.h"
#include "install/tool_runner.h"
#include "support/disk_limit.h"
#include "support/disk_oracle.h"
#include "support/fake_bundle.h"
#include "support/https_server.h"
#include "support/isolated_test.h"
#include "support/running_app.h"
#include "support/signing.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <sys/stat.h>
#define ZSTD_STATIC_LINKING_ONLY // the frame header, to see what a test object asks for
#include <zstd.h>

namespace morvane {
namespace {

using nlohmann::json;

// Sixty-four hex digits have the shape of a SHA-256, so the list parser takes them; no content
// with these digests is needed.
const std::string a_digest(64, 'a');
const std::string b_digest(64, 'b');

// The object size of 20 is what patches are measured against in the list test: patches of 15 and 9
// bytes are accepted, one of 21 is refused. Tests that need another object size overwrite "objet".
json file_item(const std::string& path, std::uint64_t size = 3,
               const std::string& digest = a_digest) {
    return {{"chemin", path}, {"type", "fichier"}, {"mode", 0644},
            {"taille", size}, {"sha256", digest},  {"objet", 20}};
}
// JSON has no octal, so 0755 is written as 493 and 0644 as 420; the lists typed out as text below
// use those decimal numbers.
json folder_item(const std::string& path) {
    return {{"chemin", path}, {"type", "dossier"}, {"mode", 0755}};
}
json link_item(const std::string& path, const std::string& target) {
    return {{"chemin", path}, {"type", "lien"}, {"mode", 0777}, {"cible", target}};
}

std::string list_of(const std::vector<json>& items) {
    return json{{"format", 1}, {"entrees", items}}.dump();
}

// A valid list is read first, so that the refusals that follow are not those of a parser that
// refuses everything.
TEST(FileTreeTest, HostileListsAreRefused) {
    const json top = folder_item("Outil.app");
    const json contents = folder_item("Outil.app/Contents");
    json patched = file_item("Outil.app/Contents/Info.plist");
    patched["correctifs"] = {{{"base", b_digest}, {"taille_base", 3}, {"taille", 15}}};
    patched["correctifs_binaires"] = {{{"base", b_digest}, {"taille_base", 3}, {"taille", 9}}};
    // The order matters: a folder comes before what it holds, and Haut, Info.plist, Lien are
    // sorted. The first link climbs with "..", but lands inside the bundle on another link, and
    // this is allowed.
    const std::string valid =
        list_of({top, contents, link_item("Outil.app/Contents/Haut", "../Contents/Lien"), patched,
                 link_item("Outil.app/Contents/Lien", "Info.plist")});
    const Result<FileTree> read = parse_file_tree(valid, 1000);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(read->entries.size(), 5u);
    // Both JSON lists end up in one vector, zstd patches first, and the form tells them apart
    // afterwards.
    EXPECT_EQ(read->entries[3].patches,
              (std::vector<ContentPatch>{{b_digest, 3, 15, PatchForm::Zstd},
                                         {b_digest, 3, 9, PatchForm::Binary}}));
    // Writing the tree and reading it again must lose nothing, since the publisher and the
    // launcher meet only through this text.
    EXPECT_EQ(parse_file_tree(file_tree_text(*read), 1000).value(), *read);
    // Launchers that know only zstd's patches find them where they always were, and pass over
    // the binary ones, under a key of their own.
    const json written = json::parse(file_tree_text(*read))["entrees"][3];
    EXPECT_EQ(written["correctifs"], patched["correctifs"]);
    EXPECT_EQ(written["correctifs_binaires"], patched["correctifs_binaires"]);

    json set_user = file_item("Outil.app/Contents/Info.plist");
    // 0755 with the set-user-ID bit added, which would make the program run as its owner.
    set_user["mode"] = 04755;
    json lying = file_item("Outil.app/Contents/Info.plist");
    lying["objet"] = 100000; // an object far larger than what it holds
    // 2 GiB over 66,000 bytes is an expansion of about 32,500 to one.
    json bomb = file_item("Outil.app/Contents/Info.plist", std::uint64_t{2} << 30);
    bomb["objet"] = 66000; // 2 GiB out of 66 KB: past the zip road's expansion rule
    json binary_not_a_list = file_item("Outil.app/Contents/Info.plist");
    binary_not_a_list["correctifs_binaires"] = "tout";
    json binary_past_object = file_item("Outil.app/Contents/Info.plist");
    binary_past_object["correctifs_binaires"] = {
        {{"base", b_digest}, {"taille_base", 3}, {"taille", 21}}};
    // The label is printed when a list is wrongly accepted. The sum of contents counts, not each
    // alone: 600 + 600 passes the limit of 1000 given to the parser. The name that is not UTF-8 is
    // typed as raw text because the JSON library refuses to dump such a string; its byte sits in
    // an ordinary literal, as a raw one would not read the escape.
    const std::pair<const char*, std::string> cases[] = {
        {"binary patches that are not a list", list_of({top, contents, binary_not_a_list})},
        {"a binary patch larger than the object", list_of({top, contents, binary_past_object})},
        {"a path that climbs out", list_of({top, file_item("Outil.app/../../evade")})},
        {"an absolute path", list_of({top, file_item("/etc/passwd")})},
        {"a backslash", list_of({top, file_item("Outil.app/a\\b")})},
        {"a name that is not UTF-8",
         R"({"format": 1, "entrees": [{"chemin": "Outil.app", "type": "dossier", "mode": 493},)"
         "{\"chemin\": \"Outil.app/\xff\", \"type\": \"dossier\", \"mode\": 493}]}"},
        {"no app folder on top", list_of({folder_item("Autre"), file_item("Autre/x")})},
        {"a file before its folder", list_of({top, file_item("Outil.app/Contents/x")})},
        {"names that collide on a Mac volume",
         list_of({top, file_item("Outil.app/A"), file_item("Outil.app/a")})},
        {"the same name twice", list_of({top, file_item("Outil.app/a"), file_item("Outil.app/a")})},
        {"an unsorted list", list_of({top, file_item("Outil.app/b"), file_item("Outil.app/a")})},
        {"an absolute link", list_of({top, link_item("Outil.app/l", "/etc")})},
        {"a link out of the bundle", list_of({top, link_item("Outil.app/l", "../..")})},
        {"a link out through another link",
         list_of({top, contents, link_item("Outil.app/Contents/a", ".."),
                  link_item("Outil.app/Contents/b", "a/../x")})},
        {"a set-user-ID file", list_of({top, set_user})},
        {"a lying object size", list_of({top, lying})},
        {"a content past what its object can expand to", list_of({top, bomb})},
        {"a bad digest", list_of({top, file_item("Outil.app/x", 3, "pas un condensé")})},
        {"more bytes than the archive may hold",
         list_of({top, file_item("Outil.app/x", 600), file_item("Outil.app/y", 600)})},
        {"not a list", "[1, 2, 3]"},
        {"an oversized list", std::string(file_tree_size_limit + 1, ' ')},
    };
    for (const auto& [what, text] : cases) {
        EXPECT_FALSE(parse_file_tree(text, 1000).ok()) << what;
    }
    // Whatever room the station has.
    const Result<FileTree> expanded = parse_file_tree(list_of({top, bomb}), FileTreeLimits{});
    // In the loop above, the limit of 1000 bytes would be enough to refuse this list. With the
    // default limits the message must name the expansion rule, which shows that the rule holds by
    // itself.
    ASSERT_FALSE(expanded.ok());
    EXPECT_NE(expanded.error().find("contenu plus grand que son objet compressé ne peut en donner"),
              std::string::npos)
        << expanded.error();
}

// Installs under way at once count on the same free space only once: what one reserved is not
// there for the next, until the first gives it back.
TEST(SpaceReservationTest, InstallsUnderWayShareTheFreeSpace) {
    // Neither folder level has to exist, as before a first install, and the room of the volume
    // must still be found.
    const fs::path folder = fs::temp_directory_path() / "n'existe pas" / "dessous";
    const std::uint64_t free = SpaceReservation::available(folder, 0);
    ASSERT_GT(free, 4u << 20) << "a volume with room";
    // Half is reserved, and the checks use three quarters. The quarter between them leaves slack
    // for whatever else writes on the volume during the test: three quarters cannot fit beside the
    // first half, but fits once it is given back.
    std::optional<SpaceReservation> first = SpaceReservation::take(folder, free / 2, 0);
    ASSERT_TRUE(first.has_value());
    EXPECT_LT(SpaceReservation::available(folder, 0), free - free / 4);
    EXPECT_FALSE(SpaceReservation::take(folder, free - free / 4, 0).has_value())
        << "the same room twice";
    // Destroying the reservation is what returns its room; there is no separate call to make.
    first.reset();
    EXPECT_TRUE(SpaceReservation::take(folder, free - free / 4, 0).has_value());
}

// A list read in a process of its own, so that what the reading costs is measured alone: the
// list's file comes in the environment; the child prints why the list was refused and how much
// memory the reading took at its peak, in KiB.
TEST(FileTreeChild, DISABLED_ReadListAndSayItsPeak) {
    // The peak of this process's memory since it started (its own, from the kernel: what its
    // parent held does not count).
    const auto peak_kib = [] {
        std::istringstream status(testing::read_text("/proc/self/status"));
        for (std::string line; std::getline(status, line);) {
            // VmHWM is the highest resident size the kernel has seen for this process. The label
            // takes six characters; stol skips the blanks after it and stops before the unit.
            if (line.starts_with("VmHWM:")) {
                return std::stol(line.substr(6));
            }
        }
        return 0L;
    };
    // Taken before the list is opened, so that what the test program itself needed to start is
    // subtracted. The peak can only rise, hence the difference is never negative.
    const long before = peak_kib();
    // The variable must be set, as the parent test does. An ordinary run leaves this test out,
    // because its name starts with DISABLED_.
    const Result<FileTree> read =
        read_file_tree(std::getenv("MORVANE_TEST_LIST"), FileTreeLimits{});
    // The parent test searches for these two labels in the output, so they must change together. A
    // refusal is printed and not asserted: it is the expected end, and the child must still exit
    // well.
    std::printf("refus: %s\npic: %ld\n", read ? "" : read.error().c_str(), peak_kib() - before);
}

// The sanitizer's options for a child whose peak memory is the list reader's: freed blocks
// reused at once, as the system's allocator reuses them, not held back to catch a late use
// (which would count every temporary ever freed). Nothing changes in a build without it.
std::string asan_without_quarantine() {
    // Options already given are kept, separated by a colon. Ours comes last, so that it prevails
    // over an earlier value of the same option.
    const char* given = std::getenv("ASAN_OPTIONS");
    return std::string("ASAN_OPTIONS=") + (given && *given ? std::string(given) + ":" : "") +
           "quarantine_size_mb=0";
}

// Lists of a few kilobytes that decompress far past what any list holds: each is refused at the
// first thing past its limits, and reading it never takes more than what was accepted up to
// there (never 64 MiB), however much it would expand to.
TEST(FileTreeTest, ACompactListThatExpandsPastItsLimitsCostsLittle) {
    testing::TemporaryFolder folder;
    std::string many_items = R"({"format": 1, "entrees": [{"chemin": "Outil.app", "type": )"
                             R"("dossier", "mode": 493})";
    // 200,000 items are four times the limit named in the refusal. The zero-padded numbers keep
    // the names sorted, so the list is not refused for its order before it reaches that limit.
    for (int i = 0; i < 200000; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "Outil.app/f%07d", i);
        many_items += std::string(R"(, {"chemin": ")") + name +
                      R"(", "type": "fichier", "mode": 420, "taille": 1, "sha256": ")" + a_digest +
                      R"(", "objet": 9})";
    }
    many_items += "]}";
    // Long runs of one character compress to very little, and a name or a number is one token that
    // a reader would gather whole if it did not stop on the way. The expected refusal is part of
    // the case, so a list turned down for another reason does not pass.
    const struct {
        const char* what;
        std::string text;
        std::string refusal;
    } cases[] = {
        {"one endless name",
         R"({"format": 1, "entrees": [{"chemin": "Outil.app/)" + std::string(60 << 20, 'a') +
             R"(", "type": "dossier", "mode": 493}]})",
         "texte démesuré"},
        {"one endless number",
         R"({"format": 1, "entrees": [{"chemin": "Outil.app", "type": "dossier", "mode": )" +
             std::string(60 << 20, '7') + "}]}",
         "nombre démesuré"},
        {"more items than any app", many_items, "plus de 50000 éléments"},
    };
    for (const auto& c : cases) {
        const fs::path list = folder.path() / "liste.json.zst";
        testing::write_text(list, zstd_compress(c.text, 3).value());
        // Makes sure the case is what it claims to be: a small file on disk, with the cost all in
        // the expansion.
        ASSERT_LT(fs::file_size(list), 4u << 20) << c.what;
        // env sets the variables and then runs this same test program with the one child test. The
        // link /proc/self/exe is resolved here, in the parent; left to the child, it would name
        // env.
        const Result<ToolOutput> child =
            run_tool({"/usr/bin/env",
                      {"MORVANE_TEST_LIST=" + list.native(), asan_without_quarantine(),
                       fs::read_symlink("/proc/self/exe"), "--gtest_also_run_disabled_tests",
                       "--gtest_filter=FileTreeChild.DISABLED_ReadListAndSayItsPeak"}});
        ASSERT_TRUE(child && child->exit_ok) << c.what;
        const std::string& said = child->stdout_bytes;
        EXPECT_NE(said.find("refus: " + c.refusal), std::string::npos) << c.what << ": " << said;
        const std::size_t peak_at = said.find("pic: ");
        ASSERT_NE(peak_at, std::string::npos) << said;
        // The five characters skipped are "pic: ". The child counts in KiB, so 64 * 1024 is 64
        // MiB.
        EXPECT_LT(std::stol(said.substr(peak_at + 5)), 64 * 1024) << c.what << " (KiB)";
    }
}

// Covers the two uses of the codec, a whole content and a patch against a base, and requires the
// exact announced size in both.
TEST(ZstdCodecTest, ContentsAndPatchesComeBackExactlyOrNotAtAll) {
    std::string old_content;
    for (int i = 0; i < 200000; ++i) {
        // Numbers of about four digits give some 778,000 characters, well past the offset replaced
        // below. The product stays under 1.6 billion, within an int.
        old_content += std::to_string(i * 7919 % 10007);
    }
    std::string new_content = old_content;
    // Ten bytes for ten bytes: the size does not change, so old and new content differ only at
    // this place.
    new_content.replace(500000, 10, "changement");
    // Gathers the pieces that the codec hands over one after the other. A failure drops what was
    // already gathered, so the caller sees either the whole content or an error. Without a base,
    // the bytes are read as a whole object.
    const auto expand = [](std::string_view compressed, std::uint64_t size,
                           std::string_view base = {}) -> Result<std::string> {
        std::string out;
        const Status read = zstd_decompress(
            compressed, size,
            [&](std::string_view bytes) {
                out.append(bytes);
                return success();
            },
            base);
        if (!read) {
            return Fail{read.error()};
        }
        return out;
    };
    const Result<std::string> object = zstd_compress(new_content, 3);
    ASSERT_TRUE(object.ok());
    EXPECT_EQ(expand(*object, new_content.size()).value(), new_content);
    EXPECT_EQ(zstd_content_size(*object), new_content.size());

    const Result<std::string> patch = zstd_compress(new_content, 3, old_content);
    ASSERT_TRUE(patch.ok());
    // The patch must be over twenty times smaller than the object for the same content, which it
    // can reach only by drawing on the base.
    EXPECT_LT(patch->size() * 20, object->size()) << "a patch carries only what changed";
    EXPECT_EQ(expand(*patch, new_content.size(), old_content).value(), new_content);

    EXPECT_FALSE(expand(*patch, new_content.size()).ok()) << "a patch without its base";
    EXPECT_FALSE(expand(*object, new_content.size() - 1).ok()) << "more than announced";
    // One byte either way is refused: the announced size is an exact value, not an upper bound.
    EXPECT_FALSE(expand(*object, new_content.size() + 1).ok()) << "less than announced";
    EXPECT_FALSE(expand(object->substr(0, object->size() / 2), new_content.size()).ok())
        << "a truncated object";
    EXPECT_FALSE(expand(*object + "x", new_content.size()).ok()) << "bytes after the object";
    EXPECT_FALSE(zstd_decompress_small(*object, 1000).ok()) << "a list past its bound";

    // An object whose frame asks for a 2 GiB window (what a hostile store would send to make a
    // station hold as much while it checks a small content): refused before anything is made.
    const std::string zeros(1 << 20, '\0');
    ZSTD_CCtx* context = ZSTD_createCCtx();
    // A window log of 31 is 2^31 bytes, 2 GiB. A decoder has to keep up to a window of past output
    // at hand, whatever the real size of the content.
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, 31);
    // With no content size in the header, the frame has to state its window, and the reader cannot
    // learn from it that the content is a mere 1 MiB.
    ZSTD_CCtx_setParameter(context, ZSTD_c_contentSizeFlag, 0);
    // The bound for the whole input, and a little more, so that the output never fills and one
    // call for the data and one for the end are enough.
    std::string wide(ZSTD_compressBound(zeros.size()) + 64, '\0');
    ZSTD_outBuffer out{wide.data(), wide.size(), 0};
    ZSTD_inBuffer in{zeros.data(), zeros.size(), 0};
    // Streamed in, so that the compressor cannot shrink the window to the content's size.
    ZSTD_compressStream2(context, &out, &in, ZSTD_e_continue);
    // An empty input with the end directive closes the frame. A return of 0 means that nothing is
    // left to flush; any other value would leave a frame cut short, refused for the wrong reason.
    ZSTD_inBuffer none{nullptr, 0, 0};
    ASSERT_EQ(ZSTD_compressStream2(context, &out, &none, ZSTD_e_end), 0u);
    ZSTD_freeCCtx(context);
    wide.resize(out.pos);
    // The header is read back to prove that the frame really asks for 2^31 bytes. If the
    // compressor had chosen a smaller window, the refusal below would test nothing.
    ZSTD_frameHeader header{};
    ASSERT_EQ(ZSTD_getFrameHeader(&header, wide.data(), wide.size()), 0u);
    ASSERT_EQ(header.windowSize, 1ull << 31);
    // The true content size is given, so the size check has no reason to refuse and the window is
    // what remains.
    const Result<std::string> expanded = expand(wide, zeros.size());
    ASSERT_FALSE(expanded.ok()) << "a 2 GiB window was accepted";
    EXPECT_NE(expanded.error().find("zstd"), std::string::npos) << expanded.error();
}

// The sources are tried on a tree small enough to work out by hand, with digests and paths that
// stand for no real file.
TEST(DeltaPlanTest, EachFileTakesItsCheapestSource) {
    const std::string c_digest(64, 'c'), d_digest(64, 'd'), e_digest(64, 'e');
    FileTree tree;
    tree.entries = {
        {.path = "Outil.app", .kind = FileTreeEntry::Kind::Folder},
        {.path = "Outil.app/a", .size = 10, .sha256 = a_digest, .object_size = 8},
        {.path = "Outil.app/b", .size = 10, .sha256 = b_digest, .object_size = 8},
        {.path = "Outil.app/c",
         .size = 5000,
         .sha256 = c_digest,
         .object_size = 4000,
         .patches = {{.base = e_digest, .base_size = 4900, .size = 100},
                     {.base = d_digest, .base_size = 4900, .size = 300}}},
        {.path = "Outil.app/d", .size = 10, .sha256 = d_digest, .object_size = 8},
        {.path = "Outil.app/e", .size = 10, .sha256 = a_digest, .object_size = 8},
    };
    // a is on the station as it is, and d too, which also makes d the base of c's second patch.
    // The base of c's first patch, e_digest, is held nowhere.
    const LocalContents local{{a_digest, {"/installe/a", 10}}, {d_digest, {"/installe/d", 4900}}};
    // A kept content is an object from an earlier download, still compressed, hence found apart
    // from the station's plain files.
    const LocalContents kept{{b_digest, {"/cache/b.zst", 0}}};
    const DeltaPlan plan = plan_delta(tree, local, kept);
    // The folder has no content and is left out, so files[0] is the tree's entry 1, and the
    // indices below are one less than those of the tree.
    ASSERT_EQ(plan.files.size(), 5u);
    EXPECT_EQ(plan.files[0].source, ContentSource::Local);
    EXPECT_EQ(plan.files[0].local_file, "/installe/a");
    EXPECT_EQ(plan.files[1].source, ContentSource::Kept);
    EXPECT_EQ(plan.files[2].source, ContentSource::Patch) << "the only base the station holds";
    // An index into the entry's patches. The first patch costs 100 bytes against 300, but its base
    // is missing, so the second is the cheapest that can be applied.
    EXPECT_EQ(plan.files[2].patch, 1u);
    EXPECT_EQ(plan.files[2].patch_base, "/installe/d");
    EXPECT_EQ(plan.files[3].source, ContentSource::Local);
    EXPECT_EQ(plan.files[4].source, ContentSource::Duplicate);
    // This index is one of the tree, not of the plan: entry 1 is Outil.app/a, whose digest e
    // shares. The repeat is preferred to the station's file, though that one has the same content.
    EXPECT_EQ(plan.files[4].duplicate, 1u);
    // The 300 bytes are c's patch; the four other files need nothing from the server.
    EXPECT_EQ(plan.download_bytes, 300u);
    EXPECT_EQ(plan.reused_bytes, 30u);

    // Nothing held: objects, and the archive is the better road when it costs about as much.
    const DeltaPlan bare = plan_delta(tree, {}, {});
    // a and e share one object, counted once: 8 + 8 + 4000 + 8 = 4024.
    EXPECT_EQ(bare.download_bytes, 8u + 8u + 4000u + 8u);
    EXPECT_FALSE(archive_is_cheaper(bare, 100, 6000));
    // 4500 is more than the 4024 of the objects, and the archive still wins; at 6000 it does not.
    // The objects must save a clear part of the archive, not just a few bytes.
    EXPECT_TRUE(archive_is_cheaper(bare, 100, 4500));

    // What to look for on the station goes beyond the tree's own files: no file here has e_digest
    // or a size of 4900, which belong to the patches' bases.
    const WantedContents wanted = wanted_contents(tree);
    EXPECT_TRUE(wanted.digests.contains(e_digest)) << "a patch's base is looked for";
    EXPECT_TRUE(wanted.sizes.contains(4900u));
}

// The whole road: the publisher's program publishes versions of a suite folder into a tree that
// the tests' HTTPS server serves, and the launcher installs and updates from it.
class DeltaRoadTest : public testing::IsolatedTest {
  protected:
    // The publisher's key command writes the signing key to a file and prints the public key,
    // which offered gives to the launcher. publish signs with the same file, so the two match
    // until a test replaces public_key.
    DeltaRoadTest() : server(root() / "https") {
        fs::create_directories(trash_dir(RunScope::user()));
        app.install_dir = default_install_dir();
        app.online = true;
        const Result<ToolOutput> made =
            run_tool({MORVANE_PUBLIER_PROGRAM, {"cle", "--sortie", (root() / "cle.pem").native()}});
        EXPECT_TRUE(made && made->exit_ok);
        public_key = made ? made->stdout_bytes : "";
    }
    // The server settings outlive the fixture, so they are cleared before the server they name
    // goes away.
    ~DeltaRoadTest() override { set_server_settings({}); }

    fs::path source() const { return root() / "Morvane Tools"; }
    // Being under the server's www folder, this tree is seen at /dist; the requests counted in the
    // tests start with that prefix.
    fs::path tree() const { return server.www() / "dist"; }

    // Publishing again into the same tree is what makes patches, from the version already there to
    // the new one. The assertion leaves this helper only: a test goes on after a failed publish.
    void publish() {
        const Result<ToolOutput> run =
            run_tool({MORVANE_PUBLIER_PROGRAM,
                      {"publier", "--source", source().native(), "--cle",
                       (root() / "cle.pem").native(), "--sortie", tree().native()}});
        ASSERT_TRUE(run && run->exit_ok) << (run ? run->stderr_bytes : run.error());
    }

    // Fetches the catalogue at each call, so it sees the latest publish and the current
    // public_key. An app that is not there is a test failure and an empty entry, not a crash.
    AppEntry offered(const std::string& bundle_id) {
        set_server_settings({server.base_url() + "/dist", public_key});
        fetch_online_catalogue(catalogue, {});
        // The function returns the entries by value, so the loop does not walk a list that a fetch
        // could change.
        for (const AppEntry& entry :
             catalogue.with([](const OnlineCatalogue& s) { return s.entries; })) {
            if (entry.bundle_id == bundle_id) {
                return entry;
            }
        }
        ADD_FAILURE() << bundle_id << " not offered";
        return {};
    }

    // Installs (or updates) the app from the server, as a click does, and waits for the end.
    TaskMessage install(const std::string& bundle_id) {
        const AppEntry entry = offered(bundle_id);
        // The scan comes before the start, so that the install knows the version it replaces and
        // where it is.
        app.installed = scan_installed_apps(app.install_dir, RunScope::user());
        start_install(app, entry);
        // start_install returns while the task is still running. If none was made for this app,
        // the failed message below stands in for it, and a caller expecting Done sees why.
        EXPECT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
        return task_of(app.tasks, bundle_id).value_or(TaskMessage::failed("aucune tâche"));
    }

    // The last "delta :" line of the log.
    std::string delta_line() const {
        // Earlier installs leave their lines in the same log, so the search goes from the end. On
        // a last line without a newline, the count passes the end and substr stops there.
        const std::string log = testing::read_text(log_file_path(RunScope::user()));
        const std::size_t at = log.rfind("delta : ");
        return at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
    }

    // Every item below a bundle: type, mode, link target or bytes.
    static std::map<std::string, std::string> contents_of(const fs::path& bundle) {
        std::map<std::string, std::string> items;
        for (const auto& item : fs::recursive_directory_iterator(bundle)) {
            // lstat describes a link itself. With stat, a link and a copy of its target would look
            // the same, and a dangling link would leave nothing to read.
            struct stat info {};
            ::lstat(item.path().c_str(), &info);
            // 07777 keeps the permission bits with the set-ID and sticky ones; the kind is written
            // in words after them.
            std::string what = std::to_string(info.st_mode & 07777) + " ";
            if (S_ISLNK(info.st_mode)) {
                what += "lien " + fs::read_symlink(item.path()).native();
            } else if (S_ISDIR(info.st_mode)) {
                what += "dossier";
            } else {
                what += "fichier " + testing::read_text(item.path());
            }
            // Paths are relative to the bundle, so two copies in different places compare equal,
            // and a missing or extra item shows as a key.
            items[item.path().lexically_relative(bundle).native()] = what;
        }
        return items;
    }

    // Declared before the others, hence destroyed after them: the server is still there while app
    // and catalogue go.
    testing::HttpsServer server;
    std::string public_key;
    Shared<OnlineCatalogue> catalogue;
    App app;
};

// Lines of the letter and a scattered number: for 'g', "g0", then "g427799". The bytes are the
// same at each run, and another letter gives other contents. The last line is cut to reach the
// exact size.
std::string bytes_of(char letter, std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; bytes.size() < size; ++i) {
        bytes += letter + std::to_string(i * 2654435761u % 1000003) + "\n";
    }
    bytes.resize(size);
    return bytes;
}

// The published source folder is the reference: after each step, the installed bundle must equal
// it in names, kinds, modes and bytes.
TEST_F(DeltaRoadTest, TheBundleMadeFromTheListIsTheArchivesForEveryKindOfChange) {
    const fs::path outil = source() / "Outil.app";
    const fs::path resources = outil / "Contents/Resources";
    auto version = [&](const std::string& number) {
        testing::write_info_plist(outil, testing::info_plist_bytes({.short_version = number}));
    };
    struct Step {
        const char* what;
        std::function<void()> change;
    };
    // The steps build on each other: the second changes the files the first one made, and its
    // publish finds version 1.0 in the tree to make patches from.
    const Step steps[] = {
        {"the first version",
         [&] {
             testing::make_fake_bundle(source(), "Outil.app", {.short_version = "1.0"});
             testing::write_text(resources / "grand.bin", bytes_of('g', 3 << 20));
             testing::write_text(resources / "moyen.bin", bytes_of('m', 200 << 10));
             testing::write_text(resources / "garde.txt", "inchangé");
             testing::write_text(resources / "deplace.txt", "je vais ailleurs");
             testing::write_text(resources / "droits.txt", "mêmes octets");
             testing::write_text(resources / "devient-lien.txt", "fichier");
             fs::create_symlink("garde.txt", resources / "devient-dossier");
             testing::write_text(resources / "dossier-devient-fichier/x", "x");
         }},
        {"files added, removed, changed and moved; a mode-only change; a file, a link and a "
         "folder changing kind; a large file changed in one place",
         [&] {
             // Without a higher version in Info.plist, the changed files would be published under
             // the number already installed.
             version("2.0");
             testing::write_text(resources / "nouveau.txt", "ajouté");
             fs::remove(resources / "garde.txt");
             testing::write_text(resources / "garde.txt", "modifié");
             fs::rename(resources / "deplace.txt", resources / "ailleurs.txt");
             fs::permissions(resources / "droits.txt",
                             fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read);
             fs::remove(resources / "devient-lien.txt");
             fs::create_symlink("ailleurs.txt", resources / "devient-lien.txt");
             fs::remove(resources / "devient-dossier");
             testing::write_text(resources / "devient-dossier/y", "y");
             fs::remove_all(resources / "dossier-devient-fichier");
             testing::write_text(resources / "dossier-devient-fichier", "fichier");
             std::string big = testing::read_text(resources / "grand.bin");
             // Twelve bytes for twelve, in the middle of 3 MiB: nothing after them moves, and a
             // patch has little to carry.
             big.replace(1 << 20, 12, "douze octets");
             testing::write_text(resources / "grand.bin", big);
             std::string middle = testing::read_text(resources / "moyen.bin");
             middle.replace(100 << 10, 4, "quat");
             testing::write_text(resources / "moyen.bin", middle);
         }},
    };
    for (const Step& step : steps) {
        step.change();
        publish();
        const TaskMessage outcome = install("com.quelbrin.outil");
        ASSERT_EQ(outcome.kind, TaskMessage::Kind::Done) << step.what << ": " << outcome.text;
        const std::string line = delta_line();
        // " reçus, " belongs to the line of an install made from the list; a fallback says
        // "archive entière" instead. Equal bundles alone would not tell the roads apart.
        EXPECT_NE(line.find(" reçus, "), std::string::npos) << step.what << ": " << line;
        EXPECT_EQ(contents_of(default_install_dir() / "Outil.app"), contents_of(outil))
            << step.what;
    }
    // The update reused the unchanged contents and patched the two changed files, each with the
    // smallest of its patches: the large one's words form, which it has beside the bytes form and
    // zstd's for the launchers that know only those; the other's bytes form, the words form of it
    // being no smaller.
    const std::string line = delta_line();
    // Skips the six characters of "2.0 : " to the number of bytes planned; stoull stops at the
    // first character that is not a digit.
    const std::uint64_t planned = std::stoull(line.substr(line.find("2.0 : ") + 6));
    // The two patched files hold 3 MiB and 200 KiB, so a plan under 100,000 bytes cannot have
    // fetched them whole.
    EXPECT_LT(planned, 100000u) << line;
    std::set<std::string> patches;
    // The requests of both installs are here, but version 1.0 had nothing to be patched from. The
    // extension tells the form: .mvb for bytes, .mvw for words.
    for (const std::string& path : server.requested_paths()) {
        if (path.starts_with("/dist/correctifs/")) {
            patches.insert(fs::path(path).extension().native());
        }
    }
    EXPECT_EQ(patches, (std::set<std::string>{".mvb", ".mvw"}));
    const Result<FileTree> list =
        read_file_tree(tree() / offered("com.quelbrin.outil").online->tree->path, 1u << 30);
    ASSERT_TRUE(list.ok()) << list.error();
    std::map<std::string, std::vector<PatchForm>> forms;
    for (const FileTreeEntry& entry : list->entries) {
        for (const ContentPatch& patch : entry.patches) {
            // Forms are gathered in the order of the list, and the comparison below depends on it.
            // A file without patches gets no key: Info.plist changed too, and is absent.
            forms[fs::path(entry.path).filename().native()].push_back(patch.form);
            EXPECT_TRUE(fs::exists(tree() / patch_path(patch.base, entry.sha256, patch.form)));
        }
    }
    EXPECT_EQ(forms, (std::map<std::string, std::vector<PatchForm>>{
                         {"grand.bin", {PatchForm::Zstd, PatchForm::Binary, PatchForm::Words}},
                         {"moyen.bin", {PatchForm::Binary}},
                     }));
}

// The second app is not installed yet, so there is no older version of it to draw on; the shared
// file can only be found in the first app's bundle.
TEST_F(DeltaRoadTest, AFirstInstallTakesWhatTheOtherAppsAlreadyHold) {
    const std::string framework = bytes_of('f', 400000);
    for (const auto& [name, id] :
         {std::pair{"Un", "com.quelbrin.un"}, {"Deux", "com.quelbrin.deux"}}) {
        const fs::path bundle = testing::make_fake_bundle(source(), std::string(name) + ".app",
                                                          {.bundle_id = id, .executable = name});
        testing::write_text(bundle / "Contents/Frameworks/Commun.framework/Commun", framework);
    }
    publish();
    ASSERT_EQ(install("com.quelbrin.un").kind, TaskMessage::Kind::Done);
    ASSERT_EQ(install("com.quelbrin.deux").kind, TaskMessage::Kind::Done);
    const std::string line = delta_line();
    EXPECT_NE(line.find("Deux 1.0"), std::string::npos) << line;
    const std::uint64_t planned = std::stoull(line.substr(line.find("1.0 : ") + 6));
    // A tenth of the framework is 40,000 bytes, to cover the small files that belong to this app.
    EXPECT_LT(planned, framework.size() / 10) << "the framework came from the other app: " << line;
    EXPECT_EQ(testing::read_text(default_install_dir() /
                                 "Deux.app/Contents/Frameworks/Commun.framework/Commun"),
              framework);
}

TEST_F(DeltaRoadTest, InstallsUnderWayAtOnceFetchASharedContentOnce) {
    const std::string framework = bytes_of('f', 600000);
    const std::vector<std::pair<std::string, std::string>> apps = {
        {"Un", "com.quelbrin.un"}, {"Deux", "com.quelbrin.deux"}, {"Trois", "com.quelbrin.trois"}};
    for (const auto& [name, id] : apps) {
        const fs::path bundle = testing::make_fake_bundle(source(), name + ".app",
                                                          {.bundle_id = id, .executable = name});
        testing::write_text(bundle / "Contents/Frameworks/Commun.framework/Commun", framework);
    }
    publish();
    // The steps of install are written out, because install waits for its task: called three
    // times, it would never have two under way together.
    set_server_settings({server.base_url() + "/dist", public_key});
    fetch_online_catalogue(catalogue, {});
    app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    for (const AppEntry& entry :
         catalogue.with([](const OnlineCatalogue& s) { return s.entries; })) {
        start_install(app, entry);
    }
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    for (const auto& [name, id] : apps) {
        EXPECT_EQ(task_of(app.tasks, id)->kind, TaskMessage::Kind::Done) << name;
    }
    std::size_t asked = 0;
    for (const std::string& path : server.requested_paths()) {
        // Objects are named by the digest of their content, so the three copies of the framework
        // lead to one path, and counting it counts the downloads.
        asked += path == "/dist/" + object_path(testing::sha256_hex(framework)) ? 1 : 0;
    }
    EXPECT_EQ(asked, 1u);
}

// An install lets the others go on once what it brought is in the store, before it waits for
// what they bring: holding what it claimed while it waited, two installs that each claimed a
// content the other needs waited for each other for ever. Here the other install is the test,
// which holds one content and waits for the other.
TEST_F(DeltaRoadTest, AnInstallLetsTheOthersGoOnOnceItBroughtWhatItClaimed) {
    // Different letters give different digests, hence two separate objects to claim.
    const std::string mine = bytes_of('x', 300000), theirs = bytes_of('y', 300000);
    const fs::path bundle = testing::make_fake_bundle(
        source(), "Un.app", {.bundle_id = "com.quelbrin.un", .executable = "Un"});
    testing::write_text(bundle / "Contents/Resources/x.bin", mine);
    testing::write_text(bundle / "Contents/Resources/y.bin", theirs);
    publish();
    set_server_settings({server.base_url() + "/dist", public_key});
    fetch_online_catalogue(catalogue, {});
    // A store on the same folder as the launcher's, so that a claim made here is seen by the
    // install.
    const ContentStore store(kept_objects_dir(RunScope::user()));
    // mine() tells that this claim was granted and not merely waited on. It is held in an optional
    // so that reset can let it go at a chosen moment.
    std::optional<ContentStore::Claim> held = store.claim(testing::sha256_hex(theirs));
    ASSERT_TRUE(held->mine());
    app.installed = scan_installed_apps(app.install_dir, RunScope::user());
    start_install(app, catalogue.with([](const OnlineCatalogue& s) { return s.entries; }).front());

    const std::string brought = "/dist/" + object_path(testing::sha256_hex(mine));
    // The install must have claimed its content before the thread below asks for it. Too early,
    // the thread would be granted the claim itself and return at once, which proves nothing.
    ASSERT_TRUE(testing::eventually([&] {
        const std::vector<std::string> asked = server.requested_paths();
        return std::find(asked.begin(), asked.end(), brought) != asked.end();
    }));
    std::atomic<bool> went_on = false;
    std::thread other([&] {
        store.claim(testing::sha256_hex(mine)).wait();
        went_on = true;
    });
    // The result is kept for later and not asserted here: leaving the test with the thread still
    // joinable would end the whole program.
    const bool before_letting_go = testing::eventually([&] { return went_on.load(); });
    held.reset(); // what the test held goes: the install brings it itself
    // Joined after the test's claim is gone. If the install did hold its own claim while waiting,
    // this is what frees both, and the test fails below without hanging.
    other.join();
    EXPECT_TRUE(before_letting_go) << "the install held what it brought while it waited";
    ASSERT_TRUE(testing::eventually([&] { return !any_task_running(app.tasks); }));
    EXPECT_EQ(task_of(app.tasks, "com.quelbrin.un")->kind, TaskMessage::Kind::Done);
    EXPECT_EQ(testing::read_text(default_install_dir() / "Un.app/Contents/Resources/y.bin"),
              theirs);
}

// Faults on the road: each install still ends with the version's exact bundle, through the
// objects or the archive, and says which in the log.
class DeltaFaultTest : public DeltaRoadTest {
  protected:
    // Installs 1.0, puts a copy of it aside, then publishes 2.0 without installing it. The tests
    // thus start with an update waiting: one large file changed in five bytes, one small file
    // added, and a new Info.plist.
    DeltaFaultTest() {
        testing::make_fake_bundle(source(), "Outil.app", {.short_version = "1.0"});
        testing::write_text(resource("grand.bin"), bytes_of('g', 2 << 20));
        testing::write_text(resource("petit.txt"), "petit");
        publish();
        EXPECT_EQ(install("com.quelbrin.outil").kind, TaskMessage::Kind::Done);
        fs::create_directories(root() / "v1");
        // Links are copied as links, so that the copy remains the same bundle.
        fs::copy(installed(), root() / "v1/Outil.app",
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        std::string big = testing::read_text(resource("grand.bin"));
        big.replace(100, 5, "CINQ!");
        testing::write_text(resource("grand.bin"), big);
        testing::write_text(resource("nouveau.txt"), "nouveau");
        testing::write_info_plist(source() / "Outil.app",
                                  testing::info_plist_bytes({.short_version = "2.0"}));
        publish();
    }

    fs::path resource(const std::string& name) const {
        return source() / "Outil.app/Contents/Resources" / name;
    }
    fs::path installed() const { return default_install_dir() / "Outil.app"; }
    fs::path on_server(const std::string& path) const { return tree() / path; }

    // Version 1 installed again, and nothing kept from an earlier attempt.
    void back_to_version_one() {
        // Removed before the copy: fs::copy refuses files that are already there, and those added
        // by version 2.0 would otherwise stay.
        fs::remove_all(installed());
        fs::copy(root() / "v1/Outil.app", installed(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // An object kept by an earlier case would be used in place of the server's, and the fault
        // under test would never be met. The digests go too, being remembered by file stamp.
        fs::remove_all(kept_objects_dir(RunScope::user()));
        fs::remove(digest_cache_path(RunScope::user()));
    }

    // Counts from the start of the server, the first install included, so the tests that need the
    // requests of one install compare with a count taken before it.
    std::size_t requests_for(const std::string& prefix) const {
        std::size_t count = 0;
        for (const std::string& path : server.requested_paths()) {
            count += path.starts_with("/dist/" + prefix) ? 1 : 0;
        }
        return count;
    }
};

TEST_F(DeltaFaultTest, ServerFaultsFallBackToObjectsOrToTheArchive) {
    // "nouveau" exists only in version 2.0 and has no base to be patched from, so its object is
    // needed.
    const std::string lost_object = object_path(testing::sha256_hex("nouveau"));
    std::vector<fs::path> patches;
    for (const auto& item : fs::recursive_directory_iterator(tree() / "correctifs")) {
        if (item.is_regular_file()) {
            patches.push_back(item.path());
        }
    }
    // With no patches in the tree, the last case would move nothing and pass without testing
    // anything.
    ASSERT_FALSE(patches.empty());
    const std::string object_bytes = testing::read_text(on_server(lost_object));
    struct Case {
        const char* what;
        std::function<void()> fault;
        const char* log;
    };
    // The log expected follows what can still replace the missing piece. A content whose object is
    // lost or wrong has no other source but the archive; a lost patch leaves its object, so the
    // install stays on the delta road. The corrupted object is well-formed zstd of another text,
    // so it is the content that gives it away.
    const Case cases[] = {
        {"an object the server lost", [&] { fs::remove(on_server(lost_object)); },
         "archive entière (objet "},
        {"a corrupted object",
         [&] { testing::write_text(on_server(lost_object), zstd_compress("autre", 3).value()); },
         "archive entière (objet "},
        {"a patch the server lost",
         [&] {
             for (const fs::path& patch : patches) {
                 fs::rename(patch, patch.native() + ".de-cote");
             }
         },
         " reçus, "},
    };
    for (const Case& c : cases) {
        back_to_version_one();
        c.fault();
        const TaskMessage outcome = install("com.quelbrin.outil");
        ASSERT_EQ(outcome.kind, TaskMessage::Kind::Done) << c.what << ": " << outcome.text;
        EXPECT_EQ(contents_of(installed()), contents_of(source() / "Outil.app")) << c.what;
        EXPECT_NE(delta_line().find(c.log), std::string::npos) << c.what << ": " << delta_line();
        // Both repairs run after each case, whichever fault it made, so that faults do not add up.
        // Patches that were not moved have no ".de-cote" file and are passed over.
        testing::write_text(on_server(lost_object), object_bytes);
        for (const fs::path& patch : patches) {
            if (fs::exists(patch.native() + ".de-cote")) {
                fs::rename(patch.native() + ".de-cote", patch);
            }
        }
    }
}

// "Annuler" while the contents download ends the road at once: the zip road is not taken after
// it, and the installed copy is left as it was.
TEST_F(DeltaFaultTest, ACancelledDownloadTakesNoOtherRoad) {
    back_to_version_one();
    const Cancellation cancel = Cancellation::make();
    // The road is called directly, without a task. The first report of progress asks for the
    // cancellation, so it falls during the download and not before it.
    DeltaRequest request{.entry = offered("com.quelbrin.outil"),
                         .installed_path = installed(),
                         .install_dir = default_install_dir(),
                         .work = root() / "travail",
                         .progress = [&](std::uint64_t, std::uint64_t) { cancel.request(); },
                         .cancel = cancel};
    fs::create_directories(request.work);
    const DeltaOutcome outcome = install_through_file_list(request);
    // The outcome holds either a result, a path or an error, or the advice to take the zip road. A
    // null pointer means the second, whose reason is then printed.
    const Result<fs::path>* installed_or_not = std::get_if<Result<fs::path>>(&outcome);
    ASSERT_NE(installed_or_not, nullptr) << std::get<TakeTheZipRoad>(outcome).because;
    ASSERT_FALSE(*installed_or_not);
    EXPECT_EQ(installed_or_not->error(), cancelled_text);
    EXPECT_EQ(read_bundle_info(installed())->version, "1.0");
    EXPECT_EQ(requests_for("apps/com.quelbrin.outil/2.0/Outil.zip"), 0u);
}

// The station's files may change between the plan and the copy: a content taken from a file
// that no longer holds it, or a patch whose base changed, comes from its object instead.
TEST_F(DeltaFaultTest, LocalSourcesThatChangedComeFromTheirObjects) {
    back_to_version_one();
    DigestCache digests(digest_cache_path(RunScope::user()));
    // The new bytes have the sizes of the old ones, 5 and 2 MiB, so a look at the size does not
    // reveal the change.
    const std::pair<const char*, std::string> changed[] = {
        {"Contents/Resources/petit.txt", "PETIT"},
        {"Contents/Resources/grand.bin", std::string(2 << 20, '?')},
    };
    for (const auto& [name, bytes] : changed) {
        const std::string before = testing::read_text(installed() / name);
        testing::write_text(installed() / name, bytes);
        // Read before they changed: the cache still gives their old digests.
        const Result<OpenedFile> file = open_regular_file(installed() / name);
        ASSERT_TRUE(file.ok());
        // The stamp is that of the changed file, the digest that of its former bytes. The plan
        // therefore counts on these files, and the change can come out only when their bytes are
        // read.
        digests.remember(file->stamp, testing::sha256_hex(before));
    }
    // The install opens the cache from its file, so what is remembered here must be written before
    // it starts.
    ASSERT_TRUE(digests.save().ok());
    // Taken before the update, since installing 1.0 may have asked for the same object.
    const std::size_t asked = requests_for(object_path(testing::sha256_hex("petit")));
    const TaskMessage outcome = install("com.quelbrin.outil");
    ASSERT_EQ(outcome.kind, TaskMessage::Kind::Done) << outcome.text;
    EXPECT_EQ(contents_of(installed()), contents_of(source() / "Outil.app"));
    EXPECT_NE(delta_line().find(" reçus, "), std::string::npos) << delta_line();
    EXPECT_EQ(requests_for(object_path(testing::sha256_hex("petit"))), asked + 1)
        << "the changed file's content came from its object";
}

// A full disk fails the install (both roads) and leaves version 1 as it was; the contents
// verified before the failure are kept, so that the next attempt asks only for the others.
TEST_F(DeltaFaultTest, AnInstallCutShortIsTakenUpWithWhatItKept) {
    back_to_version_one();
    const testing::DiskRecord before = testing::record_disk({default_install_dir()});
    {
        // With 1 MiB of room, the 2 MiB of grand.bin cannot be written by either road. The limit
        // ends with the block, so the retry below has space again.
        const testing::DiskLimit full(1 << 20);
        const TaskMessage outcome = install("com.quelbrin.outil");
        EXPECT_EQ(outcome.kind, TaskMessage::Kind::Failed) << outcome.text;
    }
    // An empty text means no difference: the failed attempt left no half-made bundle in the
    // install folder.
    EXPECT_EQ(testing::disk_changes(before, testing::record_disk({default_install_dir()})), "");
    const std::size_t objects_before = requests_for("objets/");
    EXPECT_GT(objects_before, 0u);
    const TaskMessage retried = install("com.quelbrin.outil");
    ASSERT_EQ(retried.kind, TaskMessage::Kind::Done) << retried.text;
    EXPECT_EQ(contents_of(installed()), contents_of(source() / "Outil.app"));
    EXPECT_LT(requests_for("objets/") - objects_before, objects_before)
        << "the retry asked again for what the first attempt had kept";
}

// A list that no bundle could have, signed in all due form: refused, and the archive installs.
TEST_F(DeltaFaultTest, AHostileListIsRefusedAndTheArchiveInstalls) {
    back_to_version_one();
    // A link to /etc placed above the bundle: made as written, it would leave a path outside that
    // later items could go through.
    const std::string escape = "Outil.app/../../../../evade";
    const std::string hostile =
        zstd_compress(
            json{{"format", 1},
                 {"entrees",
                  {{{"chemin", "Outil.app"}, {"type", "dossier"}, {"mode", 0755}},
                   {{"chemin", escape}, {"type", "lien"}, {"mode", 0777}, {"cible", "/etc"}}}}}
                .dump(),
            3)
            .value();
    testing::write_text(on_server("liste-piegee.json.zst"), hostile);
    json catalogue_json = json::parse(testing::read_text(tree() / "catalogue.json"));
    // The size and digest are those of the new list, so it passes as the file the catalogue
    // announces, and its entries are the reason left to refuse it. The one published app is at
    // index 0.
    catalogue_json["apps"][0]["mac"]["arbre"] = {{"chemin", "liste-piegee.json.zst"},
                                                 {"taille", hostile.size()},
                                                 {"sha256", testing::sha256_hex(hostile)}};
    const std::string text = catalogue_json.dump();
    // The changed catalogue no longer matches the publisher's signature. It is signed with a new
    // key, over the very text written to disk, and public_key is replaced before install hands it
    // to the launcher.
    const testing::SigningKey key;
    testing::write_text(tree() / "catalogue.json", text);
    testing::write_text(tree() / "catalogue.json.sig", key.sign(text));
    public_key = key.public_key_text();
    const testing::DiskRecord outside = testing::record_disk({root() / "v1"});

    const TaskMessage outcome = install("com.quelbrin.outil");
    ASSERT_EQ(outcome.kind, TaskMessage::Kind::Done) << outcome.text;
    EXPECT_EQ(contents_of(installed()), contents_of(source() / "Outil.app"));
    EXPECT_NE(delta_line().find("archive entière (liste de fichiers : "), std::string::npos)
        << delta_line();
    EXPECT_EQ(testing::disk_changes(outside, testing::record_disk({root() / "v1"})), "");
    EXPECT_FALSE(fs::exists(root() / "evade"));
}

// A catalogue that claims an archive of 2^64 - 1 bytes, with a list whose files would take more
// than any app may: the road's bounds are its own, and the list is refused before anything is
// downloaded for it.
TEST_F(DeltaFaultTest, AClaimedArchiveSizeSetsNoBoundOfTheRoad) {
    back_to_version_one();
    const std::uint64_t nine_gib = std::uint64_t{9} << 30;
    // Each content from an object that could give it (within the expansion rule).
    const auto large = [&](const std::string& path, const std::string& digest) {
        json item = file_item(path, nine_gib, digest);
        // Fifty to one: each file passes the expansion rule alone, which leaves their sum, 18 GiB,
        // as what is past the bounds.
        item["objet"] = nine_gib / 50;
        return item;
    };
    const std::string bloated =
        zstd_compress(list_of({folder_item("Outil.app"), folder_item("Outil.app/Contents"),
                               large("Outil.app/Contents/a", a_digest),
                               large("Outil.app/Contents/b", b_digest)}),
                      3)
            .value();
    testing::write_text(on_server("liste-enflee.json.zst"), bloated);
    json catalogue_json = json::parse(testing::read_text(tree() / "catalogue.json"));
    // The largest 64-bit value. If the limit on the files came from the archive's announced size,
    // it would let the 18 GiB through, and adding to it would wrap around to a small number.
    catalogue_json["apps"][0]["mac"]["taille"] = std::numeric_limits<std::uint64_t>::max();
    catalogue_json["apps"][0]["mac"]["arbre"] = {{"chemin", "liste-enflee.json.zst"},
                                                 {"taille", bloated.size()},
                                                 {"sha256", testing::sha256_hex(bloated)}};
    const std::string text = catalogue_json.dump();
    const testing::SigningKey key;
    testing::write_text(tree() / "catalogue.json", text);
    testing::write_text(tree() / "catalogue.json.sig", key.sign(text));
    public_key = key.public_key_text();
    const std::size_t objects_before = requests_for("objets/");

    // The outcome is not looked at: the archive's announced size is false as well. What counts is
    // the reason in the log, that no object was asked for, and that version 1 is still in place.
    install("com.quelbrin.outil");
    // The message is checked in two pieces around its number, so the test does not fix the value
    // of the limit.
    EXPECT_NE(delta_line().find("archive entière (liste de fichiers : plus de "), std::string::npos)
        << delta_line();
    EXPECT_NE(delta_line().find(" octets de fichiers)"), std::string::npos) << delta_line();
    EXPECT_EQ(requests_for("objets/"), objects_before) << "nothing was downloaded for the list";
    EXPECT_EQ(contents_of(installed()), contents_of(root() / "v1/Outil.app"));
}

} // namespace
} // namespace morvane
