#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "extension/regex_engine.h"
#include "support/scoped_thread.h"

namespace queldapay {
namespace {

// Threads share the pattern cache while it fills, evicts and compiles the same new pattern twice at
// once; each search still answers for its own pattern, on RE2 and on ICU alike.
TEST(RegexEngineConcurrency, SharedCacheGivesEveryThreadItsOwnPatternsAnswers) {
  constexpr int kThreads = 8;
  constexpr int kPatterns = 150;  // more than the cache holds
  std::atomic<int> wrong{0};
  std::vector<testing::ScopedThread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kPatterns; ++i) {
          const int n = (i + t * 7) % kPatterns;
          const std::string count = std::to_string(n);
          // n zero bytes then 90 00 passes exactly the n-th pattern of each kind.
          const std::string linear = "^(?:00){" + count + "}9000$";
          const std::string backtracking = "^(00){" + count + "}(?=9000)9000$";
          const std::string reply = std::string(2 * static_cast<std::size_t>(n), '0') + "9000";
          const std::string other = "00" + reply;
          if (!detail::regexSearch(linear, reply) || detail::regexSearch(linear, other)) ++wrong;
          if (!detail::regexSearch(backtracking, reply) || detail::regexSearch(backtracking, other)) ++wrong;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(detail::regexEngineFor("^(?:00){3}9000$"), detail::RegexEngine::linear);
  EXPECT_EQ(detail::regexEngineFor("^(00){3}(?=9000)9000$"), detail::RegexEngine::backtracking);
}

}  // namespace
}  // namespace queldapay
