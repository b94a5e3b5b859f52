#pragma once

namespace queldapay {

// A geographic position in degrees (WGS 84).
struct Coordinate {
  double latitude = 0.0;
  double longitude = 0.0;
};

}  // namespace queldapay
