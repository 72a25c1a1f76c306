#pragma once

#include <string>
#include <utility>
#include <variant>

namespace morvane {

// A ready-to-show French text explaining why an operation did not succeed.
struct Fail {
    std::string text;
    // Whether the work failed, or was left for later on purpose (an open app that the station
    // tool leaves as it is): nothing was changed then, and nothing is to be mended.
    enum class Why { Failed, Deferred } why = Why::Failed;
};

// The value of an operation that can fail for outside reasons, or its failure text.
template <class T> class Result {
  public:
    Result(T value) : state_(std::move(value)) {}
    Result(Fail failure) : state_(std::move(failure)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() { return std::get<0>(state_); }
    const T& value() const { return std::get<0>(state_); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }

    const std::string& error() const { return std::get<1>(state_).text; }
    bool deferred() const { return !ok() && std::get<1>(state_).why == Fail::Why::Deferred; }
    // The failure itself, to pass it on as it is.
    const Fail& failure() const { return std::get<1>(state_); }

  private:
    std::variant<T, Fail> state_;
};

struct Done {};
// Success without a value, or a failure text.
using Status = Result<Done>;

inline Status success() {
    return Done{};
}

} // namespace morvane
