/*
 * Builds the library's error values together with the text that describes them. A factory composes
 * its text from its arguments, then make() puts the case name in front and stores everything in
 * one constant payload that the accessors read. Text from a host or server goes through
 * detail::loggable() on its way into a description, while msg() keeps the raw form. Card replies
 * are explained by their last two bytes. An ErrorValue wraps a platform error or another PayError,
 * so one error can carry another as its cause.
 */
#include "queldapay/profile/pay_error.h"

#include <array>
#include <string_view>

#include "platform/loggable.h"
#include "platform/no_destructor.h"
#include "profile/library_errors.h"
#include "queldapay/platform/hex.h"

namespace queldapay {

namespace {

// SW1 is the high byte and SW2 the low byte: a reply ending in 6A 82 is looked up as 0x6A82.
struct StatusWord {
  std::uint16_t word;
  std::string_view meaning;
};

// The ISO 7816-4 status words that cards of these schemes actually answer with.
constexpr std::array<StatusWord, 23> kStatusWords{{
    {0x9000, "success"},
    {0x6281, "part of the returned data may be corrupted"},
    {0x6282, "end of file or record reached before Le bytes were read"},
    {0x6283, "selected file deactivated"},
    {0x6581, "memory failure"},
    {0x6700, "wrong length"},
    {0x6881, "logical channel not supported"},
    {0x6882, "secure messaging not supported"},
    {0x6982, "security status not satisfied"},
    {0x6983, "authentication method blocked"},
    {0x6984, "reference data not usable"},
    {0x6985, "conditions of use not satisfied"},
    {0x6986, "command not allowed (no current file)"},
    {0x6A80, "incorrect parameters in the data field"},
    {0x6A81, "function not supported"},
    {0x6A82, "file or application not found"},
    {0x6A83, "record not found"},
    {0x6A84, "not enough memory space in the file"},
    {0x6A86, "incorrect parameters P1-P2"},
    {0x6A88, "referenced data not found"},
    {0x6B00, "wrong parameters P1-P2"},
    {0x6D00, "instruction not supported"},
    {0x6E00, "class not supported"},
}};

// What ISO 7816-4 says of a status word group when the word itself is not in the table above.
constexpr std::array<std::pair<std::uint8_t, std::string_view>, 10> kStatusGroups{{
    {0x62, "warning, memory unchanged"},
    {0x63, "warning, memory changed"},
    {0x64, "execution error, memory unchanged"},
    {0x65, "execution error, memory changed"},
    {0x66, "security error"},
    {0x67, "wrong length"},
    {0x68, "function in CLA not supported"},
    {0x69, "command not allowed"},
    {0x6A, "wrong parameters"},
    {0x6F, "no precise diagnosis"},
}};

// Counts that ISO 7816-4 carries in SW2, where 00 stands for 256.
std::string byteCount(std::uint8_t sw2) { return sw2 == 0 ? "256" : std::to_string(sw2); }

// Goes from the specific to the general: forms that carry a number in SW2, then the exact word,
// then the group of SW1. For 6A 99 no exact word matches, so group 0x6A gives "wrong parameters".
std::string statusMeaning(std::uint8_t sw1, std::uint8_t sw2) {
  if (sw1 == 0x61) return byteCount(sw2) + " more response bytes available";
  if (sw1 == 0x6C) return "wrong Le, " + byteCount(sw2) + " bytes available";
  // Only C0 to CF in SW2 carry a try counter: 63 C2 reads "verification failed, 2 tries left",
  // while 63 10 falls through to the group text of 0x63.
  if (sw1 == 0x63 && (sw2 & 0xF0) == 0xC0) {
    const int tries = sw2 & 0x0F;
    return "verification failed, " +
           (tries == 0 ? std::string("no tries left") : std::to_string(tries) + (tries == 1 ? " try left" : " tries left"));
  }
  const auto word = static_cast<std::uint16_t>((sw1 << 8) | sw2);
  for (const auto& known : kStatusWords) {
    if (known.word == word) return std::string(known.meaning);
  }
  for (const auto& [group, meaning] : kStatusGroups) {
    if (group == sw1) return std::string(meaning);
  }
  return "a status word that ISO 7816-4 does not define";
}

// Only the status word: the data before it may be a card number or a balance.
std::string cardReplyText(const Bytes& response) {
  // Besides giving a clearer text, this keeps size() - 2 below from wrapping around on a reply of
  // zero or one byte.
  if (response.size() < 2) {
    return "the card's reply (" + std::to_string(response.size()) + (response.size() == 1 ? " byte" : " bytes") +
           ") is too short to carry a status word";
  }
  const auto sw1 = response[response.size() - 2];
  const auto sw2 = response[response.size() - 1];
  std::string out = "the card answered " + hex::encodeUpper(ByteView(response).last(2)) + ": " + statusMeaning(sw1, sw2);
  // An error may be made from a reply that ends in 90 00; without this addition its text would
  // read as plain success. The byte count includes the status word.
  if (sw1 == 0x90 && sw2 == 0x00) {
    out += ", but its reply (" + std::to_string(response.size()) + " bytes) failed the check of its length or content";
  }
  return out;
}

// Domain, code and message text of a platform error, and nothing else of its user info, which may
// hold anything a host put there. The server's reply code is shown for the errors the wallet
// clouds build, where that key is known to hold it.
std::string platformText(const PlatformError& error) {
  std::string out = detail::loggable(error.domain) + " error " + std::to_string(error.code);
  if (error.domain == PayError::domain()) {
    if (const auto code = error.userInfo.find(PayError::errorCode());
        code != error.userInfo.end() && !code->second.empty()) {
      out += " (server reply code " + detail::loggable(code->second) + ")";
    }
  }
  // Looked up whatever the domain is, unlike the reply code above. A missing or empty message adds
  // nothing, not even the colon.
  if (const auto msg = error.userInfo.find(PayError::errorMsg()); msg != error.userInfo.end() && !msg->second.empty()) {
    out += ": " + detail::loggable(msg->second);
  }
  return out;
}

// The what() of a wrapped PayError already starts with its case name and is embedded unchanged:
// unlikey() around timeout() reads "unlikey: timeout: the awaited answer did not come in time".
std::string errorValueText(const ErrorValue& value) {
  if (const auto* own = value.payError()) return own->what();
  if (const auto* platform = value.platformError()) return platformText(*platform);
  return "no error object";
}

}  // namespace

// Each constructor sets one of the two pointers, and asPlatformError() depends on that: when
// platform_ is empty it dereferences pay_ without a test.
ErrorValue::ErrorValue(PlatformError error) : platform_(std::make_shared<const PlatformError>(std::move(error))) {}
ErrorValue::ErrorValue(const PayError& error) : pay_(std::make_shared<const PayError>(error)) {}

PlatformError ErrorValue::asPlatformError() const {
  if (platform_) return *platform_;
  return pay_->toPlatformError();
}

// These spellings open the description of each error, so changing one changes what() as well. The
// switch has no default; a value outside the enum ends at "unknown".
const char* caseName(PayError::Kind kind) {
  switch (kind) {
    case PayError::Kind::unlikey: return "unlikey";
    case PayError::Kind::errorApduResponse: return "errorApduResponse";
    case PayError::Kind::overdraftLessThanZero: return "overdraftLessThanZero";
    case PayError::Kind::overdraftBalanceBothValue: return "overdraftBalanceBothValue";
    case PayError::Kind::bleError: return "bleError";
    case PayError::Kind::networkError: return "networkError";
    case PayError::Kind::paramError: return "paramError";
    case PayError::Kind::timeout: return "timeout";
    case PayError::Kind::weakRelease: return "weakRelease";
  }
  return "unknown";
}

// Which fields are filled depends on the kind: error for unlikey and bleError, response for the
// card cases, msg for networkError and paramError. The description is stored because what() hands
// out a pointer into it, which stays valid only while the payload lives.
struct PayError::Payload {
  Kind kind;
  std::optional<ErrorValue> error;
  Bytes response;
  std::string msg;
  std::string description;
};

// The view in what is copied into the description here, so the caller's text need only last for
// the call.
PayError PayError::make(Kind kind, std::string_view what, std::optional<ErrorValue> error, Bytes response,
                        std::string msg) {
  std::string description = std::string(caseName(kind)) + ": ";
  description += what;
  return PayError(std::make_shared<const Payload>(
      Payload{kind, std::move(error), std::move(response), std::move(msg), std::move(description)}));
}

PayError::Kind PayError::kind() const noexcept { return payload_->kind; }
const std::optional<ErrorValue>& PayError::error() const noexcept { return payload_->error; }
const Bytes& PayError::response() const noexcept { return payload_->response; }
const std::string& PayError::msg() const noexcept { return payload_->msg; }
const char* PayError::what() const noexcept { return payload_->description.c_str(); }

PayError PayError::unlikey(ErrorValue error) {
  // The text has to be made in a statement of its own: error is moved in the next one, and the
  // order in which arguments are evaluated is not fixed.
  const auto text = errorValueText(error);
  return make(Kind::unlikey, text, std::move(error));
}

PayError PayError::errorApduResponse(Bytes response) {
  const auto text = cardReplyText(response);
  return make(Kind::errorApduResponse, text, std::nullopt, std::move(response));
}

PayError PayError::overdraftLessThanZero(Bytes response) {
  return make(Kind::overdraftLessThanZero, "the card's balance is below zero", std::nullopt, std::move(response));
}

PayError PayError::overdraftBalanceBothValue(Bytes response) {
  return make(Kind::overdraftBalanceBothValue, "the card reports both an overdrawn amount and a balance", std::nullopt,
              std::move(response));
}

PayError PayError::bleError(ErrorValue error) {
  const auto text = "the host's NFC channel failed: " + errorValueText(error);
  return make(Kind::bleError, text, std::move(error));
}

// The stand-alone wording for an empty message goes into the description only; msg() still returns
// the empty text.
PayError PayError::networkError(std::string msg) {
  const auto text =
      msg.empty() ? std::string("the request failed without a message") : "the request failed: " + detail::loggable(msg);
  return make(Kind::networkError, text, std::nullopt, {}, std::move(msg));
}

PayError PayError::paramError(std::string message) {
  const auto text = message.empty() ? std::string("an argument was refused") : detail::loggable(message);
  return make(Kind::paramError, text, std::nullopt, {}, std::move(message));
}

PayError PayError::timeout() { return make(Kind::timeout, "the awaited answer did not come in time"); }

PayError PayError::weakRelease() { return make(Kind::weakRelease, "the host released its NFC channel object"); }

// Has the same kind as timeout(), so code that branches on kind() treats both alike; only the text
// names the request that went unanswered.
PayError detail::PayErrorTexts::cardIDTimeout() {
  return PayError::make(PayError::Kind::timeout, "the service object did not answer wallet_cardIDWithCityID in time");
}

// Shares its kind with weakRelease() and differs only in the text.
PayError detail::PayErrorTexts::noChannelSet() {
  return PayError::make(PayError::Kind::weakRelease, "no NFC channel object has been set");
}

// This domain differs from domain(), so platformText() looks for no server reply code in the
// result. The user info is empty: the wrapped error, card response and message do not travel
// along.
PlatformError PayError::toPlatformError() const { return PlatformError{"queldapay.PayError", caseNumber(), {}}; }

// Built on first use, which makes it usable from the initialisers of other static objects.
const std::string& PayError::domain() {
  static const detail::NoDestructor<std::string> value("queldapay");
  return *value;
}

const std::string& PayError::errorCode() {
  static const detail::NoDestructor<std::string> value("code");
  return *value;
}

const std::string& PayError::errorMsg() {
  static const detail::NoDestructor<std::string> value("msg");
  return *value;
}

}  // namespace queldapay
