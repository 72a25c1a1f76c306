#pragma once

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace morvane::testing {

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it when the object goes.
class TemporaryFolder {
  public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// Base of every test that touches the file system: HOME is a new folder, the system folders
// ("/Applications", "/Volumes") lie below another, and fake tools are forgotten at the end.
class IsolatedTest : public ::testing::Test {
  protected:
    IsolatedTest();
    ~IsolatedTest() override;

    const fs::path& root() const { return folder_.path(); }
    fs::path home() const { return root() / "home"; }
    fs::path system() const { return root() / "system"; }

  private:
    TemporaryFolder folder_;
    std::string saved_home_;
    bool had_home_ = false;
};

// Writes a file, creating its folder.
void write_text(const fs::path& path, std::string_view text);
std::string read_text(const fs::path& path);

} // namespace morvane::testing
