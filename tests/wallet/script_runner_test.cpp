// The two script runners against the simulated server (answers queued by each test) and band.
#include "wallet/script_runner.h"

#include <gtest/gtest.h>

#include <memory>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "halcycloud/pay_halcy_operation.h"
#include "queldapay/se/pay_se.h"
#include "support/bounded.h"
#include "support/callback_recorder.h"
#include "support/throwing_channel.h"
#include "tamsacloud/pay_tamsa_operation.h"
#include "wallet/wallet_fixture.h"

namespace queldapay::testing {
namespace {

using sim::Delivery;
using sim::SimAPDUCommand;
using sim::SimAPDUStep;
using sim::SimWalletService;
using sim::WalletReply;

// Picks the runner a test builds. Code that branches on it compares with tamsa and takes
// everything else as halcy.
enum class Cloud { tamsa, halcy };

// One command of a scripted step. Fields left out stay absent in the simulated command, so a test
// can tell an absent check from an empty one.
struct Cmd {
  std::optional<std::string> command;
  std::optional<std::string> check = std::nullopt;
  std::optional<std::string> index = std::nullopt;
};

// Builds one server step. With nullopt the step has no command list at all, while an empty vector
// gives a list that is there but empty. The runners treat the two differently: the first is
// reported as failed, the second as passed.
std::shared_ptr<SimAPDUStep> step(std::optional<std::vector<Cmd>> commands, std::string session = "S1",
                                  std::string next = "step") {
  auto s = std::make_shared<SimAPDUStep>();
  s->session = std::move(session);
  s->nextStep = std::move(next);
  if (commands) {
    // Makes the list present before the loop fills it; without this an empty vector would look the
    // same as nullopt.
    s->commands.emplace();
    for (const auto& c : *commands) {
      auto command = std::make_shared<SimAPDUCommand>();
      command->command = c.command;
      command->checkCode = c.check;
      command->index = c.index;
      s->commands->push_back(command);
    }
  }
  return s;
}

// A default WalletReply counts as accepted. A refusal has to spell out its code, even when that
// code is absent.
SimWalletService::ScriptAnswer ok(std::shared_ptr<SimAPDUStep> s) { return {WalletReply{}, std::move(s)}; }
// A step whose nextStep is EOF ends the script with success. It is not reported back, so a script
// makes one upload fewer than it has answers.
SimWalletService::ScriptAnswer eof() { return ok(step(std::nullopt, "S1", "EOF")); }

// Commands the band answers as told.
constexpr const char* kA = "80CA000001";
constexpr const char* kB = "80CA000002";
constexpr const char* kC = "80CA000003";

// Each TEST_P here runs once per cloud with the same expectations, so what it asserts holds for
// both runners. Where the runners differ, the tests at the end use TEST_F and loop over the clouds
// themselves.
class ScriptRunnerTest : public WalletTest, public ::testing::WithParamInterface<Cloud> {
 protected:
  void SetUp() override {
    WalletTest::SetUp();
    band->cannedReply(h(kA), h("0AFB039000"));  // hex letters: results go back in upper case
    band->cannedReply(h(kB), h("0405069000"));
    // A bare status word with no data in front of it.
    band->cannedReply(h(kC), h("9000"));
  }

  // Makes a new runner on each call, typed as the common base, so the tests can drive either cloud
  // through start() alone.
  [[nodiscard]] std::shared_ptr<detail::ScriptRunner> runner() const {
    if (GetParam() == Cloud::tamsa) {
      return detail::PayTamsaOperation::make(std::make_shared<TamsaOperationParam>("tok", PayCity::hefei()));
    }
    return detail::PayHalcyOperation::make(std::make_shared<HalcyOperationParam>(PayCity::hefei()));
  }

  // Starts a runner on the work queue, as the card operations do.
  ErrorRecorder run() const {
    // The lambda holds the only reference to the runner that is made here. Once start() has
    // returned, the runner lives on through the completions it has handed out.
    ErrorRecorder outcome;
    queue.async([r = runner(), cb = outcome.callback(), q = queue] { r->start(cb, q); });
    return outcome;
  }

