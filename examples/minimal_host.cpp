// A whole host in one file: the channel to the band, the service object, and the facade that joins
// them, against the public headers alone. Nothing stands behind this one: its channel finds no band
// and its service object answers every request at once with a network failure, as a host sees it
// with the band away and the phone offline. A real host puts its link to the band in the channel
// and its calls to the servers in the service object.
#include <chrono>
#include <cstdint>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "queldapay/queldapay.h"

using namespace queldapay;

namespace {

// 1. The channel to the band: three calls, each blocking the thread that runs the card operation.
class BandChannel final : public NFCHalcyProtocol {
 public:
  // Called at the start of every card operation: opening a channel that is open must succeed.
  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    error = PlatformError{"app.band", 1, {{"msg", "no band is connected"}}};
    return false;
  }
  // Never called by the library: the host closes its link when it leaves the band.
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>& /*error*/) override { return true; }
  // One command APDU in, the whole response out: data, then SW1 SW2.
  std::optional<Bytes> transmit(ByteView /*apdu*/, std::optional<PlatformError>& error) override {
    error = PlatformError{"app.band", 2, {{"msg", "no band is connected"}}};
    return std::nullopt;
  }
};

// 2. The service object: every server request of the library. Each request calls its completion
// once, inline or later, from any thread, and returns the host's handle on the request, or none.
// The wallet requests answer a reply code: "0000" for success, "-1" for a network failure.
class MyService final : public QLServiceAPI {
 public:
  // The printed number of a Beijing or Jingjinji card; the reader waits for it (at most 30 s).
  std::shared_ptr<QLServiceRequest> wallet_cardIDWithCityID(const std::string& /*cityID*/, const std::string& /*aid*/,
                                                            const std::string& /*cardNumber*/,
                                                            CardIDCompletion completion) override {
    completion("-1", kOffline, std::nullopt);
    return nullptr;
  }

