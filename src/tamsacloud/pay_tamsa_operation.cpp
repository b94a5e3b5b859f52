#include "tamsacloud/pay_tamsa_operation.h"

#include "queldapay/platform/hex.h"
#include "queldapay/platform/text.h"

namespace queldapay::detail {

bool PayTamsaOperation::passes(ByteView response, const std::string& pattern) const {
  if (response.size() < 2) return false;  // no status word to test
  return text::regexSearch(pattern, hex::encode(response.subspan(response.size() - 2)));
}

}  // namespace queldapay::detail
