/*
 * Drives the cloud's three phone operations (reading the bound phone, asking for a code, binding a
 * phone) against a simulated service. A test usually sets the simulated reply or delivery first,
 * calls the operation with a recorder's callback, and waits with settle() before it reads the
 * recorder and the requests from sent(). Empty arguments are the exception: they are refused
 * inside the call, so those checks come before any settle(). Phone answers arrive on the service's
 * own thread, not on payQueue.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "paycloud/pay_cloud_fixture.h"
#include "support/bounded.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;
using PhoneRecorder = Recorder<std::optional<std::string>, std::optional<PayError>>;

// Each name serves twice: it selects which simulated reply setBusCardReply changes, and it is
// compared with the name of the request that was sent.
constexpr const char* kRetrieve = "busCardsBinding_retrieveWithCompletionBlock";
constexpr const char* kCaptcha = "busCardsBinding_verifyCaptchaWithPhone";
constexpr const char* kBound = "busCardsBinding_boundPhone";
// Compared in full with the error's msg(), so a changed wording fails the test. An empty phone
// gives the same text from both operations that take one.
constexpr const char* kEmptyPhone = "获取验证码: 手机号不能为空";
constexpr const char* kEmptyCode = "获取验证码: 验证码不能为空";

// Made-up numbers, never a real subscriber's.
constexpr const char* kPhone = "10000000000";
constexpr const char* kCode = "424242";

class PayCloudPhoneTest : public PayCloudTest {};

TEST_F(PayCloudPhoneTest, ReadUserPhoneConvertsTheConfiguration) {
  auto configuration = [](std::optional<std::string> phone) {
    auto c = std::make_shared<sim::SimWalletConfiguration>();
    c->phone = std::move(phone);
    return c;
  };
  struct Case {
    sim::SimBusCardService::BusCardReply reply;
    std::optional<std::string> phone;
    // An empty string here still means failure: a refusal without a msg must give a networkError
    // whose text is empty.
    std::optional<std::string> error;  // the networkError message, none for success
  };
  // Only a successful reply with a non-empty phone yields one. An empty phone, an absent phone and
  // a null configuration all end as neither phone nor error, so a caller must read that pair as
  // "no phone bound". The refused reply that still carries kPhone shows that the phone is dropped
  // on failure.
  const std::vector<Case> cases = {
      {{.configuration = configuration(kPhone)}, kPhone, std::nullopt},
      {{.configuration = configuration("")}, std::nullopt, std::nullopt},
      {{.configuration = configuration(std::nullopt)}, std::nullopt, std::nullopt},
      {{.configuration = nullptr}, std::nullopt, std::nullopt},
      {{.success = false, .msg = "未登录", .configuration = configuration(kPhone)}, std::nullopt, "未登录"},
      {{.success = false}, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    service->setBusCardReply(kRetrieve, c.reply);
    // A new recorder for each case, so that the count of 1 below speaks of this reply alone.
    PhoneRecorder seen;
    cloud->readUserPhone(seen.callback());
    settle();
    ASSERT_EQ(seen.count(), 1u);
    const auto [phone, error] = seen.first().args;
    EXPECT_EQ(phone, c.phone);
    if (c.error) {
      expectNetworkError(error, *c.error);
    } else {
      EXPECT_FALSE(error);
    }
  }
  for (const auto& r : sent()) {
    EXPECT_EQ(r.name, kRetrieve);
    EXPECT_TRUE(r.args.empty());
    EXPECT_EQ(r.queueLabel, kPayQueueLabel);
  }
}

TEST_F(PayCloudPhoneTest, ReadUserPhoneAsksForTheDebugPrintOnlyWithDebugPrintingOn) {
  PhoneRecorder seen;
  cloud->readUserPhone(seen.callback());
  settle();
  EXPECT_EQ(service->printCURLCount(), 0);

  // The first read has settled by now, so a print counted below cannot come from it. The switch
  // sits on the shared PayTransmit, not on the cloud.
  PayTransmit::shared().setDebugPrinting(true);
  cloud->readUserPhone(seen.callback());
  cloud->fetchVerficationCode(kPhone, ErrorRecorder().callback());
  cloud->bindPhone(kPhone, kCode, ErrorRecorder().callback());
  settle();
  EXPECT_EQ(service->printCURLCount(), 1);  // the phone read only
}

TEST_F(PayCloudPhoneTest, RequestsCarryTheirTextsUnchangedAndAnswerOnTheServiceThread) {
  // Another thread for the answers makes the thread checks at the end meaningful.
  service->setDelivery(Delivery::otherThread);
  service->setBusCardReply(kCaptcha, {.captchaCode = -7});  // the integer means nothing to us
  ErrorRecorder captcha;
  ErrorRecorder bound;
  PhoneRecorder phone;
  cloud->fetchVerficationCode(" ", captcha.callback());  // blanks are no empty text
  cloud->bindPhone(kPhone, kCode, bound.callback());
  cloud->readUserPhone(phone.callback());
  settle();

  const auto requests = sent();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].name, kCaptcha);
  // Comparing the whole map also catches an argument that should not be there, which a lookup by
  // key would miss.
  EXPECT_EQ(requests[0].args, (std::map<std::string, std::string>{{"phone", " "}}));
  EXPECT_EQ(requests[1].name, kBound);
  EXPECT_EQ(requests[1].args, (std::map<std::string, std::string>{{"phone", kPhone}, {"verifyCaptcha", kCode}}));
  for (const auto& r : requests) EXPECT_EQ(r.queueLabel, kPayQueueLabel);

  ASSERT_EQ(captcha.count(), 1u);
  ASSERT_EQ(bound.count(), 1u);
  ASSERT_EQ(phone.count(), 1u);
  EXPECT_FALSE(std::get<0>(captcha.first().args));
  EXPECT_FALSE(std::get<0>(bound.first().args));
  for (const auto& site : {captcha.first().site, bound.first().site, phone.first().site}) {
    EXPECT_EQ(site.queueLabel, "");  // the service's own thread, not payQueue
    // The label alone proves too little: it would be empty on the test's own thread as well.
    EXPECT_NE(site.thread, std::this_thread::get_id());
  }
}

TEST_F(PayCloudPhoneTest, RefusedRepliesBecomeNetworkErrors) {
  // One pass with a message and one without; the missing message must arrive as an empty text, not
  // as a missing error.
  for (const auto& msg : {std::optional<std::string>("验证码错误"), std::optional<std::string>()}) {
    service->setBusCardReply(kCaptcha, {.success = false, .msg = msg, .captchaCode = 0});
    service->setBusCardReply(kBound, {.success = false, .msg = msg});
    ErrorRecorder captcha;
    ErrorRecorder bound;
    cloud->fetchVerficationCode(kPhone, captcha.callback());
    cloud->bindPhone(kPhone, kCode, bound.callback());
    settle();
    ASSERT_EQ(captcha.count(), 1u);
    ASSERT_EQ(bound.count(), 1u);
    expectNetworkError(std::get<0>(captcha.first().args), msg.value_or(""));
    expectNetworkError(std::get<0>(bound.first().args), msg.value_or(""));
  }
}

TEST_F(PayCloudPhoneTest, EmptyArgumentsFailAtOnceOnTheCallersThreadAndSendNothing) {
  struct Case {
    std::optional<std::string> code;  // none: the code request, which takes no code
    std::string phone;
    const char* message;
  };
  const std::vector<Case> cases = {
      {std::nullopt, "", kEmptyPhone},
      {"", "", kEmptyPhone},  // the phone is checked first
      {kCode, "", kEmptyPhone},
      {"", kPhone, kEmptyCode},
  };
  for (const auto& c : cases) {
    ErrorRecorder seen;
    // An empty code is still a present optional, so {"", kPhone} goes to bindPhone and fails on
    // the code; only nullopt selects the code request.
    if (c.code) {
      cloud->bindPhone(c.phone, *c.code, seen.callback());
    } else {
      cloud->fetchVerficationCode(c.phone, seen.callback());
    }
    ASSERT_EQ(seen.count(), 1u);  // before the operation returned
    const auto call = seen.first();
    EXPECT_EQ(call.site.thread, std::this_thread::get_id());
    const auto& error = std::get<0>(call.args);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PayError::Kind::paramError);
    EXPECT_EQ(error->msg(), c.message);
  }
  // Gives a request that was wrongly queued the time to show up before sent() is read.
  settle();
  EXPECT_TRUE(sent().empty());
}

// A refusal calls back inside the call; what the callback throws still goes to the handler of
// uncaught exceptions, as from every other callback, and not out of the operation.
TEST_F(PayCloudPhoneTest, WhatARefusedCallbackThrowsGoesToTheHandler) {
  std::atomic<int> handled{0};
  DispatchQueue::setUncaughtExceptionHandler([&](std::exception_ptr) { handled.fetch_add(1); });
  EXPECT_NO_THROW(cloud->fetchVerficationCode("", [](std::optional<PayError>) { throw std::runtime_error("app"); }));
  // The handler holds a reference to the local counter, so it must be replaced before the test
  // returns.
  DispatchQueue::setUncaughtExceptionHandler({});
  EXPECT_EQ(handled.load(), 1);
}

TEST_F(PayCloudPhoneTest, ASecondAnswerOrAnAnswerAfterTheCloudIsGoneHarmsNothing) {
  service->setDelivery(Delivery::twice);
  ErrorRecorder captcha;
  ErrorRecorder bound;
  PhoneRecorder phone;
  cloud->fetchVerficationCode(kPhone, captcha.callback());
  cloud->bindPhone(kPhone, kCode, bound.callback());
  cloud->readUserPhone(phone.callback());
  // Lets the queued calls run while the cloud still exists, so that the reset below meets answers
  // on their way and not calls that have yet to start.
  ASSERT_TRUE(flushed(queue));
  cloud.reset();
  settle();
  EXPECT_EQ(captcha.count(), 1u);
  EXPECT_EQ(bound.count(), 1u);
  EXPECT_EQ(phone.count(), 1u);
}

TEST_F(PayCloudPhoneTest, WithoutAServiceObjectEveryOperationEndsWithANetworkError) {
  PayTransmit::shared().setNfcService(nullptr);
  ErrorRecorder captcha;
  ErrorRecorder bound;
  PhoneRecorder phone;
  cloud->fetchVerficationCode(kPhone, captcha.callback());
  cloud->bindPhone(kPhone, kCode, bound.callback());
  cloud->readUserPhone(phone.callback());
  settle();
  // The phone callback carries its error second, after the phone, hence index 1.
  for (const auto& error : {std::get<0>(captcha.first().args), std::get<0>(bound.first().args),
                            std::get<1>(phone.first().args)}) {
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind(), PayError::Kind::networkError);
    // Unlike a refusal without a msg, whose error text is empty, a missing service must be
    // explained in words.
    EXPECT_FALSE(error->msg().empty());
  }
}

}  // namespace
}  // namespace queldapay::testing
