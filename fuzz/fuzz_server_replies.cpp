// Server replies are untrusted input. One operation of one of the three clouds runs against the
// simulated service object, every field of whose answers comes from the input: absent fields, extreme
// numbers and dates, JSON texts, bad hex commands and bad check patterns, and answers delivered
// inline, from another thread, late, twice or never. Card scripts run on the simulated band, first
// with the input's own steps and then with the simulated issuer's.
//
// Besides crashes and undefined behaviour: every completion comes exactly once (none is allowed only
// when some answer never came), and every wait here has a bound.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "city/card_id_request.h"
#include "queldapay/halcycloud/halcy_operation_param.h"
#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/platform/dispatch_queue.h"
#include "queldapay/platform/hex.h"
#include "queldapay/platform/text.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "queldapay/tamsacloud/tamsa_operation_param.h"
#include "sim/demo_band.h"
#include "sim/sim_card_content.h"
#include "sim/sim_service.h"

namespace {

using namespace queldapay;
using namespace std::chrono_literals;

[[noreturn]] void finding(const char* what, int calls) {
  std::fprintf(stderr, "finding: %s (%d completions)\n", what, calls);
  std::abort();
}

// Texts a server plausibly sends, so that the fuzzer need not guess them byte by byte.
constexpr std::array kWords = {
    "0000", "-1", "2001", "success", "EOF", "9000$", ".*9000$", "\\w*[^0]+\\w*9000$", "(a+)+$", "[",
    "https://pay.example/cashier?order=1", "cashier", "with blank", "{}", "[]", R"({"orderId":"o-1","amount":"100"})",
    R"([{"rechargeAmount":"100","token":"t","type":"1"}])", "00A4040008A000000151000000", "80CA9F7F00", "zz",
    "1", "-9223372036854775808", "9223372036854775807", "1e400", "NaN", "2026-12-17 10:00:00"};

class Input {
 public:
  explicit Input(FuzzedDataProvider& in) : in_(in) {}

  bool flag() { return in_.ConsumeBool(); }
  template <class T>
  T pick(T low, T high) { return in_.ConsumeIntegralInRange<T>(low, high); }

  std::string text() {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 0: return "";
      case 1: return kWords[in_.ConsumeIntegralInRange<std::size_t>(0, kWords.size() - 1)];
      case 2: return cityCodes()[in_.ConsumeIntegralInRange<std::size_t>(0, cityCodes().size() - 1)];
      case 3: return deepJson();
      default: return in_.ConsumeRandomLengthString(200);
    }
  }
  std::optional<std::string> optText() {
    if (in_.ConsumeIntegralInRange<int>(0, 4) == 0) return std::nullopt;
    return text();
  }

  // A reply code: mostly success (always, once the input has run out), so that most inputs reach the
  // converters behind it.
  std::optional<std::string> code() {
    switch (in_.ConsumeIntegralInRange<int>(0, 7)) {
      case 5: return std::nullopt;
      case 6: return "-1";
      case 7: return optText();
      default: return "0000";
    }
  }

