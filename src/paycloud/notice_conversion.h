#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queldapay/host/ql_service_buscard.h"
#include "queldapay/profile/pay_notice.h"

namespace queldapay::detail {

// One notice per host record, in the list's order; none is dropped or merged.
[[nodiscard]] std::vector<PayNotice> getPayNotices(
    const std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>& records);

// The text when it reads as a URL reference the way the platform's URL parser accepts one (ASCII
// only, characters of URLs only, well-formed escapes, one fragment at most); no value otherwise,
// the empty text included.
[[nodiscard]] std::optional<std::string> parseURL(std::string_view text);

}  // namespace queldapay::detail
