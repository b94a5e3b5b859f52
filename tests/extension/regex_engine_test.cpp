#include "extension/regex_engine.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>

#include <chrono>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "queldapay/city/pay_city_base.h"
#include "support/patience.h"

namespace queldapay {
namespace {

using detail::RegexEngine;
using detail::regexEngineFor;
using detail::regexSearch;

// The platform's own answer: ICU's case-insensitive find() on the text, without any cache.
class IcuReference {
 public:
  explicit IcuReference(const std::string& pattern, int timeLimit = 5) : timeLimit_(timeLimit) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    compiled_.reset(icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE,
                                               parseError, status));
    if (U_FAILURE(status)) compiled_.reset();
  }

  // No value when ICU gave up, on its time limit or its backtracking stack: the search has no
  // answer to compare with.
  std::optional<bool> finds(const std::string& text) const {
    if (!compiled_) return false;
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(text);
    std::unique_ptr<icu::RegexMatcher> matcher(compiled_->matcher(subject, status));
    // Small limits: a random pattern that sends ICU down a long backtrack is skipped, not waited for.
    matcher->setTimeLimit(timeLimit_, status);
    matcher->setStackLimit(256 * 1024, status);
    const bool found = matcher->find(status);
    if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW) return std::nullopt;
    EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
    return found;
  }

 private:
  std::unique_ptr<icu::RegexPattern> compiled_;
  int timeLimit_;
};

TEST(RegexEngine, FindsCaseInsensitivelyAnywhere) {
  EXPECT_TRUE(regexSearch("9000", "019000ab"));
  EXPECT_TRUE(regexSearch("^6A82$", "6a82"));
  EXPECT_FALSE(regexSearch(".*9000$", "900001"));
  EXPECT_FALSE(regexSearch("(", "9000"));
}

// Every pattern the library and its simulated card-issuing server use, and the common shapes of
// status checks, run on RE2; what RE2 reads differently from ICU, or cannot run, stays on ICU; what
// ICU refuses finds nothing, even where RE2 would accept it.
TEST(RegexEngine, ChoosesRe2OnlyWhereItsMeaningIsIcus) {
  const std::pair<std::string, RegexEngine> cases[] = {
      {successRegex(), RegexEngine::linear},
      {dealSuccessRegex(), RegexEngine::linear},
      {"9000$", RegexEngine::linear},
      {"(9000|6a88)$", RegexEngine::linear},
      {"^(?:61|9[0-9A-F])[0-9a-f]{2}$", RegexEngine::linear},
      {"[^\\d]+|\\W*?x{2,}\\.", RegexEngine::linear},
      {"", RegexEngine::linear},
      {"(90)\\1", RegexEngine::backtracking},      // back-reference
      {"(?=90)9000", RegexEngine::backtracking},   // look-ahead
      {"(?<!6a)9000", RegexEngine::backtracking},  // look-behind
      {"(?>9|90)00", RegexEngine::backtracking},   // atomic group
      {"9*+0", RegexEngine::backtracking},         // possessive
      {"9000\\Z", RegexEngine::backtracking},      // also before a final line terminator in ICU
      {"\\b9000", RegexEngine::backtracking},
      {"[9[0]]+", RegexEngine::backtracking},      // nested set in ICU, a "[" and a "]" in RE2
      {"[0-9&&[^5]]", RegexEngine::backtracking},  // intersection in ICU
      {"[0-9--5]", RegexEngine::backtracking},     // difference in ICU
      {"[[:xdigit:]]", RegexEngine::backtracking},
      {"\\x{39}000", RegexEngine::backtracking},
      {"\\0071", RegexEngine::backtracking},       // octal in ICU
      {"\\p{Nd}", RegexEngine::backtracking},
      {"(?i)9000", RegexEngine::backtracking},
      {"(?x) 9 0 0 0", RegexEngine::backtracking},
      {"\xE2\x84\xAA", RegexEngine::backtracking},  // the Kelvin sign, which ICU folds to k
      {"a{1001}", RegexEngine::backtracking},       // beyond RE2's counts
      {"9{01}0", RegexEngine::backtracking},        // literal text in RE2, a count in ICU
      {"(", RegexEngine::none},
      {"a{,3}", RegexEngine::none},  // a literal in RE2, an error in ICU
      {"a}", RegexEngine::none},
      {"x**", RegexEngine::none},
  };
  for (const auto& [pattern, engine] : cases) EXPECT_EQ(regexEngineFor(pattern), engine) << pattern;
}

