#pragma once

#include <memory>

#include "queldapay/tamsacloud/tamsa_operation_param.h"
#include "wallet/script_runner.h"

namespace queldapay::detail {

// The Tamsa cloud's runner: a check pattern is searched in the status word alone.
class PayTamsaOperation final : public ScriptRunner {
 public:
  [[nodiscard]] static std::shared_ptr<PayTamsaOperation> make(std::shared_ptr<TamsaOperationParam> param) {
    return std::shared_ptr<PayTamsaOperation>(new PayTamsaOperation(std::move(param)));
  }

 protected:
  [[nodiscard]] bool passes(ByteView response, const std::string& pattern) const override;
  [[nodiscard]] bool printsFirstRequest() const override { return false; }

 private:
  explicit PayTamsaOperation(std::shared_ptr<TamsaOperationParam> param) : ScriptRunner(std::move(param)) {}
};

}  // namespace queldapay::detail
