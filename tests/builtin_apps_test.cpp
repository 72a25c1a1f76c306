/*
 * Checks the built-in table of suite apps against its lookup function. The first test looks at the
 * table's own shape, the second feeds the identifiers of its rows back through the lookup and
 * expects the same category and description. Identifiers that merely resemble a row's must find
 * nothing.
 */
#include "catalogue/app_entry.h"
#include "catalogue/builtin_apps.h"

#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>

namespace morvane {
namespace {

TEST(BuiltinApps, TableHoldsTheSuiteByCategory) {
    const std::vector<BuiltinAppInfo>& table = builtin_app_table();
    // This number is the sum of the per-category counts compared below: 5 + 5 + 8 + 5 + 1 = 24.
    // Adding an app means changing both.
    ASSERT_EQ(table.size(), 24u);

    std::map<std::string_view, int> per_category;
    std::set<std::string_view> ids;
    for (const BuiltinAppInfo& row : table) {
        ++per_category[row.category];
        EXPECT_TRUE(ids.insert(row.bundle_id).second) << row.bundle_id;
        EXPECT_TRUE(row.bundle_id.starts_with(maker_prefix)) << row.bundle_id;
        // An identifier made of the prefix alone would pass starts_with, so its length is checked
        // as well.
        EXPECT_GT(row.bundle_id.size(), maker_prefix.size()) << row.bundle_id;
        EXPECT_FALSE(row.description.empty()) << row.bundle_id;
        // A stray tab or line ending would end up inside a field.
        EXPECT_EQ(row.description.find_first_of("\t\r\n"), std::string_view::npos);
    }
    // Whole maps are compared, so a row with a misspelt category fails here as an extra key.
    EXPECT_EQ(per_category, (std::map<std::string_view, int>{{category_montage, 5},
                                                             {category_station, 5},
                                                             {category_files, 8},
                                                             {category_media, 5},
                                                             {category_other, 1}}));

    const std::optional<BuiltinAppInfo> launcher = builtin_app_info(launcher_bundle_id);
    ASSERT_TRUE(launcher);
    EXPECT_EQ(launcher->category, category_other);
    EXPECT_EQ(launcher->description, "Ce launcher : installer et mettre à jour les apps Morvane.");
}

TEST(BuiltinApps, LookupMatchesTheWholeIdentifierExactly) {
    for (const BuiltinAppInfo& row : builtin_app_table()) {
        const std::optional<BuiltinAppInfo> found = builtin_app_info(std::string(row.bundle_id));
        ASSERT_TRUE(found) << row.bundle_id;
        EXPECT_EQ(found->category, row.category);
        EXPECT_EQ(found->description, row.description);
    }
    // Another case, a shortened or lengthened identifier, a trailing space and the empty string
    // must all miss.
    for (const char* id : {"com.quelbrin.MorvaneLauncher", "COM.QUELBRIN.MORVANELAUNCHER",
                           "com.quelbrin.morvane", "com.quelbrin.", "com.quelbrin.morvanelauncher ",
                           "com.quelbrin.morvanelauncher.helper", ""}) {
        EXPECT_FALSE(builtin_app_info(id)) << id;
    }
}

} // namespace
} // namespace morvane
