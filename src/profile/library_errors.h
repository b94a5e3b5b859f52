#pragma once

// The errors the library makes of its own, in one place: what a host object threw, a refused call,
// a missing service object, an operation a cloud does not offer.

#include <exception>
#include <string>
#include <utility>

#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

// unlikey wrapping a platform error of the library's domain: what its own work threw (memory running
// out, say) when an operation ends through its callback instead of the queue, or a call it refuses.
[[nodiscard]] inline PayError libraryError(std::string what) {
  return PayError::unlikey(PlatformError{PayError::domain(), -1, {{PayError::errorMsg(), std::move(what)}}});
}

// What the library's own work threw, as the error of the operation it ends: a PayError as it is,
// anything else as libraryError.
[[nodiscard]] inline PayError ownError(const std::exception_ptr& thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const PayError& error) {
    return error;
  } catch (const std::exception& error) {
    return libraryError(error.what());
  } catch (...) {
    return libraryError("an exception that is not a std::exception");
  }
}

// An operation this cloud does not offer, in the shape of a wallet server's refusal with no code.
[[nodiscard]] inline PayError notOffered(std::string what) {
  return PayError::unlikey(
      PlatformError{PayError::domain(), 2, {{PayError::errorCode(), ""}, {PayError::errorMsg(), std::move(what)}}});
}

[[nodiscard]] inline PayError noServiceError() {
  return PayError::networkError("no service object: the host supplied none");
}

// The error of a host object that threw instead of answering: a PayError as it is, anything else as
// `wrap("the host threw: <what>")`.
template <class Wrap>
[[nodiscard]] PayError hostError(const std::exception_ptr& thrown, Wrap wrap) {
  try {
    std::rethrow_exception(thrown);
  } catch (const PayError& error) {
    return error;
  } catch (const std::exception& error) {
    return wrap(std::string("the host threw: ") + error.what());
  } catch (...) {
    return wrap("the host threw an object that is not a std::exception");
  }
}

// The two kinds of host object: the channel's failures are bleError, the service object's networkError.
[[nodiscard]] inline PayError channelThrew(const std::exception_ptr& thrown) {
  return hostError(thrown, [](std::string what) {
    return PayError::bleError(PlatformError{"queldapay.NFCHalcyProtocol", -1, {{"msg", std::move(what)}}});
  });
}
[[nodiscard]] inline PayError serviceThrew(const std::exception_ptr& thrown) {
  return hostError(thrown, [](std::string what) { return PayError::networkError(std::move(what)); });
}

}  // namespace queldapay::detail
