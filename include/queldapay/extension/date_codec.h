#pragma once

#include "queldapay/platform/bytes.h"
#include "queldapay/platform/local_date.h"

namespace queldapay {

// Four BCD bytes YYYY MM DD (only the first four are read): midnight that starts the day in the
// device's time zone. Fewer bytes, a hex letter digit, or a day that does not exist (month 13,
// day 0, 30 February) give the current time, as card readers expect for an unreadable date.
[[nodiscard]] PayDate bytesToPayDate(ByteView resData);

// Three BCD bytes YY MM DD, years 2000 to 2099 (only the first three are read); unreadable as above.
[[nodiscard]] PayDate threeBytesToPayDate(ByteView resData);

}  // namespace queldapay
