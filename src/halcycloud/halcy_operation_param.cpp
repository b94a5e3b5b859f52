/*
 * Builds two request values from the parameter's fields: the city's code and a JSON text of user
 * details.
 */
#include "queldapay/halcycloud/halcy_operation_param.h"

#include <nlohmann/json.hpp>

namespace queldapay {

std::string HalcyOperationParam::api_walletOrderRequestAPDUCityID() const { return city_.info().code; }

std::string HalcyOperationParam::api_walletOrderRequestAPDUExtraInfo() const {
  nlohmann::json info = nlohmann::json::object();
  // A set but empty protocolID_ is still written, while an empty phone_ is left out; with neither,
  // the text is "{}".
  if (protocolID_) info["userProtocolId"] = *protocolID_;
  if (!phone_.empty()) info["mob_num"] = phone_;
  try {
    return info.dump();
  } catch (const nlohmann::json::exception&) {
    return "";  // a text that is not UTF-8
  }
}

}  // namespace queldapay