  std::int64_t number() {
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: return std::numeric_limits<std::int64_t>::min();
      case 1: return std::numeric_limits<std::int64_t>::max();
      case 2: return -1;
      case 3: return in_.ConsumeIntegralInRange<std::int64_t>(0, 100000);
      default: return in_.ConsumeIntegral<std::int64_t>();
    }
  }
  std::uint64_t unsignedNumber() { return static_cast<std::uint64_t>(number()); }

  // Any tick count the date type holds, or days of years 0001 to 9999.
  PayDate date() {
    if (in_.ConsumeBool()) return PayDate(PayDate::duration(in_.ConsumeIntegral<PayDate::duration::rep>()));
    const auto seconds = in_.ConsumeIntegralInRange<std::int64_t>(-62135596800, 253402300799);
    return PayDate(std::chrono::duration_cast<PayDate::duration>(std::chrono::seconds(seconds)));
  }
  std::optional<PayDate> optDate() {
    if (in_.ConsumeIntegralInRange<int>(0, 3) == 0) return std::nullopt;
    return date();
  }

  template <class T, class Make>
  std::optional<std::vector<T>> optList(Make make, std::size_t most = 4) {
    if (in_.ConsumeIntegralInRange<int>(0, 4) == 0) return std::nullopt;
    std::vector<T> out(in_.ConsumeIntegralInRange<std::size_t>(0, most));
    for (auto& e : out) e = make();
    return out;
  }

  std::optional<std::vector<std::string>> optTexts() { return optList<std::string>([this] { return text(); }); }

  PayCity city() {
    const auto all = PayCity::all();
    const auto& info = all[in_.ConsumeIntegralInRange<std::size_t>(0, all.size() - 1)];
    if (info.city.kind() == PayCity::Kind::lingnantong) {
      return PayCity::lingnantong(static_cast<CityLingnantong>(in_.ConsumeIntegralInRange<int>(0, 20)));
    }
    return info.city;
  }

  // A JSON text nested as deep as the input asks: what a hostile server wraps its signed data in.
  // Deep enough, at the far end, to overflow any stack that recursion walks it on.
  // An input that has run out asks for the deepest.
  std::string deepJson(std::size_t deepest = 50000) {
    const auto depth = in_.ConsumeBool() ? in_.ConsumeIntegralInRange<std::size_t>(1, 100)
                                         : deepest - in_.ConsumeIntegralInRange<std::size_t>(0, deepest - 100);
    return R"({"extra":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
  }

  // A JSON value as the host hands it over. The host's getters return copies, and copying a value
  // recurses, so a value nested as deep as the texts above could not even leave the host: the
  // library's own bound is tried well above its limit but below that.
  nlohmann::json jsonValue() {
    std::string source;
    switch (in_.ConsumeIntegralInRange<int>(0, 2)) {
      case 0: source = deepJson(2000); break;
      case 1: source = kWords[in_.ConsumeIntegralInRange<std::size_t>(0, kWords.size() - 1)]; break;
      default: source = in_.ConsumeRandomLengthString(200); break;
    }
    auto value = nlohmann::json::parse(source, nullptr, false);
    if (value.is_discarded()) return nlohmann::json(std::move(source));
    return value;
  }

  // A card command as the server writes it: usually well-formed hex, sometimes anything.
  std::optional<std::string> command() {
    switch (in_.ConsumeIntegralInRange<int>(0, 5)) {
      case 0: return std::nullopt;
      case 1: return text();
      default: {
        std::string h = hex::encode(in_.ConsumeBytes<std::uint8_t>(in_.ConsumeIntegralInRange<std::size_t>(0, 40)));
        if (in_.ConsumeBool()) {
          for (auto& c : h) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        return h;
      }
    }
  }

  sim::Delivery delivery() {
    // Mostly inline, so that most inputs reach the converters quickly.
    const auto d = in_.ConsumeIntegralInRange<int>(0, 9);
    return d <= 5 ? sim::Delivery::inlineCall : static_cast<sim::Delivery>(d - 5);
  }

 private:
  static const std::vector<std::string>& cityCodes() {
    static const std::vector<std::string> codes = [] {
      std::vector<std::string> out;
      for (const auto& info : PayCity::all()) out.push_back(info.code);
      for (const auto& info : PayCity::allLingnantong()) out.push_back(info.code);
      return out;
    }();
    return codes;
  }

  FuzzedDataProvider& in_;
};

constexpr std::array kRequests = {
    "busCard_busCompanyNoticeWithCompletionBlock", "busCard_busCompanyNoticeWithCityID",
    "busCardsBinding_retrieveWithCompletionBlock", "busCardsBinding_verifyCaptchaWithPhone",
    "busCardsBinding_boundPhone", "busCardsBinding_bindWithDeviceID", "busCardsBinding_unbindWithDeviceID",
    "busCard_transactionRecordWithCityID", "busCard_uploadTransactionRecordWithCityID", "wallet_APDUWithProtocol",
    "wallet_APDUWithResult", "wallet_orderFeeWithCityID", "wallet_orderWithCityID", "wallet_orderListWithCityID",
    "wallet_orderDetailWithOrderID", "wallet_refundWithOrderID", "busCard_cityWithDeviceID",
    "busCardsBinding_openedCitiesWithDeviceID", "wallet_protocolWithTamsaCardName", "wallet_confirmProtocolWithID",
    "wallet_cardIDWithCityID"};
