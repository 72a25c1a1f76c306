#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// A store of file contents: one zstd object per content, named by its SHA-256 below the store's
// folder ("ab/ab12…ef.zst"). The server's store is the one the publisher fills and every
// launcher reads ("objets/" of the published tree); a station's store keeps the objects its
// installs downloaded and verified, for every install to come.
namespace morvane {

namespace fs = std::filesystem;

class ContentStore {
  public:
    explicit ContentStore(fs::path folder) : folder_(std::move(folder)) {}

    const fs::path& folder() const { return folder_; }

    // Where the content's object lies, or would.
    fs::path path_of(std::string_view sha256) const;

    // Whether the store holds an object for the content: a regular file, never a link.
    bool has(std::string_view sha256) const;

    // Puts the object file `object` (whose content the caller verified) in the store, by a
    // rename: the store's folder must be on its volume.
    Status keep(std::string_view sha256, const fs::path& object) const;

    // Writes `bytes` as the content's object unless the store holds one already; whether it
    // wrote.
    Result<bool> keep_bytes(std::string_view sha256, std::string_view bytes) const;

    // Removes the objects not written for `age`.
    void prune(std::chrono::hours age) const;

    // The contents this process's installs are bringing into a store: the first to claim one
    // brings it; the others wait for it rather than download it again ("Tout mettre à jour"
    // brings a framework its apps share once). A claim is let go when it goes.
    class Claim {
      public:
        Claim(Claim&&) noexcept = default;
        Claim& operator=(Claim&&) noexcept = default;
        ~Claim();
        // Whether this claim is the one that brings the content.
        bool mine() const { return mine_; }
        // Waits until the one that brings it has let its claim go.
        void wait() const;

      private:
        friend class ContentStore;
        Claim(std::string digest, bool mine) : digest_(std::move(digest)), mine_(mine) {}
        std::string digest_;
        bool mine_ = false;
        std::unique_ptr<int> held_ = std::make_unique<int>(); // moved-from claims let go nothing
    };
    Claim claim(std::string_view sha256) const;

  private:
    fs::path folder_;
};

} // namespace morvane
