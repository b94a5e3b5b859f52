// The common road of a card operation: which work queue its callback runs on.
#include "wallet/card_operation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "halcycloud/pay_halcy_operation.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"
#include "wallet/wallet_fixture.h"

namespace queldapay::testing {
namespace {

// The work queue is read when the script ends, not when the operation started: a queue installed
// in between is the one the application hears back on.
TEST_F(WalletTest, TheCallbackRunsOnTheWorkQueueOfTheMomentTheScriptEnds) {
  const DispatchQueue later = DispatchQueue::serial("wallet.laterQueue");
  constexpr const char* kSwitch = "80CA0000AA";
  band->addCommandHandler([later](ByteView command, sim::SimBand&) -> std::optional<Bytes> {
    if (Bytes(command.begin(), command.end()) != hex::literal(kSwitch)) return std::nullopt;
    PayTransmit::shared().setPayQueue(later);  // while the script runs on the first queue
    return Bytes{0x90, 0x00};
  });
  auto step = std::make_shared<sim::SimAPDUStep>();
  step->session = "S1";
  step->nextStep = "one";
  auto command = std::make_shared<sim::SimAPDUCommand>();
  command->command = kSwitch;
  step->commands = QLServiceWalletAPDUCommands{command};
  auto eof = std::make_shared<sim::SimAPDUStep>();
  eof->nextStep = "EOF";
  service->queueScriptAnswers({{sim::WalletReply{}, step}, {sim::WalletReply{}, eof}});

  ErrorRecorder outcome;
  detail::startCardOperation<detail::PayHalcyOperation>(std::make_shared<HalcyOperationParam>(PayCity::hefei()),
                                                        QLServiceWalletInstructionType::deleteCard, outcome.callback());
  ASSERT_TRUE(outcome.wait());
  ASSERT_TRUE(flushed(later));
  EXPECT_EQ(outcome.count(), 1u);
  EXPECT_FALSE(outcome.error().has_value());
  EXPECT_EQ(outcome.label(), "wallet.laterQueue");
  ASSERT_EQ(service->requests("wallet_APDUWithProtocol").size(), 1u);
  EXPECT_EQ(service->requests("wallet_APDUWithProtocol")[0].queueLabel, kWalletQueue);
}

// What the road throws before a script starts ends the operation through its callback, once: a
// PayError as it is, anything else, a std::exception or not, as the library's own failure.
void throwPayError() { throw PayError::paramError("refused"); }
void throwStandard() { throw std::runtime_error("out of memory"); }
void throwOther() { throw 42; }

template <void (*Throw)()>
struct ThrowingRunner {
  [[nodiscard]] static std::shared_ptr<detail::ScriptRunner> make(const std::shared_ptr<HalcyOperationParam>&) {
    Throw();
    return nullptr;
  }
};

template <void (*Throw)()>
void startThrowing(PayErrorCallback callback) {
  detail::startCardOperation<ThrowingRunner<Throw>>(std::make_shared<HalcyOperationParam>(PayCity::hefei()),
                                                    QLServiceWalletInstructionType::deleteCard, std::move(callback));
}

TEST_F(WalletTest, WhatTheRoadThrowsBeforeTheScriptStartsReachesTheCallbackOnce) {
  struct Case {
    const char* name;
    void (*start)(PayErrorCallback);
    PayError::Kind kind;
    std::string_view what;
  };
  const Case cases[] = {
      {"a PayError", startThrowing<throwPayError>, PayError::Kind::paramError, "paramError: refused"},
      {"a std::exception", startThrowing<throwStandard>, PayError::Kind::unlikey,
       "unlikey: queldapay error -1: out of memory"},
      {"something else", startThrowing<throwOther>, PayError::Kind::unlikey,
       "unlikey: queldapay error -1: an exception that is not a std::exception"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ErrorRecorder outcome;
    c.start(outcome.callback());
    ASSERT_TRUE(outcome.wait());
    settle();
    EXPECT_EQ(outcome.count(), 1u);
    ASSERT_TRUE(outcome.error().has_value());
    EXPECT_EQ(outcome.error()->kind(), c.kind);
    EXPECT_EQ(std::string_view(outcome.error()->what()), c.what);
  }
  EXPECT_TRUE(service->requests().empty());
}

}  // namespace
}  // namespace queldapay::testing
