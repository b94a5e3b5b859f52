/*
 * Checks the parameter object of a wallet order: what a new one answers and how its answers follow
 * its setters. The city ID derives from the city given to the constructor, the order ID from the
 * order number, and the extra info is JSON text built from the phone and the agreement number. The
 * other texts give back what was stored.
 */
#include "queldapay/halcycloud/halcy_operation_param.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace queldapay {
namespace {

TEST(HalcyOperationParam, NewObjectAnswers) {
  const HalcyOperationParam param(PayCity::hefei());
  // With neither phone nor agreement set, the extra info is an empty JSON object and not an empty
  // text, so it can still be parsed.
  EXPECT_EQ(param.api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::recharge);
  EXPECT_EQ(param.api_walletOrderRequestAPDUExtraInfo(), "{}");
  EXPECT_EQ(param.api_walletOrderRequestAPDUCityID(), PayCity::hefei().info().code);
  for (const auto& text :
       {param.api_walletOrderRequestAPDUOrderID(), param.api_walletOrderRequestAPDUAid(),
        param.api_walletOrderRequestAPDUOrderToken(), param.api_walletOrderRequestAPDUFetchMode(),
        param.api_walletOrderRequestAPDUBalance(), param.api_walletOrderRequestAPDUCardNumber(),
        param.api_walletOrderRequestAPDUTamsaCityID()}) {
    EXPECT_EQ(text, "");
  }
}

TEST(HalcyOperationParam, CityIDOfALingnantongCityIsItsSubCitysCode) {
  const HalcyOperationParam param(PayCity::lingnantong(CityLingnantong::foushan));
  // The sub-city chosen at construction decides the code, so the answer is compared with the
  // sub-city table.
  EXPECT_EQ(param.api_walletOrderRequestAPDUCityID(), getSubCityInformation(CityLingnantong::foushan).cityCode);
}

TEST(HalcyOperationParam, ExtraInfoFollowsPhoneAndAgreement) {
  HalcyOperationParam param(PayCity::beijin());
  // The lambda holds the object by reference and parses anew on each call, so it sees the latest
  // setter. Comparing parsed JSON ignores key order and spacing.
  const auto extra = [&] { return nlohmann::json::parse(param.api_walletOrderRequestAPDUExtraInfo()); };
  param.setPhone("13800000000");
  EXPECT_EQ(extra(), (nlohmann::json{{"mob_num", "13800000000"}}));
  param.setProtocolID("P1");
  EXPECT_EQ(extra(), (nlohmann::json{{"mob_num", "13800000000"}, {"userProtocolId", "P1"}}));
  // Clearing differs between the two: an empty phone removes mob_num, while an agreement set to an
  // empty text stays as a key with an empty value.
  param.setPhone("");
  EXPECT_EQ(extra(), (nlohmann::json{{"userProtocolId", "P1"}}));
  param.setProtocolID("");
  EXPECT_EQ(extra(), (nlohmann::json{{"userProtocolId", ""}}));
}

TEST(HalcyOperationParam, OrderIDFollowsTheOrderNumberAndStoredTextsAnswerWhatWasSet) {
  HalcyOperationParam param(PayCity::beijin());
  param.setOrderNum("O-7");
  EXPECT_EQ(param.api_walletOrderRequestAPDUOrderID(), "O-7");
  // Each setter gets its own letter, so two fields that were swapped or shared would show in the
  // reads below.
  param.setApi_walletOrderRequestAPDUAid("A");
  param.setApi_walletOrderRequestAPDUOrderToken("T");
  param.setApi_walletOrderRequestAPDUFetchMode("F");
  param.setApi_walletOrderRequestAPDUBalance("B");
  param.setApi_walletOrderRequestAPDUCardNumber("N");
  param.setApi_walletOrderRequestAPDUTamsaCityID("C");
  EXPECT_EQ(param.api_walletOrderRequestAPDUAid(), "A");
  EXPECT_EQ(param.api_walletOrderRequestAPDUOrderToken(), "T");
  EXPECT_EQ(param.api_walletOrderRequestAPDUFetchMode(), "F");
  EXPECT_EQ(param.api_walletOrderRequestAPDUBalance(), "B");
  EXPECT_EQ(param.api_walletOrderRequestAPDUCardNumber(), "N");
  EXPECT_EQ(param.api_walletOrderRequestAPDUTamsaCityID(), "C");
}

}  // namespace
}  // namespace queldapay
