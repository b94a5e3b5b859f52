#include "queldapay/platform/dispatch_queue.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <optional>
#include <stdexcept>
#include <thread>

#include "platform/queue_access.h"
#include "platform/scope_exit.h"
#include "platform/scoped_value.h"
#include "platform/thread_safety.h"
#include "platform/uncaught_exception.h"
#include "platform/unwind.h"

namespace queldapay {
namespace detail {

namespace {

// The queues whose tasks this thread is running, innermost first: a task that syncs onto another
// queue has not finished, so its thread is still inside its own queue as well.
struct Frame {
  const QueueImpl* queue;
  const Frame* outer;
};
thread_local const Frame* tFrame = nullptr;

// Marks the calling thread, for its scope, as running a task of `queue`.
class RunningTask {
 public:
  explicit RunningTask(const QueueImpl* queue) : frame_{queue, tFrame}, mark_(tFrame, &frame_) {}
  RunningTask(const RunningTask&) = delete;
  RunningTask& operator=(const RunningTask&) = delete;

 private:
  const Frame frame_;
  const ScopedValue<const Frame*> mark_;
};

bool runsATaskOf(const QueueImpl* queue) {
  for (const auto* frame = tFrame; frame != nullptr; frame = frame->outer) {
    if (frame->queue == queue) return true;
  }
  return false;
}

void writeUncaught(const std::exception_ptr& error) {
  std::string line = tFrame ? "queldapay: a task of queue \"" + DispatchQueue::currentLabel() + "\" threw "
                            : std::string("queldapay: a callback threw ");
  line += inspectException(
      error, [](const std::exception& e) { return std::string("an exception: ") + e.what(); },
      [] { return std::string("something that is not a std::exception"); });
  line += '\n';
  std::fputs(line.c_str(), stderr);
}

class UncaughtExceptionHandler {
 public:
  static UncaughtExceptionHandler& instance() {
    // Leaked on purpose, like the pool: a worker may report while static destructors run.
    static auto* const handler = new UncaughtExceptionHandler();
    return *handler;
  }

  void set(DispatchQueue::ExceptionHandler handler) {
    auto replacement = handler ? std::make_shared<const DispatchQueue::ExceptionHandler>(std::move(handler)) : nullptr;
    MutexLock lock(mutex_);
    handler_ = std::move(replacement);
  }

  void report(const std::exception_ptr& error) {
    std::shared_ptr<const DispatchQueue::ExceptionHandler> handler;
    {
      MutexLock lock(mutex_);
      handler = handler_;
    }
    if (!handler) {
      writeUncaught(error);
      return;
    }
    try {
      (*handler)(error);
    } catch (...) {
      writeUncaught(caughtException());
    }
  }

 private:
  Mutex mutex_;
  std::shared_ptr<const DispatchQueue::ExceptionHandler> handler_ QP_GUARDED_BY(mutex_);  // empty: the default
};

// A worker outlives whatever its tasks throw; a thread's cancellation unwinds on (see unwind.h).
void runGuarded(const DispatchQueue::Task& task) {
  try {
    task();
  } catch (...) {
    UncaughtExceptionHandler::instance().report(caughtException());
  }
}

// The worker threads behind every queue.
//
// Every task that no idle worker will take gets a new thread, since tasks may wait for later ones,
// up to kMaxBusy workers; an overcommitted task gets one whatever the cap. Workers idle for kIdleLife
// end, down to a floor of about the core count. Every count is kept right on every way out of a
// worker, a cancellation acted on in its idle wait included; a thread that cannot be started is tried
// again by the keeper, a thread of the pool's own that needs no new thread to do it.
class Pool {
 public:
  static Pool& instance() {
    // Leaked on purpose: workers may still run while static destructors do.
    static Pool* pool = new Pool();
    return *pool;
  }

