/*
 * A response passes when the pattern is found anywhere in its hex text, ignoring case.
 */
#include "halcycloud/pay_halcy_operation.h"

#include "queldapay/extension/codecs.h"

namespace queldapay::detail {

bool PayHalcyOperation::passes(ByteView response, const std::string& pattern) const {
  return validateRegex(response, pattern);
}

}  // namespace queldapay::detail
