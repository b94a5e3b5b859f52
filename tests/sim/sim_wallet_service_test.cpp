// The simulated card-issuing server's own decisions, seen from the service object's side.
#include "sim/sim_wallet_service.h"

#include <gtest/gtest.h>

#include "queldapay/tamsacloud/tamsa_operation_param.h"
#include "sim/sim_service.h"

namespace queldapay::sim {
namespace {

// What one callback delivered. All three members stay empty when no callback ran.
struct Answer {
  std::optional<std::string> code;
  std::optional<std::string> msg;
  std::shared_ptr<QLServiceAPIWalletOrderAPDUProtocol> step;
};

// Asks for an order's first step and returns what the callback got. The callback writes to a local
// by reference, so this relies on the service answering inline, its default delivery: a later
// answer would write to an object already gone.
Answer first(SimService& service, std::shared_ptr<QLServiceAPIWalletOrderRequestAPDUProtocol> request) {
  Answer a;
  (void)service.wallet_APDUWithProtocol(std::move(request), [&](auto code, auto msg, auto step) {
    a = Answer{std::move(code), std::move(msg), std::move(step)};
  });
  return a;
}

TEST(SimWalletService, CardsItHasNoCodeForAreNotOffered) {
  SimService service;
  const auto a = first(service, std::make_shared<TamsaOperationParam>("t", PayCity::beijin()));
  // An empty code compares unequal to the text, so this also fails when no callback ran.
  EXPECT_EQ(a.code, std::string("3001"));
  EXPECT_EQ(a.step, nullptr);
}

TEST(SimWalletService, UploadsOfAnUnknownSessionAreRefused) {
  SimService service;
  auto step = std::make_shared<SimAPDUStep>();
  // The service is new and has handed out no step, so it cannot know this session.
  step->session = "nope";
  Answer a;
  (void)service.wallet_APDUWithResult(step, std::make_shared<TamsaOperationParam>("t", PayCity::hefei()), true,
                                      [&](auto code, auto msg, auto s) { a = Answer{code, msg, s}; });
  EXPECT_EQ(a.code, std::string("4004"));
}

TEST(SimWalletService, FirstStepOfATopUpInitialisesTheLoad) {
  SimService service;
  auto param = std::make_shared<TamsaOperationParam>("t", PayCity::hefei());
  const auto a = first(service, param);  // type 2 by default: a top-up
  ASSERT_NE(a.step, nullptr);
  const auto commands = a.step->api_walletOrderAPDUCommands();
  ASSERT_TRUE(commands.has_value());
  // Stops the test here on a shorter list, before the second command is indexed.
  ASSERT_EQ(commands->size(), 2u);
  // Four hex characters are two bytes: class 80, instruction 50.
  EXPECT_EQ((*commands)[1]->api_walletOrderAPDUCommand()->substr(0, 4), "8050");
  EXPECT_EQ(service.requests("wallet_APDUWithProtocol").at(0).args.at("orderToken"), "t");
}

}  // namespace
}  // namespace queldapay::sim