  void submit(DispatchQueue::Task task, bool overcommit) {
    MutexLock lock(mutex_);
    (overcommit ? overcommitted_ : tasks_).push_back(std::move(task));
    if (idle_ > 0) workArrived_.notify_one();
    grow();
  }

 private:
  static constexpr int kMaxBusy = 256;
  static constexpr auto kIdleLife = std::chrono::seconds(5);
  static constexpr auto kRetryAfter = std::chrono::milliseconds(50);

  Pool() : floor_(std::max(2, static_cast<int>(std::thread::hardware_concurrency()))) {
    MutexLock lock(mutex_);
    startKeeper();
  }

  // How many more workers the queued tasks need now: one for each task that no idle or starting
  // worker will take (they take overcommitted tasks first), within the cap for all but those.
  [[nodiscard]] int shortfall() const QP_REQUIRES(mutex_) {
    const int free = idle_ + starting_;
    const int queued = static_cast<int>(overcommitted_.size() + tasks_.size());
    if (queued <= free) return 0;
    const int overcommitShort = std::max(0, static_cast<int>(overcommitted_.size()) - free);
    return std::min(queued - free, std::max(kMaxBusy - threads_, overcommitShort));
  }

  void grow() QP_REQUIRES(mutex_) {
    for (int wanted = shortfall(); wanted > 0; --wanted) {
      if (!spawn()) {
        // A keeper that could not start with the pool is tried again where it is needed.
        if (!keeperStarted_) startKeeper();
        retryOwed_ = true;
        keeperWake_.notify_one();
        return;
      }
    }
  }

  bool spawn() QP_REQUIRES(mutex_) {
    try {
      std::thread([this] { work(); }).detach();
    } catch (const std::exception&) {
      return false;  // no thread to be had now (EAGAIN, memory): the keeper tries again
    }
    ++threads_;
    ++starting_;
    return true;
  }

  void startKeeper() QP_REQUIRES(mutex_) {
    try {
      std::thread([this] { keep(); }).detach();
      keeperStarted_ = true;
    } catch (const std::exception&) {
      // Tried again by the next thread start that fails.
    }
  }

  void keep() {
    MutexLock lock(mutex_);
    for (;;) {
      while (!retryOwed_) lock.wait(keeperWake_);
      lock.unlock();
      std::this_thread::sleep_for(kRetryAfter);
      lock.lock();
      retryOwed_ = false;
      grow();
    }
  }

  void work() {
    bool counted = true;
    const ScopeExit leave([this, &counted] { left(counted); });
    MutexLock lock(mutex_);
    --starting_;
    for (;;) {
      auto task = take(lock);
      if (!task) {
        --threads_;
        counted = false;
        return;
      }
      lock.unlock();
      runGuarded(*task);
      task.reset();  // its captures go outside the lock
      lock.lock();
    }
  }

  // The next task, or none when this worker should end: idle for kIdleLife while more than the floor
  // are alive, or idle at all while more than the cap are.
  std::optional<DispatchQueue::Task> take(MutexLock& lock) QP_REQUIRES(mutex_) {
    ++idle_;
    // Runs with the mutex held, also when a cancellation unwinds out of the wait.
    const ScopeExit busy([this]() QP_NO_THREAD_SAFETY_ANALYSIS { --idle_; });
    auto deadline = std::chrono::steady_clock::now() + kIdleLife;
    while (overcommitted_.empty() && tasks_.empty()) {
      if (threads_ > kMaxBusy) return std::nullopt;
      if (lock.waitUntil(workArrived_, deadline) == std::cv_status::no_timeout) continue;
      if (!overcommitted_.empty() || !tasks_.empty()) break;
      if (threads_ > floor_) return std::nullopt;
      deadline = std::chrono::steady_clock::now() + kIdleLife;
    }
    auto& from = overcommitted_.empty() ? tasks_ : overcommitted_;
    auto task = std::move(from.front());
    from.pop_front();
    return task;
  }

  void left(bool counted) {
    MutexLock lock(mutex_);
    if (counted) --threads_;
    // What a cancelled worker would have taken next goes to a new one.
    grow();
  }