  // The reports add up over a whole test. Tests that run several scripts therefore compare with an
  // earlier count or look at the last entry.
  [[nodiscard]] std::vector<SimWalletService::Upload> uploads() const { return service->uploads(); }
};

// The lambda names the instances Tamsa and Halcy in the test output, where the default would be an
// index.
INSTANTIATE_TEST_SUITE_P(BothClouds, ScriptRunnerTest, ::testing::Values(Cloud::tamsa, Cloud::halcy),
                         [](const auto& info) { return info.param == Cloud::tamsa ? "Tamsa" : "Halcy"; });

TEST_P(ScriptRunnerTest, RefusedOpenEndsAtOnceWithTheBridgesErrorWrapped) {
  band->refuseOpen(true, PlatformError{"host", 5, {}});
  ErrorRecorder outcome;
  runner()->start(outcome.callback(), queue);  // the completion comes before start returns, on this thread
  ASSERT_EQ(outcome.count(), 1u);
  EXPECT_EQ(outcome.thread(), std::this_thread::get_id());
  // The error is unwrapped from the outside in: unlikey, within it bleError, within that the
  // platform error with the code 5 given to refuseOpen. The ASSERTs guard the dereferences that
  // follow them.
  const auto error = outcome.error();
  ASSERT_TRUE(error.has_value());
  ASSERT_EQ(error->kind(), PayError::Kind::unlikey);
  const PayError* inner = error->error()->payError();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->kind(), PayError::Kind::bleError);
  EXPECT_EQ(inner->error()->platformError()->code, 5);
  // The channel is opened before the server is asked for anything, so a refused open leaves both
  // logs empty.
  EXPECT_TRUE(service->requests().empty());
  EXPECT_TRUE(band->commands().empty());
}

// Whatever the host throws ends the script once, with the error of the object that threw: the
// channel's or the service object's.
TEST_P(ScriptRunnerTest, HostExceptionsEndTheScriptOnceWithTheirObjectsError) {
  // Each case breaks one place: either onOpen or request is set and the other is null. Where
  // request is null, failure is a filler that nothing reads. An empty wrapped means that no inner
  // error is checked.
  struct Case {
    const char* name;
    std::function<void()> onOpen;
    const char* request;  // the service request that fails, or nullptr
    sim::Delivery failure;
    PayError::Kind kind;
    std::optional<PayError::Kind> wrapped;
  };
  const auto runtimeError = [] { throw std::runtime_error("channel lost"); };
  // An int does not derive from std::exception, so a handler for that type alone would let it
  // escape.
  const auto notAnException = [] { throw 42; };
  const Case cases[] = {
      {"open throws a std::exception", runtimeError, nullptr, Delivery::inlineCall, PayError::Kind::unlikey,
       PayError::Kind::bleError},
      {"open throws something else", notAnException, nullptr, Delivery::inlineCall, PayError::Kind::unlikey,
       PayError::Kind::bleError},
      {"first request throws", nullptr, "wallet_APDUWithProtocol", Delivery::thrown, PayError::Kind::networkError,
       std::nullopt},
      {"upload throws", nullptr, "wallet_APDUWithResult", Delivery::thrown, PayError::Kind::networkError,
       std::nullopt},
      {"upload's completion dropped", nullptr, "wallet_APDUWithResult", Delivery::dropped,
       PayError::Kind::networkError, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the onOpen of one case cannot act in the next.
    auto channel = std::make_shared<ThrowingChannel>(band);
    channel->onOpen = c.onOpen;
    PayTransmit::shared().setBleDelegate(channel);
    // A script that fails early can leave queued answers unused, and a delivery setting would
    // outlive its case. A new service object starts without either.
    service = std::make_shared<sim::SimService>();
    PayTransmit::shared().setNfcService(service);
    if (c.request) service->setDelivery(c.request, c.failure);
    service->queueScriptAnswers({ok(step({{{kA}}})), eof()});
    const auto outcome = run();
    ASSERT_TRUE(outcome.wait());
    // wait() returns at the first completion. Settling gives a second one the chance to arrive
    // before the count is read.
    settle();
    EXPECT_EQ(outcome.count(), 1u);
    ASSERT_TRUE(outcome.error().has_value());
    EXPECT_EQ(outcome.error()->kind(), c.kind);
    if (c.wrapped) {
      EXPECT_EQ(outcome.error()->error()->payError()->kind(), *c.wrapped);
    }
    // Puts the plain band back, so the shared transmit object is not left with a channel that
    // belongs to this case.
    PayTransmit::shared().setBleDelegate(band);
  }
}

TEST_P(ScriptRunnerTest, ReleasedChannelEndsWithWeakReleaseWrapped) {
  releaseBand();
  ErrorRecorder outcome;
  runner()->start(outcome.callback(), queue);
  // As with a refused open, the completion comes before start() returns, so the count can be read
  // without waiting.
  ASSERT_EQ(outcome.count(), 1u);
  ASSERT_TRUE(outcome.error().has_value());
  EXPECT_EQ(outcome.error()->error()->payError()->kind(), PayError::Kind::weakRelease);
  EXPECT_TRUE(service->requests().empty());
}

// An EOF in the first answer leaves nothing to send and nothing to report; the success still
// arrives through the work queue.
TEST_P(ScriptRunnerTest, EofOnTheFirstReplyEndsWithSuccessOnTheWorkQueue) {
  service->queueScriptAnswers({eof()});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  EXPECT_FALSE(outcome.error().has_value());
  EXPECT_EQ(outcome.label(), kWalletQueue);
  EXPECT_TRUE(band->commands().empty());
  EXPECT_TRUE(uploads().empty());
}

TEST_P(ScriptRunnerTest, FirstReplyFailuresEndOnTheWorkQueue) {
  // The code "-1" stands for a network failure. Its absent msg becomes an empty text in the error.
  service->queueScriptAnswers({{WalletReply{"-1", std::nullopt}, nullptr}});
  const auto network = run();
  ASSERT_TRUE(network.wait());
  EXPECT_EQ(network.error()->kind(), PayError::Kind::networkError);
  EXPECT_EQ(network.error()->msg(), "");
  EXPECT_EQ(network.label(), kWalletQueue);

  // An absent code is a refusal, not a network failure. The answer also brings a step with a
  // command, which must not reach the band because the reply is judged before its step is looked
  // at.
  service->queueScriptAnswers({{WalletReply{std::nullopt, "m"}, step({{{kA}}})}});
  const auto refused = run();
  ASSERT_TRUE(refused.wait());
  const auto platform = wrapped(*refused.error());
  EXPECT_EQ(platform.code, 2);
  // The absent code is reported as empty text, so the key is there for at() to find.
  EXPECT_EQ(platform.userInfo.at("code"), "");
  EXPECT_EQ(platform.userInfo.at("msg"), "m");
  EXPECT_TRUE(band->commands().empty());
}

// The first answer is handled on the work queue whatever thread the service answers on; so is the
// step an upload's answer brings. Only the judging of an upload's answer stays on the service's thread.
TEST_P(ScriptRunnerTest, StepsRunOnTheWorkQueueWhenTheServiceAnswersOnItsOwnThread) {
  // With the answers arriving on a foreign thread, work that was not moved to the queue would show
  // up under another label.
  service->setDelivery(Delivery::otherThread);
  // The opening answer brings kA, the answer to its upload brings kB, and the answer to that one
  // is EOF: three answers, two uploads.
  service->queueScriptAnswers({ok(step({{{kA}}})), ok(step({{{kB}}})), eof()});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  settle();
  EXPECT_FALSE(outcome.error().has_value());
  const auto sent = service->requests("wallet_APDUWithResult");
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& upload : sent) EXPECT_EQ(upload.queueLabel, kWalletQueue);
  // sentHex() gives lower case, whatever case the step used.
  EXPECT_EQ(sentHex(), (std::vector<std::string>{"80ca000001", "80ca000002"}));

  // A first answer that ends the script ends it on the work queue too.
  const SimWalletService::ScriptAnswer endings[] = {eof(), {WalletReply{"-1", std::nullopt}, nullptr},
                                                    {WalletReply{"1001", "x"}, nullptr}};
  // The delivery set above still applies, so the wallet queue's label shows that the runner made
  // the hop for EOF, for the network failure and for the refusal.
  for (const auto& ending : endings) {
    service->queueScriptAnswers({ending});
    const auto ended = run();
    ASSERT_TRUE(ended.wait());
    EXPECT_EQ(ended.label(), kWalletQueue) << ending.reply.code.value_or("");
  }
}

TEST_P(ScriptRunnerTest, UploadRefusalReachesTheCompletionOnTheServicesThread) {
  // Limits the foreign thread to the upload's answer; the opening request keeps the default
  // delivery.
  service->setDelivery("wallet_APDUWithResult", Delivery::otherThread);
  // The reply to kA ends in 9000 and passes its check, so the error comes from the server's 1001
  // and not from the card.
  service->queueScriptAnswers({ok(step({{{kA, "9000$"}}})), {WalletReply{"1001", "x"}, nullptr}});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.label(), "");  // not the work queue: the runner leaves the hop to the card operation
  const auto platform = wrapped(*outcome.error());
  EXPECT_EQ(platform.domain, "queldapay");
  EXPECT_EQ(platform.code, 2);
  EXPECT_EQ(platform.userInfo.at("code"), "1001");
  EXPECT_EQ(platform.userInfo.at("msg"), "x");
}

