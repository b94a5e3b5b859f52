#pragma once

#include <gtest/gtest.h>

#include "queldapay/profile/pay_error.h"

namespace queldapay::testing {

// Runs `body` and returns the PayError it throws; a body that throws none fails the test.
template <class Body>
PayError thrown(Body body) {
  try {
    body();
  } catch (const PayError& e) {
    return e;
  }
  ADD_FAILURE() << "no PayError thrown";
  return PayError::timeout();
}

}  // namespace queldapay::testing
