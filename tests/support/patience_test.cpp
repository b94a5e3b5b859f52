#include "support/patience.h"

#include <gtest/gtest.h>

#include <optional>

namespace queldapay::testing {
namespace {

// Read any more loosely, a factor would make every bounded wait fail at once ("inf" and "1e400"
// overflow into a negative bound) or quietly mean 1 where the user meant a half ("0,5").
TEST(PatienceFactor, OnlyAWholePlainNumberAboveZeroAndUpToTheLargestIsAFactor) {
  const struct {
    const char* text;
    std::optional<double> factor;
  } cases[] = {
      {"4", 4},
      {"0.5", 0.5},
      {"2e-1", 0.2},
      {"100", 100},
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-0", std::nullopt},
      {"-1", std::nullopt},
      {"0,5", std::nullopt},
      {"4x", std::nullopt},
      {" 4", std::nullopt},
      {"4 ", std::nullopt},
      {"0x10", std::nullopt},
      {"abc", std::nullopt},
      {"inf", std::nullopt},
      {"nan", std::nullopt},
      {"1e400", std::nullopt},
      {"1e-400", std::nullopt},
      {"100.5", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(patience_detail::factorFrom(c.text), c.factor) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace queldapay::testing
