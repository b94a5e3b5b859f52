/*
 * Turns a city value into its catalog entry and finds a city again from an entry's code or TAMSA
 * name. Constant tables hold the texts; catalogEntry() assembles an entry from them and decodes
 * the hex application identifier, and the two list functions build their entries through info().
 * One value is shared by all threads: the current Lingnantong sub-city, which info() overwrites
 * when called on a Lingnantong city. Listing and searching therefore change it too, so the order
 * of these calls decides what currentLingnantong() returns afterwards.
 */
#include "queldapay/profile/pay_city.h"

#include <array>
#include <atomic>
#include <cstddef>

#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

constexpr std::string_view kFetchModel = "SYNC";
// Shared by all Lingnantong sub-cities: their entries differ in name, code and city value, not in
// aid or tamsaName.
constexpr std::string_view kLingnantongAid = "5943542E55534552";
constexpr std::string_view kLingnantongTamsaName = "LNT";

// The aid stays hex text here and is decoded each time an entry is built.
struct CityRow {
  PayCity::Kind kind;
  std::string_view name;
  std::string_view code;
  std::string_view aid;
  std::string_view tamsaName;
};

// Every scheme but Lingnantong, whose entry comes from its sub-city.
constexpr std::array<CityRow, 12> kCityRows{{
    {PayCity::Kind::beijin, "北京公交", "0010", "9156000014010001", "BMAC"},
    {PayCity::Kind::hefei, "合肥MOC", "1551", "A0000000032300869807010000000000", "HEFEI"},
    {PayCity::Kind::jingjinji, "北京MOT", "9005", "A00000063201010510009156000014A1", "BMAC_MOT"},
    {PayCity::Kind::wuhan, "武汉公交", "0027", "A0000053425748544B", "WHT"},
    {PayCity::Kind::jiangsu, "江苏交通一卡通", "1512", "A000000632010105215053555A484F55", "SUZHOU_MOT"},
    {PayCity::Kind::suzhou, "苏州公交", "0512", "535558494E2E4D46", "SUZHOUTONG"},
    {PayCity::Kind::shenzheng, "深圳通", "0755", "535A542E57414C4C45542E454E56", "SZT"},
    {PayCity::Kind::jilin, "吉林通", "0432", "A0000006320101051320004A494C494E", "JILIN"},
    {PayCity::Kind::guangxi, "广西", "9002", "A00000063201010553004755414E4758", "GUANGXI"},
    {PayCity::Kind::zhengzhou, "郑州通", "0371", "A0000053425A5A4854", "ZHENGZHOU"},
    {PayCity::Kind::chongqing, "重庆公交", "0023", "4351515041592E5359533331", ""},
    {PayCity::Kind::xian, "西安", "0029", "A0000000037100869807010000000000", "XIAN"},
}};

// Indexed by the declaration order of CityLingnantong.
constexpr std::array<std::pair<std::string_view, std::string_view>, 21> kSubCityRows{{
    {"台州", "0576"}, {"广州", "0020"}, {"佛山", "0757"}, {"珠海", "0756"}, {"汕尾", "0660"},
    {"江门", "0750"}, {"肇庆", "0758"}, {"中山", "0760"}, {"东莞", "0769"}, {"惠州", "0752"},
    {"湛江", "0759"}, {"汕头", "0754"}, {"韶关", "0751"}, {"河源", "0762"}, {"阳江", "0662"},
    {"清远", "0763"}, {"茂名", "0668"}, {"梅州", "0753"}, {"潮州", "0768"}, {"揭阳", "0663"},
    {"云浮", "0766"},
}};

// The last element decides which sub-city is current once allLingnantong() has run, so reordering
// this list changes more than the display order.
constexpr std::array<CityLingnantong, 21> kLingnantongListOrder{
    CityLingnantong::chaozhou, CityLingnantong::dongguan,  CityLingnantong::foushan,   CityLingnantong::guangzhou,
    CityLingnantong::heyuan,   CityLingnantong::huizhou,   CityLingnantong::jiangmen,  CityLingnantong::jieyang,
    CityLingnantong::maoming,  CityLingnantong::zhuhai,    CityLingnantong::zhongshan, CityLingnantong::zhaoqing,
    CityLingnantong::zhanjiang, CityLingnantong::yunfu,    CityLingnantong::yangjiang, CityLingnantong::taizhou,
    CityLingnantong::shaoguan, CityLingnantong::shanwei,   CityLingnantong::shantou,   CityLingnantong::qingyuan,
    CityLingnantong::meizhou,
};