  const int floor_;
  Mutex mutex_;
  std::condition_variable workArrived_;
  std::condition_variable keeperWake_;
  std::deque<DispatchQueue::Task> overcommitted_ QP_GUARDED_BY(mutex_);
  std::deque<DispatchQueue::Task> tasks_ QP_GUARDED_BY(mutex_);
  int threads_ QP_GUARDED_BY(mutex_) = 0;   // workers alive
  int starting_ QP_GUARDED_BY(mutex_) = 0;  // started, and not yet looking for a task
  int idle_ QP_GUARDED_BY(mutex_) = 0;      // looking for a task
  bool keeperStarted_ QP_GUARDED_BY(mutex_) = false;
  bool retryOwed_ QP_GUARDED_BY(mutex_) = false;  // a thread could not be started
};

}  // namespace

// A serial queue is run by one thread at a time: a pool worker that drains it, or a caller of sync()
// whose turn has come. Between them it is either running or waiting for a worker of the pool.
class QueueImpl : public std::enable_shared_from_this<QueueImpl> {
 public:
  QueueImpl(std::string label, bool serial) : label_(std::move(label)), serial_(serial) {}

  void async(DispatchQueue::Task task, bool overcommit) {
    if (!serial_) {
      Pool::instance().submit(
          [self = shared_from_this(), task = std::move(task)] {
            const RunningTask running(self.get());
            runGuarded(task);
          },
          overcommit);
      return;
    }
    MutexLock lock(mutex_);
    pending_.push_back(Entry{std::move(task), nullptr, overcommit});
    if (overcommit) ++overcommitted_;
    schedule();
  }

  void sync(const DispatchQueue::Task& task) {
    if (!serial_) {
      const RunningTask running(this);
      task();
      return;
    }
    if (runsATaskOf(this)) {
      throw std::logic_error("DispatchQueue::sync onto the serial queue \"" + label_ +
                             "\" from one of its own tasks, which would wait for itself");
    }
    waitForTurn();
    const ScopeExit passOn([this] {
      MutexLock lock(mutex_);
      letGo();
    });
    const RunningTask running(this);
    task();
  }

  [[nodiscard]] const std::string& label() const { return label_; }
  [[nodiscard]] bool serial() const { return serial_; }

 private:
  // A sync caller's place in the line. Its fields are read and written under mutex_ only.
  struct Turn {
    std::condition_variable given;
    bool isGiven = false;
  };
  struct Entry {
    DispatchQueue::Task task;
    Turn* turn = nullptr;  // set for a sync caller waiting on its own thread; the task is then empty
    bool overcommit = false;
  };

  void waitForTurn() {
    MutexLock lock(mutex_);
    if (!running_ && pending_.empty()) {
      running_ = true;
      return;
    }
    Turn turn;
    pending_.push_back(Entry{{}, &turn, false});
    ++turnsWaiting_;
    // The tasks before this caller are what it waits for: they must not wait for a worker in turn.
    schedule();
    // A cancellation unwinds out of the wait with the mutex held again: the caller leaves the line,
    // or passes on the queue it was just given, so that the queue never waits for a thread that is gone.
    ScopeExit leave([&]() QP_NO_THREAD_SAFETY_ANALYSIS {
      if (turn.isGiven) {
        letGo();
      } else {
        std::erase_if(pending_, [&](const Entry& entry) { return entry.turn == &turn; });
        --turnsWaiting_;
      }
    });
    while (!turn.isGiven) lock.wait(turn.given);
    leave.dismiss();
  }

