#pragma once

namespace queldapay {

// Payment channels. No values of their own: each wallet cloud maps them to its backend's codes.
enum class PayChannel {
  alipay,
  wechat,
  testAlipay,
};

}  // namespace queldapay
