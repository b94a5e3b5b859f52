#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

namespace queldapay::detail {

// A PIN of six decimal digits that a reader presents to its applet as three BCD bytes. It can be
// replaced and presented, never read back, so that no code path can print it. Atomic because the
// host may replace it while a card operation on another thread presents it.
class AppletPin {
 public:
  // The built-in default: anything but six decimal digits does not compile.
  consteval explicit AppletPin(std::string_view sixDigits) : packed_(pack(sixDigits).value()) {}
  AppletPin(const AppletPin&) = delete;
  AppletPin& operator=(const AppletPin&) = delete;

  // Throws PayError::paramError, and keeps the current PIN, for anything but six decimal digits. The
  // message never repeats what was given: it may be a PIN.
  void set(std::string_view sixDigits);

  // VERIFY (00 20 00 00 03 and the three bytes) to the selected applet; a reply that does not pass is
  // raised as PayError::errorApduResponse.
  void verify() const;

 private:
  [[nodiscard]] static constexpr std::optional<std::uint32_t> pack(std::string_view sixDigits) {
    if (sixDigits.size() != 6) return std::nullopt;
    std::uint32_t packed = 0;
    for (const char c : sixDigits) {
      if (c < '0' || c > '9') return std::nullopt;
      packed = (packed << 4) | static_cast<std::uint32_t>(c - '0');
    }
    return packed;
  }

  std::atomic<std::uint32_t> packed_;
};

}  // namespace queldapay::detail
