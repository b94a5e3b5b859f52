#include "platform/dispatch/serial_queue.h"

#include <algorithm>
#include <stdexcept>

#include "platform/dispatch/pool.h"
#include "platform/dispatch/task_frame.h"
#include "platform/loggable.h"
#include "platform/scope_exit.h"

namespace queldapay::detail {

// Every task gets a thread through the queue's drain, so the flag changes nothing here.
void SerialQueue::async(Pool& pool, DispatchQueue::Task task, bool /*overcommit*/) {
  MutexLock lock(mutex_);
  pending_.push_back(Entry{std::move(task), nullptr});
  askForDrain(pool);
}

void SerialQueue::sync(Pool& pool, const DispatchQueue::Task& task) {
  if (TaskFrame::inside(this)) {
    throw std::logic_error("DispatchQueue::sync onto the serial queue \"" + loggable(label()) +
                           "\" from one of its own tasks, which would wait for itself");
  }
  waitForTurn(pool);
  const ScopeExit handOnAfter([this, &pool] {
    MutexLock lock(mutex_);
    handOn(pool);
  });
  const TaskFrame frame(this);
  task();
}

void SerialQueue::waitForTurn(Pool& pool) {
  MutexLock lock(mutex_);
  if (!running_ && pending_.empty()) {
    running_ = true;
    return;
  }
  Turn turn;
  pending_.push_back(Entry{{}, &turn});
  // A cancellation unwinds out of the wait with the mutex held again: the caller leaves the line, or
  // hands on the queue it was just given, so that the queue never waits for a thread that is gone.
  ScopeExit leave([&]() QP_NO_THREAD_SAFETY_ANALYSIS {
    if (turn.hasCome) {
      handOn(pool);
    } else {
      std::erase_if(pending_, [&](const Entry& entry) { return entry.turn == &turn; });
    }
  });
  while (!turn.hasCome) lock.wait(turn.come);
  leave.dismiss();
}

// A worker's turn at the queue: runs its tasks until none is left or a sync() caller is next.
void SerialQueue::drain(Pool& pool) {
  {
    MutexLock lock(mutex_);
    drainAsked_ = false;
    // A sync() caller took the queue meanwhile, and hands it on when done.
    if (running_ || pending_.empty()) return;
    running_ = true;
  }
  const TaskFrame frame(this);
  // A thread's cancellation in a task ends this worker; the queue goes on without it.
  const ScopeExit handOnAtEnd([this, &pool] {
    MutexLock lock(mutex_);
    handOn(pool);
  });
  for (;;) {
    DispatchQueue::Task task;
    {
      MutexLock lock(mutex_);
      if (pending_.empty() || pending_.front().turn != nullptr) break;
      task = std::move(pending_.front().task);
      pending_.pop_front();
    }
    runAndRelease(task);
  }
}

void SerialQueue::handOn(Pool& pool) {
  if (!pending_.empty() && pending_.front().turn != nullptr) {
    Turn& next = *pending_.front().turn;
    pending_.pop_front();
    next.hasCome = true;
    next.come.notify_one();
    return;
  }
  running_ = false;
  askForDrain(pool);
}

void SerialQueue::askForDrain(Pool& pool) {
  if (running_ || drainAsked_ || pending_.empty()) return;
  pool.submit([self = shared_from_this(), &pool] { static_cast<SerialQueue&>(*self).drain(pool); }, true);
  drainAsked_ = true;
}

}  // namespace queldapay::detail