TEST_P(ScriptRunnerTest, ResultsGoBackStepByStep) {
  // The first command is given in lower case and with an index, the second has neither check nor
  // index. The second step has an empty list.
  service->queueScriptAnswers({ok(step({{{"80ca000001", "9000$", "3"}, {kC}}}, "S1", "two")),
                               ok(step(std::vector<Cmd>{}, "S2", "three")), eof()});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  EXPECT_FALSE(outcome.error().has_value());
  EXPECT_EQ(sentHex(), (std::vector<std::string>{"80ca000001", "80ca000003"}));

  const auto up = uploads();
  ASSERT_EQ(up.size(), 2u);
  // A report carries the session and nextStep of the step it answers, here S1 and "two", not those
  // of the step that follows.
  EXPECT_EQ(up[0].session, std::string("S1"));
  EXPECT_EQ(up[0].nextStep, std::string("two"));
  EXPECT_TRUE(up[0].success);
  ASSERT_TRUE(up[0].commands.has_value());
  ASSERT_EQ(up[0].commands->size(), 2u);
  const auto& first = (*up[0].commands)[0];
  EXPECT_EQ(first.index, std::string("3"));
  EXPECT_EQ(first.command, std::string("80CA000001"));  // upper-cased as sent
  EXPECT_EQ(first.checkCode, std::string("9000$"));
  // The whole response goes back, data and status word together.
  EXPECT_EQ(first.result, std::string("0AFB039000"));
  const auto& second = (*up[0].commands)[1];
  // The two absent fields are treated differently: the index stays absent, while the check code is
  // sent as empty text.
  EXPECT_FALSE(second.index.has_value());
  EXPECT_EQ(second.checkCode, std::string(""));
  // An empty list: nothing sent, an empty report that passed.
  EXPECT_EQ(up[1].session, std::string("S2"));
  EXPECT_TRUE(up[1].success);
  ASSERT_TRUE(up[1].commands.has_value());
  EXPECT_TRUE(up[1].commands->empty());
  EXPECT_EQ(up[1].request.type, 2u);
}

