#include <optional>
#include <string>

#include "paycloud/notice_conversion.h"
#include "paycloud/pay_cloud_support.h"
#include "queldapay/paycloud/pay_cloud.h"

namespace queldapay {
namespace {

// Both notice requests answer alike; the callback runs on the thread the service object answers on.
void fetchNotices(std::optional<PayCity> city, PayCloudProtocol::NoticeCallback callback) {
  PayTransmit::shared().payQueue().async([city, once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb({}, detail::noServiceError());
      return;
    }
    QLServiceBusCardAPI::NoticeCompletion completion =
        [once](bool success, std::optional<std::string> msg,
               std::optional<std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>> notices) {
          auto cb = once.take();
          if (!cb) return;
          if (success && notices) {
            cb(detail::getPayNotices(*notices), std::nullopt);
          } else {
            cb({}, detail::refusedError(std::move(msg)));
          }
        };
    if (city) {
      (void)service->busCard_busCompanyNoticeWithCityID(city->info().code, std::move(completion));
    } else {
      (void)service->busCard_busCompanyNoticeWithCompletionBlock(std::move(completion));
    }
  });
}

}  // namespace

void PayCloud::fetchNotice(NoticeCallback callback) { fetchNotices(std::nullopt, std::move(callback)); }

void PayCloud::fetchNotice(const PayCity& city, NoticeCallback callback) { fetchNotices(city, std::move(callback)); }

}  // namespace queldapay
