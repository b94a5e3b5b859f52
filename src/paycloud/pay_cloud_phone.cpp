/*
 * Reads the user's phone number from the host service, asks for a verification code and binds a
 * phone with that code. The two methods that take a phone number refuse empty input before any
 * request is made; otherwise each method sends its host call through a ServerRequest from
 * payQueue.
 */
#include <optional>
#include <string>

#include "queldapay/paycloud/pay_cloud.h"
#include "platform/uncaught_exception.h"
#include "service/server_request.h"

namespace queldapay {
namespace {

// Used by both fetchVerficationCode and bindPhone.
constexpr const char* kEmptyPhone = "获取验证码: 手机号不能为空";
constexpr const char* kEmptyCode = "获取验证码: 验证码不能为空";

// The phone requests answer on the thread the service object answers on.
constexpr detail::RequestRoute kRoute{.send = detail::SendFrom::payQueue, .answer = detail::AnswerOn::serviceThread};

}  // namespace

void PayCloud::readUserPhone(PhoneCallback callback) {
  constexpr detail::RequestRoute route{
      .send = detail::SendFrom::payQueue, .answer = detail::AnswerOn::serviceThread, .printed = true};
  detail::ServerRequest(route, std::move(callback), std::optional<std::string>())
      .send([](QLServiceAPI& service, const detail::Reply<std::optional<std::string>>& reply) {
        return service.busCardsBinding_retrieveWithCompletionBlock(
            [reply](bool success, std::string msg, std::shared_ptr<QLServiceAPIWalletConfiguration> configuration) {
              // The configuration is moved into the inner lambda, which keeps it alive until the
              // phone number is read from it.
              reply.answer(detail::FlagRule{success, std::move(msg)}, [configuration = std::move(configuration)] {
                std::optional<std::string> phone;
                if (configuration) phone = configuration->api_busCardsCityConfigurationPone();
                // An empty number becomes no value, so a successful reply without a configuration,
                // without a number or with an empty one looks the same to the callback.
                if (phone && phone->empty()) phone.reset();
                return phone;
              });
            });
      });
}

void PayCloud::fetchVerficationCode(std::string_view phone, ErrorCallback callback) {
  // Only emptiness is checked: the cloud judges the number itself.
  if (phone.empty()) {
    // The error goes straight to the callback, outside any ServerRequest, so the thread route
    // above does not apply to it.
    detail::callApplication(callback, PayError::paramError(kEmptyPhone));
    return;
  }
  detail::ServerRequest(kRoute, std::move(callback))
      .send([phone = std::string(phone)](QLServiceAPI& service, const detail::Reply<>& reply) {
        // This completion also carries an integer, which is ignored: only the flag and the message
        // form the answer.
        return service.busCardsBinding_verifyCaptchaWithPhone(
            phone, [reply](bool success, std::int64_t, std::optional<std::string> msg) {
              reply.answer(detail::FlagRule{success, std::move(msg)});
            });
      });
}

void PayCloud::bindPhone(std::string_view phone, std::string_view verfucatuibCode, ErrorCallback callback) {
  if (phone.empty() || verfucatuibCode.empty()) {
    // The phone is judged first: with both texts empty the callback gets kEmptyPhone, and
    // kEmptyCode only when a phone was given.
    detail::callApplication(callback, PayError::paramError(phone.empty() ? kEmptyPhone : kEmptyCode));
    return;
  }
  detail::ServerRequest(kRoute, std::move(callback))
      .send([phone = std::string(phone), code = std::string(verfucatuibCode)](QLServiceAPI& service,
                                                                              const detail::Reply<>& reply) {
        return service.busCardsBinding_boundPhone(phone, code, detail::flagCompletion(reply));
      });
}

}  // namespace queldapay
