// A card script's guarantees whatever the host does: a service object that answers inline, late,
// twice, or never, that throws before or after answering; a queue replaced or a thread ended in the
// middle; card calls from inside the host's own request calls or from every worker of the pool.
// What the script reports always matches what happened on the card, and once it has called back
// nothing of it runs again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/dispatch/pool.h"
#include "queldapay/halcycloud/pay_halcy_cloud.h"
#include "queldapay/paycloud/pay_cloud.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"
#include "support/fresh_process.h"
#include "support/latch.h"
#include "support/log_line.h"
#include "support/patience.h"
#include "support/process_threads.h"
#include "support/scoped_thread.h"
#include "support/stuck_waits.h"
#include "support/thread_start_refusal.h"
#include "support/throwing_channel.h"
#include "wallet/wallet_fixture.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;

constexpr std::int64_t kTopUp = 1000;

// Counts what reaches the handler of uncaught exceptions; the default handler comes back afterwards.
class UncaughtCounter {
 public:
  UncaughtCounter() {
    DispatchQueue::setUncaughtExceptionHandler([count = count_](std::exception_ptr) { count->fetch_add(1); });
  }
  ~UncaughtCounter() { DispatchQueue::setUncaughtExceptionHandler({}); }
  UncaughtCounter(const UncaughtCounter&) = delete;
  UncaughtCounter& operator=(const UncaughtCounter&) = delete;
  [[nodiscard]] int count() const { return count_->load(); }

 private:
  std::shared_ptr<std::atomic<int>> count_ = std::make_shared<std::atomic<int>>(0);
};

// Hands every call to the band; counts the calls that came while another was still inside (two
// dialogues on the channel at once) and records the work queue each call came from. Each call takes a
// little while, as a radio's does, so that an overlap has room to show.
class WatchingChannel : public NFCHalcyProtocol {
 public:
  explicit WatchingChannel(std::shared_ptr<NFCHalcyProtocol> band) : band_(std::move(band)) {}

