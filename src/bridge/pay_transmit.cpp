#include "queldapay/bridge/pay_transmit.h"

#include <iostream>
#include <mutex>

#include "bridge/channel_hold.h"
#include "platform/no_destructor.h"
#include "platform/thread_safety.h"
#include "platform/unwind.h"
#include "profile/library_errors.h"
#include "queldapay/profile/pay_error.h"

namespace queldapay {

PayTransmit& PayTransmit::shared() {
  // Cloud work may still run on the pool while static destructors do.
  static detail::NoDestructor<PayTransmit> instance;
  return *instance;
}

struct PayTransmit::Fields {
  mutable detail::Mutex mutex;
  std::weak_ptr<NFCHalcyProtocol> bleDelegate QP_GUARDED_BY(mutex);
  DispatchQueue payQueue QP_GUARDED_BY(mutex) = DispatchQueue::global();
  std::shared_ptr<QLServiceAPI> nfcService QP_GUARDED_BY(mutex) = QLServiceAPI::defaultService();
};

PayTransmit::PayTransmit() : fields_(std::make_unique<Fields>()) {}

PayTransmit::~PayTransmit() = default;

std::shared_ptr<NFCHalcyProtocol> PayTransmit::bleDelegate() const { return bleDelegateReference().lock(); }

std::weak_ptr<NFCHalcyProtocol> PayTransmit::bleDelegateReference() const {
  detail::MutexLock lock(fields_->mutex);
  return fields_->bleDelegate;
}

DispatchQueue PayTransmit::payQueue() const {
  detail::MutexLock lock(fields_->mutex);
  return fields_->payQueue;
}

std::shared_ptr<QLServiceAPI> PayTransmit::nfcService() const {
  detail::MutexLock lock(fields_->mutex);
  return fields_->nfcService;
}

void PayTransmit::setBleDelegate(const std::shared_ptr<NFCHalcyProtocol>& channel) {
  detail::MutexLock lock(fields_->mutex);
  fields_->bleDelegate = channel;
}

void PayTransmit::setPayQueue(DispatchQueue queue) {
  detail::MutexLock lock(fields_->mutex);
  fields_->payQueue = std::move(queue);
}

void PayTransmit::setNfcService(std::shared_ptr<QLServiceAPI> service) {
  std::shared_ptr<QLServiceAPI> old;
  {
    detail::MutexLock lock(fields_->mutex);
    old = std::exchange(fields_->nfcService, std::move(service));
  }
  // `old` is released here, outside the lock: its destructor may call back into the bridge.
}

PlatformError PayTransmit::genericChannelError() {
  return PlatformError{"queldapay.NFCHalcyProtocol", -1, {{"msg", "the channel failed without an error object"}}};
}

namespace {

// Runs one call of the host's channel object: the one of the card operation this call belongs to, or,
// outside any, a card operation of its own. In a forked child it throws as every card operation does
// (the hold of its own asks that first), also on the thread that forked inside a card operation and so
// finds that operation's hold still its own: one rule for the child, whose channel object is a copy
// of the one its parent goes on using.
template <class Call>
auto onChannel(Call call) {
  const auto run = [&] {
    const auto* hold = detail::ChannelHold::current();
    const auto channel = hold->channel();
    if (!channel) throw hold->channelWasSet() ? PayError::weakRelease() : detail::PayErrorTexts::noChannelSet();
    // Only a PayError leaves the host's channel: whatever else it throws becomes bleError.
    try {
      return call(*channel);
    } catch (...) {
      throw detail::channelThrew(detail::caughtException());
    }
  };
  if (detail::ChannelHold::current() != nullptr) {
    detail::refuseInForkedChild();
    return run();
  }
  const detail::CardOperationHold hold;
  return run();
}

}  // namespace

void PayTransmit::openNFCChannel() const {
  onChannel([](NFCHalcyProtocol& channel) {
    std::optional<PlatformError> error;
    if (channel.openNFCChannelAndReturnError(error)) return;
    throw PayError::bleError(error ? std::move(*error) : genericChannelError());
  });
}

Bytes PayTransmit::transmit(ByteView command) const {
  return onChannel([command](NFCHalcyProtocol& channel) {
    std::optional<PlatformError> error;
    auto response = channel.transmit(command, error);
    if (response) return std::move(*response);
    throw PayError::bleError(error ? std::move(*error) : genericChannelError());
  });
}

void PayTransmit::debugPrint(std::string_view line) const {
  if (!debugPrinting()) return;
  static detail::NoDestructor<std::mutex> printMutex;
  std::lock_guard lock(*printMutex);
  std::cout << line << '\n';
}

}  // namespace queldapay
