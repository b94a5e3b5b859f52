/*
 * Keeps one process-wide service pointer behind a mutex. Readers receive their own shared_ptr
 * copy, so replacing the default does not destroy a service they still hold.
 */
#include "queldapay/host/ql_service_api.h"

#include <mutex>

#include "platform/no_destructor.h"

namespace queldapay {
namespace {

std::mutex& defaultMutex() {
  static detail::NoDestructor<std::mutex> mutex;
  return *mutex;
}

// Null until a service is set; hold defaultMutex() while using the reference.
std::shared_ptr<QLServiceAPI>& defaultSlot() {
  static detail::NoDestructor<std::shared_ptr<QLServiceAPI>> service;
  return *service;
}

}  // namespace

std::shared_ptr<QLServiceAPI> QLServiceAPI::defaultService() {
  std::lock_guard lock(defaultMutex());
  return defaultSlot();
}

void QLServiceAPI::setDefaultService(std::shared_ptr<QLServiceAPI> service) {
  std::lock_guard lock(defaultMutex());
  defaultSlot() = std::move(service);
}

}  // namespace queldapay
