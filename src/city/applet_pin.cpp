/*
 * Checks and packs a new PIN before storing it, and sends the stored one to the card as a VERIFY
 * command.
 */
#include "city/applet_pin.h"

#include <array>

#include "city/reading_procedures.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay::detail {

void AppletPin::set(std::string_view sixDigits) {
  const auto packed = pack(sixDigits);
  if (!packed) throw PayError::paramError("the PIN must be six decimal digits");
  packed_.store(*packed);
}

void AppletPin::verify() const {
  // A single load supplies all three bytes, so a concurrent set() cannot mix two PINs: 123456 is
  // held as 0x123456 and sent as 12 34 56.
  const std::uint32_t pin = packed_.load();
  const std::array<std::uint8_t, 8> command{0x00, 0x20, 0x00, 0x00, 0x03, static_cast<std::uint8_t>(pin >> 16),
                                            static_cast<std::uint8_t>(pin >> 8), static_cast<std::uint8_t>(pin)};
  (void)expectSuccess(send(command));
}

}  // namespace queldapay::detail