constexpr std::size_t kBusCardRequests = 9;

// The answers an operation asks for, one bit each: the service-cloud requests by their place in
// kRequests, then the wallet answers.
enum Answer : std::uint32_t {
  kFee = 1u << 9,
  kOrder = 1u << 10,
  kOrderList = 1u << 11,
  kOrderDetail = 1u << 12,
  kRefund = 1u << 13,
  kScript = 1u << 14,
  kSupportCities = 1u << 15,
  kOpenedCities = 1u << 16,
  kProtocols = 1u << 17,
  kConfirm = 1u << 18,
};

// Only the answers the operation reads are drawn from the input, so that a short input still shapes
// them. An answer the input passes over (or an input that has run out) is the fuzzed one, every field
// absent or empty; the simulated server's own answer is one choice among the others.
void fillBusCard(sim::SimService& service, Input& in, std::uint32_t want) {
  for (std::size_t i = 0; i < kBusCardRequests; ++i) {
    if (!(want & (1u << i)) || in.flag()) continue;
    sim::SimBusCardService::BusCardReply reply;
    reply.success = in.flag();
    reply.msg = in.optText();
    reply.captchaCode = in.number();
    reply.notices = in.optList<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>([&] {
      auto n = std::make_shared<sim::SimCompanyNotice>();
      n->id = in.optText();
      n->cities = in.optTexts();
      n->context = in.optText();
      n->supportCrossBarJump = in.flag();
      n->crossBarUrl = in.optText();
      n->loopType = in.optText();
      n->types = in.optTexts();
      n->startTime = in.optDate();
      n->endTime = in.optDate();
      n->updateTime = in.optDate();
      n->appVersions = in.optTexts();
      return n;
    });
    if (in.flag()) {
      auto configuration = std::make_shared<sim::SimWalletConfiguration>();
      configuration->phone = in.optText();
      reply.configuration = configuration;
    }
    reply.records = in.optList<std::shared_ptr<QLServiceAPIBUSCardTransactionRecord>>([&] {
      auto r = std::make_shared<sim::SimTransactionRecord>();
      r->time = in.optDate();
      r->state = in.optText();
      r->amount = in.number();
      r->location = in.optText();
      r->serviceProvider = in.optText();
      r->type = in.optText();
      return r;
    });
    reply.nextTime = in.optDate();
    service.setBusCardReply(kRequests[i], std::move(reply));
  }
}

sim::WalletReply walletReply(Input& in) { return sim::WalletReply{in.code(), in.optText()}; }

std::shared_ptr<sim::SimOrderDetail> orderDetail(Input& in) {
  auto d = std::make_shared<sim::SimOrderDetail>();
  d->detailID = in.optText();
  d->paymentChannel = in.unsignedNumber();
  d->type = in.unsignedNumber();
  d->status = in.unsignedNumber();
  d->statusDescription = in.optText();
  d->amount = in.number();
  d->time = in.optDate();
  d->serialNumber = in.optText();
  d->cityID = in.optText();
  d->tamsaCityID = in.optText();
  d->actionToken = in.optList<nlohmann::json>([&] { return in.jsonValue(); });
  d->orderID = in.optText();
  d->orderSource = in.optText();
  d->payTime = in.optDate();
  d->tamaCardName = in.optText();
  return d;
}

