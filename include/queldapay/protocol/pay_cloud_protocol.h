#pragma once

namespace queldapay {

// The interface of the service cloud.
class PayCloudProtocol {
 public:
  virtual ~PayCloudProtocol() = default;
};

}  // namespace queldapay
