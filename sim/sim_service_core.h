#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "queldapay/host/ql_service_request.h"
#include "queldapay/platform/dispatch_queue.h"

namespace queldapay::sim {

// How the simulated service object answers a request.
enum class Delivery {
  inlineCall,   // inside the request call, on the caller's thread
  otherThread,  // at once, from a thread of its own
  late,         // from a thread of its own, after `lateDelay`
  twice,        // twice, from a thread of its own
  never,        // not at all (the completion is kept, so it stays alive)
  dropped,      // not at all, and the completion is let go at once
  thrown,       // the request call throws a std::runtime_error, and the completion is let go
  answeredThenThrown,     // inside the request call, which then throws all the same
  otherThreadThenThrown,  // from a thread of its own, whose answer has run when the call throws
  thrownThenAnswered,     // the call throws; a thread of its own answers all the same, once the
                          // test drains the service: after the throw has decided, however slow
                          // the machine
  gated,        // inside the request call, once the test opens the gate: a host that answers
                // inside the call after a server round trip of its own
  answeredThenCancelled,  // inside the request call, whose thread then ends itself (pthread_exit)
  gatedOnQueue,  // from a task of a serial work queue of its own, once the test opens the gate: a
                 // host whose network layer hands its answers to a queue of the host
};

struct RecordedRequest {
  std::string name;                     // the request's selector, e.g. "wallet_cardIDWithCityID"
  std::map<std::string, std::string> args;  // argument name -> value as text
  std::thread::id thread;               // the thread that sent it
  std::string queueLabel;               // the dispatch queue it was sent from, or ""
};

// The handle a request returns; counts its debug prints.
class SimRequest : public QLServiceRequest {
 public:
  explicit SimRequest(std::shared_ptr<std::atomic<int>> prints) : prints_(std::move(prints)) {}
  void printCURL() override { prints_->fetch_add(1); }

 private:
  std::shared_ptr<std::atomic<int>> prints_;
};

// State shared by every area of the simulated service object: the request log and the way answers
// are delivered. Each area class derives from it virtually, so the joined object has one of each.
class SimServiceCore {
 public:
  SimServiceCore() = default;
  SimServiceCore(const SimServiceCore&) = delete;
  SimServiceCore& operator=(const SimServiceCore&) = delete;
  virtual ~SimServiceCore();

  // Delivery of every later answer (tests may also set one per request name).
  void setDelivery(Delivery delivery) { defaultDelivery_ = delivery; }
  void setDelivery(const std::string& requestName, Delivery delivery);
  void setLateDelay(std::chrono::milliseconds delay) { lateDelay_ = delay; }

  [[nodiscard]] std::vector<RecordedRequest> requests() const;
  [[nodiscard]] std::vector<RecordedRequest> requests(const std::string& name) const;
  [[nodiscard]] int printCURLCount() const { return prints_->load(); }

  // Runs inside every later request call, before its answer is delivered: a host that does work of
  // its own there (an empty hook: none).
  void setDuringRequest(std::function<void(const std::string& name)> hook);

  // Lets every answer held by Delivery::gated or Delivery::gatedOnQueue, and every later one, go.
  void openGate();

  // Waits until every answer delivered from a thread or a queue of its own has run, after it lets
  // the answers held for it go.
  void drain();

 protected:
  // Records a request and returns the handle the request call gives back.
  std::shared_ptr<QLServiceRequest> record(const std::string& name, std::map<std::string, std::string> args);
  // Runs `answer` as the delivery mode for `name` says. `answer` must own what it touches.
  void deliver(const std::string& name, std::function<void()> answer);

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> log_;
  std::map<std::string, Delivery> perRequest_;
  std::function<void(const std::string&)> duringRequest_;
  std::atomic<Delivery> defaultDelivery_{Delivery::inlineCall};
  std::atomic<std::chrono::milliseconds> lateDelay_{std::chrono::milliseconds(50)};
  std::vector<std::thread> threads_;
  std::vector<std::function<void()>> kept_;  // answers never delivered stay alive here
  std::vector<std::function<void()>> heldForDrain_;  // answers that the next drain() lets go
  const DispatchQueue answerQueue_ = DispatchQueue::serial("sim.service.answers");
  std::atomic<bool> answersQueued_{false};  // since drain() last waited for answerQueue_
  std::shared_ptr<std::atomic<int>> prints_ = std::make_shared<std::atomic<int>>(0);
  std::condition_variable gateOpened_;
  bool gateOpen_ = false;
};

}  // namespace queldapay::sim
