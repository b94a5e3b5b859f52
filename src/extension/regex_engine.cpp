#include "extension/regex_engine.h"

#include <re2/re2.h>
#include <unicode/regex.h>

#include <algorithm>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/no_destructor.h"
#include "platform/thread_safety.h"
#include "platform/utext.h"

namespace queldapay::detail {
namespace {

// ICU counts its limit in steps of roughly a few milliseconds; this bounds any single search far
// below what a card or server dialogue would notice, and far above what a sane pattern needs.
constexpr int32_t kRegexTimeLimit = 200;

// A script repeats a handful of patterns step after step; a server that sends a new one each time
// must not grow memory without end. Patterns longer than this are compiled for each search instead.
constexpr std::size_t kCachedPatterns = 64;
constexpr std::size_t kLongestCachedPattern = 1024;

// Deeper nesting is left to ICU rather than walked by the recursive check below.
constexpr int kDeepestGroup = 64;
// RE2 refuses larger counts; saying so here keeps the check's verdict independent of RE2's limits.
constexpr long kLargestCount = 1000;

// --- Which patterns RE2 may search ---------------------------------------------------------------
//
// RE2 and ICU share most of their syntax but not all of its meaning, so RE2 gets a pattern only when
// every construct in it is one whose meaning is the same in both on lower-case hex text, and the
// pattern also compiles in ICU (a pattern ICU refuses finds nothing, whatever RE2 would say). The
// subset, and why each excluded construct is excluded:
// - ASCII only. Case-insensitive ICU folds Unicode fully (the Kelvin sign matches k); escapes that
//   name code points (\x \u \N \0 octal) or properties (\p) are read differently or not at all.
// - Literals: letters, digits and punctuation that neither engine treats as syntax. An unescaped
//   "{" or "}" outside a count, "]" outside a set, or a blank is refused: ICU and RE2 disagree on
//   whether they are literals or errors.
// - Escapes: \d \D \w \W \s \S, which agree on ASCII text (ICU's are Unicode classes, RE2's ASCII),
//   and an escaped metacharacter. \b \B \A \z \Z \G \Q..\E and every other letter escape go to ICU
//   (\Z also matches before a final line terminator in ICU and does not exist in RE2; \1 is a
//   back-reference in ICU and an error or octal elsewhere).
// - Groups: plain "(" and "(?:". Flags, named groups, look-around, atomic groups and comments go to
//   ICU ("(?U)" is ungreedy in RE2 and an error in ICU; "(?x)" changes what blanks mean).
// - Quantifiers: * + ? and {n} {n,} {n,m} with n <= m <= 1000 and no leading zero (RE2 reads
//   "{01}" as literal text), each optionally lazy (laziness changes which match is found, never
//   whether one is). Possessive forms and a quantifier on an anchor or on another quantifier go to
//   ICU.
// - Sets: [..] and [^..] of letters, digits, "_", same-kind ranges (0-9, a-f, A-F) and the escapes
//   above. ICU sets nest ([a[b]]), intersect (&&), subtract (--) and hold properties and [:name:],
//   all of which RE2 reads as plain characters, so any other character in a set goes to ICU.
// - "^" and "$" anchor at the start and end of the text in both: ICU's "$" also matches before a
//   final line terminator, and its "." stops at any line terminator, but hex text holds none.
class LinearSubset {
 public:
  explicit LinearSubset(std::string_view pattern) : p_(pattern) {}

  [[nodiscard]] bool holds() {
    if (!alternation(0)) return false;
    return at_ == p_.size();
  }

 private:
  [[nodiscard]] bool done() const { return at_ >= p_.size(); }
  [[nodiscard]] char peek(std::size_t ahead = 0) const { return at_ + ahead < p_.size() ? p_[at_ + ahead] : '\0'; }

  static bool isDigit(char c) { return c >= '0' && c <= '9'; }
  static bool isLower(char c) { return c >= 'a' && c <= 'z'; }
  static bool isUpper(char c) { return c >= 'A' && c <= 'Z'; }
  static bool isAlnum(char c) { return isDigit(c) || isLower(c) || isUpper(c); }
  static bool isClassEscape(char c) { return std::string_view("dDwWsS").find(c) != std::string_view::npos; }
  static bool isEscapableMeta(char c) {
    return c != '\0' && std::string_view("\\^$.|?*+()[]{}-/").find(c) != std::string_view::npos;
  }
  static bool isPlainLiteral(char c) {
    return isAlnum(c) || (c != '\0' && std::string_view("_-/:,=@%'\"<>~;!&").find(c) != std::string_view::npos);
  }

