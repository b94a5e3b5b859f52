#pragma once

#include <atomic>
#include <memory>
#include <string_view>

#include "queldapay/host/nfc_halcy_protocol.h"
#include "queldapay/host/ql_service_api.h"
#include "queldapay/platform/bytes.h"
#include "queldapay/platform/dispatch_queue.h"

namespace queldapay {

namespace detail {
class ChannelHold;
template <class T>
class NoDestructor;
}

// The one place through which the library reaches what the host supplies: the channel to the band,
// the service object and the queue of the cloud work. One per process, filled by the facade.
class PayTransmit {
 public:
  [[nodiscard]] static PayTransmit& shared();

  PayTransmit(const PayTransmit&) = delete;
  PayTransmit& operator=(const PayTransmit&) = delete;

  // The fields are read as a snapshot under a lock: the facade may overwrite them from any thread.
  [[nodiscard]] std::shared_ptr<NFCHalcyProtocol> bleDelegate() const;  // empty once the host let it go
  [[nodiscard]] DispatchQueue payQueue() const;
  [[nodiscard]] std::shared_ptr<QLServiceAPI> nfcService() const;  // may be empty

  // Held weakly: the host owns its channel object.
  void setBleDelegate(const std::shared_ptr<NFCHalcyProtocol>& channel);
  void setPayQueue(DispatchQueue queue);
  void setNfcService(std::shared_ptr<QLServiceAPI> service);

  // Both go to the channel object of the card operation they belong to, the one that was current when
  // that operation's turn on the channel began; called outside any card operation, each is one of its
  // own and waits for the channel's turn. Whatever the host's channel throws, other than a PayError,
  // becomes PayError::bleError.
  // Throws PayError::weakRelease or PayError::bleError.
  void openNFCChannel() const;
  // The whole response, status word included, unchanged. Throws PayError::weakRelease or bleError.
  [[nodiscard]] Bytes transmit(ByteView command) const;

  // Debug printing (off by default). Nothing the library prints carries a secret.
  [[nodiscard]] bool debugPrinting() const { return debugPrinting_.load(std::memory_order_relaxed); }
  void setDebugPrinting(bool on) { debugPrinting_.store(on, std::memory_order_relaxed); }
  void debugPrint(std::string_view line) const;

  // The error object that stands for one the host failed to give.
  [[nodiscard]] static PlatformError genericChannelError();

 private:
  PayTransmit();
  ~PayTransmit();
  friend class detail::NoDestructor<PayTransmit>;  // the one instance, never destroyed

  // The reference as it is set, expired or not: a card operation's hold keeps it, to tell a channel
  // object the host let go from none set at all.
  friend class detail::ChannelHold;
  [[nodiscard]] std::weak_ptr<NFCHalcyProtocol> bleDelegateReference() const;

  struct Fields;  // the three fields, each read and written under one lock
  const std::unique_ptr<Fields> fields_;
  std::atomic<bool> debugPrinting_{false};
};

}  // namespace queldapay
