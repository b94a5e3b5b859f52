#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "queldapay/platform/local_date.h"
#include "queldapay/profile/pay_city.h"
#include "queldapay/profile/raw_value.h"

namespace queldapay {

// A message of the card service to the users of some cities, shown as a cross bar or a pop-up.
struct PayNotice {
  enum class NoticeType {
    crossBar,
    popup,
  };

  enum class NoticeLoop {
    none,  // shown once
    day,   // shown again every day
  };

  // The server's type texts as notice types, in their order: unknown texts are dropped, repeats
  // kept, and the match is exact, letter case included.
  [[nodiscard]] static std::vector<NoticeType> getNoticeTypes(const std::vector<std::string>& texts);

  std::vector<PayCity> cities{};
  std::string context{};
  std::optional<std::string> jumpURL{};  // where the cross bar leads
  std::string identifier{};
  std::string title = "服务维护";  // the server's notices carry no title of their own
  // Three clock readings, in this order, so the dates may differ by the time between them.
  PayDate startDate = localdate::now();
  PayDate endDate = localdate::now();
  PayDate updateDate = localdate::now();
  std::vector<NoticeType> type{};
  NoticeLoop loop = NoticeLoop::none;
  bool isCrossBarJump = false;
};

template <>
struct RawValues<PayNotice::NoticeType> {
  static constexpr std::array<std::pair<PayNotice::NoticeType, std::string_view>, 2> table{{
      {PayNotice::NoticeType::crossBar, "CROSS_BAR"},
      {PayNotice::NoticeType::popup, "POP_UP"},
  }};
};

template <>
struct RawValues<PayNotice::NoticeLoop> {
  static constexpr std::array<std::pair<PayNotice::NoticeLoop, std::string_view>, 2> table{{
      {PayNotice::NoticeLoop::none, "NONE"},
      {PayNotice::NoticeLoop::day, "DAY"},
  }};
};

}  // namespace queldapay