void fillWallet(sim::SimService& service, Input& in, std::uint32_t want) {
  if ((want & kFee) && !in.flag()) {
    sim::SimWalletService::FeeAnswer a{walletReply(in), std::nullopt};
    a.fees = in.optList<std::shared_ptr<QLServiceAPIWalletOrderFeeProtocol>>([&] {
      auto f = std::make_shared<sim::SimOrderFee>();
      f->feeID = in.optText();
      f->openCard = in.number();
      f->shiftin = in.number();
      f->shiftout = in.number();
      f->recharges = in.number();
      f->discountedOpenCard = in.number();
      f->discountedShiftin = in.number();
      f->discountedShiftout = in.number();
      f->discountedRecharges = in.number();
      return f;
    });
    service.setOrderFeeAnswer(std::move(a));
  }
  if ((want & kOrder) && !in.flag()) {
    sim::SimWalletService::OrderAnswer a{walletReply(in), nullptr};
    if (!in.flag()) {
      auto o = std::make_shared<sim::SimOrder>();
      o->orderID = in.optText();
      o->expire = in.optDate();
      // Signed data nested deep and a payment page to build are what an input that has run out gets.
      o->signedData = in.pick<int>(0, 3) == 0 ? std::optional<std::string>(in.deepJson()) : in.optText();
      o->payUrl = in.pick<int>(0, 3) == 0 ? std::optional<std::string>("cashier") : in.optText();
      a.order = o;
    }
    service.setOrderAnswer(std::move(a));
  }
  if ((want & kOrderList) && !in.flag()) {
    sim::SimWalletService::OrderListAnswer a{walletReply(in), std::nullopt};
    a.orders = in.optList<std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>>([&] {
      return in.flag() ? nullptr : std::shared_ptr<QLServiceAPIWalletOrderDetailProtocol>(orderDetail(in));
    });
    service.setOrderListAnswer(std::move(a));
  }
  if ((want & kOrderDetail) && !in.flag()) service.setOrderDetailAnswer({walletReply(in), in.flag() ? nullptr : orderDetail(in)});
  if ((want & kRefund) && !in.flag()) service.setRefundAnswer(walletReply(in));
  if (!(want & kScript)) return;

  // The input's own script steps come first; the simulated issuer plays on after them.
  std::vector<sim::SimWalletService::ScriptAnswer> steps(in.pick<std::size_t>(0, 4));
  for (auto& s : steps) {
    s.reply = walletReply(in);
    if (!in.flag()) continue;
    auto step = std::make_shared<sim::SimAPDUStep>();
    step->session = in.optText();
    step->nextStep = in.flag() ? std::optional<std::string>("EOF") : in.optText();
    step->commands = in.optList<std::shared_ptr<QLServiceAPIWalletOrderAPDUCommandProtocol>>([&] {
      if (!in.flag()) return std::shared_ptr<QLServiceAPIWalletOrderAPDUCommandProtocol>();
      auto c = std::make_shared<sim::SimAPDUCommand>();
      c->index = in.optText();
      c->command = in.command();
      c->checkCode = in.optText();
      c->result = in.optText();
      return std::shared_ptr<QLServiceAPIWalletOrderAPDUCommandProtocol>(c);
    });
    s.step = step;
  }
  service.queueScriptAnswers(std::move(steps));
  if (in.flag()) service.setFailedStepReply(in.flag() ? std::optional<sim::WalletReply>(walletReply(in)) : std::nullopt);
  service.setTopUpAmount(static_cast<std::uint32_t>(in.number()));
}

void fillCities(sim::SimService& service, Input& in, std::uint32_t want) {
  const auto cityList = [&] {
    sim::SimWalletCityService::CityListAnswer a;
    a.success = in.flag();
    a.msg = in.optText();
    a.cities = in.optList<std::shared_ptr<QLServiceAPIBUSCardCity>>([&] {
      if (!in.flag()) return std::shared_ptr<QLServiceAPIBUSCardCity>();
      auto c = std::make_shared<sim::SimBUSCardCity>();
      c->cityID = in.optText();
      c->cityName = in.optText();
      c->cardName = in.optText();
      c->hasSubCity = in.flag();
      c->serviceScope = in.optText();
      c->openTime = in.optDate();
      c->tamsaCardStatus = in.number();
      c->cardID = in.optText();
      c->unopenedImgUrl = in.optText();
      c->openedImgUrl = in.optText();
      c->orderID = in.optText();
      c->cardStatus = in.unsignedNumber();
      return std::shared_ptr<QLServiceAPIBUSCardCity>(c);
    });
    return a;
  };
  if ((want & kSupportCities) && !in.flag()) service.setSupportCityAnswer(cityList());
  if ((want & kOpenedCities) && !in.flag()) service.setOpenedCityAnswer(cityList());
  if ((want & kProtocols) && !in.flag()) {
    sim::SimWalletCityService::ProtocolListAnswer a{in.code(), in.optText(), std::nullopt};
    a.protocols = in.optList<std::shared_ptr<QLServiceAPIWalletProtocol>>([&] {
      if (!in.flag()) return std::shared_ptr<QLServiceAPIWalletProtocol>();
      auto p = std::make_shared<sim::SimWalletProtocol>();
      p->serviceName = in.optText();
      p->protocolID = in.optText();
      p->title = in.optText();
      p->content = in.optText();
      return std::shared_ptr<QLServiceAPIWalletProtocol>(p);
    });
    service.setProtocolAnswer(std::move(a));
  }
  if ((want & kConfirm) && !in.flag()) service.setConfirmAnswer({in.code(), in.optText()});
}

