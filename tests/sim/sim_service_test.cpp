/*
 * Checks that the simulated service records each request with its arguments, and that it calls
 * back once, inline, by default and twice when told to.
 */
#include "sim/sim_service.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "support/bounded.h"

namespace queldapay::sim {
namespace {

TEST(SimService, RecordsRequestsAndDeliversAsAsked) {
  auto service = std::make_shared<SimService>();
  service->setCardIDAnswer("123", {.cardID = "card-9"});
  std::atomic<int> calls{0};
  std::optional<std::string> seen;
  auto request = service->wallet_cardIDWithCityID("0010", "aid", "123", [&](auto, auto, auto id) {
    seen = id;
    ++calls;
  });
  ASSERT_TRUE(request);
  EXPECT_EQ(calls.load(), 1);  // inline by default
  EXPECT_EQ(seen, "card-9");

  service->setDelivery(Delivery::twice);
  // The answers' own: they may outlive a test that gave up on them.
  const auto later = std::make_shared<std::atomic<int>>(0);
  (void)service->wallet_cardIDWithCityID("0010", "aid", "123", [later](auto, auto, auto) { ++*later; });
  // The doubled answers may still be running on the service's own threads, so the count is read
  // only after the drain.
  ASSERT_TRUE(testing::drained(service));
  EXPECT_EQ(later->load(), 2);
  // Two calls were made and three callbacks ran (1 + 2): a repeated delivery adds no request.
  ASSERT_EQ(service->requests("wallet_cardIDWithCityID").size(), 2u);
  EXPECT_EQ(service->requests()[0].args.at("cityID"), "0010");
}

}  // namespace
}  // namespace queldapay::sim
