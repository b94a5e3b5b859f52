#pragma once

#include <exception>
#include <string>
#include <utility>

#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

// Runs a call into the host's code so that only a PayError leaves it: whatever else the host
// throws becomes `failure(what it threw)`, the error of the kind of object that threw it. A forced
// unwind (a thread being cancelled) passes through untouched.
template <class Call, class Failure>
decltype(auto) callHost(Call&& call, Failure&& failure) {
  try {
    return std::forward<Call>(call)();
  } catch (const PayError&) {
    throw;
  } catch (const std::exception& error) {
    throw failure(std::string("the host threw: ") + error.what());
  } catch (...) {
    // A forced unwind (a thread being cancelled) is no exception the host threw, and no
    // exception_ptr holds it: it must unwind on.
    if (!std::current_exception()) throw;
    throw failure(std::string("the host threw an object that is not a std::exception"));
  }
}

// The errors of the two kinds of host object.
[[nodiscard]] inline PayError channelThrew(std::string what) {
  return PayError::bleError(PlatformError{"queldapay.NFCHalcyProtocol", -1, {{"msg", std::move(what)}}});
}
[[nodiscard]] inline PayError serviceThrew(std::string what) { return PayError::networkError(std::move(what)); }

// A failure of the library's own, as unlikey wrapping a platform error of the library's domain: what
// its own work threw (memory running out, say) when an operation ends through its callback instead
// of the queue, or a call it refuses.
[[nodiscard]] inline PayError libraryError(std::string what) {
  return PayError::unlikey(PlatformError{PayError::domain(), -1, {{PayError::errorMsg(), std::move(what)}}});
}

}  // namespace queldapay::detail
