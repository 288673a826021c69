// Fixed texts and price lists of the demo hotel: names, room types, charge items, dishes,
// call rates. Chinese literals compile to GBK. Read-only data, shared by the generator units.
#pragma once

#include "tools/mkhotel/generator.h"

namespace mkhotel {

// Entries may be two characters, as the last two are; kSurnameCount is taken from the array's
// size, so entries can be added or removed with no other change.
inline const char* const kSurnames[] = {"王", "李", "张", "刘", "陈",   "杨",  "黄", "赵",
                                        "吴", "周", "徐", "孙", "马",   "朱",  "胡", "郭",
                                        "何", "高", "林", "罗", "欧阳", "司马"};
inline const int kSurnameCount = int(sizeof kSurnames / sizeof kSurnames[0]);
inline const char* const kGivenNames[] = {
    "伟", "芳", "娜", "敏", "静", "丽", "强", "磊", "军", "洋", "勇", "艳", "杰", "娟", "涛",
    "明", "超", "秀", "霞", "平", "刚", "桂", "建", "华", "文", "玉", "兰", "海", "红", "鹏"};
inline const int kGivenNameCount = int(sizeof kGivenNames / sizeof kGivenNames[0]);
inline const char* const kGroupNames[] = {"春秋旅游", "国旅团队", "中旅团队", "青旅团队",
                                          "会议团队", "商务考察", "港澳旅游", "夕阳红团"};
inline const int kGroupNameCount = int(sizeof kGroupNames / sizeof kGroupNames[0]);
inline const char* const kCompanyNames[] = {
    "华夏国际旅行社", "东方航空公司", "长城电子有限公司", "南方电网分公司",   "中国银行营业部",
    "新世纪会展中心", "远大建设集团", "青年旅行社",       "海天贸易有限公司", "中信证券营业部"};
inline const int kCompanyCount = int(sizeof kCompanyNames / sizeof kCompanyNames[0]);

struct RoomType {
  // Two Chinese characters in GBK fill the 4 bytes.
  const char* name;  // FJLX, 4 bytes
  // The nightly price, in cents: 26800 is 268.00.
  int rate;          // cents
};
inline const RoomType kRoomTypes[] = {
    {"标间", 26800}, {"单间", 19800}, {"套房", 58800}, {"豪套", 88800}};

struct ItemInfo {
  const char* code;
  const char* name;
  int price;  // cents, the dictionary's default price
};
// In the order of the Item enumeration.
inline const ItemInfo kItems[kItemCount] = {
    {"XK1", "房费", 26800},  {"XK2", "电话费", 0},   {"XCY", "餐费", 0},     {"XMS", "商务中心", 0},
    {"XXY", "洗衣费", 1500}, {"ZIC", "金卡充值", 0}, {"ZIZ", "金卡赠送", 0}, {"BIC", "金卡付款", 0},
    {"BS1", "现金结算", 0},  {"BS2", "支票结算", 0}, {"BY0", "退押金", 0},   {"BY1", "现金押金", 0},
    {"BY2", "预付凭证", 0}};

struct Dish {
  const char* code;  // DM; restaurant dishes begin with X, Y or Z
  int price;         // cents
};
inline const Dish kDishes[] = {{"X0101", 3800}, {"X0102", 6800}, {"X0203", 12800},
                               {"Y0101", 1200}, {"Y0205", 2800}, {"Y0310", 16800},
                               {"Z0101", 300},  {"Z0102", 1500}, {"X0305", 8800}};
inline const int kDishCount = int(sizeof kDishes / sizeof kDishes[0]);
// The 'H' and 'S' outlet orders pick from a fixed menu size of 3, so kMeetingItems and kShopItems
// need at least three entries, and only the first three are ever ordered.
inline const Dish kMeetingItems[] = {{"H01", 150000}, {"H02", 80000}, {"H11", 5000}};
inline const Dish kShopItems[] = {{"S101", 1500}, {"S102", 3500}, {"S205", 9900}};

// One row of the call rate table; amounts in cents, KA in hundredths.
struct Rate {
  // Two-character prefixes are tried before single ones, so "00" wins over "0" whatever the row
  // order; a number that matches no row falls back to the first row.
  const char* prefix;
  // dja pays the first ta seconds, and each started tb seconds after that adds djb. For example,
  // with row "0", a 130-second call from a guest room at 22:00 costs 2 periods x 60 + 120 = 240;
  // x1.50 gives 360; fjf adds 100 for 460; band 1's factor 60 gives 276 + 4 = 280; rounding leaves
  // 280.
  int ta, dja, tb, djb, ka, fjf;
  // A 1-based index into kBands; 0 means no time-band factor.
  int kb;
  // A room call on a free rate with a nonzero fee is logged 'M' and is not posted to the stay.
  bool free;
  // Padded to 20 columns in the call note.
  const char* area;
  const char* type;
};
inline const Rate kRates[] = {{"0", 60, 120, 60, 60, 150, 100, 1, false, "国内长途", "长途"},
                              {"00", 60, 800, 60, 800, 150, 100, 1, false, "国际长途", "国际"},
                              {"01", 60, 100, 60, 60, 150, 100, 1, false, "北京", "长途"},
                              {"02", 60, 100, 60, 60, 150, 100, 1, false, "上海天津广州", "长途"},
                              {"1", 60, 40, 60, 40, 150, 50, 2, false, "移动电话", "手机"},
                              {"11", 180, 20, 0, 0, 100, 0, 0, true, "特服号码", "特服"},
                              {"6", 180, 50, 60, 20, 150, 0, 0, false, "本地市话", "市话"},
                              {"8", 180, 50, 60, 20, 150, 0, 0, false, "本地市话", "市话"}};
inline const int kRateCount = int(sizeof kRates / sizeof kRates[0]);

// Time-band discount schemes; factors in hundredths.
struct Band {
  const char* num;
  // Times are compared as strings, so every time must be a zero-padded "HH:MM:SS". When several
  // ranges or dates match, the lowest factor applies.
  const char* time1;
  const char* time2;
  int kl1;
  const char* time3;
  const char* time4;
  int kl2;
  // The call's "MM/DD" is searched for as a substring.
  const char* dates;
  int kl3;
};
inline const Band kBands[] = {
    {"1", "00:00:00", "07:00:00", 50, "21:00:00", "23:59:59", 60,
     "01/01,05/01,05/02,05/03,10/01,10/02", 50},
    {"2", "00:00:00", "06:00:00", 80, "22:00:00", "23:59:59", 80, "01/01,02/14", 90}};
inline const int kBandCount = int(sizeof kBands / sizeof kBands[0]);

struct Office {
  // The log prefixes this with "66" into a 10-character field, so at most 8 characters fit.
  const char* dhs;
  const char* user;
  const char* bm;
};
// An office is chosen by its index, which is passed to phoneCall as the negative room number -1 -
// index.
inline const Office kOffices[] = {{"8001", "总台", "前厅部"},    {"8002", "总台", "前厅部"},
                                  {"8010", "餐厅", "餐饮部"},    {"8020", "财务", "财务部"},
                                  {"8030", "总经理", "总经办"},  {"8040", "保安", "保安部"},
                                  {"8050", "商务中心", "商务部"}};
inline const int kOfficeCount = int(sizeof kOffices / sizeof kOffices[0]);

}  // namespace mkhotel
