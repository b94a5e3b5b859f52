/*
 * Logs each request and then runs, parks or drops its answer in the way the test chose. A request
 * method calls record() first, for the log entry and the handle, and then deliver() with the
 * completion wrapped in a closure. Parked answers wait in threads_, heldForDrain_ or kept_;
 * drain() starts the held ones and waits for those that have a thread or the queue. One mutex
 * guards the log, the per-request modes, the parked answers and the gate, and it is not held while
 * an answer or the hook runs.
 */
#include "sim/sim_service_core.h"

#include <pthread.h>

#include <stdexcept>

#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::sim {

SimServiceCore::~SimServiceCore() { drain(); }

void SimServiceCore::setDelivery(const std::string& requestName, Delivery delivery) {
  std::lock_guard lock(mutex_);
  perRequest_[requestName] = delivery;
}

std::vector<RecordedRequest> SimServiceCore::requests() const {
  std::lock_guard lock(mutex_);
  return log_;
}

std::vector<RecordedRequest> SimServiceCore::requests(const std::string& name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> out;
  for (const auto& r : log_) {
    if (r.name == name) out.push_back(r);
  }
  return out;
}

void SimServiceCore::openGate() {
  {
    std::lock_guard lock(mutex_);
    gateOpen_ = true;
  }
  gateOpened_.notify_all();
}

// Goes round again after each wait, because an answer may itself send a request that starts
// another thread or queued answer. With Delivery::gatedOnQueue, openGate() must have been called,
// or the join waits for a thread that is still at the gate.
void SimServiceCore::drain() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard lock(mutex_);
      // Held answers become threads here, so the code below joins them like the others.
      for (auto& answer : heldForDrain_) threads_.emplace_back(std::move(answer));
      heldForDrain_.clear();
      // Taken out under the lock but joined without it, since an answer that calls back into the
      // service needs the same mutex.
      threads.swap(threads_);
    }
    if (threads.empty()) {
      // An answer that releases the service from a task of its queue cannot wait for that queue.
      if (!answersQueued_.exchange(false) || answerQueue_.isCurrent()) return;
      // The queue is serial, so this empty task finishes only after the answers queued before it.
      answerQueue_.sync([] {});
      continue;
    }
    for (auto& t : threads) {
      if (t.get_id() == std::this_thread::get_id()) {
        t.detach();  // an answer that releases the service from its own thread
      } else {
        t.join();
      }
    }
  }
}

std::shared_ptr<QLServiceRequest> SimServiceCore::record(const std::string& name,
                                                         std::map<std::string, std::string> args) {
  std::lock_guard lock(mutex_);
  log_.push_back(RecordedRequest{name, std::move(args), std::this_thread::get_id(), DispatchQueue::currentLabel()});
  // The handle shares the counter, so it can still count a print after the service is gone.
  return std::make_shared<SimRequest>(prints_);
}

void SimServiceCore::setDuringRequest(std::function<void(const std::string& name)> hook) {
  std::lock_guard lock(mutex_);
  duringRequest_ = std::move(hook);
}

void SimServiceCore::deliver(const std::string& name, std::function<void()> answer) {
  Delivery mode = defaultDelivery_.load();
  std::function<void(const std::string&)> duringRequest;
  {
    std::lock_guard lock(mutex_);
    if (const auto it = perRequest_.find(name); it != perRequest_.end()) mode = it->second;
    // The mode is settled before the hook runs, so a setDelivery() made by the hook counts from
    // the next request on.
    duringRequest = duringRequest_;
  }
  if (duringRequest) duringRequest(name);
  switch (mode) {
    case Delivery::inlineCall:
      answer();
      return;
    case Delivery::dropped:
      return;
    case Delivery::gated: {
      std::unique_lock lock(mutex_);
      gateOpened_.wait(lock, [this] { return gateOpen_; });
      // Released first: std::mutex is not recursive, and the answer may send another request.
      lock.unlock();
      answer();
      return;
    }
    case Delivery::thrown:
      throw std::runtime_error("the simulated service failed the request " + name);
    case Delivery::answeredThenCancelled:
      answer();
      pthread_exit(nullptr);
    case Delivery::gatedOnQueue: {
      std::lock_guard lock(mutex_);
      threads_.emplace_back([this, answer = std::move(answer)]() mutable {
        {
          std::unique_lock gate(mutex_);
          gateOpened_.wait(gate, [this] { return gateOpen_; });
        }
        // Set before the thread ends, so a drain() that has joined this thread sees the flag and
        // waits for the queue too.
        answersQueued_ = true;
        answerQueue_.async(std::move(answer));
      });
      return;
    }
    case Delivery::answeredThenThrown:
      answer();
      throw std::runtime_error("the simulated service answered, then failed the request " + name);
    case Delivery::otherThreadThenThrown:
      std::thread(std::move(answer)).join();
      throw std::runtime_error("the simulated service answered from another thread, then failed the request " + name);
    case Delivery::thrownThenAnswered: {
      std::lock_guard lock(mutex_);
      heldForDrain_.push_back(std::move(answer));
      throw std::runtime_error("the simulated service failed the request " + name + ", and will answer all the same");
    }
    case Delivery::never: {
      std::lock_guard lock(mutex_);
      kept_.push_back(std::move(answer));
      return;
    }
    case Delivery::otherThread:
    case Delivery::late:
    case Delivery::twice: {
      const auto delay = mode == Delivery::late ? lateDelay_.load() : std::chrono::milliseconds(0);
      const int times = mode == Delivery::twice ? 2 : 1;
      std::lock_guard lock(mutex_);
      threads_.emplace_back([answer = std::move(answer), delay, times] {
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        for (int i = 0; i < times; ++i) answer();
      });
      return;
    }
  }
}

}  // namespace queldapay::sim
