/*
 * Keeps the token, city and fetch model of a Tamsa card operation and derives the request's card
 * AID and extra info from them at each call.
 */
#include "queldapay/tamsacloud/tamsa_operation_param.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "queldapay/platform/hex.h"

namespace queldapay {

TamsaOperationParam::TamsaOperationParam(std::string token, PayCity in)
    : city_(in), fetchModel_(in.info().tamsaFetchModel), token_(std::move(token)) {}

std::string TamsaOperationParam::api_walletOrderRequestAPDUAid() const {
  return hex::encodeUpper(city_.info().aid);
}

// Without a protocol ID the text is "{}", an empty JSON object.
std::string TamsaOperationParam::api_walletOrderRequestAPDUExtraInfo() const {
  nlohmann::json info = nlohmann::json::object();
  if (protocolID_) info["userProtocolId"] = *protocolID_;
  try {
    return info.dump();
  } catch (const nlohmann::json::exception&) {
    return "";  // a text that is not UTF-8
  }
}

}  // namespace queldapay
