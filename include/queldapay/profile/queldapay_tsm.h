#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "queldapay/profile/raw_value.h"

namespace queldapay {

// The supported device projects (band models).
enum class SupportProject : std::int64_t {
  projectA = 0,
  projectB = 1,
  projectC = 2,
  projectD = 3,
  projectE = 4,
  projectF = 5,
};

// The trusted service managers that serve a band's secure element.
enum class SupportTSM : std::int64_t {
  tsmA = 0,
  tsmB = 1,
};

template <>
struct RawValues<SupportProject> {
  static constexpr std::array<std::pair<SupportProject, std::int64_t>, 6> table{{
      {SupportProject::projectA, 0},
      {SupportProject::projectB, 1},
      {SupportProject::projectC, 2},
      {SupportProject::projectD, 3},
      {SupportProject::projectE, 4},
      {SupportProject::projectF, 5},
  }};
};

template <>
struct RawValues<SupportTSM> {
  static constexpr std::array<std::pair<SupportTSM, std::int64_t>, 2> table{{
      {SupportTSM::tsmA, 0},
      {SupportTSM::tsmB, 1},
  }};
};

// Which TSM serves a device project and what the device's model code is. A fixed lookup with no
// state; a project value outside the declared ones is treated as projectB.
class QueldapayTSM {
 public:
  [[nodiscard]] static SupportTSM tsm(SupportProject project);
  [[nodiscard]] static std::string projectCode(SupportProject project);
};

}  // namespace queldapay
