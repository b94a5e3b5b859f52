/*
 * Fetches the bus card company notices, for one city or without naming one. Both fetchNotice
 * overloads go through fetchNotices, which picks the host call and converts the returned records
 * with getPayNotices.
 */
#include <optional>
#include <string>

#include "paycloud/notice_conversion.h"
#include "queldapay/paycloud/pay_cloud.h"
#include "service/server_request.h"

namespace queldapay {
namespace {

using HostNotices = std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>;

// Both notice requests answer alike; the callback runs on the thread the service object answers on.
void fetchNotices(std::optional<PayCity> city, PayCloudProtocol::NoticeCallback callback) {
  constexpr detail::RequestRoute route{.send = detail::SendFrom::payQueue, .answer = detail::AnswerOn::serviceThread};
  detail::ServerRequest(route, std::move(callback), std::vector<PayNotice>())
      .send([city](QLServiceAPI& service, const detail::Reply<std::vector<PayNotice>>& reply) {
        QLServiceBusCardAPI::NoticeCompletion completion = [reply](bool success, std::optional<std::string> msg,
                                                                   std::optional<HostNotices> notices) {
          // The conversion below dereferences notices without a check of its own, so it may run
          // only when a list came; this flag tells needsPayload whether one did.
          const bool present = notices.has_value();
          reply.answer(detail::needsPayload(detail::FlagRule{success, std::move(msg)}, present),
                       [notices = std::move(notices)] { return detail::getPayNotices(*notices); });
        };
        // The city's presence alone picks the host call. Only one of the two returns runs, so
        // completion is moved from once.
        if (city) return service.busCard_busCompanyNoticeWithCityID(city->info().code, std::move(completion));
        return service.busCard_busCompanyNoticeWithCompletionBlock(std::move(completion));
      });
}

}  // namespace

void PayCloud::fetchNotice(NoticeCallback callback) { fetchNotices(std::nullopt, std::move(callback)); }

void PayCloud::fetchNotice(const PayCity& city, NoticeCallback callback) { fetchNotices(city, std::move(callback)); }

}  // namespace queldapay