// Counts the calls of any completion.
struct Tally {
  std::atomic<int> calls{0};
  template <class... Args>
  static auto counter(const std::shared_ptr<Tally>& tally) {
    return [tally](Args...) { tally->calls.fetch_add(1); };
  }
  // An order's payment page, when there is one, is a URL whatever the server sent.
  static PayOrderResultCallback orderCounter(const std::shared_ptr<Tally>& tally) {
    return [tally](std::optional<PayOrderResult> result, std::optional<PayError>) {
      tally->calls.fetch_add(1);
      if (result && result->payURL && !text::isURLText(*result->payURL)) finding("a payment URL that is no URL", tally->calls.load());
    };
  }
};

std::shared_ptr<TamsaOperationParam> tamsaParam(Input& in) {
  auto p = std::make_shared<TamsaOperationParam>(in.text(), in.city());
  if (in.flag()) p->setProtocolID(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUTamsaCityID(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUCityID(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUBalance(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUCardNumber(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUOrderID(in.text());
  return p;
}

std::shared_ptr<HalcyOperationParam> halcyParam(Input& in) {
  auto p = std::make_shared<HalcyOperationParam>(in.city());
  if (in.flag()) p->setOrderNum(in.text());
  if (in.flag()) p->setPhone(in.text());
  if (in.flag()) p->setProtocolID(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUAid(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUOrderToken(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUFetchMode(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUBalance(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUCardNumber(in.text());
  if (in.flag()) p->setApi_walletOrderRequestAPDUTamsaCityID(in.text());
  return p;
}

PayOrderType orderType(Input& in) { return static_cast<PayOrderType>(in.pick<int>(1, 3)); }

std::vector<DealInfo> deals(Input& in) {
  std::vector<DealInfo> out;
  const auto n = in.pick<std::size_t>(0, 4);
  for (std::size_t i = 0; i < n; ++i) out.emplace_back(in.date(), in.number(), static_cast<DealType>(in.pick<int>(0, 3)));
  return out;
}

void startPayCloud(int op, Input& in, const std::shared_ptr<Tally>& t) {
  PayCloud cloud;
  switch (op) {
    case 0: cloud.bindCard(in.text(), in.text(), in.number(), in.city(), Tally::counter<std::optional<PayError>>(t)); break;
    case 1: cloud.unBindCard(in.text(), in.text(), Tally::counter<std::optional<PayError>>(t)); break;
    case 2: {
      const auto city = in.city();
      const auto number = in.text();
      const auto next = in.optDate();
      cloud.dealInfoListFromNetwork(city, number, next, in.number(),
                                    Tally::counter<std::optional<std::vector<DealInfo>>, std::optional<PayDate>, std::optional<PayError>>(t));
      break;
    }
    case 3: cloud.uploadDealList(in.city(), in.text(), deals(in), Tally::counter<std::optional<PayError>>(t)); break;
    case 4: cloud.readUserPhone(Tally::counter<std::optional<std::string>, std::optional<PayError>>(t)); break;
    case 5: cloud.fetchVerficationCode(in.text(), Tally::counter<std::optional<PayError>>(t)); break;
    case 6: cloud.bindPhone(in.text(), in.text(), Tally::counter<std::optional<PayError>>(t)); break;
    case 7: cloud.fetchNotice(Tally::counter<std::vector<PayNotice>, std::optional<PayError>>(t)); break;
    default: cloud.fetchNotice(in.city(), Tally::counter<std::vector<PayNotice>, std::optional<PayError>>(t)); break;
  }
}

// The operations both wallet clouds share, with the same callbacks.
template <class Cloud>
bool startShared(Cloud& cloud, int op, Input& in, const std::shared_ptr<Tally>& t) {
  switch (op) {
    case 0: cloud.queryRelativeCost(orderType(in), in.city(), Tally::counter<std::optional<PayOrderFee>, std::optional<PayError>>(t)); return true;
    case 1: cloud.orderInfo(in.text(), Tally::counter<std::optional<PayOrderInfo>, std::optional<PayError>>(t)); return true;
    case 2: cloud.requestRefund(in.text(), Tally::counter<std::optional<PayError>>(t)); return true;
    case 3: {
      Coordinate where{in.flag() ? std::numeric_limits<double>::quiet_NaN() : 30.5, 114.3};
      cloud.queryRecommondCardInfoList(where, Tally::counter<std::optional<PayCityRecommendation>, std::optional<PayError>>(t));
      return true;
    }
    case 4: cloud.supportCityList(in.text(), Tally::counter<std::optional<std::vector<PayCityCardInfo>>, std::optional<PayError>>(t)); return true;
    case 5: cloud.openedCityList(in.text(), Tally::counter<std::optional<std::vector<PayCityCardInfo>>, std::optional<PayError>>(t)); return true;
    case 6: cloud.fetchProtocol(in.city(), Tally::counter<std::shared_ptr<PayServiceProtocol>, std::optional<PayError>>(t)); return true;
    case 7: cloud.configProtocol(in.text(), Tally::counter<std::optional<PayError>>(t)); return true;
    default: return false;
  }
}

void startTamsa(int op, Input& in, const std::shared_ptr<Tally>& t) {
  PayTamsaCloud cloud;
  if (startShared(cloud, op, in, t)) return;
  const auto done = Tally::counter<std::optional<PayError>>(t);
  switch (op) {
    case 8: cloud.generateOrder(in.text(), in.city(), Tally::orderCounter(t)); break;
    case 9: cloud.ordersList(in.city(), Tally::counter<std::vector<PayOrderInfo>, std::optional<PayError>>(t)); break;
    case 10: cloud.lockCard(tamsaParam(in), in.flag(), done); break;
    case 11: cloud.recharge(tamsaParam(in), done); break;
    case 12: cloud.deleteCard(tamsaParam(in), done); break;
    case 13: cloud.loadCap(tamsaParam(in), done); break;
    default: cloud.issuecard(tamsaParam(in), done); break;
  }
}

void startHalcy(int op, Input& in, const std::shared_ptr<Tally>& t) {
  PayHalcyCloud cloud;
  cloud.extendedInfo = in.text();
  cloud.deviceID = in.text();
  if (startShared(cloud, op, in, t)) return;
  const auto done = Tally::counter<std::optional<PayError>>(t);
  switch (op) {
    case 8: {
      const auto type = orderType(in);
      const auto city = in.city();
      const auto channel = static_cast<PayChannel>(in.pick<int>(0, 2));
      cloud.generateOrder(type, city, channel, in.number(), Tally::orderCounter(t));
      break;
    }
    case 9: {
      const auto from = in.date();
      const auto to = in.date();
      const auto state = static_cast<OrderState>(in.pick<int>(0, 2));
      const auto city = in.flag() ? std::optional<PayCity>(in.city()) : std::nullopt;
      cloud.ordersList(from, to, state, city, Tally::counter<std::vector<PayOrderInfo>, std::optional<PayError>>(t));
      break;
    }
    case 10: cloud.lockCard(halcyParam(in), in.flag(), done); break;
    case 11: cloud.deleteCard(halcyParam(in), done); break;
    case 12: cloud.recharge(halcyParam(in), done); break;
    case 13: cloud.loadCap(halcyParam(in), done); break;
    case 14: cloud.issuecard(halcyParam(in), done); break;
    default: cloud.issueReCharge(halcyParam(in), done); break;
  }
}

// What each operation reads; see LLVMFuzzerTestOneInput for the numbering.
std::uint32_t answersOf(int operation) {
  // The service-cloud operations in startPayCloud's order, each with the request it sends.
  constexpr std::array<int, 9> kBusCardRequestOf = {5, 6, 7, 8, 2, 3, 4, 0, 1};
  if (operation < 9) return 1u << kBusCardRequestOf[static_cast<std::size_t>(operation)];
  const int op = operation < 24 ? operation - 9 : operation - 24;
  constexpr std::array<std::uint32_t, 10> kShared = {kFee,           kOrderDetail, kRefund,    kSupportCities | kOpenedCities,
                                                     kSupportCities, kOpenedCities, kProtocols, kConfirm,
                                                     kOrder,         kOrderList};
  return op < 10 ? kShared[static_cast<std::size_t>(op)] : kScript;
}

DispatchQueue& payQueue() {
  static DispatchQueue queue = DispatchQueue::serial("fuzz.payQueue");
  return queue;
}

// Runs what the queue holds and joins every answer thread, until a round sends no new request.
void settle(sim::SimService& service, const Tally& tally, bool stopAtFirst) {
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::size_t sent = static_cast<std::size_t>(-1);
  for (;;) {
    payQueue().sync([] {});
    service.drain();
    payQueue().sync([] {});
    const auto now = service.requests().size();
    if (now == sent || (stopAtFirst && tally.calls.load() > 0)) return;
    sent = now;
    if (std::chrono::steady_clock::now() > deadline) finding("the operation never settled", tally.calls.load());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  PayTransmit::shared().setPayQueue(payQueue());
  detail::CardIDRequest::setTimeout(0.01);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  Input in(provider);
  // The operation first, so that even a short input can name any of them: 9 of the service cloud,
  // 15 of the Tamsa cloud, 16 of the Halcy cloud.
  const int operation = in.pick<int>(0, 39);

  auto band = sim::makeDemoBand();
  const auto content = sim::SimCardContent::attach(*band);
  auto service = std::make_shared<sim::SimService>();
  service->setLateDelay(1ms);
  const auto usual = in.delivery();
  service->setDelivery(usual);
  std::map<std::string, sim::Delivery> deliveries;
  for (std::size_t i = 0, n = in.pick<std::size_t>(0, 3); i < n; ++i) {
    const auto d = in.delivery();
    const std::string name = kRequests[in.pick<std::size_t>(0, kRequests.size() - 1)];
    service->setDelivery(name, d);
    deliveries[name] = d;
  }
  const auto want = answersOf(operation);
  fillBusCard(*service, in, want);
  fillWallet(*service, in, want);
  fillCities(*service, in, want);
  const bool withService = in.pick<int>(0, 15) != 15;
  PayTransmit::shared().setBleDelegate(band);
  PayTransmit::shared().setNfcService(withService ? std::shared_ptr<QLServiceAPI>(service) : nullptr);
  PayTransmit::shared().setDebugPrinting(in.pick<int>(0, 31) == 31);
  // The cashier address is the application's setting, yet whatever it holds, a payment URL that is
  // no URL must not come out of the order converter.
  const auto cashier = PayTamsaCloud::cashierBaseAddress();
  if (in.pick<int>(0, 15) == 15) PayTamsaCloud::setCashierBaseAddress(in.text());

  auto tally = std::make_shared<Tally>();
  if (operation < 9) {
    startPayCloud(operation, in, tally);
  } else if (operation < 24) {
    startTamsa(operation - 9, in, tally);
  } else {
    startHalcy(operation - 24, in, tally);
  }
  settle(*service, *tally, true);
  // A completion that came may yet come again from an answer delivered twice.
  settle(*service, *tally, false);

  const int calls = tally->calls.load();
  if (calls > 1) finding("a completion came more than once", calls);
  if (calls == 0) {
    // Only an answer held back may leave an operation without its completion.
    bool heldBack = false;
    for (const auto& request : service->requests()) {
      const auto it = deliveries.find(request.name);
      heldBack = heldBack || (it != deliveries.end() ? it->second : usual) == sim::Delivery::never;
    }
    if (!heldBack) finding("a completion never came", calls);
  }

  PayTamsaCloud::setCashierBaseAddress(cashier);
  PayTransmit::shared().setDebugPrinting(false);
  PayTransmit::shared().setNfcService(nullptr);
  PayTransmit::shared().setBleDelegate(nullptr);
  return 0;
}