  bool openNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    const Inside inside(*this);
    return band_->openNFCChannelAndReturnError(error);
  }
  bool closeNFCChannelAndReturnError(std::optional<PlatformError>& error) override {
    const Inside inside(*this);
    return band_->closeNFCChannelAndReturnError(error);
  }
  std::optional<Bytes> transmit(ByteView command, std::optional<PlatformError>& error) override {
    const Inside inside(*this);
    return band_->transmit(command, error);
  }
  [[nodiscard]] int overlaps() const { return overlaps_.load(); }
  [[nodiscard]] std::vector<std::string> queueLabels() const {
    std::lock_guard lock(mutex_);
    return labels_;
  }

 private:
  class Inside {
   public:
    explicit Inside(WatchingChannel& channel) : channel_(channel) {
      if (channel_.inside_.fetch_add(1) > 0) channel_.overlaps_.fetch_add(1);
      {
        std::lock_guard lock(channel_.mutex_);
        channel_.labels_.push_back(DispatchQueue::currentLabel());
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ~Inside() { channel_.inside_.fetch_sub(1); }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;

   private:
    WatchingChannel& channel_;
  };

  std::shared_ptr<NFCHalcyProtocol> band_;
  std::atomic<int> inside_{0};
  std::atomic<int> overlaps_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> labels_;
};

class HostBehaviourTest : public WalletTest {
 protected:
  void TearDown() override {
    service->setDuringRequest({});
    service->setDelivery(Delivery::inlineCall);
    // A request still held for the test's gate answers, however the test ended.
    service->openGate();
    WalletTest::TearDown();
  }

  static std::int64_t balance() { return PaySE().cardBalance(PayCity::hefei()); }

  // Starts a top-up of `card` on the global work queue, with `delivery` for its step reports, and
  // returns its callback's recorder once the first report has reached the server: the script then
  // holds the channel and waits for its server.
  ErrorRecorder topUpWaitingForItsServer(const std::shared_ptr<HalcyOperationParam>& card, Delivery delivery) {
    const auto reports = service->requests("wallet_APDUWithResult").size();
    PayTransmit::shared().setPayQueue(DispatchQueue::global());
    service->setDelivery("wallet_APDUWithResult", delivery);
    ErrorRecorder toppedUp;
    halcy.recharge(card, toppedUp.callback());
    EXPECT_TRUE(eventually([&] { return service->requests("wallet_APDUWithResult").size() > reports; }))
        << "the top-up's report never reached the server";
    return toppedUp;
  }

  // Queues `count` balance reads on the global queue, each in a wait that `stuck` can end, counting
  // into `started`, if given, as each begins.
  static void queueReads(std::size_t count, const StuckWaits& stuck, Recorder<std::int64_t>& reads,
                         const std::shared_ptr<std::atomic<std::size_t>>& started = {}) {
    for (std::size_t i = 0; i < count; ++i) {
      DispatchQueue::global().async([cb = reads.callback(), started, stuck] {
        if (started) started->fetch_add(1);
        const StuckWaits::Scope waiting(stuck);
        cb(balance());
      });
    }
  }

  // Once the script has ended, every one of `count` reads gets its turn and sees `expected`. Reads
  // still waiting at the bound are cancelled, so that the tests after this one keep their workers.
  static void expectEveryReadSees(std::int64_t expected, Recorder<std::int64_t>& reads, std::size_t count,
                                  const StuckWaits& stuck) {
    if (!reads.wait(count)) {
      stuck.cancelAll();
      ADD_FAILURE() << reads.count() << " of " << count << " reads done";
      return;
    }
    EXPECT_EQ(reads.arg<0>(), expected);
  }

  // A script waiting for its server beside reads that block on the channel it holds: once the server
  // answers, its next step gets a worker, and then every read its turn.
  static void expectTheStepThenEveryRead(const ErrorRecorder& toppedUp, std::int64_t credited,
                                         Recorder<std::int64_t>& reads, std::size_t count, const StuckWaits& stuck) {
    if (!toppedUp.wait()) {
      stuck.cancelAll();
      ADD_FAILURE() << "the script's step found no worker; " << reads.count() << " of " << count << " reads done";
      (void)toppedUp.wait();
      return;
    }
    EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
    expectEveryReadSees(credited, reads, count, stuck);
  }

  PayHalcyCloud halcy;
};

// One table: each row is a way the host's service object behaves on every request of a top-up, run on
// a serial and on a concurrent work queue, with a reader polling the same card all along.
TEST_F(HostBehaviourTest, ATopUpReportsExactlyWhatHappenedOnTheCard) {
  const auto card = issueHefeiCard(halcy);
  const auto channel = std::make_shared<WatchingChannel>(band);
  PayTransmit::shared().setBleDelegate(channel);
  struct Case {
    const char* name;
    Delivery delivery;
    bool succeeds;        // and so credits the card
    bool reportsThrows;   // what the service throws after answering reaches the handler
  };
  const Case cases[] = {
      {"answers inline", Delivery::inlineCall, true, false},
      {"answers on another thread", Delivery::otherThread, true, false},
      {"answers late", Delivery::late, true, false},
      {"answers twice", Delivery::twice, true, false},
      {"drops the completion", Delivery::dropped, false, false},
      {"throws", Delivery::thrown, false, false},
      {"answers inline, then throws", Delivery::answeredThenThrown, true, true},
      {"answers on another thread, then throws", Delivery::otherThreadThenThrown, true, true},
      {"throws, then answers on another thread", Delivery::thrownThenAnswered, false, false},
      // The chain has moved on when the thread ends: the step the answer started decides.
      {"answers inline, then ends its thread", Delivery::answeredThenCancelled, true, false},
  };
  const struct {
    const char* name;
    DispatchQueue queue;
  } queues[] = {{"serial queue", queue}, {"concurrent queue", DispatchQueue::concurrent("host.concurrent")}};

  for (const auto& q : queues) {
    PayTransmit::shared().setPayQueue(q.queue);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(q.name) + ", " + c.name);
      const UncaughtCounter uncaught;
      const auto before = balance();
      const auto overlapsBefore = channel->overlaps();
      service->setDelivery(c.delivery);
      service->setLateDelay(std::chrono::milliseconds(30));

      ErrorRecorder toppedUp;
      std::atomic<bool> stop{false};
      std::vector<std::int64_t> reads;
      ScopedThread reader([&] {
        while (!stop.load()) {
          try {
            reads.push_back(balance());
          } catch (const PayError& e) {
            ADD_FAILURE() << "a read beside the top-up failed: " << e.what();
            return;
          }
        }
      });
      halcy.recharge(card, toppedUp.callback());
      const bool called = toppedUp.wait();
      stop = true;
      reader.join();
      ASSERT_TRUE(called);

      const auto afterCallback = band->commands().size();
      const auto requestsAfterCallback = service->requests().size();
      // The service's drain waits for its threads, late answers included, and so for what they queued.
      settle();
      EXPECT_EQ(toppedUp.count(), 1u);
      EXPECT_EQ(!toppedUp.error().has_value(), c.succeeds) << (toppedUp.error() ? toppedUp.error()->what() : "ok");
      service->setDelivery(Delivery::inlineCall);
      EXPECT_EQ(band->commands().size(), afterCallback) << "a command reached the card after the callback";
      EXPECT_EQ(service->requests().size(), requestsAfterCallback) << "a request after the callback";
      EXPECT_EQ(balance(), before + (c.succeeds ? kTopUp : 0)) << "the callback does not say what the card did";
      for (const auto read : reads) {
        EXPECT_TRUE(read == before || read == before + kTopUp) << "a read saw " << read;
      }
      EXPECT_EQ(uncaught.count() > 0, c.reportsThrows);
      EXPECT_EQ(channel->overlaps(), overlapsBefore) << "two calls on the channel at once";
    }
  }
  PayTransmit::shared().setBleDelegate(band);
}

