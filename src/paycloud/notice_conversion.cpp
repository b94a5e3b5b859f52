/*
 * Turns the host's notice records into the PayNotice values handed to the application.
 * getPayNotices walks the list in order and convert fills one notice at a time: a missing text
 * becomes the empty text, while a missing date or types list leaves the notice's own default.
 * parseURL decides whether the jump address is kept.
 */
#include "paycloud/notice_conversion.h"

#include <algorithm>
#include <cctype>

#include "queldapay/platform/text.h"

namespace queldapay::detail {
namespace {

PayNotice convert(const QLServiceAPIBUSCardCompanyNotice& record) {
  PayNotice notice;  // an absent date stays the time of this conversion
  notice.identifier = record.api_busCardCompanyNoticeID().value_or("");
  if (const auto codes = record.api_busCardCompanyNoticeCities()) {
    for (const auto& code : *codes) {
      // A code for which PayCity gives no city is left out, so a notice may list fewer cities than
      // its record.
      if (const auto city = PayCity::cityCode(code)) notice.cities.push_back(*city);
    }
  }
  notice.context = record.api_busCardCompanyNoticeContext().value_or("");
  notice.isCrossBarJump = record.api_busCardCompanyNoticeSupportCrossBarJump();
  notice.jumpURL = parseURL(record.api_busCardCompanyNoticeCrossBarUrl().value_or(""));
  // Only the exact text "DAY" gives the daily loop.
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
    // An empty pointer yields no notice, so the reserved size is an upper bound.
    if (record) notices.push_back(convert(*record));
  }
  return notices;
}

std::optional<std::string> parseURL(std::string_view text) {
  if (!text::isURLText(text)) return std::nullopt;
  return std::string(text);
}

}  // namespace queldapay::detail
