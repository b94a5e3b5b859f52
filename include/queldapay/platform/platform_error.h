#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace queldapay {

// The host platform's error object: what the channel and the service object report, and what
// the wallet clouds build from a refused server reply.
struct PlatformError {
  std::string domain;
  std::int64_t code = 0;
  std::map<std::string, std::string> userInfo;

  [[nodiscard]] std::string description() const;
};

}  // namespace queldapay
