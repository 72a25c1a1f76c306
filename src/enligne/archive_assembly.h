#pragma once

#include "base/files.h"
#include "base/result.h"
#include "enligne/archive_digests.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace morvane {

namespace fs = std::filesystem;

// An archive put together part after part, in one pass over the bytes: each byte added is
// hashed into the current part and into the whole, and written to the file, from one read.
class ArchiveAssembly {
  public:
    // Creates the file, or empties it.
    static Result<std::unique_ptr<ArchiveAssembly>> create(const fs::path& path);

    // The next bytes added belong to a new part.
    void begin_part();
    Status add(std::string_view bytes);
    // Adds a whole file as the current part's bytes, stopping once more than `limit` bytes
    // have come: the part is then too large anyway.
    Status add_file(const fs::path& file, std::uint64_t limit);
    // Takes back everything the current part added: the file is cut back and both digests are
    // as they were when the part began.
    Status restart_part();

    std::uint64_t part_size() const { return size_ - part_start_; }
    std::string part_sha256() const { return digests_.part_hex(); }
    std::uint64_t size() const { return size_; }
    std::string sha256() const { return digests_.whole_hex(); }

    // Closes the file; the write errors that only show then are reported here.
    Status close();

  private:
    explicit ArchiveAssembly(int fd) : fd_(fd) {}

    Descriptor fd_;
    std::uint64_t size_ = 0;
    std::uint64_t part_start_ = 0;
    ArchiveDigests digests_;
};

} // namespace morvane
