// The common road of a card operation: which work queue its callback runs on.
#include "wallet/card_operation.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "halcycloud/pay_halcy_operation.h"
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
  later.sync([] {});
  EXPECT_EQ(outcome.count(), 1u);
  EXPECT_FALSE(outcome.error().has_value());
  EXPECT_EQ(outcome.label(), "wallet.laterQueue");
  ASSERT_EQ(service->requests("wallet_APDUWithProtocol").size(), 1u);
  EXPECT_EQ(service->requests("wallet_APDUWithProtocol")[0].queueLabel, kWalletQueue);
}

}  // namespace
}  // namespace queldapay::testing
