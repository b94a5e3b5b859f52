#include "tamsacloud/pay_tamsa_operation.h"

#include "queldapay/extension/codecs.h"

namespace queldapay::detail {

bool PayTamsaOperation::passes(ByteView response, const std::string& pattern) const {
  if (response.size() < 2) return false;  // no status word to test
  return validateRegex(response.subspan(response.size() - 2), pattern);
}

}  // namespace queldapay::detail