TEST_P(ScriptRunnerTest, StepWithoutCommandsReportsNothingOfTheStepBefore) {
  // Four answers, three uploads: a step with two commands, a step without a list, and a reply
  // without any step. The last two are reported as failed but do not end the script, which goes on
  // to EOF.
  service->queueScriptAnswers(
      {ok(step({{{kA}, {kB}}})), ok(step(std::nullopt, "S9", "after")), {WalletReply{}, nullptr}, eof()});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  const auto up = uploads();
  ASSERT_EQ(up.size(), 3u);
  EXPECT_EQ(up[0].commands->size(), 2u);
  EXPECT_EQ(up[1].session, std::string("S9"));
  EXPECT_EQ(up[1].nextStep, std::string("after"));
  EXPECT_FALSE(up[1].success);
  // The list in the report is present and empty. Two entries here would mean that the results of
  // the first step had been carried over.
  ASSERT_TRUE(up[1].commands.has_value());
  EXPECT_TRUE(up[1].commands->empty());
  // No step at all: session and next step absent, failed.
  EXPECT_FALSE(up[2].session.has_value());
  EXPECT_FALSE(up[2].nextStep.has_value());
  EXPECT_FALSE(up[2].success);
  EXPECT_EQ(band->commands().size(), 2u);
}