  bool alternation(int depth) {
    if (depth > kDeepestGroup) return false;
    if (!sequence(depth)) return false;
    while (peek() == '|') {
      ++at_;
      if (!sequence(depth)) return false;
    }
    return true;
  }

  bool sequence(int depth) {
    while (!done() && peek() != '|' && peek() != ')') {
      bool quantifiable = true;
      if (!atom(depth, quantifiable)) return false;
      if (!quantifier(quantifiable)) return false;
    }
    return true;
  }

  bool atom(int depth, bool& quantifiable) {
    const char c = p_[at_++];
    switch (c) {
      case '(':
        if (peek() == '?') {
          if (peek(1) != ':') return false;
          at_ += 2;
        }
        if (!alternation(depth + 1) || peek() != ')') return false;
        ++at_;
        return true;
      case '[':
        return set();
      case '.':
        return true;
      case '^':
      case '$':
        quantifiable = false;
        return true;
      case '\\':
        return escape();
      default:
        return isPlainLiteral(c);
    }
  }

  bool escape() {
    if (done()) return false;
    const char c = p_[at_++];
    return isClassEscape(c) || isEscapableMeta(c);
  }

  bool quantifier(bool quantifiable) {
    const char c = peek();
    if (c != '*' && c != '+' && c != '?' && c != '{') return true;
    if (!quantifiable) return false;
    ++at_;
    if (c == '{' && !counts()) return false;
    if (peek() == '?') ++at_;  // lazy
    const char next = peek();
    return next != '*' && next != '+' && next != '?' && next != '{';
  }

  // After "{": n}, n,} or n,m}.
  bool counts() {
    long low = 0;
    if (!number(low)) return false;
    long high = low;
    if (peek() == ',') {
      ++at_;
      if (peek() == '}') {
        high = kLargestCount;
      } else if (!number(high)) {
        return false;
      }
    }
    if (peek() != '}' || low > high) return false;
    ++at_;
    return true;
  }

  // RE2 reads a count with a leading zero ("{01}") as literal text, ICU as a count.
  bool number(long& value) {
    const std::size_t start = at_;
    if (peek() == '0' && isDigit(peek(1))) return false;
    value = 0;
    while (isDigit(peek()) && at_ - start < 4) value = value * 10 + (p_[at_++] - '0');
    return at_ > start && !isDigit(peek()) && value <= kLargestCount;
  }

  // After "[".
  bool set() {
    if (peek() == '^') ++at_;
    bool empty = true;
    while (!done() && peek() != ']') {
      empty = false;
      const char c = p_[at_++];
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (!isAlnum(c) && c != '_') return false;
      if (peek() == '-') {
        const char high = peek(1);
        const bool sameKind = (isDigit(c) && isDigit(high)) || (isLower(c) && isLower(high)) ||
                              (isUpper(c) && isUpper(high));
        if (!sameKind || high < c) return false;
        at_ += 2;
      }
    }
    if (empty || done()) return false;
    ++at_;
    return true;
  }

