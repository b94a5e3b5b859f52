#pragma once

#include <memory>

#include "queldapay/halcycloud/halcy_operation_param.h"
#include "wallet/script_runner.h"

namespace queldapay::detail {

// The Halcy cloud's runner: a check pattern is searched in the whole response.
class PayHalcyOperation final : public ScriptRunner {
 public:
  [[nodiscard]] static std::shared_ptr<PayHalcyOperation> make(std::shared_ptr<HalcyOperationParam> param) {
    return std::shared_ptr<PayHalcyOperation>(new PayHalcyOperation(std::move(param)));
  }

 protected:
  [[nodiscard]] bool passes(ByteView response, const std::string& pattern) const override;
  [[nodiscard]] bool printsFirstRequest() const override { return true; }

 private:
  explicit PayHalcyOperation(std::shared_ptr<HalcyOperationParam> param) : ScriptRunner(std::move(param)) {}
};

}  // namespace queldapay::detail
