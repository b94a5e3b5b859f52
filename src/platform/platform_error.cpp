/*
 * Gives an error's text as its domain, then its code, such as "x error -1".
 */
#include "queldapay/platform/platform_error.h"

namespace queldapay {

std::string PlatformError::description() const {
  return domain + " error " + std::to_string(code);
}

}  // namespace queldapay
