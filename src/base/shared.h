#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace morvane {

// A value shared between the UI thread and background threads: a reference-counted handle to
// the value and its own mutex. Copies of a Shared are handles to the same value. The lock is
// held only for the duration of the function given to `with`, which must only read, copy,
// insert or remove: never run a tool, download, touch files or draw.
template <class T> class Shared {
  public:
    Shared() : state_(std::make_shared<State>()) {}
    explicit Shared(T value) : state_(std::make_shared<State>(std::move(value))) {}

    template <class F> decltype(auto) with(F&& function) const {
        std::lock_guard guard(state_->mutex);
        return std::forward<F>(function)(state_->value);
    }

  private:
    struct State {
        State() = default;
        explicit State(T initial) : value(std::move(initial)) {}
        std::mutex mutex;
        T value;
    };
    std::shared_ptr<State> state_;
};

} // namespace morvane