// The host's channel ends the thread (pthread_exit) in the middle of a step on a serial queue: the
// script ends once, saying so, and the queue goes on with later work.
TEST_F(HostBehaviourTest, AThreadEndedInTheMiddleOfAStepEndsTheScriptAndTheQueueGoesOn) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  auto channel = std::make_shared<ThrowingChannel>(band);
  std::atomic<bool> ended{false};
  channel->onTransmit = [&] {
    if (!ended.exchange(true)) pthread_exit(nullptr);
  };
  PayTransmit::shared().setBleDelegate(channel);
  ErrorRecorder toppedUp;
  halcy.recharge(card, toppedUp.callback());
  ASSERT_TRUE(toppedUp.wait());
  EXPECT_TRUE(ended.load());
  ASSERT_TRUE(toppedUp.error().has_value());
  EXPECT_NE(std::string(toppedUp.error()->what()).find("cancelled"), std::string::npos) << toppedUp.error()->what();
  EXPECT_EQ(balance(), before);

  ErrorRecorder again;
  halcy.recharge(card, again.callback());
  ASSERT_TRUE(again.wait()) << "the serial queue stopped with the ended thread";
  EXPECT_FALSE(again.error().has_value()) << again.error()->what();
  EXPECT_EQ(again.count(), 1u);
  EXPECT_EQ(balance(), before + kTopUp);
  PayTransmit::shared().setBleDelegate(band);
}

// A host task on the serial work queue makes a blocking read while the script's next step is queued
// on that queue behind it, and the app has meanwhile set another queue: the read must see the queue
// the step is really on, and fail at once.
TEST_F(HostBehaviourTest, ARefusalLooksAtTheQueueTheStepIsReallyOn) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  ErrorRecorder read;
  // Queued from inside the script's first request, which is answered inline, the host's task stands
  // before the step that the answer queues; when it runs, the step waits behind it.
  const auto hostTask = [cb = read.callback()] {
    PayTransmit::shared().setPayQueue(DispatchQueue::serial("host.another"));
    try {
      (void)balance();
      cb(std::nullopt);
    } catch (const PayError& e) {
      cb(e);
    }
  };
  service->setDuringRequest([&](const std::string& name) {
    if (name == "wallet_APDUWithProtocol") queue.async(hostTask);
  });
  ErrorRecorder toppedUp;
  halcy.recharge(card, toppedUp.callback());

  ASSERT_TRUE(read.wait()) << "the read waited for a step queued behind it";
  ASSERT_TRUE(read.error().has_value());
  EXPECT_NE(std::string(read.error()->what()).find("serial work queue"), std::string::npos) << read.error()->what();
  ASSERT_TRUE(toppedUp.wait());
  EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
  EXPECT_EQ(balance(), before + kTopUp);
}

