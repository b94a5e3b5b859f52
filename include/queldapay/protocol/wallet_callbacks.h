#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "queldapay/profile/pay_city_card_info.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/profile/pay_order_fee.h"
#include "queldapay/profile/pay_order_info.h"
#include "queldapay/profile/pay_order_result.h"
#include "queldapay/profile/pay_service_protocol.h"

namespace queldapay {

// The cities to suggest near a place, and the others that can be opened there.
struct PayCityRecommendation {
  std::vector<PayCityCardInfo> recommendedCities{};
  std::vector<PayCityCardInfo> availabledCities{};
};

// The completions of the wallet clouds. The error is absent on success. An empty completion is
// allowed: the request still goes, and its result is dropped.
using PayErrorCallback = std::function<void(std::optional<PayError>)>;
using PayOrderFeeCallback = std::function<void(std::optional<PayOrderFee>, std::optional<PayError>)>;
using PayOrderResultCallback = std::function<void(std::optional<PayOrderResult>, std::optional<PayError>)>;
// The list is never absent: empty on failure.
using PayOrderListCallback = std::function<void(std::vector<PayOrderInfo>, std::optional<PayError>)>;
using PayOrderInfoCallback = std::function<void(std::optional<PayOrderInfo>, std::optional<PayError>)>;
using PayCityRecommendationCallback =
    std::function<void(std::optional<PayCityRecommendation>, std::optional<PayError>)>;
using PayCityCardListCallback =
    std::function<void(std::optional<std::vector<PayCityCardInfo>>, std::optional<PayError>)>;
// No agreement: an empty pointer.
using PayServiceProtocolCallback =
    std::function<void(std::shared_ptr<PayServiceProtocol>, std::optional<PayError>)>;

}  // namespace queldapay
