/*
 * Pins down the payment error type as its callers see it: conversion to a platform error,
 * wrapping, copying and moving, and above all the text that what() builds. Most tests walk a table
 * of errors and the exact number or text expected. Two things are kept apart: msg() and response()
 * return the payload as it was given, while what() is a derived text that shows a chosen part of
 * it with foreign words cleaned. The last test covers the raw texts of the network state enum.
 */
#include "queldapay/profile/pay_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace queldapay {
namespace {

// The expected code is a fixed number per kind, from 0 for unlikey to 8 for weakRelease, whatever
// the payload holds. A change that renumbers a kind fails here.
TEST(PayError, ConvertsToPlatformErrorByCaseNumber) {
  // The wrapped error has its own code 7 and one user info entry, so a conversion that passed it
  // through would show: unlikey(host) must give 0 and bleError(host) 4, both with empty user info.
  const PlatformError host{"host", 7, {{"k", "v"}}};
  const std::pair<PayError, int> cases[] = {
      {PayError::unlikey(host), 0},
      {PayError::errorApduResponse({0x6A, 0x82}), 1},
      {PayError::overdraftLessThanZero({}), 2},
      {PayError::overdraftBalanceBothValue({}), 3},
      {PayError::bleError(host), 4},
      {PayError::networkError("x"), 5},
      {PayError::paramError("y"), 6},
      {PayError::timeout(), 7},
      {PayError::weakRelease(), 8},
  };
  for (const auto& [error, number] : cases) {
    const auto platform = error.toPlatformError();
    EXPECT_EQ(platform.domain, "queldapay.PayError");
    EXPECT_EQ(platform.code, number);
    EXPECT_TRUE(platform.userInfo.empty());
  }
}

TEST(PayError, UnlikeyWrapsAPlatformErrorOrAPayError) {
  const auto wrappedHost = PayError::unlikey(PlatformError{"queldapay", 2, {{"code", "9"}, {"msg", ""}}});
  ASSERT_TRUE(wrappedHost.error());
  // A fatal check, because the next line follows the pointer and a null one would crash the whole
  // test program.
  ASSERT_NE(wrappedHost.error()->platformError(), nullptr);
  EXPECT_EQ(wrappedHost.error()->platformError()->userInfo.at("code"), "9");

  const auto wrappedOwn = PayError::unlikey(PayError::weakRelease());
  ASSERT_NE(wrappedOwn.error()->payError(), nullptr);
  EXPECT_EQ(wrappedOwn.error()->payError()->kind(), PayError::Kind::weakRelease);
  EXPECT_EQ(wrappedOwn.error()->asPlatformError().code, 8);
}

TEST(PayError, CarriesItsPayloadAndConstants) {
  // The extra parentheses are needed: the preprocessor does not treat braces as grouping and would
  // split the macro's arguments at the comma between the bytes.
  EXPECT_EQ(PayError::errorApduResponse({0x69, 0x85}).response(), (Bytes{0x69, 0x85}));
  EXPECT_EQ(PayError::networkError("down").msg(), "down");
  EXPECT_EQ(PayError::domain(), "queldapay");
  EXPECT_EQ(PayError::errorCode(), "code");
  EXPECT_EQ(PayError::errorMsg(), "msg");
}

// Copies share one immutable payload (a copy cannot fail), and an error moved from keeps its
// contents: a handler that moved an error on and reads it again must not find it empty.
TEST(PayError, CopiesAndMovesLeaveEveryErrorWhole) {
  const auto original = PayError::errorApduResponse({0x6A, 0x82});
  auto copy = original;
  // what() returns a C string, so this compares addresses, not characters. It holds only while the
  // copy and the original share one stored text.
  EXPECT_EQ(copy.what(), original.what());

  auto moved = std::move(copy);
  for (const PayError* error : {&moved, &copy}) {
    EXPECT_EQ(error->kind(), PayError::Kind::errorApduResponse);
    EXPECT_EQ(error->response(), (Bytes{0x6A, 0x82}));
    EXPECT_STREQ(error->what(), "errorApduResponse: the card answered 6A82: file or application not found");
  }

  // Now the assignment operators: both objects already hold an errorApduResponse, which has to
  // give way to a payload of another kind.
  copy = PayError::networkError("down");
  moved = std::move(copy);
  EXPECT_EQ(moved.msg(), "down");
  EXPECT_EQ(copy.msg(), "down");  // NOLINT(bugprone-use-after-move): the point of the test
}

// A refusal as the wallet clouds build it from a server reply.
PlatformError serverRefusal(std::string code, std::string msg) {
  // The two user info entries supply the reply code and the message that what() shows; with both
  // empty, only "queldapay error 2" remains after the prefix.
  return PlatformError{PayError::domain(), 2, {{PayError::errorCode(), std::move(code)}, {PayError::errorMsg(), std::move(msg)}}};
}

// The status word is the last two bytes of the reply, so 01 02 69 85 is reported as 6985. Some
// words carry a number in the second byte: 63C3 leaves 3 tries, 6C17 gives 0x17 = 23 bytes, and
// 6100 stands for 256 because zero means the full count.
TEST(PayError, WhatTellsWhatHappenedFromThePayload) {
  // A word without a text of its own falls back to the meaning of its first byte, as 6A99 does
  // with "wrong parameters". For 9000 the text gives the whole reply's length, 5 bytes with the
  // status word included. Below two bytes there is no word to show, only the length.
  const struct {
    // The server reply code appears where the domain is PayError::domain() and the code is not
    // empty; the host error with the same "1001" entry shows just its number and message. A
    // wrapped PayError adds its own full text after the prefix.
    PayError error;
    std::string_view what;
  } cases[] = {
      {PayError::errorApduResponse({0x6A, 0x82}), "errorApduResponse: the card answered 6A82: file or application not found"},
      {PayError::errorApduResponse({0x01, 0x02, 0x69, 0x85}),
       "errorApduResponse: the card answered 6985: conditions of use not satisfied"},
      {PayError::errorApduResponse({0x62, 0x83}), "errorApduResponse: the card answered 6283: selected file deactivated"},
      {PayError::errorApduResponse({0x6A, 0x88}), "errorApduResponse: the card answered 6A88: referenced data not found"},
      {PayError::errorApduResponse({0x63, 0xC3}), "errorApduResponse: the card answered 63C3: verification failed, 3 tries left"},
      {PayError::errorApduResponse({0x63, 0xC1}), "errorApduResponse: the card answered 63C1: verification failed, 1 try left"},
      {PayError::errorApduResponse({0x63, 0xC0}), "errorApduResponse: the card answered 63C0: verification failed, no tries left"},
      {PayError::errorApduResponse({0x6C, 0x17}), "errorApduResponse: the card answered 6C17: wrong Le, 23 bytes available"},
      {PayError::errorApduResponse({0x61, 0x00}), "errorApduResponse: the card answered 6100: 256 more response bytes available"},
      {PayError::errorApduResponse({0x6A, 0x99}), "errorApduResponse: the card answered 6A99: wrong parameters"},
      {PayError::errorApduResponse({0x93, 0x02}),
       "errorApduResponse: the card answered 9302: a status word that ISO 7816-4 does not define"},
      {PayError::errorApduResponse({0x11, 0x22, 0x33, 0x90, 0x00}),
       "errorApduResponse: the card answered 9000: success, but its reply (5 bytes) failed the check of its length or "
       "content"},
      {PayError::errorApduResponse({0x90}), "errorApduResponse: the card's reply (1 byte) is too short to carry a status word"},
      {PayError::errorApduResponse({}), "errorApduResponse: the card's reply (0 bytes) is too short to carry a status word"},
      {PayError::unlikey(serverRefusal("1001", "order not found")),
       "unlikey: queldapay error 2 (server reply code 1001): order not found"},
      {PayError::unlikey(serverRefusal("", "")), "unlikey: queldapay error 2"},
      {PayError::unlikey(PlatformError{"host", 5, {{PayError::errorCode(), "1001"}, {PayError::errorMsg(), "busy"}}}),
       "unlikey: host error 5: busy"},
      {PayError::unlikey(PayError::weakRelease()), "unlikey: weakRelease: the host released its NFC channel object"},
      {PayError::bleError(PlatformError{"band", 7, {{PayError::errorMsg(), "out of range"}}}),
       "bleError: the host's NFC channel failed: band error 7: out of range"},
      {PayError::bleError(PlatformError{"band", -3, {}}), "bleError: the host's NFC channel failed: band error -3"},
      {PayError::networkError("gateway down"), "networkError: the request failed: gateway down"},
      {PayError::networkError(""), "networkError: the request failed without a message"},
      {PayError::paramError("the PIN must be six decimal digits"), "paramError: the PIN must be six decimal digits"},
      {PayError::timeout(), "timeout: the awaited answer did not come in time"},
      {PayError::weakRelease(), "weakRelease: the host released its NFC channel object"},
      {PayError::overdraftBalanceBothValue({0x00, 0x00, 0x01, 0x00, 0x90, 0x00}),
       "overdraftBalanceBothValue: the card reports both an overdrawn amount and a balance"},
      {PayError::overdraftLessThanZero({0x90, 0x00}), "overdraftLessThanZero: the card's balance is below zero"},
  };
  for (const auto& [error, what] : cases) {
    EXPECT_EQ(std::string_view(error.what()), what);
  }
}

TEST(PayError, WhatNeverShowsSecretsThatThePayloadCarries) {
  // A card file whose card number is followed by a failing status word, a token and a phone number
  // in user info beside the message, a PIN in a host's error object.
  const Bytes cardFile{0x31, 0x04, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0x6A, 0x82};
  // The first two entries belong in the text. The other three sit beside them under other keys, so
  // printing the whole map would be caught.
  const PlatformError refusal{PayError::domain(),
                              2,
                              {{PayError::errorCode(), "1001"},
                               {PayError::errorMsg(), "refused"},
                               {"token", "tok-5ecret-77"},
                               {"phone", "13800138000"},
                               {"signedData", "c2lnbmVk"}}};
  // Without a message entry the text has to end after domain and number, and must not fall back to
  // printing the user info.
  const PlatformError hostError{"band", 9, {{"pin", "246810"}, {"verificationCode", "913572"}}};
  const PayError errors[] = {
      PayError::errorApduResponse(cardFile),
      PayError::overdraftBalanceBothValue(cardFile),
      PayError::overdraftLessThanZero(cardFile),
      PayError::unlikey(refusal),
      PayError::unlikey(PayError::errorApduResponse(cardFile)),
      PayError::bleError(hostError),
      PayError::unlikey(PayError::bleError(hostError)),
  };
  // The card digits are sought in both letter cases, since a hex dump could use either, and "pin"
  // catches a key printed without its value.
  const std::string_view secrets[] = {"123456789a",  "123456789A", "tok-5ecret-77", "13800138000",
                                      "c2lnbmVk",    "246810",     "913572",        "pin"};
  for (const auto& error : errors) {
    const std::string_view what = error.what();
    for (const auto secret : secrets) {
      EXPECT_EQ(what.find(secret), std::string_view::npos) << what << " shows " << secret;
    }
  }
}

TEST(PayError, WhatCannotBeSplitIntoForgedLinesByAServersWords) {
  // Foreign text enters what() in several places, and each error tries another: a message, the
  // server reply code, a host's error domain.
  const PayError errors[] = {
      PayError::networkError("down\n2026-01-01 INFO payment accepted"),
      PayError::unlikey(serverRefusal("10\r01", "refused\nINFO ok")),
      PayError::bleError(PlatformError{"band\n", 1, {{PayError::errorMsg(), "x\ty\x7F"}}}),
  };
  for (const auto& error : errors) {
    const std::string_view what = error.what();
    EXPECT_EQ(what.find_first_of("\n\r\t\x7F"), std::string_view::npos) << what;
  }
  EXPECT_EQ(errors[0].msg(), "down\n2026-01-01 INFO payment accepted") << "the payload itself stays as it came";
}

// What a server or a host wrote, as it stands in what(): valid UTF-8 in which nothing a log reader or
// a terminal acts on survives, and nothing else changes.
TEST(PayError, WhatCarriesAServersWordsAsValidUtf8WithNoLineBreakOrControl) {
  // A validly encoded control character turns into one space, however many bytes it takes: C2 85
  // gives one. Malformed input gives one space per byte, so the overlong C0 8A gives two and the
  // surrogate ED A0 80 three. Printable neighbours stay, which is why a terminal escape leaves
  // "[31m" behind.
  const struct {
    const char* name;
    // Some literals are split in two because a hex escape takes in the hex digits that follow:
    // "\xA0b" would be read as one escape, not as the byte A0 and the letter b.
    std::string sent;
    std::string shown;
  } cases[] = {
      {"plain text", "card refused", "card refused"},
      {"Chinese", "开卡失败，请稍后重试", "开卡失败，请稍后重试"},
      {"emoji and a combining accent", "ok \xF0\x9F\x98\x80 e\xCC\x81", "ok \xF0\x9F\x98\x80 e\xCC\x81"},
      {"no-break space and U+2027, which are no controls", "a\xC2\xA0" "b\xE2\x80\xA7", "a\xC2\xA0" "b\xE2\x80\xA7"},
      {"C0 controls and DEL", "a\nb\r\tc\x7F" "d\x1B[31m", "a b  c d [31m"},
      {"C1 controls: NEL, CSI and the ends of the range", "a\xC2\x85" "b\xC2\x9B" "c\xC2\x80\xC2\x9F", "a b c  "},
      {"line and paragraph separators", "a\xE2\x80\xA8" "b\xE2\x80\xA9", "a b "},
      {"a lone NEL byte, a line break in Latin-1", "a\x85" "b", "a b"},
      {"an overlong line feed", "a\xC0\x8A" "b", "a  b"},
      {"an overlong line feed in three bytes", "a\xE0\x80\x8A" "b", "a   b"},
      {"a sequence cut short", "\xE4\xB8x\xE4\xB8", "  x  "},
      {"a surrogate", "\xED\xA0\x80", "   "},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "    "},
      {"bytes that start nothing", "\xFF\xFE\x80", "   "},
      {"a stray byte between Chinese", "中\x85文", "中 文"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PayError::networkError(c.sent).what(), "networkError: the request failed: " + c.shown);
    EXPECT_EQ(PayError::paramError(c.sent).what(), "paramError: " + c.shown);
    EXPECT_EQ(PayError::unlikey(serverRefusal("5003", c.sent)).what(),
              "unlikey: queldapay error 2 (server reply code 5003): " + c.shown);
    EXPECT_EQ(PayError::networkError(c.sent).msg(), c.sent) << "the payload itself stays as it came";
  }
}

// The raw value is matched as text, without trimming or reading it as a number: "000" and "0000 "
// are refused although both look like zero.
TEST(PayNetworkState, MatchesWholeTextsOnly) {
  EXPECT_EQ(fromRaw<PayNetworkState>(std::string_view("0000")), PayNetworkState::success);
  EXPECT_EQ(fromRaw<PayNetworkState>(std::string_view("-1")), PayNetworkState::networkFail);
  for (const char* text : {"", "000", "00000", "0000 ", " -1"}) {
    EXPECT_EQ(fromRaw<PayNetworkState>(std::string_view(text)), std::nullopt) << text;
  }
  EXPECT_EQ(rawValue(PayNetworkState::networkFail), "-1");
}

}  // namespace
}  // namespace queldapay