// The host's request call makes a blocking card read: the script keeps the channel until that very
// request is answered, so the read fails at once, on any queue, and the script goes on.
TEST_F(HostBehaviourTest, ACardReadFromInsideAScriptRequestFailsAtOnce) {
  const auto card = issueHefeiCard(halcy);
  PayTransmit::shared().setPayQueue(DispatchQueue::global());
  for (const char* request : {"wallet_APDUWithProtocol", "wallet_APDUWithResult"}) {
    SCOPED_TRACE(request);
    const auto before = balance();
    // Shared with the hook, which a failed wait leaves set until the fixture's end.
    struct Seen {
      std::mutex mutex;
      std::vector<std::string> errors;
    };
    const auto seen = std::make_shared<Seen>();
    service->setDuringRequest([seen, request = std::string(request)](const std::string& name) {
      if (name != request) return;
      try {
        (void)balance();
        std::lock_guard lock(seen->mutex);
        seen->errors.emplace_back("no error");
      } catch (const PayError& e) {
        std::lock_guard lock(seen->mutex);
        seen->errors.emplace_back(e.what());
      }
    });
    ErrorRecorder toppedUp;
    halcy.recharge(card, toppedUp.callback());
    ASSERT_TRUE(toppedUp.wait()) << "the script and the read wait for each other";
    service->setDuringRequest({});
    EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
    EXPECT_EQ(balance(), before + kTopUp);
    std::lock_guard lock(seen->mutex);
    ASSERT_FALSE(seen->errors.empty());
    for (const auto& error : seen->errors) {
      EXPECT_NE(error.find("request to the service object"), std::string::npos) << error;
    }
  }
}

// Hundreds of pool tasks wait for the channel that a script holds while its server thinks: the
// script's next step still gets a worker, and then every read its turn.
TEST_F(HostBehaviourTest, TasksWaitingForTheChannelDoNotStarveTheScriptsStep) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  service->setLateDelay(std::chrono::milliseconds(300));
  const auto toppedUp = topUpWaitingForItsServer(card, Delivery::late);

  constexpr std::size_t kReads = 300;
  const StuckWaits stuck;
  Recorder<std::int64_t> reads;
  queueReads(kReads, stuck, reads);
  expectTheStepThenEveryRead(toppedUp, before + kTopUp, reads, kReads, stuck);
}

// A task of the serial work queue reads the card through the global queue's sync() while a card
// script, whose next step is queued behind that task, waits for its server. sync() runs the read on
// the task's own thread, still inside the work queue's task: the read is refused at once, and the
// script goes on.
TEST_F(HostBehaviourTest, AReadThroughSyncFromTheWorkQueueFailsAtOnce) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  service->setDelivery("wallet_APDUWithResult", Delivery::late);
  service->setLateDelay(std::chrono::milliseconds(50));
  const StuckWaits stuck;
  Recorder<std::string> read;
  const auto hostTask = [cb = read.callback(), stuck] {
    try {
      DispatchQueue::global().sync([&] {
        const StuckWaits::Scope waiting(stuck);
        (void)balance();
      });
      cb("no error");
    } catch (const PayError& e) {
      cb(e.what());
    } catch (const std::exception& e) {
      cb(std::string("not a PayError: ") + e.what());
    }
  };
  // Queued from inside the script's first report, it stands before the step that the late answer
  // queues.
  const auto queued = std::make_shared<std::atomic<bool>>(false);
  service->setDuringRequest([queue = queue, hostTask, queued](const std::string& name) {
    if (name == "wallet_APDUWithResult" && !queued->exchange(true)) queue.async(hostTask);
  });
  ErrorRecorder toppedUp;
  halcy.recharge(card, toppedUp.callback());

  if (!read.wait()) {
    stuck.cancelAll();
    ADD_FAILURE() << "the read waited for the script's step, queued behind it";
    (void)toppedUp.wait();
    return;
  }
  EXPECT_THAT(read.arg<0>(), ::testing::HasSubstr("serial work queue"));
  ASSERT_TRUE(toppedUp.wait());
  EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
  EXPECT_EQ(balance(), before + kTopUp);
}