TEST_P(ScriptRunnerTest, CommandsThatCannotBeSentEndTheStepAndReachNoCard) {
  // In order: absent, an odd number of digits (nine), letters that are not hex, empty, a 0x
  // prefix, and a blank inside.
  const std::optional<std::string> unsendable[] = {std::nullopt, "80CA00000", "80CA0000ZZ", "", "0x80CA", "80 CA"};
  for (const auto& bad : unsendable) {
    SCOPED_TRACE(bad.value_or("<absent>"));
    band->clearLog();
    // clearLog() is relied on for the band's commands only, so the uploads of earlier rounds are
    // counted off here.
    const auto before = uploads().size();
    // The bad command stands between two good ones, so the test sees both that the earlier result
    // is kept and that the later command is not sent.
    service->queueScriptAnswers({ok(step({{{kA}, {bad}, {kC}}})), eof()});
    const auto outcome = run();
    ASSERT_TRUE(outcome.wait());
    EXPECT_FALSE(outcome.error().has_value());  // the server decides; here it ends the script
    EXPECT_EQ(sentHex(), (std::vector<std::string>{"80ca000001"}));
    const auto up = uploads();
    ASSERT_EQ(up.size(), before + 1);
    EXPECT_FALSE(up.back().success);
    // The one entry is kA's; the command that could not be sent gets none.
    EXPECT_EQ(up.back().commands->size(), 1u);
  }
}

TEST_P(ScriptRunnerTest, TransmitErrorMidStepReportsTheResultsSoFar) {
  // Transmits count from one: kA is answered, kB is tried and fails, kC is not reached.
  band->failTransmitAt(2, PlatformError{"host", 9, {}});
  service->queueScriptAnswers({ok(step({{{kA}, {kB}, {kC}}})), eof()});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  EXPECT_FALSE(outcome.error().has_value());  // the transmit error reaches neither side
  const auto up = uploads();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_FALSE(up[0].success);
  // A command whose transmit failed has no response and is left out of the report. One that was
  // answered but failed its check is included.
  ASSERT_EQ(up[0].commands->size(), 1u);
  EXPECT_EQ((*up[0].commands)[0].command, std::string(kA));
  // The band logs the failed attempt as well, which makes two.
  EXPECT_EQ(band->commands().size(), 2u);  // the third was never sent
}

TEST_P(ScriptRunnerTest, FailingCheckIncludesItsResultAndStopsTheStep) {
  PayTransmit::shared().setDebugPrinting(true);
  // kB answers 0405069000, which does not end in 6a82, so the step stops there and kC is not sent.
  service->queueScriptAnswers({ok(step({{{kA}, {kB, "6a82$"}, {kC}}})), eof()});
  ::testing::internal::CaptureStdout();
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  settle();
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // Exactly one line: kA has no check to fail, and the text is printed once for kB.
  EXPECT_EQ(printed, "不匹配checker\n");
  const auto up = uploads();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_FALSE(up[0].success);
  ASSERT_EQ(up[0].commands->size(), 2u);
  EXPECT_EQ((*up[0].commands)[1].result, std::string("0405069000"));
  EXPECT_EQ((*up[0].commands)[1].checkCode, std::string("6a82$"));
  EXPECT_EQ(band->commands().size(), 2u);
}

