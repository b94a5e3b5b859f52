#include <optional>
#include <string>

#include "paycloud/pay_cloud_support.h"
#include "queldapay/paycloud/pay_cloud.h"

namespace queldapay {
namespace {

constexpr const char* kEmptyPhone = "获取验证码: 手机号不能为空";
constexpr const char* kEmptyCode = "获取验证码: 验证码不能为空";

// The phone requests answer on the thread the service object answers on.
QLServiceBusCardAPI::FlagCompletion answerInPlace(detail::OnceCallback<PayCloudProtocol::ErrorCallback> once) {
  return [once = std::move(once)](bool success, std::optional<std::string> msg) {
    auto callback = once.take();
    if (!callback) return;
    if (success) {
      callback(std::nullopt);
    } else {
      callback(detail::refusedError(std::move(msg)));
    }
  };
}

}  // namespace

void PayCloud::readUserPhone(PhoneCallback callback) {
  PayTransmit::shared().payQueue().async([once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(std::nullopt, detail::noServiceError());
      return;
    }
    const auto request = service->busCardsBinding_retrieveWithCompletionBlock(
        [once](bool success, std::string msg, std::shared_ptr<QLServiceAPIWalletConfiguration> configuration) {
          auto cb = once.take();
          if (!cb) return;
          if (!success) {
            cb(std::nullopt, PayError::networkError(std::move(msg)));
            return;
          }
          std::optional<std::string> phone;
          if (configuration) phone = configuration->api_busCardsCityConfigurationPone();
          if (phone && phone->empty()) phone.reset();
          cb(std::move(phone), std::nullopt);
        });
    detail::printRequest(request);
  });
}

void PayCloud::fetchVerficationCode(std::string_view phone, ErrorCallback callback) {
  // Only emptiness is checked: the cloud judges the number itself.
  if (phone.empty()) {
    if (callback) callback(PayError::paramError(kEmptyPhone));
    return;
  }
  PayTransmit::shared().payQueue().async([phone = std::string(phone), once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(detail::noServiceError());
      return;
    }
    (void)service->busCardsBinding_verifyCaptchaWithPhone(
        phone, [answer = answerInPlace(once)](bool success, std::int64_t, std::optional<std::string> msg) {
          answer(success, std::move(msg));
        });
  });
}

void PayCloud::bindPhone(std::string_view phone, std::string_view verfucatuibCode, ErrorCallback callback) {
  if (phone.empty() || verfucatuibCode.empty()) {
    if (callback) callback(PayError::paramError(phone.empty() ? kEmptyPhone : kEmptyCode));
    return;
  }
  PayTransmit::shared().payQueue().async([phone = std::string(phone), code = std::string(verfucatuibCode),
                                          once = detail::OnceCallback(std::move(callback))] {
    const auto service = PayTransmit::shared().nfcService();
    if (!service) {
      if (auto cb = once.take()) cb(detail::noServiceError());
      return;
    }
    (void)service->busCardsBinding_boundPhone(phone, code, answerInPlace(once));
  });
}

}  // namespace queldapay
