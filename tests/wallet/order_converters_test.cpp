/*
 * Checks the static converters that turn host-side records into wallet values: fee items, a
 * created order with its cashier URL, and order details with city and tokens. Created orders
 * mostly go through orderWith, which fixes the ID and expiry so that a test varies only the signed
 * text and the pay URL. The payment URL is built from the pairs of the signed JSON object on top
 * of a cashier address held as static state, so a test that changes the address must put the
 * default back before a later conversion depends on it. The nesting tests use nested() to land
 * exactly on either side of a 64-level limit.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "profile/pay_order_info_access.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/sim_wallet_records.h"

namespace queldapay {
namespace {

using sim::SimOrder;
using sim::SimOrderDetail;
using sim::SimOrderFee;
using namespace std::chrono_literals;

// The default cashier address plus the path the converter appends. Comparisons with it hold only
// while that default is in effect.
constexpr const char* kCashier = "https://cashier.example.com/wap/v2/trade/create";

// --- fees ------------------------------------------------------------------------------------------

TEST(OrderConverters, FeeItemsKeepTheirOrderAndEveryAmount) {
  // Each amount has its own value, so two fields swapped in the conversion would show. The last is
  // negative to prove that the sign survives.
  auto a = std::make_shared<SimOrderFee>();
  a->feeID = "A";
  a->openCard = 1, a->discountedOpenCard = 2, a->recharges = 3, a->discountedRecharges = 4;
  a->shiftin = 5, a->discountedShiftin = 6, a->shiftout = 7, a->discountedShiftout = -8;
  auto b = std::make_shared<SimOrderFee>();  // no ID
  auto c = std::make_shared<SimOrderFee>();
  c->feeID = "C";

  // The null entry is skipped and leaves no gap, so c lands at index 2. An item without an ID is
  // kept, with an empty feeID.
  const auto fees = PayTamsaCloud::generateOrderFee({a, b, nullptr, c});
  ASSERT_EQ(fees.size(), 3u);
  EXPECT_EQ(fees[0].feeID, "A");
  EXPECT_EQ(fees[0].normalOpenCard, 1);
  EXPECT_EQ(fees[0].discountOpenCard, 2);
  EXPECT_EQ(fees[0].normalCharge, 3);
  EXPECT_EQ(fees[0].discountCharge, 4);
  EXPECT_EQ(fees[0].normalShiftIn, 5);
  EXPECT_EQ(fees[0].discountShiftIn, 6);
  EXPECT_EQ(fees[0].normalShiftOut, 7);
  EXPECT_EQ(fees[0].discountShiftOut, -8);
  EXPECT_EQ(fees[1].feeID, "");
  EXPECT_EQ(fees[2].feeID, "C");
  EXPECT_TRUE(PayTamsaCloud::generateOrderFee({}).empty());
}

// --- created orders --------------------------------------------------------------------------------

PayOrderResult orderWith(std::optional<std::string> signedData, std::optional<std::string> payUrl = "p") {
  // The pay URL only decides whether a payment URL is built: its default text "p" appears in none
  // of the expected results, which start from the cashier address instead.
  SimOrder order;
  order.orderID = "N1";
  order.expire = PayDate(1700000000s);
  order.signedData = std::move(signedData);
  order.payUrl = std::move(payUrl);
  return PayTamsaCloud::generateOrder(order);
}

// Both the signed text and the pay URL are needed. The last row has a usable object and still
// gives no URL, because the pay URL is absent.
TEST(OrderConverters, OrderWithoutSignedDataOrPayUrlHasNoPaymentUrl) {
  for (const auto& [signedData, payUrl] :
       std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>>{
           {std::nullopt, "p"}, {"", "p"}, {R"({"a":"b"})", std::nullopt}}) {
    const auto result = orderWith(signedData, payUrl);
    EXPECT_EQ(result.orderNum, "N1");
    EXPECT_EQ(result.expire, PayDate(1700000000s));
    // An absent signed text becomes an empty string, so the result doesn't tell absent from empty.
    EXPECT_EQ(result.signed_, signedData.value_or(""));
    EXPECT_FALSE(result.payURL.has_value());
    EXPECT_FALSE(result.returnURL.has_value());
  }
}

TEST(OrderConverters, AbsentOrderFieldsTakeTheirDefaults) {
  // The default expiry is the moment of conversion, which can't be known exactly, so clock
  // readings before and after bracket it.
  const auto before = localdate::now();
  const auto result = PayTamsaCloud::generateOrder(SimOrder{});
  EXPECT_EQ(result.orderNum, "");
  EXPECT_EQ(result.signed_, "");
  EXPECT_GE(result.expire, before);
  EXPECT_LE(result.expire, localdate::now());
  EXPECT_FALSE(result.payURL.has_value());
}

TEST(OrderConverters, SignedTextThatIsNoJsonObjectGivesNoPaymentUrl) {
  // Four of these are valid JSON of another kind (array, text, number, null) and two don't parse.
  // All are still passed on unchanged in signed_.
  for (const char* text : {"not json", "[1,2]", "\"text\"", "42", "{\"a\":", "null"}) {
    SCOPED_TRACE(text);
    const auto result = orderWith(text);
    EXPECT_EQ(result.signed_, text);
    EXPECT_FALSE(result.payURL.has_value());
    EXPECT_FALSE(result.returnURL.has_value());
  }
}

TEST(OrderConverters, PaymentUrlPairsInTheSignedTextsOrder) {
  // With no pairs, the address stands without a trailing "?".
  EXPECT_EQ(orderWith("{}").payURL, std::string(kCashier));
  EXPECT_EQ(orderWith(R"({"k":"v"})").payURL, std::string(kCashier) + "?k=v");
  // The keys are deliberately out of alphabetical order: a JSON object that sorts its keys would
  // give a, m, z and fail here.
  EXPECT_EQ(orderWith(R"({"z":"1","a":2,"m":-3})").payURL, std::string(kCashier) + "?z=1&a=2&m=-3");
}

TEST(OrderConverters, EachKeyAndValueIsEncodedOnItsOwn) {
  struct Case {
    const char* value;  // JSON text of the value
    const char* encoded;
  };
  // Letters, digits and "-._~" pass as they are; other bytes become percent escapes, so the two
  // Chinese characters, three UTF-8 bytes each, give six. Text loses its JSON quotes, null becomes
  // an empty value, and a nested object is written as compact JSON before encoding.
  const Case cases[] = {
      {R"("a b")", "a%20b"},
      {R"("x&y=z")", "x%26y%3Dz"},
      {R"("a=b")", "a%3Db"},
      {R"("ab+/c==")", "ab%2B%2Fc%3D%3D"},
      {R"("50%")", "50%25"},
      {R"("合肥")", "%E5%90%88%E8%82%A5"},
      {R"("-._~")", "-._~"},
      {R"(1.5)", "1.5"},
      {R"(true)", "true"},
      {R"(null)", ""},
      {R"({"n":1})", "%7B%22n%22%3A1%7D"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    // The second pair shows that a separator inside the first value can't split the query: "x&y=z"
    // must give k=x%26y%3Dz&t=u, still two pairs.
    const auto result = orderWith(std::string(R"({"k":)") + c.value + R"(,"t":"u"})");
    EXPECT_EQ(result.payURL, std::string(kCashier) + "?k=" + c.encoded + "&t=u");
  }
  EXPECT_EQ(orderWith(R"({"a key&":"v"})").payURL, std::string(kCashier) + "?a%20key%26=v");
}

TEST(OrderConverters, ReturnUrlComesFromATextValueAndStaysInTheQuery) {
  // The same value leaves in two forms: decoded as plain text in returnURL, and percent-encoded in
  // the query.
  const auto text = orderWith(R"({"returnUrl":"https://app/x?y=1","s":"t"})");
  EXPECT_EQ(text.returnURL, std::string("https://app/x?y=1"));
  EXPECT_EQ(text.payURL, std::string(kCashier) + "?returnUrl=https%3A%2F%2Fapp%2Fx%3Fy%3D1&s=t");

  // A number is no return address, so returnURL stays absent, but the pair is not removed from the
  // query.
  const auto number = orderWith(R"({"returnUrl":12})");
  EXPECT_FALSE(number.returnURL.has_value());
  EXPECT_EQ(number.payURL, std::string(kCashier) + "?returnUrl=12");
}

TEST(OrderConverters, CashierAddressIsASetting) {
  EXPECT_EQ(PayTamsaCloud::cashierBaseAddress(), "https://cashier.example.com");
  struct Case {
    const char* address;
    const char* payURL;
  };
  const Case cases[] = {
      {"https://pay.test", "https://pay.test/wap/v2/trade/create?a=b"},
      {"https://pay.test/", "https://pay.test/wap/v2/trade/create?a=b"},
      {"https://pay.test//", "https://pay.test/wap/v2/trade/create?a=b"},
      {"https://pay.test/shop/", "https://pay.test/shop/wap/v2/trade/create?a=b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    PayTamsaCloud::setCashierBaseAddress(c.address);
    const auto result = orderWith(R"({"a":"b"})");
    // The getter gives back the address exactly as set, slashes included, so the trimming shows
    // only in the built URL.
    EXPECT_EQ(PayTamsaCloud::cashierBaseAddress(), c.address);
    // Restored inside the loop, before the URL is compared. The result already holds its own URL,
    // so the reset can't change it.
    PayTamsaCloud::setCashierBaseAddress("https://cashier.example.com");
    EXPECT_EQ(result.payURL, std::string(c.payURL));
  }
}

// The cashier address is a setting: a text that cannot stand as a URL gives no payment URL, and
// leaves the rest of the result as it is.
TEST(OrderConverters, AnAddressThatIsNoUrlGivesNoPaymentUrl) {
  // A space, a newline, braces and raw non-ASCII bytes each make the address unusable.
  for (const char* address : {"https://pay test", "https://pay.test\n", "https://pay.test/{x}", "https://p\xC3\xA9"}) {
    SCOPED_TRACE(address);
    PayTamsaCloud::setCashierBaseAddress(address);
    const auto result = orderWith(R"({"returnUrl":"r","a":"b"})");
    // The default goes back before the checks, so a failing one can't leave the bad address behind
    // for later tests.
    PayTamsaCloud::setCashierBaseAddress("https://cashier.example.com");
    EXPECT_FALSE(result.payURL.has_value());
    // The return URL comes from the signed text alone, so a bad cashier address doesn't cost it.
    EXPECT_EQ(result.returnURL, std::string("r"));
    EXPECT_EQ(result.orderNum, "N1");
  }
}

// Wraps inner in the given number of JSON arrays: nested(2, "x") gives "[[x]]", and without inner
// nested(2) gives "[[]]".
std::string nested(std::size_t levels, const std::string& inner = "") {
  return std::string(levels, '[') + inner + std::string(levels, ']');
}

// Writing a nested value back to text recurses once per level: a text too deep to write is malformed.
TEST(OrderConverters, SignedTextNestedTooDeepIsMalformed) {
  // The pair "a":"b" would be usable by itself; the deep value beside it makes the whole text
  // malformed rather than being left out.
  const std::string hostile = R"({"a":"b","extra":)" + nested(100000) + "}";
  // 100000 opening and 100000 closing brackets plus the object around them must exceed 200000
  // characters, which confirms the input has its intended depth.
  ASSERT_GT(hostile.size(), 200000u);
  const auto result = orderWith(hostile);
  EXPECT_EQ(result.signed_, hostile);
  EXPECT_FALSE(result.payURL.has_value());
  EXPECT_FALSE(result.returnURL.has_value());

  // The object itself is one level: 63 more are the deepest accepted.
  EXPECT_TRUE(orderWith(R"({"extra":)" + nested(63) + "}").payURL.has_value());
  // The object and 64 arrays make 65 levels, one past the limit.
  EXPECT_FALSE(orderWith(R"({"extra":)" + nested(64) + "}").payURL.has_value());
  // Brackets inside a text, an escaped quote among them, are no nesting.
  std::string encodedBrackets;
  // The expected query holds one "%5B" for each "[" in the text below.
  for (int i = 0; i < 1000; ++i) encodedBrackets += "%5B";
  // A depth count that took the escaped quote for the end of the text would count the "{" after
  // it. Here both are plain characters and come out as "%22%7B".
  EXPECT_EQ(orderWith(R"({"k":")" + std::string(1000, '[') + R"(\"{"})").payURL,
            std::string(kCashier) + "?k=" + encodedBrackets + "%22%7B");
}

// --- order details ---------------------------------------------------------------------------------

TEST(OrderConverters, FullDetail) {
  SimOrderDetail d;
  d.detailID = "O-1";
  d.paymentChannel = 0;
  d.type = 2;
  d.status = 1006;
  d.statusDescription = "paid";
  d.amount = 3900;
  d.time = PayDate(1600000000s);
  d.serialNumber = "S-9";
  // No card name is set in this record, so the city is found by its ID.
  d.cityID = PayCity::hefei().info().code;
  d.orderSource = "TAMSA";
  // Action type 2 becomes charge and 1 becomes openCard.
  d.actionToken = std::vector<nlohmann::json>{{{"rechargeAmount", 1000}, {"token", "T1"}, {"type", 2}},
                                              {{"rechargeAmount", 0}, {"token", "T2"}, {"type", 1}}};
  const auto info = PayTamsaCloud::generateOrderInfo(d);
  EXPECT_EQ(info.orderNum, "O-1");
  EXPECT_EQ(info.payChannel, PayChannel::wechat);
  EXPECT_EQ(info.orderType, PayOrderType::recharge);
  EXPECT_EQ(info.orderState, 1006);
  EXPECT_EQ(info.orderStateDec, "paid");
  EXPECT_EQ(info.orderAmount, 3900);
  EXPECT_EQ(info.orderTime, PayDate(1600000000s));
  EXPECT_EQ(info.payNum, std::string("S-9"));
  EXPECT_EQ(detail::PayOrderInfoAccess::source(info), std::string("TAMSA"));
  ASSERT_TRUE(info.city.has_value());
  EXPECT_EQ(info.city->info().code, PayCity::hefei().info().code);
  ASSERT_TRUE(info.tokens.has_value());
  ASSERT_EQ(info.tokens->size(), 2u);
  EXPECT_EQ((*info.tokens)[0].amount, 1000);
  EXPECT_EQ((*info.tokens)[0].token, "T1");
  EXPECT_EQ((*info.tokens)[0].type, PayOrderInfo::ActionType::charge);
  EXPECT_EQ((*info.tokens)[1].type, PayOrderInfo::ActionType::openCard);
}

TEST(OrderConverters, DetailWithEveryOptionalFieldAbsent) {
  const auto before = localdate::now();
  const auto info = PayTamsaCloud::generateOrderInfo(SimOrderDetail{});
  EXPECT_EQ(info.orderNum, "");
  EXPECT_EQ(info.orderStateDec, "");
  EXPECT_EQ(info.payNum, std::string(""));  // present, empty
  // Unlike the payment number above, an absent source stays absent instead of becoming empty text.
  EXPECT_FALSE(detail::PayOrderInfoAccess::source(info).has_value());
  EXPECT_FALSE(info.city.has_value());
  EXPECT_FALSE(info.tokens.has_value());
  EXPECT_GE(info.orderTime, before);
}

TEST(OrderConverters, TypeAndChannelCodes) {
  // Only 1 and 2 have a type of their own here; the other codes tried, zero and the largest value
  // included, fall back to all.
  const std::pair<std::uint64_t, PayOrderType> types[] = {
      {1, PayOrderType::activateCard}, {2, PayOrderType::recharge}, {3, PayOrderType::all},
      {0, PayOrderType::all},          {9, PayOrderType::all},      {UINT64_MAX, PayOrderType::all}};
  for (const auto& [code, type] : types) {
    SimOrderDetail d;
    d.type = code;
    EXPECT_EQ(PayTamsaCloud::generateOrderInfo(d).orderType, type) << code;
  }
  // Codes 2 and 3 share one channel, and the unlisted code 7 falls back to alipay.
  const std::pair<std::uint64_t, PayChannel> channels[] = {{0, PayChannel::wechat},     {1, PayChannel::alipay},
                                                           {2, PayChannel::testAlipay}, {3, PayChannel::testAlipay},
                                                           {7, PayChannel::alipay}};
  for (const auto& [code, channel] : channels) {
    SimOrderDetail d;
    d.paymentChannel = code;
    EXPECT_EQ(PayTamsaCloud::generateOrderInfo(d).payChannel, channel) << code;
  }
  SimOrderDetail huge;
  // The largest unsigned status must become 0; a plain cast to a signed type would give -1.
  huge.status = UINT64_MAX;
  EXPECT_EQ(PayTamsaCloud::generateOrderInfo(huge).orderState, 0);
}

TEST(OrderConverters, CityFromTheCardNameElseTheCityID) {
  const auto hefei = PayCity::hefei().info();
  const auto beijin = PayCity::beijin().info();
  struct Case {
    std::optional<std::string> cardName;
    std::optional<std::string> cityID;
    std::optional<std::string> expectedCode;
  };
  // A card name, when present, decides alone: an unknown one gives no city even beside a valid
  // city ID. The ID is used only when the name is absent, and an unknown ID gives no city either.
  const Case cases[] = {
      {hefei.tamsaName, beijin.code, hefei.code},
      {"no such card", beijin.code, std::nullopt},
      {std::nullopt, beijin.code, beijin.code},
      {std::nullopt, "9999", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SimOrderDetail d;
    d.tamaCardName = c.cardName;
    d.cityID = c.cityID;
    const auto city = PayTamsaCloud::generateOrderInfo(d).city;
    EXPECT_EQ(city.has_value(), c.expectedCode.has_value()) << c.cardName.value_or("-") << c.cityID.value_or("-");
    // The presence check above doesn't stop the test when it fails, so both values are tested
    // again before they are read.
    if (city && c.expectedCode) {
      EXPECT_EQ(city->info().code, *c.expectedCode);
    }
  }
}

TEST(OrderConverters, TokensEmptyPartialAndUnusable) {
  SimOrderDetail empty;
  // An empty list stays a present, empty list, distinct from the absent tokens of a record that
  // has none.
  empty.actionToken = std::vector<nlohmann::json>{};
  const auto none = PayTamsaCloud::generateOrderInfo(empty).tokens;
  ASSERT_TRUE(none.has_value());
  EXPECT_TRUE(none->empty());

  SimOrderDetail partial;
  // A numeric amount and a type of 1 or 2 are what keep an entry; a missing or non-text token only
  // empties its token. Of the seven entries, the first, second and last remain, and a bad one
  // doesn't stop those after it.
  partial.actionToken = std::vector<nlohmann::json>{
      {{"rechargeAmount", 500}, {"type", 1}},               // no token text: kept, token ""
      {{"rechargeAmount", 500}, {"token", 7}, {"type", 2}},  // token not text: kept, token ""
      {{"token", "no amount"}, {"type", 2}},                 // dropped
      {{"rechargeAmount", 1}, {"token", "bad type"}, {"type", 3}},
      {{"rechargeAmount", "1"}, {"token", "amount as text"}, {"type", 2}},
      "not an object",
      {{"rechargeAmount", 9}, {"token", "last"}, {"type", 2}},
  };
  const auto tokens = PayTamsaCloud::generateOrderInfo(partial).tokens;
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 3u);
  EXPECT_EQ((*tokens)[0].token, "");
  EXPECT_EQ((*tokens)[0].type, PayOrderInfo::ActionType::openCard);
  EXPECT_EQ((*tokens)[1].token, "");
  EXPECT_EQ((*tokens)[2].token, "last");
  EXPECT_EQ((*tokens)[2].amount, 9);
}

// Tokens come from the host already parsed, and copying one recurses once per level; the deepest
// here stays shallow enough for the test's own copies.
TEST(OrderConverters, ATokenNestedTooDeepIsDropped) {
  // The token object is itself one level, so 63 extra levels make 64 in all and 64 make 65.
  const auto token = [](std::size_t extraLevels) {
    return nlohmann::json::parse(R"({"rechargeAmount":5,"token":"t","type":2,"extra":)" + nested(extraLevels) + "}");
  };
  SimOrderDetail d;
  // The entries lie at the limit, one past it and far past it; only the first may remain.
  d.actionToken = std::vector<nlohmann::json>{token(63), token(64), token(500)};
  const auto tokens = PayTamsaCloud::generateOrderInfo(d).tokens;
  ASSERT_TRUE(tokens.has_value());
  ASSERT_EQ(tokens->size(), 1u);  // the token and 63 more levels is the deepest accepted
  EXPECT_EQ((*tokens)[0].token, "t");
}

TEST(OrderConverters, OrderListKeepsOrderAndSkipsNull) {
  auto a = std::make_shared<SimOrderDetail>();
  a->detailID = "a";
  auto b = std::make_shared<SimOrderDetail>();
  b->detailID = "b";
  // The null entry is skipped, so b moves up to index 1.
  const auto list = PayTamsaCloud::generateOrderList({a, nullptr, b});
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].orderNum, "a");
  EXPECT_EQ(list[1].orderNum, "b");
  EXPECT_TRUE(PayTamsaCloud::generateOrderList({}).empty());
}

}  // namespace
}  // namespace queldapay