TEST_P(ScriptRunnerTest, NothingIsPrintedWithDebugPrintingOff) {
  // The group is never closed, so the check fails and would print its message if debug printing
  // were on.
  service->queueScriptAnswers({ok(step({{{kB, "("}}})), eof()});
  ::testing::internal::CaptureStdout();
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  settle();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(uploads().at(0).success);  // a pattern that does not compile matches nothing
}

TEST_P(ScriptRunnerTest, CompletionsCalledTwiceDoTheirWorkOnce) {
  // Each completion of the service is called twice. If the second call were acted on, a step would
  // run again and the commands, the uploads and the outcome would all exceed their counts.
  service->setDelivery(Delivery::twice);
  service->queueScriptAnswers({ok(step({{{kA}}})), ok(step({{{kB}}})), eof()});
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  settle();
  EXPECT_EQ(outcome.count(), 1u);
  EXPECT_EQ(sentHex(), (std::vector<std::string>{"80ca000001", "80ca000002"}));
  EXPECT_EQ(uploads().size(), 2u);
}

// A service object that lets go of a completion without calling it ends the script: nothing could
// call it on, and the card must not stay taken.
TEST_P(ScriptRunnerTest, ACompletionTheServiceDropsEndsTheScriptAndGivesTheChannelBack) {
  // The service takes the upload and keeps its completion without calling it.
  service->setDelivery("wallet_APDUWithResult", Delivery::never);
  service->queueScriptAnswers({ok(step({{{kA}}}))});
  ErrorRecorder outcome;
  std::weak_ptr<detail::ScriptRunner> watch;
  {
    // The scope ends the test's own reference. Only the weak pointer stays behind, to show who
    // else keeps the runner alive.
    auto r = runner();
    watch = r;
    queue.async([r, cb = outcome.callback(), q = queue] { r->start(cb, q); });
  }
  settle();
  EXPECT_EQ(outcome.count(), 0u);
  EXPECT_EQ(uploads().size(), 1u);
  EXPECT_FALSE(watch.expired());  // kept alive by the completion the service holds
  // The service has to be detached here as well, so that the reset below can destroy it and the
  // completion it holds.
  PayTransmit::shared().setNfcService(nullptr);
  service.reset();  // the service lets its completions go
  // The runner goes while reset() runs on this thread, so there is nothing to wait for.
  EXPECT_TRUE(watch.expired());
  ASSERT_TRUE(outcome.wait());
  EXPECT_EQ(outcome.count(), 1u);
  ASSERT_TRUE(outcome.error().has_value());
  EXPECT_EQ(outcome.error()->kind(), PayError::Kind::networkError);
  // Reading the CPLC needs the channel. If the script still held it, the call would block, so it
  // runs under a time limit and fails the test instead of hanging it.
  EXPECT_TRUE(finishesWithin([] { (void)PaySE().getCplc(); })) << "the channel is still the script's";
}

TEST_P(ScriptRunnerTest, ServerKeepsHandingOutSteps) {
  std::vector<SimWalletService::ScriptAnswer> answers;
  // Sessions S0 to S39, each with one command that passes its check. With the EOF added below, 41
  // answers give 40 uploads.
  for (int i = 0; i < 40; ++i) answers.push_back(ok(step({{{kC, "9000$"}}}, "S" + std::to_string(i))));
  answers.push_back(eof());
  service->queueScriptAnswers(std::move(answers));
  const auto outcome = run();
  ASSERT_TRUE(outcome.wait());
  EXPECT_FALSE(outcome.error().has_value());
  EXPECT_EQ(uploads().size(), 40u);
  EXPECT_EQ(band->commands().size(), 40u);
}

