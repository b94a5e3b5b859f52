#include "queldapay/platform/dispatch_queue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace queldapay {
namespace detail {

namespace {

thread_local const QueueImpl* tCurrentQueue = nullptr;

// Restores the thread's current queue when a task ends, also when it throws.
class CurrentQueueScope {
 public:
  explicit CurrentQueueScope(const QueueImpl* queue) : previous_(tCurrentQueue) { tCurrentQueue = queue; }
  ~CurrentQueueScope() { tCurrentQueue = previous_; }
  CurrentQueueScope(const CurrentQueueScope&) = delete;
  CurrentQueueScope& operator=(const CurrentQueueScope&) = delete;

 private:
  const QueueImpl* previous_;
};

void runGuarded(const DispatchQueue::Task& task) {
  try {
    task();
  } catch (...) {
    // A task never lets an exception escape: the worker must survive it.
  }
}

// The worker pool behind every queue.
class Pool {
 public:
  static Pool& instance() {
    // Leaked on purpose: workers may still run while static destructors do.
    static Pool* pool = new Pool();
    return *pool;
  }

  void submit(DispatchQueue::Task task) {
    std::unique_lock lock(mutex_);
    tasks_.push_back(std::move(task));
    // Every queued task gets a worker of its own: tasks may block waiting for later ones.
    if (tasks_.size() > static_cast<std::size_t>(idle_) && workers_ < kMaxWorkers) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    } else {
      cv_.notify_one();
    }
  }

 private:
  static constexpr int kMaxWorkers = 256;

  Pool() {
    const int initial = std::max(2, static_cast<int>(std::thread::hardware_concurrency()));
    std::lock_guard lock(mutex_);
    for (int i = 0; i < initial; ++i) {
      ++workers_;
      std::thread([this] { work(); }).detach();
    }
  }

  void work() {
    std::unique_lock lock(mutex_);
    for (;;) {
      ++idle_;
      cv_.wait(lock, [this] { return !tasks_.empty(); });
      --idle_;
      auto task = std::move(tasks_.front());
      tasks_.pop_front();
      lock.unlock();
      runGuarded(task);
      task = nullptr;  // release captures outside the lock
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<DispatchQueue::Task> tasks_;
  int workers_ = 0;
  int idle_ = 0;
};

}  // namespace

class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
 public:
  QueueImpl(std::string label, bool serial) : label_(std::move(label)), serial_(serial) {}

  void async(DispatchQueue::Task task) {
    if (!serial_) {
      Pool::instance().submit([self = shared_from_this(), task = std::move(task)] {
        CurrentQueueScope scope(self.get());
        runGuarded(task);
      });
      return;
    }
    std::lock_guard lock(mutex_);
    pending_.push_back(std::move(task));
    if (!draining_) {
      draining_ = true;
      Pool::instance().submit([self = shared_from_this()] { self->drain(); });
    }
  }

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] bool serial() const { return serial_; }

 private:
  // Runs the serial queue's tasks one after another on one pool worker, then hands the worker back.
  void drain() {
    CurrentQueueScope scope(this);
    for (;;) {
      DispatchQueue::Task task;
      {
        std::lock_guard lock(mutex_);
        if (pending_.empty()) {
          draining_ = false;
          return;
        }
        task = std::move(pending_.front());
        pending_.pop_front();
      }
      runGuarded(task);
    }
  }

  const std::string label_;
  const bool serial_;
  std::mutex mutex_;
  std::deque<DispatchQueue::Task> pending_;
  bool draining_ = false;
};

}  // namespace detail

DispatchQueue DispatchQueue::global() {
  static const auto* impl = new std::shared_ptr<detail::QueueImpl>(
      std::make_shared<detail::QueueImpl>("com.queldapay.global", false));
  return DispatchQueue(*impl);
}

DispatchQueue DispatchQueue::serial(std::string label) {
  return DispatchQueue(std::make_shared<detail::QueueImpl>(std::move(label), true));
}

DispatchQueue DispatchQueue::concurrent(std::string label) {
  return DispatchQueue(std::make_shared<detail::QueueImpl>(std::move(label), false));
}

void DispatchQueue::async(Task task) const { impl_->async(std::move(task)); }

void DispatchQueue::sync(const Task& task) const {
  std::promise<void> done;
  auto finished = done.get_future();
  impl_->async([&task, &done] {

    try {
      task();
    } catch (...) {
    }
    done.set_value();
  });
  finished.wait();
}

const std::string& DispatchQueue::label() const { return impl_->label(); }
bool DispatchQueue::isSerial() const { return impl_->serial(); }
bool DispatchQueue::isCurrent() const { return detail::tCurrentQueue == impl_.get(); }

std::string DispatchQueue::currentLabel() {
  return detail::tCurrentQueue ? detail::tCurrentQueue->label() : std::string();
}

}  // namespace queldapay
