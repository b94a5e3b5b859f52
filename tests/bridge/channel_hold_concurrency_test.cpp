// What holding the channel means for the threads around a card operation: who may give a hold back,
// which channel object a dialogue talks to, what a wait on a server leaves free, and that a thread
// that is cancelled in the middle of a card operation leaves cleanly.
#include "bridge/channel_hold.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "city/card_id_request.h"
#include "queldapay/profile/pay_error.h"
#include "queldapay/se/pay_se.h"
#include "queldapay/tamsacloud/pay_tamsa_cloud.h"
#include "sim/applets/beijin_applet.h"
#include "sim/applets/hefei_applet.h"
#include "sim/applets/jingjinji_applet.h"
#include "support/bounded.h"
#include "support/fresh_process.h"
#include "support/scoped_thread.h"
#include "support/sim_fixture.h"
#include "support/latch.h"
#include "support/patience.h"
#include "support/throwing_channel.h"

namespace queldapay {
namespace {

using detail::CardOperationHold;
using detail::ScriptHold;
using testing::eventually;
using testing::finishesWithin;
using testing::Latch;
using testing::ScopedThread;

// A balance read on another thread waits while the channel is taken, and ends once `giveBack` has run.
void expectAReadWaitsUntil(const std::function<void()>& giveBack) {
  std::atomic<bool> read{false};
  ScopedThread reader([&] {
    EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 5230);
    read = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(read.load());
  giveBack();
  reader.join();
  EXPECT_TRUE(read.load());
}

class ChannelHoldConcurrencyTest : public testing::SimBandTest {
 protected:
  void SetUp() override {
    SimBandTest::SetUp();
    band->installApplet(sim::hefeiApplet());
  }
  void TearDown() override {
    PayTransmit::shared().setPayQueue(DispatchQueue::global());
    detail::CardIDRequest::setTimeout(detail::CardIDRequest::defaultTimeout);
    SimBandTest::TearDown();
  }
};

TEST_F(ChannelHoldConcurrencyTest, AHoldKeepsTheChannelAndMarksItsThreadForItsScope) {
  auto hold = std::make_unique<CardOperationHold>();
  const auto* marked = detail::ChannelHold::current();
  EXPECT_NE(marked, nullptr);
  {
    const CardOperationHold nested;
    EXPECT_EQ(detail::ChannelHold::current(), marked) << "a nested operation goes on under the outer hold";
  }
  EXPECT_EQ(detail::ChannelHold::current(), marked);
  // Another thread's card operation waits for the scope's end, and the thread is no longer marked.
  expectAReadWaitsUntil([&] { hold.reset(); });
  EXPECT_EQ(detail::ChannelHold::current(), nullptr);
}

// A host that hands over a new channel object while a read runs: the read ends on the band it began
// on (a SELECT on one band and a READ on another would read nothing), the next one uses the new band.
TEST_F(ChannelHoldConcurrencyTest, ADialogueStaysOnTheChannelItBeganOn) {
  auto second = std::make_shared<sim::SimBand>();
  second->installApplet(sim::hefeiApplet());
  bool swapped = false;
  band->addCommandHandler([&](ByteView, sim::SimBand&) -> std::optional<Bytes> {
    if (!swapped) PayTransmit::shared().setBleDelegate(second);
    swapped = true;
    return std::nullopt;
  });
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 5230);
  EXPECT_EQ(band->commands().size(), 3u);
  EXPECT_TRUE(second->commands().empty());
  EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 5230);
  EXPECT_EQ(second->commands().size(), 3u);
}

// The readers that ask a server for the card number do so once their last command has gone: the
// host's request call, which may take its own server's time before it answers inside the call, runs
// with the channel free, and the reader needs the channel no more afterwards.
TEST_F(ChannelHoldConcurrencyTest, TheCardNumberRequestRunsWithTheChannelFree) {
  band->installApplet(sim::beijinApplet());
  band->installApplet(sim::jingjinjiApplet());
  detail::CardIDRequest::setTimeout(testing::patienceSeconds());  // only a hang would reach it
  for (const auto& city : {PayCity::beijin(), PayCity::jingjinji()}) {
    SCOPED_TRACE(city.info().name);
    auto server = std::make_shared<sim::SimService>();
    server->setDelivery("wallet_cardIDWithCityID", sim::Delivery::gated);
    PayTransmit::shared().setNfcService(server);
    const auto commandsBefore = band->commands().size();

    std::atomic<bool> readerDone{false};
    ScopedThread reader([&] {
      try {
        (void)PaySE().queryCardInfo(city);
      } catch (const PayError& e) {
        ADD_FAILURE() << e.what();
      }
      readerDone = true;
    });
    EXPECT_TRUE(eventually([&] { return !server->requests("wallet_cardIDWithCityID").empty(); }))
        << "the reader never asked its server";
    const auto commandsSent = band->commands().size() - commandsBefore;

    // Another card operation takes the channel while the request call is still inside the host.
    Latch held;
    Latch letGo;
    ScopedThread other([&] {
      const CardOperationHold hold;
      held.open();
      (void)letGo.waitFor();
    });
    EXPECT_TRUE(held.waitFor()) << "the channel stayed taken during the host's request call";
    EXPECT_EQ(band->commands().size() - commandsBefore, commandsSent) << "a command after the request";
    server->openGate();
    // The answer ends the read without the channel, which the other thread still holds.
    EXPECT_TRUE(eventually([&] { return readerDone.load(); }))
        << "the reader waited for the channel after its answer";
    letGo.open();
    other.join();
    reader.join();
  }
}

// The host's channel, asked to open for a card list, reads a Beijing card's data first: that nested
// read runs under the list's hold, and its card-number request must not end a hold it did not take.
// Another thread's read that comes meanwhile waits for the whole list.
TEST_F(ChannelHoldConcurrencyTest, ANestedCardNumberRequestKeepsTheOuterHold) {
  band->installApplet(sim::beijinApplet());
  detail::CardIDRequest::setTimeout(testing::patienceSeconds());  // only a hang would reach it
  service->setDelivery("wallet_cardIDWithCityID", sim::Delivery::gated);
  auto channel = std::make_shared<testing::ThrowingChannel>(band);
  std::atomic<bool> nested{false};
  channel->onOpen = [&] {
    if (!nested.exchange(true)) (void)PaySE().queryCardInfo(PayCity::beijin());
  };
  PayTransmit::shared().setBleDelegate(channel);

  std::atomic<bool> listed{false};
  ScopedThread lister([&] {
    (void)PaySE().queryCardListFromDevice();
    listed = true;
  });
  EXPECT_TRUE(eventually([&] { return !service->requests("wallet_cardIDWithCityID").empty(); }));
  std::atomic<bool> read{false};
  ScopedThread reader([&] {
    EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 5230);
    read = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(read.load()) << "a read landed inside the card list's dialogue";
  service->openGate();
  lister.join();
  reader.join();
  EXPECT_TRUE(listed.load());
  PayTransmit::shared().setBleDelegate(band);
}

// pthread_exit unwinds the thread with an exception that must pass through every catch on its way:
// swallowing it aborts the process.
TEST_F(ChannelHoldConcurrencyTest, AThreadEndedInTheMiddleOfACardOperationLeavesCleanly) {
  band->installApplet(sim::beijinApplet());
  std::atomic<bool> exited{false};
  band->addCommandHandler([&](ByteView command, sim::SimBand&) -> std::optional<Bytes> {
    if (command.size() > 1 && command[0] == 0x80 && command[1] == 0x5C && !exited.exchange(true)) {
      pthread_exit(nullptr);
    }
    return std::nullopt;
  });
  ScopedThread ended([] { (void)PaySE().queryCardInfo(PayCity::beijin()); });
  ended.join();
  EXPECT_TRUE(exited.load());
  // The unwinding gave the channel back.
  EXPECT_TRUE(finishesWithin([] { EXPECT_EQ(PaySE().cardBalance(PayCity::hefei()), 5230); }));
}

// A forked child has none of its parent's threads: not the pool's, nor the one that held the channel
// at the fork. Its card operations fail at once, with an error that names the fork, instead of waiting
// for ever for a turn that no thread of the child will give back; so they do once the pool has
// started, whatever the parent was doing. A card script fails so as it starts, on the caller's thread,
// where a script let through would wait for that turn on the child's new pool, and never call back. The
// thread that forked while it held the channel still finds its hold in the child: the channel's own
// calls fail there as well. A child forked before any of that reads as any process does.
TEST_F(ChannelHoldConcurrencyTest, AForkedChildsCardOperationsFailAtOnceNamingTheFork) {
  enum class Holder { none, poolTask, ownThread, forkingThread };
  enum class Call { balance, script, transmit };
  const struct {
    const char* parent;
    bool poolStarted;
    Holder holder;
    Call call;
    bool refused;
  } cases[] = {
      {"a task of the pool holds the channel; the child reads", true, Holder::poolTask, Call::balance, true},
      {"the pool has started and the channel is free; the child reads", true, Holder::none, Call::balance, true},
      {"a thread of its own holds the channel and the pool never started; the child reads", false,
       Holder::ownThread, Call::balance, true},
      {"a thread of its own holds the channel and the pool never started; the child starts a card script", false,
       Holder::ownThread, Call::script, true},
      {"the forking thread holds the channel; the child reads", false, Holder::forkingThread, Call::balance, true},
      {"the forking thread holds the channel; the child sends a command itself", false, Holder::forkingThread,
       Call::transmit, true},
      {"nothing has started; the child reads", false, Holder::none, Call::balance, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parent);
    testing::inAFreshProcess([&c]() -> std::string {
      if (c.poolStarted && !testing::poolRanATask()) return "the pool never ran a task";
      const auto held = std::make_shared<Latch>();
      const auto release = std::make_shared<Latch>();
      const auto hold = [held, release] {
        const CardOperationHold card;
        held->open();
        (void)release->waitFor();
      };
      std::optional<ScopedThread> own;
      std::optional<CardOperationHold> forking;
      if (c.holder == Holder::poolTask) DispatchQueue::global().async(hold);
      if (c.holder == Holder::ownThread) own.emplace(hold);
      if (c.holder == Holder::forkingThread) forking.emplace();
      if ((c.holder == Holder::poolTask || c.holder == Holder::ownThread) && !held->waitFor()) {
        return "the parent never held the channel";
      }
      const auto patience = testing::patienceAlarmSeconds();

      const pid_t child = fork();
      if (child == 0) {
        alarm(patience);  // a child that waits for ever ends here
        try {
          switch (c.call) {
            case Call::balance:
              _exit(PaySE().cardBalance(PayCity::hefei()) == 5230 ? 0 : 11);
            case Call::script: {
              const auto ended = std::make_shared<Latch>();
              PayTamsaCloud().deleteCard(std::make_shared<TamsaOperationParam>("", PayCity::hefei()),
                                         [ended](const std::optional<PayError>&) { ended->open(); });
              ended->wait();
              _exit(14);
            }
            case Call::transmit:
              (void)PayTransmit::shared().transmit(Bytes{0x00, 0xA4, 0x04, 0x00, 0x00});
              _exit(15);
          }
        } catch (const std::logic_error& e) {
          _exit(std::string(e.what()).find("fork") != std::string::npos ? 10 : 12);
        } catch (...) {
          _exit(13);
        }
      }
      int status = 0;
      const bool waited = waitpid(child, &status, 0) == child;
      release->open();
      forking.reset();
      if (!waited) return "the forked child could not be waited for";
      const int expected = c.refused ? 10 : 0;
      if (WIFEXITED(status) && WEXITSTATUS(status) == expected) return "";
      if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "the child's call waited and never ended";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return "the child read the card";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 10) return "the child's read failed naming the fork";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 14) return "the child's card script ran and called back";
      if (WIFEXITED(status) && WEXITSTATUS(status) == 15) return "the child's command reached the channel";
      return "the child's call ended otherwise (status " + std::to_string(status) + ")";
    });
  }
}

