/*
 * Checks that the agreement record starts with empty texts and can be used through its interface.
 */
#include "queldapay/profile/pay_protocol.h"

#include <gtest/gtest.h>

#include <memory>

namespace queldapay {
namespace {

TEST(PayProtocolRecord, StartsEmptyAndIsReadAndWrittenThroughTheInterface) {
  PayProtocol stored;
  // Writing through the base reference and reading from the object itself shows that the interface
  // works on the record's own fields.
  PayServiceProtocol& agreement = stored;
  EXPECT_EQ(agreement.url(), "");
  EXPECT_EQ(agreement.identifier(), "");
  EXPECT_EQ(agreement.title(), "");

  agreement.setUrl("https://example.org/agreement");
  agreement.setIdentifier("agreement-7");
  agreement.setTitle("用户协议");
  EXPECT_EQ(stored.url(), "https://example.org/agreement");
  EXPECT_EQ(stored.identifier(), "agreement-7");
  EXPECT_EQ(stored.title(), "用户协议");

  // A value type: a copy does not follow later changes.
  PayProtocol copy = stored;
  stored.setTitle("changed");
  EXPECT_EQ(copy.title(), "用户协议");
}

}  // namespace
}  // namespace queldapay
