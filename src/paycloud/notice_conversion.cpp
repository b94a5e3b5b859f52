#include "paycloud/notice_conversion.h"

#include <algorithm>
#include <cctype>

namespace queldapay::detail {
namespace {

bool isHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

bool isURLCharacter(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u >= 0x80) return false;
  if (std::isalnum(u) != 0) return true;
  static constexpr std::string_view allowed = "-._~:/?#[]@!$&'()*+,;=%";
  return allowed.find(c) != std::string_view::npos;
}

PayNotice convert(const QLServiceAPIBUSCardCompanyNotice& record) {
  PayNotice notice;  // an absent date stays the time of this conversion
  notice.identifier = record.api_busCardCompanyNoticeID().value_or("");
  if (const auto codes = record.api_busCardCompanyNoticeCities()) {
    for (const auto& code : *codes) {
      if (const auto city = PayCity::cityCode(code)) notice.cities.push_back(*city);
    }
  }
  notice.context = record.api_busCardCompanyNoticeContext().value_or("");
  notice.isCrossBarJump = record.api_busCardCompanyNoticeSupportCrossBarJump();
  notice.jumpURL = parseURL(record.api_busCardCompanyNoticeCrossBarUrl().value_or(""));
  notice.loop = record.api_busCardCompanyNoticeLoopType() == "DAY" ? PayNotice::NoticeLoop::day
                                                                   : PayNotice::NoticeLoop::none;
  // A notice without a types list is still delivered, with no way of showing it named.
  if (const auto types = record.api_busCardCompanyNoticeTypes()) notice.type = PayNotice::getNoticeTypes(*types);
  if (const auto start = record.api_busCardCompanyNoticeStartTime()) notice.startDate = *start;
  if (const auto end = record.api_busCardCompanyNoticeEndTime()) notice.endDate = *end;
  if (const auto update = record.api_busCardCompanyNoticeUpdateTime()) notice.updateDate = *update;
  return notice;
}

}  // namespace

std::vector<PayNotice> getPayNotices(const std::vector<std::shared_ptr<QLServiceAPIBUSCardCompanyNotice>>& records) {
  std::vector<PayNotice> notices;
  notices.reserve(records.size());
  for (const auto& record : records) {
    if (record) notices.push_back(convert(*record));
  }
  return notices;
}

std::optional<std::string> parseURL(std::string_view text) {
  if (text.empty()) return std::nullopt;
  if (!std::all_of(text.begin(), text.end(), isURLCharacter)) return std::nullopt;
  if (std::count(text.begin(), text.end(), '#') > 1) return std::nullopt;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    if (i + 2 >= text.size()) return std::nullopt;
    if (!isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return std::nullopt;
    i += 2;
  }
  return std::string(text);
}

}  // namespace queldapay::detail
