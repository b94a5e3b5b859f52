/*
 * Converts notice texts to types in input order, keeping duplicates and silently dropping texts
 * that fromRaw() does not recognise.
 */
#include "queldapay/profile/pay_notice.h"

namespace queldapay {

std::vector<PayNotice::NoticeType> PayNotice::getNoticeTypes(const std::vector<std::string>& texts) {
  std::vector<NoticeType> types;
  for (const auto& text : texts) {
    if (const auto type = fromRaw<NoticeType>(std::string_view(text))) types.push_back(*type);
  }
  return types;
}

}  // namespace queldapay