  // The service cloud: notices, the user's phone, card bindings, transaction records.
  std::shared_ptr<QLServiceRequest> busCard_busCompanyNoticeWithCompletionBlock(NoticeCompletion completion) override {
    completion(false, kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCard_busCompanyNoticeWithCityID(const std::string& /*cityID*/,
                                                                      NoticeCompletion completion) override {
    completion(false, kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCardsBinding_retrieveWithCompletionBlock(
      ConfigurationCompletion completion) override {
    completion(false, kOffline, nullptr);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCardsBinding_verifyCaptchaWithPhone(const std::string& /*phone*/,
                                                                          CaptchaCompletion completion) override {
    completion(false, -1, kOffline);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCardsBinding_boundPhone(const std::string& /*phone*/,
                                                              const std::string& /*verifyCaptcha*/,
                                                              FlagCompletion completion) override {
    completion(false, kOffline);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCardsBinding_bindWithDeviceID(
      const std::string& /*deviceID*/, std::int64_t /*deviceType*/,
      std::shared_ptr<QLServiceAPIBUSCardsBindingCard> /*card*/, FlagCompletion completion) override {
    completion(false, kOffline);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCardsBinding_unbindWithDeviceID(const std::string& /*deviceID*/,
                                                                      const std::string& /*cardID*/,
                                                                      FlagCompletion completion) override {
    completion(false, kOffline);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCard_transactionRecordWithCityID(
      const std::string& /*cityID*/, const std::string& /*cardID*/, std::int64_t /*type*/,
      std::optional<PayDate> /*nextTime*/, std::int64_t /*limit*/, TransactionRecordCompletion completion) override {
    completion(false, kOffline, std::nullopt, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCard_uploadTransactionRecordWithCityID(
      const std::string& /*cityID*/, const std::string& /*cardID*/,
      std::vector<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>> /*records*/,
      FlagCompletion completion) override {
    completion(false, kOffline);
    return nullptr;
  }

  // The wallet clouds: cities and agreements.
  std::shared_ptr<QLServiceRequest> busCard_cityWithDeviceID(const std::string& /*deviceID*/,
                                                             CityListCompletion completion) override {
    completion(false, kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> busCardsBinding_openedCitiesWithDeviceID(const std::string& /*deviceID*/,
                                                                             CityListCompletion completion) override {
    completion(false, kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_protocolWithTamsaCardName(const std::string& /*tamsaCardName*/,
                                                                     ProtocolListCompletion completion) override {
    completion("-1", kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_confirmProtocolWithID(const std::string& /*protocolID*/,
                                                                 ConfirmProtocolCompletion completion) override {
    completion("-1", kOffline);
    return nullptr;
  }

  // The wallet clouds: card scripts (each completion brings the next step), fees, orders, refunds.
  std::shared_ptr<QLServiceRequest> wallet_APDUWithProtocol(
      std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> /*request*/, APDUCompletion completion) override {
    completion("-1", kOffline, nullptr);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_APDUWithResult(
      std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> /*result*/,
      std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> /*apdu*/, bool /*resultSucess*/,
      APDUCompletion completion) override {
    completion("-1", kOffline, nullptr);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_orderFeeWithCityID(const std::string& /*cityID*/, std::int64_t /*orderType*/,
                                                              const std::string& /*tamsaCardName*/,
                                                              OrderFeeCompletion completion) override {
    completion("-1", kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_orderWithCityID(const std::string& /*cityID*/, const std::string& /*feeID*/,
                                                           std::int64_t /*orderType*/, std::int64_t /*paymentChannel*/,
                                                           std::int64_t /*paymentAmount*/,
                                                           OrderCompletion completion) override {
    completion("-1", kOffline, nullptr);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_orderListWithCityID(const std::string& /*cityID*/,
                                                               const std::string& /*tamsaCardName*/,
                                                               PayDate /*startDate*/, PayDate /*endDate*/,
                                                               std::int64_t /*count*/, std::int64_t /*orderCategory*/,
                                                               OrderListCompletion completion) override {
    completion("-1", kOffline, std::nullopt);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_orderDetailWithOrderID(const std::string& /*orderID*/,
                                                                  OrderDetailCompletion completion) override {
    completion("-1", kOffline, nullptr);
    return nullptr;
  }
  std::shared_ptr<QLServiceRequest> wallet_refundWithOrderID(const std::string& /*orderID*/,
                                                             RefundCompletion completion) override {
    completion("-1", kOffline);
    return nullptr;
  }

 private:
  static constexpr const char* kOffline = "the phone is offline";
};

}  // namespace

int main() {
  // The service object may be registered as the default of every facade made after it.
  const auto service = std::make_shared<MyService>();
  QLServiceAPI::setDefaultService(service);

  // 3. The facade. The library holds the channel weakly: keep it alive for as long as you use cards.
  const auto channel = std::make_shared<BandChannel>();
  const QueldaPay pay(channel, service /* default: QLServiceAPI::defaultService() */,
                      DispatchQueue::serial("app.pay") /* default: the global queue */);

  // Card operations block the calling thread and throw PayError.
  try {
    for (const auto& card : pay.se()->queryCardListFromDevice()) {
      const auto info = pay.se()->queryCardInfo(card.city);
      std::cout << card.cityName << ": " << info.balance << " fen\n";
    }
  } catch (const PayError& error) {
    std::cout << "cards: " << error.what() << '\n';
  }

  // Server operations call back once, on the thread each one names. What a callback touches, it owns.
  const auto answer = std::make_shared<std::promise<std::optional<PayError>>>();
  auto reply = answer->get_future();
  pay.qlCloud()->fetchNotice([answer](std::vector<PayNotice> /*notices*/, std::optional<PayError> error) {
    answer->set_value(std::move(error));
  });
  if (reply.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return 1;
  const auto error = reply.get();
  std::cout << "notices: " << (error ? error->what() : "received") << '\n';
  return 0;
}