// RE2 only ever sees lower-case hex text; other text goes to ICU, whose "$" also matches before a
// final line terminator.
TEST(RegexEngine, TextOtherThanHexIsSearchedByIcu) {
  ASSERT_EQ(regexEngineFor("9000$"), RegexEngine::linear);
  EXPECT_TRUE(regexSearch("9000$", "9000\n"));
  EXPECT_TRUE(regexSearch("^k$", "\xE2\x84\xAA"));
  EXPECT_FALSE(regexSearch("9000$", "9000\n0"));
}

TEST(RegexEngine, RunawayIcuSearchEndsAsNoMatchWithinTheTimeLimit) {
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(regexSearch("^(a+)+$", std::string(40, 'a') + "!"));
  EXPECT_FALSE(regexSearch("^(\\d+)+\\1$", std::string(4096, '0') + "f"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, testing::patience());
}

// On a long reply ICU may run out of its backtracking stack and report no match where there is one;
// RE2 has no such stack, and its answer is the one kept.
TEST(RegexEngine, Re2AnswersWhereIcuRunsOutOfBacktrackingStack) {
  const std::string pattern = "(((0|a)))*9000$";
  ASSERT_EQ(regexEngineFor(pattern), RegexEngine::linear);
  const std::string reply = std::string(128 * 1024, '0') + "9000";

  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  const std::unique_ptr<icu::RegexPattern> icu(
      icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, parseError, status));
  ASSERT_TRUE(U_SUCCESS(status));
  const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(reply);
  const std::unique_ptr<icu::RegexMatcher> matcher(icu->matcher(subject, status));
  EXPECT_FALSE(matcher->find(status));
  EXPECT_EQ(status, U_REGEX_STACK_OVERFLOW) << u_errorName(status);

  EXPECT_TRUE(regexSearch(pattern, reply));
}

// Random hex replies, weighted towards the status words and bytes the patterns look for so that
// both answers come up often.
class ReplyMaker {
 public:
  explicit ReplyMaker(std::uint32_t seed) : random_(seed) {}

  std::string next() {
    static const char* const pieces[] = {"00", "90", "6a", "88", "82", "61", "11", "ff", "9000", "6a88", "6a82", "0a"};
    std::string text;
    const auto length = pick(24);
    for (std::size_t i = 0; i < length; ++i) {
      if (pick(3) == 0) {
        static const char digits[] = "0123456789abcdef";
        text.push_back(digits[pick(16)]);
        text.push_back(digits[pick(16)]);
      } else {
        text += pieces[pick(std::size(pieces))];
      }
    }
    static const char* const statusWords[] = {"9000", "6a82", "6a88", "6310"};
    if (pick(2) == 0) text += statusWords[pick(std::size(statusWords))];
    return text;
  }

 private:
  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::mt19937 random_;
};

// Random patterns of the syntax RE2 is given: literals in either case, ".", the class escapes, sets
// and negated sets, groups, alternation, every quantifier and the anchors.
class PatternMaker {
 public:
  explicit PatternMaker(std::uint32_t seed) : random_(seed) {}

  std::string next() { return alternation(0); }

 private:
  std::string alternation(int depth) {
    std::string out = sequence(depth);
    while (pick(5) == 0) out += "|" + sequence(depth);
    return out;
  }

  std::string sequence(int depth) {
    std::string out;
    const auto pieces = 1 + pick(4);
    for (std::size_t i = 0; i < pieces; ++i) {
      if (pick(10) == 0) {
        out += pick(2) == 0 ? "^" : "$";
        continue;
      }
      out += atom(depth) + quantifier();
    }
    return out;
  }

