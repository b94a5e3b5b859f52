#pragma once

namespace queldapay {

// The service-cloud requests (busCard_ and busCardsBinding_) of the host's service object.
class QLServiceBusCardAPI {
 public:
  virtual ~QLServiceBusCardAPI() = default;
};

}  // namespace queldapay