  // A worker's turn at the queue: runs its tasks until none is left or a sync caller is next.
  void drain(bool overcommitTicket) {
    {
      MutexLock lock(mutex_);
      --tickets_;
      if (overcommitTicket) overcommitTicket_ = false;
      // Another ticket's worker, or a sync caller, has the queue, or has already run what was there.
      if (running_ || pending_.empty()) return;
      running_ = true;
    }
    const RunningTask running(this);
    // A thread's cancellation in a task ends this worker; the queue goes on without it.
    ScopeExit passOnIfUnwound([this] {
      MutexLock lock(mutex_);
      letGo();
    });
    for (;;) {
      std::optional<DispatchQueue::Task> task;
      {
        MutexLock lock(mutex_);
        task = next();
      }
      if (!task) break;
      runGuarded(*task);
    }
    passOnIfUnwound.dismiss();
  }

  // For the thread that runs the queue: its next task, or none when the queue is no longer its own
  // (nothing left, or handed to the sync caller next in line, who needs no worker).
  std::optional<DispatchQueue::Task> next() QP_REQUIRES(mutex_) {
    if (pending_.empty()) {
      running_ = false;
      return std::nullopt;
    }
    auto entry = std::move(pending_.front());
    pending_.pop_front();
    if (entry.overcommit) --overcommitted_;
    if (entry.turn != nullptr) {
      --turnsWaiting_;
      entry.turn->isGiven = true;
      entry.turn->given.notify_one();
      return std::nullopt;
    }
    return std::move(entry.task);
  }

  // The thread that ran the queue lets it go: to the sync caller next in line, or to a worker.
  void letGo() QP_REQUIRES(mutex_) {
    if (!pending_.empty() && pending_.front().turn != nullptr) {
      (void)next();
      return;
    }
    running_ = false;
    schedule();
  }

  // Asks the pool for a worker to run the queue, unless a thread runs it or a ticket already waits
  // that will. The ticket never waits for a thread (it is overcommitted) when an overcommitted task
  // is queued, or a sync caller, whose thread waits for the tasks before it and for no worker.
  void schedule() QP_REQUIRES(mutex_) {
    if (running_ || pending_.empty()) return;
    const bool overcommit = overcommitted_ > 0 || turnsWaiting_ > 0;
    if (overcommit ? overcommitTicket_ : tickets_ > 0) return;
    Pool::instance().submit([self = shared_from_this(), overcommit] { self->drain(overcommit); }, overcommit);
    ++tickets_;
    if (overcommit) overcommitTicket_ = true;
  }

  const std::string label_;
  const bool serial_;
  Mutex mutex_;
  std::deque<Entry> pending_ QP_GUARDED_BY(mutex_);
  bool running_ QP_GUARDED_BY(mutex_) = false;  // a worker or a sync caller has the queue
  int overcommitted_ QP_GUARDED_BY(mutex_) = 0;  // overcommitted tasks among pending_
  int turnsWaiting_ QP_GUARDED_BY(mutex_) = 0;   // sync callers among pending_
  int tickets_ QP_GUARDED_BY(mutex_) = 0;  // drains asked of the pool and not yet started
  bool overcommitTicket_ QP_GUARDED_BY(mutex_) = false;  // one of them is overcommitted
};

void QueueAccess::asyncOvercommit(const DispatchQueue& queue, DispatchQueue::Task task) {
  queue.impl_->async(std::move(task), true);
}

void reportUncaught(const std::exception_ptr& error) { UncaughtExceptionHandler::instance().report(error); }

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

void DispatchQueue::async(Task task) const { impl_->async(std::move(task), false); }

void DispatchQueue::sync(const Task& task) const { impl_->sync(task); }

void DispatchQueue::setUncaughtExceptionHandler(ExceptionHandler handler) {
  detail::UncaughtExceptionHandler::instance().set(std::move(handler));
}

const std::string& DispatchQueue::label() const { return impl_->label(); }
bool DispatchQueue::isSerial() const { return impl_->serial(); }
bool DispatchQueue::isCurrent() const { return detail::runsATaskOf(impl_.get()); }

std::string DispatchQueue::currentLabel() {
  return detail::tFrame ? detail::tFrame->queue->label() : std::string();
}

}  // namespace queldapay
