#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace morvane {

// A request to stop work under way, made on one thread (the window's "Annuler") and read on the
// thread doing the work. Copies share the request; a default one is never made.
class Cancellation {
  public:
    static Cancellation make() { return Cancellation(std::make_shared<std::atomic<bool>>(false)); }
    Cancellation() = default;

    void request() const {
        if (requested_) {
            requested_->store(true);
        }
    }
    bool requested() const { return requested_ && requested_->load(); }

  private:
    explicit Cancellation(std::shared_ptr<std::atomic<bool>> requested)
        : requested_(std::move(requested)) {}
    std::shared_ptr<std::atomic<bool>> requested_;
};

} // namespace morvane
