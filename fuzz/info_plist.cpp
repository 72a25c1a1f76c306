/*
 * Runs each libFuzzer input through the Info.plist checks, as the plist of one temporary bundle
 * made on the first call and reused afterwards.
 */
#include "targets.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace {

// One folder per process, below TMPDIR, so parallel fuzzing jobs never share a bundle.
class ProcessBundle {
  public:
    ProcessBundle() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvane-fuzz-XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        // mkdtemp has replaced the X's in place, so pattern now names the folder it created.
        folder_ = pattern;
        bundle_ = morvane::fuzz::make_plist_bundle(folder_);
    }
    ~ProcessBundle() {
        // A removal error that threw out of this destructor would terminate the process.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    // A copy's destructor would delete the folder the original still uses.
    ProcessBundle(const ProcessBundle&) = delete;
    ProcessBundle& operator=(const ProcessBundle&) = delete;
    const std::filesystem::path& bundle() const { return bundle_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path bundle_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const ProcessBundle process_bundle;
    morvane::fuzz::info_plist(morvane::fuzz::as_text(data, size), process_bundle.bundle());
    return 0;
}