// The host sets another work queue while a card script waits for its server and a task of that other
// queue waits for the channel (rightly: none of the script's work is on it). The script stays on the
// queue it started on, so its next step does not queue behind the waiting task: the script ends, and
// then the read has its turn.
TEST_F(HostBehaviourTest, AScriptStaysOnTheQueueItStartedOn) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  // The server answers once the read waits and the other queue is set.
  const auto toppedUp = topUpWaitingForItsServer(card, Delivery::gated);

  const auto hostQueue = DispatchQueue::serial("host.reader");
  const StuckWaits stuck;
  Recorder<std::string> read;
  const auto reader = std::make_shared<std::atomic<pid_t>>(0);
  hostQueue.async([cb = read.callback(), reader, stuck] {
    reader->store(gettid());
    const StuckWaits::Scope waiting(stuck);
    try {
      cb(std::to_string(balance()));
    } catch (const PayError& e) {
      cb(e.what());
    }
  });
  // Its one wait is the channel's.
  ASSERT_TRUE(eventually([&] { return reader->load() != 0 && threadSleeps(reader->load()); }))
      << "the read never waited for the channel";
  PayTransmit::shared().setPayQueue(hostQueue);
  service->openGate();

  if (!toppedUp.wait()) {
    stuck.cancelAll();
    ADD_FAILURE() << "the script's next step went to the queue set meanwhile, behind the waiting read";
    (void)toppedUp.wait();
    return;
  }
  EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
  ASSERT_TRUE(read.wait());
  EXPECT_EQ(read.arg<0>(), std::to_string(before + kTopUp));
}

// The app sets another work queue after starting a top-up, before the operation's first task has
// run: the whole script runs on the queue read when the operation began, its first request as well
// as every later step; only the callback goes to the queue of its own moment.
TEST_F(HostBehaviourTest, ACardOperationReadsTheWorkQueueOnce) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  const auto channel = std::make_shared<WatchingChannel>(band);
  PayTransmit::shared().setBleDelegate(channel);
  const auto requestsBefore = service->requests().size();

  const auto began = DispatchQueue::serial("host.began");
  const auto later = DispatchQueue::serial("host.later");
  // `began` is busy until the other queue is set.
  std::promise<void> gate;
  began.async([opened = gate.get_future().share()] { (void)opened.wait_for(patience()); });
  PayTransmit::shared().setPayQueue(began);
  ErrorRecorder toppedUp;
  halcy.recharge(card, toppedUp.callback());
  PayTransmit::shared().setPayQueue(later);
  gate.set_value();

  ASSERT_TRUE(toppedUp.wait());
  settle();
  EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
  EXPECT_EQ(toppedUp.label(), "host.later");
  PayTransmit::shared().setBleDelegate(band);
  EXPECT_EQ(balance(), before + kTopUp);

  const auto labels = channel->queueLabels();
  EXPECT_FALSE(labels.empty());
  for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i], "host.began") << "channel call " << i;
  const auto requests = service->requests();
  ASSERT_GT(requests.size(), requestsBefore);
  for (std::size_t i = requestsBefore; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].queueLabel, "host.began") << requests[i].name;
  }
}

// Blocking reads from tasks of the global queue, more than its cap of threads runs at once and more
// than any cap of threads in all would allow, beside a card script that waits for its server: the
// script's next step still gets a worker at once, and then every read its turn.
TEST_F(HostBehaviourTest, AScriptsStepGetsAWorkerBesideThousandsOfWaitingReads) {
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer a thread costs over a megabyte of its state and far longer to start: 1,100
  // took 1.4 GB and twenty times as long. That run looks for races, which a few hundred waiting reads
  // show as well; whether the step finds a thread past a thousand, the other builds tell.
  constexpr std::size_t kReads = 300;
#else
  constexpr std::size_t kReads = 1100;
#endif
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  // The server answers once the reads have taken the threads the pool gives them.
  const auto toppedUp = topUpWaitingForItsServer(card, Delivery::gated);

  const StuckWaits stuck;
  Recorder<std::int64_t> reads;
  const auto started = std::make_shared<std::atomic<std::size_t>>(0);
  queueReads(kReads, stuck, reads, started);
  // Every thread that ordinary work may have (no expectation: a pool may start fewer).
  (void)eventually([&] {
    return started->load() >= std::min<std::size_t>(kReads, detail::Pool::kMaxOrdinaryThreads);
  });
  service->openGate();
  expectTheStepThenEveryRead(toppedUp, before + kTopUp, reads, kReads, stuck);
}

