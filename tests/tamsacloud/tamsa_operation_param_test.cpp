/*
 * Pins down what a parameter object built from an order token and a city answers: its defaults,
 * the JSON text made from its optional protocol ID, and the texts its setters store. The extra
 * info follows the latest protocol ID, so that test's steps share one object.
 */
#include "queldapay/tamsacloud/tamsa_operation_param.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

TEST(TamsaOperationParam, NewObjectAnswers) {
  const TamsaOperationParam param("tok", PayCity::hefei());
  const std::string aid = hex::encodeUpper(PayCity::hefei().info().aid);
  EXPECT_EQ(param.api_walletOrderRequestAPDUType(), QLServiceWalletInstructionType::recharge);
  EXPECT_EQ(param.api_walletOrderRequestAPDUBalance(), "0");
  EXPECT_EQ(param.api_walletOrderRequestAPDUExtraInfo(), "{}");
  EXPECT_EQ(param.api_walletOrderRequestAPDUFetchMode(), "SYNC");
  EXPECT_EQ(param.api_walletOrderRequestAPDUOrderToken(), "tok");
  EXPECT_EQ(param.api_walletOrderRequestAPDUAid(), aid);
  // Two hex digits per byte. An encoder that returned nothing could still satisfy the comparison
  // above, but not this one.
  EXPECT_EQ(param.api_walletOrderRequestAPDUAid().size(), 2 * PayCity::hefei().info().aid.size());
  EXPECT_EQ(param.api_walletOrderRequestAPDUCityID(), "");
  EXPECT_EQ(param.api_walletOrderRequestAPDUTamsaCityID(), "");
  EXPECT_EQ(param.api_walletOrderRequestAPDUCardNumber(), "");
  EXPECT_EQ(param.api_walletOrderRequestAPDUOrderID(), "");
  EXPECT_FALSE(param.protocolID().has_value());
}

TEST(TamsaOperationParam, ExtraInfoCarriesTheAgreementWhenPresent) {
  TamsaOperationParam param("tok", PayCity::beijin());
  // An empty ID still counts as present, so its key is written; nullopt is what leaves the key
  // out.
  param.setProtocolID("");
  EXPECT_EQ(param.api_walletOrderRequestAPDUExtraInfo(), R"({"userProtocolId":""})");
  // Written by the JSON library: a quote cannot end the text early.
  param.setProtocolID(R"(p"1","x":"y)");
  // Pasted in unescaped, the value would end after its first p, and the parse would throw.
  EXPECT_EQ(nlohmann::json::parse(param.api_walletOrderRequestAPDUExtraInfo()),
            (nlohmann::json{{"userProtocolId", R"(p"1","x":"y)"}}));
  param.setProtocolID(std::nullopt);
  EXPECT_EQ(param.api_walletOrderRequestAPDUExtraInfo(), "{}");
}

TEST(TamsaOperationParam, StoredTextsAnswerWhatWasSet) {
  TamsaOperationParam param("tok", PayCity::beijin());
  // Each setter gets a different text, so one that wrote to another's field would show in the
  // reads below.
  param.setApi_walletOrderRequestAPDUTamsaCityID("t");
  param.setApi_walletOrderRequestAPDUCityID("c");
  param.setApi_walletOrderRequestAPDUBalance("12");
  param.setApi_walletOrderRequestAPDUCardNumber("n");
  param.setApi_walletOrderRequestAPDUOrderID("o");
  EXPECT_EQ(param.api_walletOrderRequestAPDUTamsaCityID(), "t");
  EXPECT_EQ(param.api_walletOrderRequestAPDUCityID(), "c");
  EXPECT_EQ(param.api_walletOrderRequestAPDUBalance(), "12");
  EXPECT_EQ(param.api_walletOrderRequestAPDUCardNumber(), "n");
  EXPECT_EQ(param.api_walletOrderRequestAPDUOrderID(), "o");
}

}  // namespace
}  // namespace queldapay