  std::string atom(int depth) {
    static const char* const literals[] = {"0", "9", "6", "a", "A", "F", "8", "00", "90", "9000", "6A88", "x", "_"};
    static const char* const classes[] = {".", "\\d", "\\D", "\\w", "\\W", "\\s", "\\S", "\\.", "\\-"};
    static const char* const sets[] = {"[0-9]", "[^0]", "[a-f]", "[A-F]", "[^a-c]", "[^A]", "[09a]", "[^\\d]",
                                       "[\\w]", "[^\\W]", "[0-3a-cE-F]", "[^9_]", "[\\s0]", "[^\\S]"};
    switch (pick(depth < 2 ? 5 : 3)) {
      case 0: return literals[pick(std::size(literals))];
      case 1: return classes[pick(std::size(classes))];
      case 2: return sets[pick(std::size(sets))];
      case 3: return "(" + alternation(depth + 1) + ")";
      default: return "(?:" + alternation(depth + 1) + ")";
    }
  }

  std::string quantifier() {
    std::string out;
    switch (pick(12)) {
      case 0: out = "*"; break;
      case 1: out = "+"; break;
      case 2: out = "?"; break;
      case 3: out = "{" + std::to_string(pick(4)) + "}"; break;
      case 4: out = "{" + std::to_string(pick(3)) + ",}"; break;
      case 5: {
        const auto low = pick(3);
        out = "{" + std::to_string(low) + "," + std::to_string(low + pick(4)) + "}";
        break;
      }
      default: return out;
    }
    if (pick(4) == 0) out += "?";
    return out;
  }

  std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  std::mt19937 random_;
};

struct Tally {
  int compared = 0;  // searches ICU answered
  int found = 0;     // of which, matches
};

void expectSameAnswers(const std::string& pattern, ReplyMaker& replies, int count, Tally& tally, int timeLimit = 5) {
  ASSERT_EQ(regexEngineFor(pattern), RegexEngine::linear) << pattern;
  const IcuReference icu(pattern, timeLimit);
  for (int i = 0; i < count; ++i) {
    const auto text = replies.next();
    const auto reference = icu.finds(text);
    if (!reference) continue;
    ++tally.compared;
    tally.found += *reference ? 1 : 0;
    ASSERT_EQ(regexSearch(pattern, text), *reference) << "pattern " << pattern << " on " << text;
  }
}

TEST(RegexEngine, AgreesWithIcuOnTheProjectsPatterns) {
  ReplyMaker replies(20240401);
  for (const std::string& pattern : {successRegex(), dealSuccessRegex(), std::string("9000$"), std::string("(9000|6a88)$")}) {
    Tally tally;
    expectSameAnswers(pattern, replies, 1000, tally, 1000);
    // ICU answered every one, and both answers came up often.
    EXPECT_EQ(tally.compared, 1000) << pattern;
    EXPECT_GT(tally.found, 100) << pattern;
    EXPECT_LT(tally.found, 900) << pattern;
  }
  // The edge replies of the record pattern: no data byte, only zero data bytes, one non-zero one.
  for (const char* text : {"9000", "009000", "00009000", "00019000", "6a82", ""}) {
    EXPECT_EQ(regexSearch(dealSuccessRegex(), text), IcuReference(dealSuccessRegex()).finds(text)) << text;
    EXPECT_EQ(regexSearch(successRegex(), text), IcuReference(successRegex()).finds(text)) << text;
  }
}

TEST(RegexEngine, AgreesWithIcuOnRandomPatternsOfTheSharedSyntax) {
  PatternMaker patterns(7);
  ReplyMaker replies(11);
  Tally tally;
  for (int i = 0; i < 400; ++i) expectSameAnswers(patterns.next(), replies, 25, tally);
  // Not a comparison that ICU's limits emptied, nor one of patterns that never match.
  EXPECT_GT(tally.compared, 400 * 25 * 3 / 4);
  EXPECT_GT(tally.found, tally.compared / 5);
  EXPECT_LT(tally.found, tally.compared * 4 / 5);
}

}  // namespace
}  // namespace queldapay
