#pragma once

// The errors the library makes of its own, in one place: what a host object threw, a refused call,
// a missing service object.

#include <exception>
#include <string>
#include <utility>

#include "platform/unwind.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

// unlikey wrapping a platform error of the library's domain: what its own work threw (memory running
// out, say) when an operation ends through its callback instead of the queue, or a call it refuses.
[[nodiscard]] inline PayError libraryError(std::string what) {
  return PayError::unlikey(PlatformError{PayError::domain(), -1, {{PayError::errorMsg(), std::move(what)}}});
}

// The error that `thrown` ends an operation with: a PayError as it is; anything else as `wrap(text)`,
// where `text` is `prefix` and what a std::exception says, or `notStandard` for any other object.
template <class Wrap>
[[nodiscard]] PayError thrownError(const std::exception_ptr& thrown, const std::string& prefix,
                                   const char* notStandard, Wrap wrap) {
  return inspectException(
      thrown,
      [&](const std::exception& error) {
        if (const auto* payError = dynamic_cast<const PayError*>(&error)) return *payError;
        return wrap(prefix + error.what());
      },
      [&] { return wrap(notStandard); });
}

// What the library's own work threw.
[[nodiscard]] inline PayError ownError(const std::exception_ptr& thrown) {
  return thrownError(thrown, "", "an exception that is not a std::exception", libraryError);
}

// Two cases that carry no payload, worded where the library knows what happened; the case and its
// number are those of PayError::timeout and PayError::weakRelease.
class PayErrorTexts {
 public:
  // The card-number request's wait for its completion ran out.
  [[nodiscard]] static PayError cardIDTimeout();
  // A card operation found no channel object because none is set (never was, or the host set none),
  // not because the host let one go.
  [[nodiscard]] static PayError noChannelSet();
};

[[nodiscard]] inline PayError noServiceError() {
  return PayError::networkError("no service object: the host supplied none");
}

// The two kinds of host object that throw instead of answering: the channel's failures are bleError,
// the service object's networkError.
[[nodiscard]] inline PayError channelThrew(const std::exception_ptr& thrown) {
  return thrownError(thrown, "the host threw: ", "the host threw an object that is not a std::exception",
                     [](std::string what) {
                       return PayError::bleError(
                           PlatformError{"queldapay.NFCHalcyProtocol", -1, {{"msg", std::move(what)}}});
                     });
}
[[nodiscard]] inline PayError serviceThrew(const std::exception_ptr& thrown) {
  return thrownError(thrown, "the host threw: ", "the host threw an object that is not a std::exception",
                     [](std::string what) { return PayError::networkError(std::move(what)); });
}

}  // namespace queldapay::detail