// --- what a check pattern is searched in --------------------------------------------------------------

struct PatternCase {
  const char* response;
  const char* pattern;
  // The verdict expected from each runner for the same response and pattern. Tamsa searches the
  // last two bytes, Halcy the whole response.
  bool tamsa;
  bool halcy;
};

TEST_F(WalletTest, CheckPatternsOfTheTwoRunners) {
  // Take 01029000 with ^9000$: Tamsa sees only 9000 and matches, while Halcy sees text that starts
  // with 0102 and does not. With 9000016A82 and 9000 it is the other way round, since Tamsa sees
  // only 6A82.
  const PatternCase cases[] = {
      {"0102039000", "9000", true, true},
      {"0102039000", ".*9000$", true, true},
      {"01026A82", "9000", false, false},
      {"01026A82", ".*9000$", false, false},
      {"01029000", "^9000$", true, false},  // Tamsa tests the status word alone
      {"9000016A82", "9000", false, true},  // Halcy finds 9000 inside the data
      {"01026A82", "6A82", true, true},     // the search ignores case
      {"9000", "(", false, false},          // does not compile
      {"90", "90", false, true},            // Tamsa: no status word to test
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.response) + " ~ " + c.pattern);
    const Bytes response = h(c.response);
    for (const Cloud cloud : {Cloud::tamsa, Cloud::halcy}) {
      // Replaces the reply to kA for each run. This test uses the plain WalletTest fixture, which
      // lacks the replies set in ScriptRunnerTest::SetUp.
      band->cannedReply(h(kA), response);
      service->queueScriptAnswers({ok(step({{{kA, c.pattern}}})), eof()});
      ErrorRecorder outcome;
      // The two make() calls return different pointer types, so one branch is converted explicitly
      // to give the conditional a common type.
      std::shared_ptr<detail::ScriptRunner> r =
          cloud == Cloud::tamsa
              ? std::shared_ptr<detail::ScriptRunner>(
                    detail::PayTamsaOperation::make(std::make_shared<TamsaOperationParam>("t", PayCity::hefei())))
              : detail::PayHalcyOperation::make(std::make_shared<HalcyOperationParam>(PayCity::hefei()));
      queue.async([r, cb = outcome.callback(), q = queue] { r->start(cb, q); });
      ASSERT_TRUE(outcome.wait());
      // Uploads pile up over the cases and both clouds; the last one belongs to the script that
      // has just ended.
      EXPECT_EQ(service->uploads().back().success, cloud == Cloud::tamsa ? c.tamsa : c.halcy)
          << (cloud == Cloud::tamsa ? "Tamsa" : "Halcy");
    }
  }
}

TEST_F(WalletTest, OnlyTheHalcyRunnerPrintsItsFirstRequestAndOnlyWithDebugPrinting) {
  // EOF as the only answer keeps each script to its first request, so a print can come from
  // nowhere else.
  const auto runBoth = [&] {
    for (const Cloud cloud : {Cloud::tamsa, Cloud::halcy}) {
      service->queueScriptAnswers({eof()});
      ErrorRecorder outcome;
      std::shared_ptr<detail::ScriptRunner> r =
          cloud == Cloud::tamsa
              ? std::shared_ptr<detail::ScriptRunner>(
                    detail::PayTamsaOperation::make(std::make_shared<TamsaOperationParam>("t", PayCity::hefei())))
              : detail::PayHalcyOperation::make(std::make_shared<HalcyOperationParam>(PayCity::hefei()));
      queue.async([r, cb = outcome.callback(), q = queue] { r->start(cb, q); });
      ASSERT_TRUE(outcome.wait());
    }
  };
  runBoth();
  EXPECT_EQ(service->printCURLCount(), 0);
  PayTransmit::shared().setDebugPrinting(true);
  runBoth();
  // One print for two scripts. The count is cumulative, and the round before added nothing to it.
  EXPECT_EQ(service->printCURLCount(), 1);
}

}  // namespace
}  // namespace queldapay::testing
