#include "queldapay/platform/dispatch_queue.h"

#include <pthread.h>

#include <cstdio>
#include <memory>
#include <string>
#include <utility>

#include "platform/dispatch/overcommit.h"
#include "platform/dispatch/pool.h"
#include "platform/dispatch/queue_impl.h"
#include "platform/dispatch/serial_queue.h"
#include "platform/dispatch/task_frame.h"
#include "platform/loggable.h"
#include "platform/no_destructor.h"
#include "platform/thread_safety.h"
#include "platform/uncaught_exception.h"
#include "platform/unwind.h"

namespace queldapay {
namespace detail {
namespace {

// Its tasks run on the pool side by side; sync() runs the task at once on the calling thread.
class ConcurrentQueue final : public QueueImpl {
 public:
  using QueueImpl::QueueImpl;

  void async(Pool& pool, DispatchQueue::Task task, bool overcommit) override {
    pool.submit(
        [self = shared_from_this(), task = std::move(task)] {
          const TaskFrame frame(self.get());
          runGuarded(task);
        },
        overcommit);
  }
  void sync(Pool& /*pool*/, const DispatchQueue::Task& task) override {
    const TaskFrame frame(this);
    task();
  }
  [[nodiscard]] bool serial() const override { return false; }
};

// One line, whatever the label and the exception's text hold.
void writeUncaught(const std::exception_ptr& error) {
  const auto* queue = TaskFrame::innermost();
  std::string line = queue != nullptr ? "queldapay: a task of queue \"" + loggable(queue->label()) + "\" threw "
                                      : std::string("queldapay: a callback threw ");
  line += inspectException(
      error, [](const std::exception& e) { return std::string("an exception: ") + loggable(e.what()); },
      [] { return std::string("something that is not a std::exception"); });
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

// The queue's own work after a task (what escaped it reported, its captures released) runs with
// cancellation held off: a task may leave its thread cancelled, and a capture's destructor or the
// handler may pass a cancellation point, where an unwind would leave a noexcept function or a catch
// block through std::terminate.
void holdCancellationForQueueWork() { pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, nullptr); }

// The queue's one point after a task: the thread goes on as a new one would, cancellation enabled and
// deferred, or a cancellation left pending ends it here.
void resetCancellationAndEndIfPending() {
  pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, nullptr);
  pthread_setcancelstate(PTHREAD_CANCEL_ENABLE, nullptr);
  pthread_testcancel();
}

class UncaughtExceptionHandler {
 public:
  static UncaughtExceptionHandler& instance() {
    static NoDestructor<UncaughtExceptionHandler> handler;
    return *handler;
  }

  void set(DispatchQueue::ExceptionHandler handler) {
    auto other = handler ? std::make_shared<const DispatchQueue::ExceptionHandler>(std::move(handler)) : nullptr;
    {
      MutexLock lock(mutex_);
      handler_.swap(other);
    }
    // The old handler goes here, outside the lock: its captures' destructors may set another.
  }

  void report(const std::exception_ptr& error) {
    // The handler is the application's, and may pass a cancellation point wherever it was called from.
    const CancellationHeld held;
    std::shared_ptr<const DispatchQueue::ExceptionHandler> handler;
    {
      MutexLock lock(mutex_);
      handler = handler_;
    }
    if (!handler) {
      writeUncaught(error);
      return;
    }
    if (const auto escaped = thrownBy([&] { (*handler)(error); })) writeUncaught(escaped);
  }

 private:
  Mutex mutex_;
  std::shared_ptr<const DispatchQueue::ExceptionHandler> handler_ QP_GUARDED_BY(mutex_);  // empty: the default
};

}  // namespace

void runGuarded(const DispatchQueue::Task& task) {
  const auto escaped = thrownBy(task);
  holdCancellationForQueueWork();
  if (escaped) UncaughtExceptionHandler::instance().report(escaped);
}

void runAndRelease(DispatchQueue::Task& task) {
  runGuarded(task);
  task = nullptr;
  resetCancellationAndEndIfPending();
}

void reportUncaught(const std::exception_ptr& error) { UncaughtExceptionHandler::instance().report(error); }

void Overcommit::async(const DispatchQueue& queue, DispatchQueue::Task task) {
  queue.impl_->async(Pool::instance(), std::move(task), true);
}

}  // namespace detail

DispatchQueue DispatchQueue::global() {
  static const detail::NoDestructor<std::shared_ptr<detail::QueueImpl>> impl(
      std::make_shared<detail::ConcurrentQueue>("com.queldapay.global"));
  return DispatchQueue(*impl);
}

DispatchQueue DispatchQueue::serial(std::string label) {
  return DispatchQueue(std::make_shared<detail::SerialQueue>(std::move(label)));
}

DispatchQueue DispatchQueue::concurrent(std::string label) {
  return DispatchQueue(std::make_shared<detail::ConcurrentQueue>(std::move(label)));
}

void DispatchQueue::async(Task task) const {
  impl_->async(detail::Pool::instance(), std::move(task), false);
}

void DispatchQueue::sync(const Task& task) const {
  impl_->sync(detail::Pool::instance(), task);
}

void DispatchQueue::setUncaughtExceptionHandler(ExceptionHandler handler) {
  detail::UncaughtExceptionHandler::instance().set(std::move(handler));
}

const std::string& DispatchQueue::label() const { return impl_->label(); }
bool DispatchQueue::isSerial() const { return impl_->serial(); }
bool DispatchQueue::isCurrent() const { return detail::TaskFrame::inside(impl_.get()); }

std::string DispatchQueue::currentLabel() {
  const auto* queue = detail::TaskFrame::innermost();
  return queue != nullptr ? queue->label() : std::string();
}

}  // namespace queldapay