// Hundreds of tasks of the global queue, more than the pool runs at once, block on work that only a
// serial queue can carry on: that queue's tasks must still get a worker, and then every blocked task
// its answer. Each row is a host that does so.
TEST_F(HostBehaviourTest, TasksBlockedOnTheGlobalQueueDoNotStarveASerialQueue) {
  constexpr std::size_t kTasks = 300;
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  const auto cloud = std::make_shared<PayCloud>();
  // Let go once the tasks have taken the workers the pool gives them, with the service's gate.
  const auto go = std::make_shared<Latch>();
  struct Case {
    const char* name;
    // Sets the scene before the tasks come; returns the top-up that they wait behind, if any.
    std::function<std::optional<ErrorRecorder>()> scene;
    std::function<void()> blockingCall;
  };
  const Case cases[] = {
      {"notices fetched through a serial work queue, each waited for",
       [&] {
         PayTransmit::shared().setPayQueue(queue);
         return std::optional<ErrorRecorder>();
       },
       [cloud, go] {
         go->wait();
         const auto answered = std::make_shared<Latch>();
         cloud->fetchNotice([answered](std::vector<PayNotice>, std::optional<PayError>) { answered->open(); });
         answered->wait();
       }},
      {"card reads behind a top-up whose service object answers through the host's serial queue",
       [&] { return std::optional(topUpWaitingForItsServer(card, Delivery::gatedOnQueue)); },
       [] { (void)balance(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto toppedUp = c.scene();
    const StuckWaits stuck;
    Recorder<> done;
    const auto started = std::make_shared<std::atomic<std::size_t>>(0);
    for (std::size_t i = 0; i < kTasks; ++i) {
      DispatchQueue::global().async([call = c.blockingCall, cb = done.callback(), started, stuck] {
        started->fetch_add(1);
        const StuckWaits::Scope waiting(stuck);
        call();
        cb();
      });
    }
    // Up to the cap of ordinary work (no expectation: a pool may start fewer).
    (void)eventually([&] { return started->load() >= detail::Pool::kMaxOrdinaryThreads; }, std::chrono::seconds(5));
    service->openGate();
    go->open();

    const bool ended = !toppedUp || toppedUp->wait();
    if (!ended || !done.wait(kTasks)) {
      ADD_FAILURE() << "the serial queue found no worker: " << (ended ? "" : "the top-up never ended, ")
                    << done.count() << " of " << kTasks << " tasks done, " << started->load() << " started";
      const auto cancelled = stuck.cancelAll();
      if (toppedUp) (void)toppedUp->wait();
      (void)done.wait(kTasks - cancelled);
      continue;
    }
    if (toppedUp) {
      EXPECT_FALSE(toppedUp->error().has_value()) << toppedUp->error()->what();
    }
  }
  EXPECT_EQ(balance(), before + kTopUp);
}

// For a while no thread can start: the tasks queued meanwhile, a card script's step among them, must
// get workers once threads can start again, without waiting for another task to come.
TEST_F(HostBehaviourTest, TasksQueuedWhileNoThreadCouldStartGetWorkersAfterwards) {
  const auto card = issueHefeiCard(halcy);
  const auto before = balance();
  // Answered inside the request call, once the test says: the simulated service needs no thread of
  // its own while none can start.
  const auto toppedUp = topUpWaitingForItsServer(card, Delivery::gated);

  // More reads than the pool can have idle workers, so that some wait for a thread, as the step will.
  const std::size_t reading = 20 + threadCount();
  const StuckWaits stuck;
  Recorder<std::int64_t> reads;
  refuseThreadStarts(true);
  // Longer than a retry or two: a pool that tried once more and gave up would leave them waiting.
  const auto refusalEnds = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
  queueReads(reading, stuck, reads);
  // The answer queues the script's next step behind the reads, at once.
  service->openGate();
  std::this_thread::sleep_until(refusalEnds);
  refuseThreadStarts(false);

  if (!toppedUp.wait()) {
    ADD_FAILURE() << "long after threads could start again, the script had not ended and " << reads.count()
                  << " of " << reading << " reads were done";
    // A new task makes a pool that never tried again start a thread; each read that waits, the next.
    DispatchQueue::global().async([] {});
    if (!toppedUp.wait() || !reads.wait(reading)) {
      stuck.cancelAll();
    }
    return;
  }
  EXPECT_FALSE(toppedUp.error().has_value()) << toppedUp.error()->what();
  expectEveryReadSees(before + kTopUp, reads, reading, stuck);
}

// The pool's first use, while the system refuses every thread: the operations that send their request
// from the caller's thread, and hear its answer on the work queue, throw before the request goes, as
// every other operation does. Sent first, an order would be made on the server, and the application
// would never hear of it.
TEST(HostBehaviourInAFreshProcess, ACallerSentRequestGoesOnlyWhereTheWorkQueueRuns) {
  const struct {
    const char* name;
    const char* request;
    std::function<void()> call;
  } cases[] = {
      {"Tamsa's generateOrder", "wallet_orderWithCityID",
       [] { PayTamsaCloud().generateOrder("fee-1", PayCity::hefei(), {}); }},
      {"Halcy's queryRelativeCost", "wallet_orderFeeWithCityID",
       [] { PayHalcyCloud().queryRelativeCost(PayOrderType::recharge, PayCity::hefei(), {}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    inAFreshProcess([&c]() -> std::string {
      const auto service = std::make_shared<sim::SimService>();
      PayTransmit::shared().setNfcService(service);
      refuseThreadStarts(true);
      std::string thrown = "nothing";
      try {
        c.call();
      } catch (const std::system_error&) {
        thrown = "";
      } catch (...) {
        thrown = "another exception";
      }
      refuseThreadStarts(false);
      if (!thrown.empty()) return "the call threw " + thrown + " at the refused first use";
      return service->requests(c.request).empty() ? "" : "the request went to the server all the same";
    });
  }
}

// An application's callback that cancels its own thread and throws, beside a handler of uncaught
// exceptions that writes a log line (a cancellation point): the handler hears of the exception, the
// cancellation ends the worker once the callback's task is over, and the work queue goes on. Heard
// inside the catch that caught the exception, the cancellation would unwind while that exception is
// handled, and end the process.
TEST(HostBehaviourInAFreshProcess, ACallbackThatCancelsItsThreadAndThrowsLeavesTheWorkQueueServing) {
  inAFreshProcess([]() -> std::string {
    const auto heard = std::make_shared<std::atomic<int>>(0);
    DispatchQueue::setUncaughtExceptionHandler([heard](const std::exception_ptr&) {
      writeALogLine();
      heard->fetch_add(1);
    });
    const auto service = std::make_shared<sim::SimService>();
    PayTransmit::shared().setNfcService(service);
    const auto called = std::make_shared<Latch>();
    PayHalcyCloud().queryRelativeCost(PayOrderType::recharge, PayCity::hefei(),
                                      [called](std::optional<PayOrderFee>, std::optional<PayError>) {
                                        called->open();
                                        pthread_cancel(pthread_self());
                                        throw std::runtime_error("thrown by a callback that cancelled its thread");
                                      });
    if (!called->waitFor()) return "the callback never ran";
    const auto next = std::make_shared<Latch>();
    PayTransmit::shared().payQueue().async([next] { next->open(); });
    if (!next->waitFor()) return "the work queue ran nothing after the callback";
    if (!eventually([&] { return heard->load() == 1; })) return "the handler never heard of the callback's exception";
    return "";
  });
}

}  // namespace
}  // namespace queldapay::testing
