#pragma once

namespace queldapay {

// The interface of the Halcy wallet cloud.
class QueldapayHalcyCloudProtocol {
 public:
  virtual ~QueldapayHalcyCloudProtocol() = default;
};

}  // namespace queldapay