  std::string_view p_;
  std::size_t at_ = 0;
};

bool isLowerHex(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// --- Compiled patterns ---------------------------------------------------------------------------

// Immutable once built, so one may serve every thread at once (an ICU pattern hands out a matcher
// per search; RE2 matching is const).
struct CompiledPattern {
  std::unique_ptr<icu::RegexPattern> icu;  // empty when the pattern does not compile
  std::unique_ptr<RE2> re2;                // set when RE2 may search hex text

  [[nodiscard]] RegexEngine engine() const {
    if (!icu) return RegexEngine::none;
    return re2 ? RegexEngine::linear : RegexEngine::backtracking;
  }

  // RE2's answer stands also where ICU would have none: on replies of some tens of kilobytes a
  // pattern such as "(((0|a)))*9000$" runs ICU out of its backtracking stack, which find() reports
  // as no match, while RE2 finds the match that is there.
  [[nodiscard]] bool search(std::string_view text) const {
    if (!icu) return false;
    if (re2 && isLowerHex(text)) {
      return re2->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
    }
    // ICU's find() on an empty text reads the text's first character when the pattern starts at a
    // line start and fails there, as "(?<=0)(?m)^" does: a crash on an empty UTF-8 view, a read of
    // junk on an empty UTF-16 string. An empty region of a one-character text is searched exactly
    // as an empty text (its bounds are opaque and anchoring), and that stray read then finds a
    // character that is neither a line end nor half of a surrogate pair.
    const icu::UnicodeString emptyStandIn(static_cast<char16_t>(0xFFFF));
    UTextPtr subject;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(icu->matcher(status));
    if (U_FAILURE(status) || !matcher) return false;
    if (text.empty()) {
      matcher->reset(emptyStandIn);
      matcher->region(0, 0, status);
    } else {
      subject = openUtf8(text, status);
      if (U_FAILURE(status)) return false;
      matcher->reset(subject.get());
    }
    matcher->setTimeLimit(kRegexTimeLimit, status);
    if (U_FAILURE(status)) return false;
    const bool found = matcher->find(status);
    return U_SUCCESS(status) && found;
  }
};

// ICU builds its regex tables (character sets, and the empty text every new matcher starts from) in
// the first compile, behind a once-flag of its own. Threads that come later take them on the strength
// of an acquiring load inside ICU, which is sound, but ICU is not built for ThreadSanitizer: the
// sanitizer sees no order between the building thread and another thread's matcher reading the
// tables, and reports a race. Making the first compile under our own once-flag gives that order a
// form it can see, for the price of one load per compile.
void prepareIcuRegex() {
  static std::once_flag prepared;
  std::call_once(prepared, [] {
    UErrorCode status = U_ZERO_ERROR;
    UParseError parseError{};
    const std::unique_ptr<icu::RegexPattern> first(
        icu::RegexPattern::compile(icu::UnicodeString(), 0, parseError, status));
  });
}

std::shared_ptr<const CompiledPattern> compile(std::string_view pattern) {
  prepareIcuRegex();
  auto compiled = std::make_shared<CompiledPattern>();
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError{};
  auto patternText = openUtf8(pattern, status);
  if (U_FAILURE(status)) return compiled;
  compiled->icu.reset(icu::RegexPattern::compile(patternText.get(), UREGEX_CASE_INSENSITIVE, parseError, status));
  if (U_FAILURE(status)) {
    compiled->icu.reset();
    return compiled;
  }
  if (LinearSubset(pattern).holds()) {
    RE2::Options options;
    options.set_case_sensitive(false);
    options.set_never_capture(true);
    options.set_log_errors(false);
    auto re2 = std::make_unique<RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
    // Refused (too large for its memory budget, say): ICU keeps the pattern.
    if (re2->ok()) compiled->re2 = std::move(re2);
  }
  return compiled;
}

// Least recently used patterns leave first.
class PatternCache {
 public:
  std::shared_ptr<const CompiledPattern> get(std::string_view pattern) {
    if (pattern.size() > kLongestCachedPattern) return compile(pattern);
    std::string key(pattern);
    {
      detail::MutexLock lock(mutex_);
      if (const auto it = index_.find(key); it != index_.end()) {
        order_.splice(order_.begin(), order_, it->second);
        return it->second->second;
      }
    }
    // Compiled outside the lock: other threads' searches need not wait for it. Two threads may both
    // compile a new pattern; the second finds the first's entry and keeps that one.
    auto compiled = compile(pattern);
    detail::MutexLock lock(mutex_);
    if (const auto it = index_.find(key); it != index_.end()) return it->second->second;
    order_.emplace_front(key, compiled);
    index_.emplace(std::move(key), order_.begin());
    if (order_.size() > kCachedPatterns) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return compiled;
  }

 private:
  using Entry = std::pair<std::string, std::shared_ptr<const CompiledPattern>>;
  detail::Mutex mutex_;
  std::list<Entry> order_ QP_GUARDED_BY(mutex_);  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_ QP_GUARDED_BY(mutex_);
};

PatternCache& cache() {
  // A search on a thread that outlives static destruction still finds it.
  static NoDestructor<PatternCache> instance;
  return *instance;
}

}  // namespace

bool regexSearch(std::string_view pattern, std::string_view text) { return cache().get(pattern)->search(text); }

RegexEngine regexEngineFor(std::string_view pattern) { return cache().get(pattern)->engine(); }

}  // namespace queldapay::detail