// Catalog order of all(): Lingnantong sits between shenzheng and jilin.
constexpr std::array<PayCity, 13> kCatalogOrder{
    PayCity::beijin(),    PayCity::hefei(),     PayCity::jingjinji(),
    PayCity::wuhan(),     PayCity::jiangsu(),   PayCity::suzhou(),
    PayCity::shenzheng(), PayCity::lingnantong(CityLingnantong::guangzhou),
    PayCity::jilin(),     PayCity::guangxi(),   PayCity::zhengzhou(),
    PayCity::chongqing(), PayCity::xian(),
};

// Gives null for lingnantong, which has no row, so a caller has to deal with sub-cities before
// asking for a row.
const CityRow* rowOf(PayCity::Kind kind) {
  for (const auto& row : kCityRows) {
    if (row.kind == kind) return &row;
  }
  return nullptr;
}

// Two passes with the side effects of both lists: the second list is built only when the first
// has no match, and building it is what leaves the current sub-city at meizhou.
template <class Field>
std::optional<PayCity> lookUp(std::string_view wanted, Field field) {
  // The whole list is built before the first comparison, so even a search for "0755", which
  // returns shenzheng, has already set the current sub-city to guangzhou. "0020" and "LNT" both
  // match the Lingnantong entry here.
  for (const auto& entry : PayCity::all()) {
    if (entry.*field == wanted) return entry.city;
  }
  // A code such as "0576" is found here. A TAMSA name is not: these entries share "LNT", which the
  // first pass has already answered.
  for (const auto& entry : PayCity::allLingnantong()) {
    if (entry.*field == wanted) return entry.city;
  }
  return std::nullopt;
}

}  // namespace

SubCityInformation getSubCityInformation(CityLingnantong sub) {
  const auto index = static_cast<std::size_t>(sub);
  // A value cast from an integer of 21 or more gets two empty strings instead of a read past the
  // table.
  if (index >= kSubCityRows.size()) return {};
  const auto& [name, code] = kSubCityRows[index];
  return {std::string(name), std::string(code)};
}

// Leaves the current sub-city untouched; that side effect belongs to info(), so use this function
// where the shared value must not move.
PayCityInfo detail::catalogEntry(const PayCity& city) {
  if (const auto sub = city.sub()) {
    auto subInfo = getSubCityInformation(*sub);
    return {std::move(subInfo.cityName), std::move(subInfo.cityCode), hex::literal(kLingnantongAid),
            std::string(kLingnantongTamsaName), std::string(kFetchModel), city};
  }
  const CityRow* row = rowOf(city.kind());
  if (row == nullptr) return {{}, {}, {}, {}, std::string(kFetchModel), city};  // no factory makes such a kind
  return {std::string(row->name), std::string(row->code), hex::literal(row->aid), std::string(row->tamsaName),
          std::string(kFetchModel), city};
}

namespace {
// Constant-initialised, so it holds guangzhou before any code can touch it; atomic because readers
// and catalog lookups on any thread write and read it.
constinit std::atomic<CityLingnantong> currentSubCity{CityLingnantong::guangzhou};
}  // namespace

CityLingnantong detail::currentLingnantongSubCity() { return currentSubCity.load(); }

void detail::setCurrentLingnantongSubCity(CityLingnantong city) { currentSubCity.store(city); }

PayCity detail::currentLingnantong() { return PayCity::lingnantong(currentSubCity.load()); }

// The entry is built from this city and not from the shared value, so another thread that stores a
// different sub-city in between cannot alter the result.
PayCityInfo PayCity::info() const {
  if (kind_ == Kind::lingnantong) detail::setCurrentLingnantongSubCity(sub_);
  return detail::catalogEntry(*this);
}

std::vector<PayCityInfo> PayCity::all() {
  std::vector<PayCityInfo> entries;
  entries.reserve(kCatalogOrder.size());
  for (const auto& city : kCatalogOrder) entries.push_back(city.info());
  return entries;
}

std::vector<PayCityInfo> PayCity::allLingnantong() {
  std::vector<PayCityInfo> entries;
  entries.reserve(kLingnantongListOrder.size());
  for (const auto sub : kLingnantongListOrder) entries.push_back(lingnantong(sub).info());
  return entries;
}

std::optional<PayCity> PayCity::cityCode(std::string_view code) { return lookUp(code, &PayCityInfo::code); }

std::optional<PayCity> PayCity::tamsaCarName(std::string_view name) {
  return lookUp(name, &PayCityInfo::tamsaName);
}

// The four kinds listed are those whose aid in kCityRows begins with A000000632010105. A kind
// added to the enum answers false until it is listed here.
bool PayCity::isMOT() const {
  switch (kind_) {
    case Kind::jingjinji:
    case Kind::jiangsu:
    case Kind::jilin:
    case Kind::guangxi:
      return true;
    default:
      return false;
  }
}

}  // namespace queldapay
