#pragma once

namespace queldapay {

// What a service-object request returns: the host's handle on the request it sent.
class QLServiceRequest {
 public:
  virtual ~QLServiceRequest() = default;
  // The service framework's debug print of the request. Asked only with debug printing on.
  virtual void printCURL() = 0;
};

}  // namespace queldapay
