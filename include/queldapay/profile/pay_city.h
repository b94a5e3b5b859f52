#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "queldapay/platform/bytes.h"

namespace queldapay {

// The sub-cities that share the one Lingnantong card applet. Declaration order is part of the
// interface: it is the order of the sub-city table.
enum class CityLingnantong {
  taizhou,
  guangzhou,
  foushan,
  zhuhai,
  shanwei,
  jiangmen,
  zhaoqing,
  zhongshan,
  dongguan,
  huizhou,
  zhanjiang,
  shantou,
  shaoguan,
  heyuan,
  yangjiang,
  qingyuan,
  maoming,
  meizhou,
  chaozhou,
  jieyang,
  yunfu,
};

struct SubCityInformation {
  std::string cityName;
  std::string cityCode;
};

// Name and code of a sub-city. Unlike PayCity::info() it leaves the current sub-city alone.
[[nodiscard]] SubCityInformation getSubCityInformation(CityLingnantong sub);

struct PayCityInfo;

// One supported transit-card scheme. Only the Lingnantong case carries a value (its sub-city);
// the outside form of a city is its code, read back with cityCode().
class PayCity {
 public:
  enum class Kind {
    lingnantong,
    beijin,
    hefei,
    jingjinji,
    wuhan,
    jiangsu,
    suzhou,
    shenzheng,
    jilin,
    guangxi,
    zhengzhou,
    chongqing,
    xian,
  };

  [[nodiscard]] static constexpr PayCity lingnantong(CityLingnantong sub) { return PayCity(Kind::lingnantong, sub); }
  [[nodiscard]] static constexpr PayCity beijin() { return PayCity(Kind::beijin); }
  [[nodiscard]] static constexpr PayCity hefei() { return PayCity(Kind::hefei); }
  [[nodiscard]] static constexpr PayCity jingjinji() { return PayCity(Kind::jingjinji); }
  [[nodiscard]] static constexpr PayCity wuhan() { return PayCity(Kind::wuhan); }
  [[nodiscard]] static constexpr PayCity jiangsu() { return PayCity(Kind::jiangsu); }
  [[nodiscard]] static constexpr PayCity suzhou() { return PayCity(Kind::suzhou); }
  [[nodiscard]] static constexpr PayCity shenzheng() { return PayCity(Kind::shenzheng); }
  [[nodiscard]] static constexpr PayCity jilin() { return PayCity(Kind::jilin); }
  [[nodiscard]] static constexpr PayCity guangxi() { return PayCity(Kind::guangxi); }
  [[nodiscard]] static constexpr PayCity zhengzhou() { return PayCity(Kind::zhengzhou); }
  [[nodiscard]] static constexpr PayCity chongqing() { return PayCity(Kind::chongqing); }
  [[nodiscard]] static constexpr PayCity xian() { return PayCity(Kind::xian); }

  [[nodiscard]] constexpr Kind kind() const { return kind_; }
  // The sub-city of a Lingnantong city; no value for every other case.
  [[nodiscard]] constexpr std::optional<CityLingnantong> sub() const {
    if (kind_ != Kind::lingnantong) return std::nullopt;
    return sub_;
  }

  // The catalog entry. For a Lingnantong city this first makes its sub-city the current one
  // (PayCityLingnantong::city()), which is what the Lingnantong reader reports as its own.
  [[nodiscard]] PayCityInfo info() const;

  // The 13 schemes in catalog order, Lingnantong as guangzhou; leaves the current sub-city at guangzhou.
  [[nodiscard]] static std::vector<PayCityInfo> all();
  // The 21 sub-city entries, chaozhou first and meizhou last; leaves the current sub-city at meizhou.
  [[nodiscard]] static std::vector<PayCityInfo> allLingnantong();

  // Exact lookups, first in all() and only then in allLingnantong(), with both lists' effect on the
  // current sub-city: guangzhou after a match in the first list, meizhou otherwise.
  [[nodiscard]] static std::optional<PayCity> cityCode(std::string_view code);
  [[nodiscard]] static std::optional<PayCity> tamsaCarName(std::string_view name);

  // The schemes whose applet AID begins with A000000632010105.
  [[nodiscard]] bool isMOT() const;

  friend constexpr bool operator==(const PayCity& a, const PayCity& b) {
    return a.kind_ == b.kind_ && (a.kind_ != Kind::lingnantong || a.sub_ == b.sub_);
  }

 private:
  constexpr explicit PayCity(Kind kind, CityLingnantong sub = CityLingnantong::guangzhou) : kind_(kind), sub_(sub) {}

  Kind kind_;
  CityLingnantong sub_;  // meaningful for Kind::lingnantong only
};

// A catalog entry. Only the catalog makes these; users read them.
struct PayCityInfo {
  std::string name;
  std::string code;
  Bytes aid;
  std::string tamsaName;
  std::string tamsaFetchModel;
  PayCity city;
};

namespace detail {
// The catalog entry of a city as PayCity::info() gives it, but leaving the current Lingnantong
// sub-city alone: what the card readers report about themselves, whichever thread changes it.
[[nodiscard]] PayCityInfo catalogEntry(const PayCity& city);

// The current Lingnantong sub-city: one value for the whole process, guangzhou until the catalog or
// the reader factory first names another. The catalog keeps it; the Lingnantong reader reports it.
[[nodiscard]] CityLingnantong currentLingnantongSubCity();
void setCurrentLingnantongSubCity(CityLingnantong city);
// The Lingnantong city of the current sub-city.
[[nodiscard]] PayCity currentLingnantong();
}  // namespace detail

}  // namespace queldapay
