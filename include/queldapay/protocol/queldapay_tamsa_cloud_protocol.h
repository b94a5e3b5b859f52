#pragma once

namespace queldapay {

// The interface of the Tamsa wallet cloud.
class QueldapayTamsaCloudProtocol {
 public:
  virtual ~QueldapayTamsaCloudProtocol() = default;
};

}  // namespace queldapay
