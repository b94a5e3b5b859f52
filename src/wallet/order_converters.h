#pragma once

#include <memory>
#include <string>
#include <vector>

#include "queldapay/host/ql_service_wallet.h"
#include "queldapay/profile/pay_order_fee.h"
#include "queldapay/profile/pay_order_info.h"
#include "queldapay/profile/pay_order_result.h"

// The service object's order records as the library's own, for both wallet clouds. The Tamsa cloud
// offers them to the application under its own names.
namespace queldapay::detail {

// A null item is skipped.
[[nodiscard]] std::vector<PayOrderFee::Fee> orderFees(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>& fees);
// With the cashier's payment URL when the order carries signed data (a JSON object) and a pay URL.
[[nodiscard]] PayOrderResult orderResult(const QLServiceAPIWalletOrderProtocol& order);
[[nodiscard]] PayOrderInfo orderInfo(const QLServiceAPIWalletOrderDetailProtocol& detail);
// A null detail is skipped.
[[nodiscard]] std::vector<PayOrderInfo> orderList(
    const std::vector<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>& details);

// The process-wide cashier scheme and host.
[[nodiscard]] std::string cashierBaseAddress();
void setCashierBaseAddress(std::string schemeAndHost);

}  // namespace queldapay::detail
