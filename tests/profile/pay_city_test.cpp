/*
 * Checks the city catalog against hand-written tables, then the lookups by city code and card name
 * that search it. The current sub-city of PayCityLingnantong is state shared by the whole process:
 * asking a sub-city for its info sets it, and so does building either list. Tests that check this
 * state therefore set a known sub-city first and compare it after the call. Expected rows are kept
 * in list order or carry their list position, so order is checked along with content.
 */
#include "queldapay/profile/pay_city.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "queldapay/city/pay_city_lingnantong.h"
#include "queldapay/platform/hex.h"

namespace queldapay {
namespace {

using Sub = CityLingnantong;

// One expected catalog entry. The AID length is stated apart from the hex text, so a digit pair
// dropped from both the catalog and the text would still be noticed.
struct CityRow {
  PayCity city;
  std::string name;
  std::string code;
  std::string aidHex;
  std::string tamsaName;
  std::size_t aidLength;
};

// The rows stand in the order of PayCity::all(), which is compared with them index by index.
// Guangzhou is the one sub-city among them and stands for the whole Lingnantong group.
const std::vector<CityRow>& cityTable() {
  static const std::vector<CityRow> rows{
      {PayCity::beijin(), "北京公交", "0010", "9156000014010001", "BMAC", 8},
      {PayCity::hefei(), "合肥MOC", "1551", "a0000000032300869807010000000000", "HEFEI", 16},
      {PayCity::jingjinji(), "北京MOT", "9005", "a00000063201010510009156000014a1", "BMAC_MOT", 16},
      {PayCity::wuhan(), "武汉公交", "0027", "a0000053425748544b", "WHT", 9},
      {PayCity::jiangsu(), "江苏交通一卡通", "1512", "a000000632010105215053555a484f55", "SUZHOU_MOT", 16},
      {PayCity::suzhou(), "苏州公交", "0512", "535558494e2e4d46", "SUZHOUTONG", 8},
      {PayCity::shenzheng(), "深圳通", "0755", "535a542e57414c4c45542e454e56", "SZT", 14},
      {PayCity::lingnantong(Sub::guangzhou), "广州", "0020", "5943542e55534552", "LNT", 8},
      {PayCity::jilin(), "吉林通", "0432", "a0000006320101051320004a494c494e", "JILIN", 16},
      {PayCity::guangxi(), "广西", "9002", "a00000063201010553004755414e4758", "GUANGXI", 16},
      {PayCity::zhengzhou(), "郑州通", "0371", "a0000053425a5a4854", "ZHENGZHOU", 9},
      {PayCity::chongqing(), "重庆公交", "0023", "4351515041592e5359533331", "", 12},
      {PayCity::xian(), "西安", "0029", "a0000000037100869807010000000000", "XIAN", 16},
  };
  return rows;
}

struct SubRow {
  Sub sub;
  std::string name;
  std::string code;
  std::size_t listPosition;  // 1-based position in allLingnantong()
};

// In declaration order, so the index of each row is the sub-city's position.
const std::vector<SubRow>& subCityTable() {
  // The list position is separate from the row index because the two orders differ: taizhou is
  // declared first but listed sixteenth, while chaozhou is listed first.
  static const std::vector<SubRow> rows{
      {Sub::taizhou, "台州", "0576", 16},   {Sub::guangzhou, "广州", "0020", 4},  {Sub::foushan, "佛山", "0757", 3},
      {Sub::zhuhai, "珠海", "0756", 10},    {Sub::shanwei, "汕尾", "0660", 18},   {Sub::jiangmen, "江门", "0750", 7},
      {Sub::zhaoqing, "肇庆", "0758", 12},  {Sub::zhongshan, "中山", "0760", 11}, {Sub::dongguan, "东莞", "0769", 2},
      {Sub::huizhou, "惠州", "0752", 6},    {Sub::zhanjiang, "湛江", "0759", 13}, {Sub::shantou, "汕头", "0754", 19},
      {Sub::shaoguan, "韶关", "0751", 17},  {Sub::heyuan, "河源", "0762", 5},    {Sub::yangjiang, "阳江", "0662", 15},
      {Sub::qingyuan, "清远", "0763", 20},  {Sub::maoming, "茂名", "0668", 9},   {Sub::meizhou, "梅州", "0753", 21},
      {Sub::chaozhou, "潮州", "0768", 1},   {Sub::jieyang, "揭阳", "0663", 8},   {Sub::yunfu, "云浮", "0766", 14},
  };
  return rows;
}

// Compares an entry with its expected fields. The fetch model is no parameter because the same one
// is expected for each entry.
void expectEntry(const PayCityInfo& entry, const PayCity& city, const std::string& name, const std::string& code,
                 const std::string& aidHex, const std::string& tamsaName) {
  EXPECT_EQ(entry.name, name);
  EXPECT_EQ(entry.code, code);
  EXPECT_EQ(hex::encode(entry.aid), aidHex);
  EXPECT_EQ(entry.tamsaName, tamsaName);
  EXPECT_EQ(entry.tamsaFetchModel, "SYNC");
  EXPECT_TRUE(entry.city == city);
}

TEST(PayCityCatalog, AllIsTheCityTableInOrder) {
  const auto all = PayCity::all();
  const auto& table = cityTable();
  // The sizes have to agree before the loop, which uses one index for both.
  ASSERT_EQ(all.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    expectEntry(all[i], table[i].city, table[i].name, table[i].code, table[i].aidHex, table[i].tamsaName);
    EXPECT_EQ(all[i].aid.size(), table[i].aidLength);
    // info() of each case builds the very same entry.
    expectEntry(table[i].city.info(), table[i].city, table[i].name, table[i].code, table[i].aidHex,
                table[i].tamsaName);
  }
}

TEST(PayCityCatalog, AllLingnantongListsEverySubCityInItsOrder) {
  const auto list = PayCity::allLingnantong();
  ASSERT_EQ(list.size(), 21u);
  for (const auto& row : subCityTable()) {
    SCOPED_TRACE(row.name);
    // Positions count from one, hence the subtraction. The sub-cities share one AID and one card
    // name, so name, code and city are what tell them apart.
    const auto& entry = list.at(row.listPosition - 1);
    expectEntry(entry, PayCity::lingnantong(row.sub), row.name, row.code, "5943542e55534552", "LNT");
  }
  EXPECT_EQ(list.front().name, "潮州");
  EXPECT_EQ(list.back().code, "0753");
}

TEST(PayCityCatalog, SubCityInformationFollowsDeclarationOrderWithoutSideEffect) {
  // The loop ends with yunfu, so if reading the information also set the current sub-city, zhuhai
  // would be gone afterwards.
  PayCityLingnantong::setCity(Sub::zhuhai);
  for (const auto& row : subCityTable()) {
    const auto info = getSubCityInformation(row.sub);
    EXPECT_EQ(info.cityName, row.name);
    EXPECT_EQ(info.cityCode, row.code);
  }
  EXPECT_EQ(PayCityLingnantong::city(), Sub::zhuhai);
  // The hash of a sub-city is its position in the declaration, from 0 to 20 for the 21 of them.
  EXPECT_EQ(std::hash<CityLingnantong>{}(Sub::taizhou), 0u);
  EXPECT_EQ(std::hash<CityLingnantong>{}(Sub::yunfu), 20u);
}

TEST(PayCityCatalog, CodesAndCardNamesAreUnique) {
  std::vector<std::string> codes;
  std::vector<std::string> names;
  for (const auto& entry : PayCity::all()) {
    codes.push_back(entry.code);
    names.push_back(entry.tamsaName);
  }
  for (const auto& entry : PayCity::allLingnantong()) {
    // Guangzhou is in both lists, so its code is already collected and would count as a duplicate.
    // Card names are taken from the first list only, since all sub-cities share LNT.
    if (entry.code != "0020") codes.push_back(entry.code);
  }
  for (auto* list : {&codes, &names}) {
    // Sorting puts equal texts side by side, so looking at neighbours is enough to find a
    // duplicate.
    std::sort(list->begin(), list->end());
    EXPECT_EQ(std::adjacent_find(list->begin(), list->end()), list->end());
  }
}

TEST(PayCityCatalog, InfoOfASubCitySetsTheCurrentSubCity) {
  // Starts from a sub-city other than the one asked for, so the change made by info() can be seen.
  PayCityLingnantong::setCity(Sub::guangzhou);
  const auto entry = PayCity::lingnantong(Sub::taizhou).info();
  expectEntry(entry, PayCity::lingnantong(Sub::taizhou), "台州", "0576", "5943542e55534552", "LNT");
  EXPECT_EQ(entry.aid, (Bytes{0x59, 0x43, 0x54, 0x2E, 0x55, 0x53, 0x45, 0x52}));
  EXPECT_EQ(PayCityLingnantong::city(), Sub::taizhou);

  // Other cases leave it alone.
  (void)PayCity::beijin().info();
  (void)PayCity::xian().isMOT();
  EXPECT_EQ(PayCityLingnantong::city(), Sub::taizhou);
}

TEST(PayCityCatalog, ListsLeaveTheirLastSubCity) {
  // Foushan is the last sub-city of neither list, so both later values must come from building the
  // lists. The first list has only Guangzhou to set; the second ends with meizhou.
  PayCityLingnantong::setCity(Sub::foushan);
  const auto all = PayCity::all();
  EXPECT_EQ(PayCityLingnantong::city(), Sub::guangzhou);

  (void)PayCity::allLingnantong();
  EXPECT_EQ(PayCityLingnantong::city(), Sub::meizhou);
}

// A lookup text, the city it should find, and the current sub-city the search leaves behind.
struct LookUpCase {
  std::string text;
  std::optional<PayCity> expected;
  Sub subCityAfter;
};

TEST(PayCityCatalog, CityCodeSearchesBothListsExactly) {
  // The state afterwards shows how far the search went. 0010 is found in the first list, so only
  // that one is built and Guangzhou remains. 0757 is not there, so the second list is built in
  // full, and meizhou, its last entry, remains even though foushan was found. A text that matches
  // nothing takes the same path.
  const std::vector<LookUpCase> cases{
      {"0020", PayCity::lingnantong(Sub::guangzhou), Sub::guangzhou},
      {"0010", PayCity::beijin(), Sub::guangzhou},
      {"0029", PayCity::xian(), Sub::guangzhou},
      {"0757", PayCity::lingnantong(Sub::foushan), Sub::meizhou},
      {"0576", PayCity::lingnantong(Sub::taizhou), Sub::meizhou},
      {"0753", PayCity::lingnantong(Sub::meizhou), Sub::meizhou},
      {"", std::nullopt, Sub::meizhou},
      {"10", std::nullopt, Sub::meizhou},
      {"00100", std::nullopt, Sub::meizhou},
      {" 0010", std::nullopt, Sub::meizhou},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("code '" + c.text + "'");
    // Yunfu is in no expected result, so a value left over from before the lookup cannot pass.
    PayCityLingnantong::setCity(Sub::yunfu);
    EXPECT_EQ(PayCity::cityCode(c.text), c.expected);
    EXPECT_EQ(PayCityLingnantong::city(), c.subCityAfter);
  }
}

TEST(PayCityCatalog, TamsaCarNameSearchesBothListsExactly) {
  // LNT belongs to each sub-city, but the first list is searched first and holds only Guangzhou,
  // so that is the answer. A sub-city can therefore not be recovered from its card name, only from
  // its code.
  const std::vector<LookUpCase> cases{
      {"", PayCity::chongqing(), Sub::guangzhou},
      {"LNT", PayCity::lingnantong(Sub::guangzhou), Sub::guangzhou},
      {"BMAC", PayCity::beijin(), Sub::guangzhou},
      {"BMAC_MOT", PayCity::jingjinji(), Sub::guangzhou},
      {"SUZHOU_MOT", PayCity::jiangsu(), Sub::guangzhou},
      {"lnt", std::nullopt, Sub::meizhou},
      {"BMAC ", std::nullopt, Sub::meizhou},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("card name '" + c.text + "'");
    PayCityLingnantong::setCity(Sub::yunfu);
    EXPECT_EQ(PayCity::tamsaCarName(c.text), c.expected);
    EXPECT_EQ(PayCityLingnantong::city(), c.subCityAfter);
  }
}

TEST(PayCityCatalog, EqualityComparesTheSubCity) {
  EXPECT_EQ(PayCity::lingnantong(Sub::guangzhou), PayCity::lingnantong(Sub::guangzhou));
  EXPECT_NE(PayCity::lingnantong(Sub::guangzhou), PayCity::lingnantong(Sub::foushan));
  EXPECT_NE(PayCity::lingnantong(Sub::guangzhou), PayCity::beijin());
  EXPECT_EQ(PayCity::beijin(), PayCity::beijin());
  // The sub-city is optional: only a Lingnantong city carries one.
  EXPECT_EQ(PayCity::lingnantong(Sub::foushan).sub(), Sub::foushan);
  EXPECT_EQ(PayCity::beijin().sub(), std::nullopt);
}

TEST(PayCityCatalog, MotCitiesAreThoseOfTheSharedAidPrefix) {
  for (const auto& entry : PayCity::all()) {
    SCOPED_TRACE(entry.name);
    // Four entries have this prefix: jingjinji, jiangsu, jilin and guangxi. The card name would
    // not do as a test, since JILIN and GUANGXI do not contain MOT.
    EXPECT_EQ(entry.city.isMOT(), hex::encode(entry.aid).starts_with("a000000632010105"));
  }
  EXPECT_FALSE(PayCity::beijin().isMOT());
  EXPECT_FALSE(PayCity::hefei().isMOT());
  EXPECT_TRUE(PayCity::jingjinji().isMOT());
}

}  // namespace
}  // namespace queldapay