// A script's next step, or its start, runs on its work queue: on a serial one, a task that waited for
// the channel behind the script would wait for itself, whether the script holds the channel or waits
// for it.
TEST_F(ChannelHoldConcurrencyTest, ACardCallOnASerialWorkQueueBehindAScriptFailsAtOnce) {
  const auto queue = DispatchQueue::serial("serial.payQueue");
  for (const bool scriptWaits : {false, true}) {
    SCOPED_TRACE(scriptWaits ? "the script waits for the channel" : "the script holds the channel");
    // Before the script asks, a blocking operation of this thread takes the channel.
    auto before = scriptWaits ? std::make_unique<CardOperationHold>() : nullptr;
    const auto script = ScriptHold::make(queue);
    // The grant's own: it may come after a test that gave up.
    const auto granted = std::make_shared<std::atomic<bool>>(false);
    script->request([granted] { *granted = true; });
    ASSERT_EQ(granted->load(), !scriptWaits);

    // The call's own: a call that never returns outlives the test.
    const auto error = std::make_shared<std::optional<PayError>>();
    ASSERT_TRUE(finishesWithin([queue, error] {
      queue.sync([&error = *error] {
        try {
          (void)PaySE().cardBalance(PayCity::hefei());
        } catch (const PayError& e) {
          error = e;
        }
      });
    })) << "the card call on the work queue waited for the script";
    ASSERT_TRUE(error->has_value());
    EXPECT_EQ((*error)->kind(), PayError::Kind::unlikey);
    EXPECT_NE(std::string((*error)->what()).find("a card script holds or waits for the channel and its next step runs "
                                                 "on this serial work queue"),
              std::string::npos)
        << (*error)->what();

    before.reset();
    ASSERT_TRUE(eventually([&] { return granted->load(); })) << "the script never had its turn";
    // Off the queue the same call simply waits for the script's end.
    expectAReadWaitsUntil([&] { script->release(); });
  }
}

}  // namespace
}  // namespace queldapay
