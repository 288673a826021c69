// The hotel's fixed tables: rooms and their extensions, call rates and time bands, company
// accounts, gold cards, code tables, paper sizes, points schemes and the charge items.
#include <cstdio>

#include "tools/mkhotel/generator.h"
#include "tools/mkhotel/names.h"

namespace mkhotel {

// Fills the in-memory room, company and gold-card lists that later steps use, and writes the fixed
// tables. It always returns 0.
int Generator::writeBaseTables() {
  // Rooms: building digit, floor 1-9, two-digit room number ("8101").
  static const char kBuildings[] = "876543219";
  // Rooms are laid out over 9 buildings of 9 floors. Up to 1620 rooms there are 20 per floor;
  // beyond that there are ceil(rooms/81) per floor, e.g. 2000 rooms gives 25. Either way,
  // perFloor×81 ≥ rooms, so the building index stays within kBuildings.
  int perFloor = o_.rooms <= 9 * 9 * 20 ? 20 : (o_.rooms + 80) / 81;
  for (int i = 0; i < o_.rooms; ++i) {
    // With 20 per floor, i = 25 gives floor 2, building '8' and room 6, so "8206".
    int floor = (i / perFloor) % 9 + 1;
    char no[16];
    std::snprintf(no, sizeof no, "%c%d%02d", kBuildings[i / (perFloor * 9)], floor,
                  i % perFloor + 1);
    roomNo_.push_back(no);
    // Floor 9 rooms are type 3 and floor 8 rooms type 2. The other floors alternate types 0 and 1
    // by index.
    int type = floor == 9 ? 3 : floor == 8 ? 2 : (i % 2 ? 1 : 0);
    roomType_.push_back(type);
    roomRate_.push_back(kRoomTypes[type].rate);
  }
  // One Stay per room, in the same order as roomNo_.
  stays_.assign(size_t(o_.rooms), Stay());
  writeExtensions();
  writeRates();

  TableOut& dw = t_[DWKU];
  for (int i = 0; i < kCompanyCount; ++i) {
    Company c;
    // Company codes start with 'D'. post() relies on that letter to recognise company accounts.
    std::snprintf(c.bh, sizeof c.bh, "D%04d", i + 1);
    companies_.push_back(c);
    dw.text(DW_BH, c.bh);
    dw.text(DW_DWMC, kCompanyNames[i]);
    dw.append();
  }
  // Staff master cards: code 'F8…', the employee number in BH, valid, no room.
  static const char* const kStaff[] = {"工程部", "客房部", "保安部"};
  TableOut& ic = t_[ICK];
  for (int i = 0; i < 3; ++i) {
    char bh[11], code[17];
    std::snprintf(bh, sizeof bh, "00000000%02d", i + 1);
    // The staff number is ten digits, e.g. "0000000001", and the card code is "F8" followed by 14
    // digits.
    std::snprintf(code, sizeof code, "F8%014u", unsigned(i + 1));
    ic.text(IC_TF, "T");
    ic.text(IC_BH, bh);
    ic.text(IC_XM, kStaff[i]);
    ic.text(IC_CODE, code);
    ic.date(IC_CDATE, ymd(0));
    ic.append();
  }
  // One card per ten rooms, but at least 5: 120 rooms gives 12 and 30 rooms gives 5. Cards are
  // only kept in memory here; writeGoldCards writes them later with their balances.
  int cardCount = o_.rooms / 10 > 5 ? o_.rooms / 10 : 5;
  for (int i = 0; i < cardCount; ++i) {
    GoldCard c;
    std::snprintf(c.xh, sizeof c.xh, "6688%06u", unsigned(i + 1) % 1000000u);
    guestName(c.xm);
    cards_.push_back(c);
  }

  static const struct {
    const char* lb;
    const char* dm;
    const char* name;
  } kCodes[] = {{"证件", "01", "身份证"},  {"证件", "02", "护照"},     {"证件", "03", "军官证"},
                {"证件", "04", "回乡证"},  {"证件", "99", ""},         {"客源", "01", "散客"},
                {"客源", "02", "团队"},    {"客源", "03", "协议单位"}, {"客源", "04", "会议"},
                {"付款", "01", "现金"},    {"付款", "02", "信用卡"},   {"付款", "03", "支票"},
                {"付款", "04", "金卡"},    {"付款", "05", "挂账"},     {"房态", "E01", "空房"},
                {"房态", "E02", "住客房"}, {"房态", "E03", "脏房"},    {"房态", "E04", "维修房"},
                {"国籍", "CHN", "中国"},   {"国籍", "USA", "美国"},    {"国籍", "JPN", "日本"},
                {"国籍", "", ""}};
  TableOut& sd = t_[SYSDM];
  for (const auto& c : kCodes) {
    sd.text(SD_LB, c.lb);
    // Each entry becomes one SYSDM row, written as given, including those with empty texts.
    sd.text(SD_DM, c.dm);
    sd.text(SD_NAME, c.name);
    sd.append();
  }
  static const struct {
    const char* name;
    int width, height;
  } kPapers[] = {{"A4", 2100, 2970},     {"A5", 1480, 2100},  {"B5", 1820, 2570},
                 {"账单纸", 2410, 1400}, {"发票", 2100, 990}, {"登记单", 1400, 2030}};
  TableOut& ps = t_[PAPESIZE];
  for (const auto& p : kPapers) {
    ps.text(PS_NAME, p.name);
    ps.num(PS_WIDTH, p.width);
    ps.num(PS_HEIGHT, p.height);
    ps.append();
  }
  static const struct {
    const char* dm;
    const char* name;
    int rate;
  } kPoints[] = {{"01", "普通积分", 100},
                 {"02", "银卡积分", 150},
                 {"03", "金卡积分", 200},
                 {"04", "白金卡积分", 300}};
  TableOut& jf = t_[JFFDB];
  for (const auto& p : kPoints) {
    jf.text(JF_DM, p.dm);
    jf.text(JF_NAME, p.name);
    jf.num(JF_RATE, p.rate);
    jf.append();
  }
  TableOut& sp = t_[SPDICT];
  // One SPDICT row per entry of kItems, with its code, name and price.
  for (const ItemInfo& item : kItems) {
    sp.text(SP_DM, item.code);
    sp.text(SP_NAME, item.name);
    sp.num(SP_DJ, item.price);
    sp.append();
  }
  return 0;
}

// One extension per room (USER = room number, BM guest room, paying multiplier and
// surcharge), then the offices.
void Generator::writeExtensions() {
  // The extension number is "66" followed by the room or office number, e.g. "668101". It must fit
  // in 10 characters.
  TableOut& dh = t_[DHHM];
  char dhl[11];
  for (const std::string& no : roomNo_) {
    std::snprintf(dhl, sizeof dhl, "66%s", no.c_str());
    dh.text(DH_DHL, dhl);
    dh.text(DH_DHS, no.c_str());
    dh.text(DH_USER, no.c_str());
    dh.text(DH_BM, "客房");
    // Both flags are set for guest rooms and cleared for the offices below.
    dh.logical(DH_FWF, true);
    dh.logical(DH_FJF, true);
    dh.append();
  }
  for (const Office& office : kOffices) {
    std::snprintf(dhl, sizeof dhl, "66%s", office.dhs);
    dh.text(DH_DHL, dhl);
    dh.text(DH_DHS, office.dhs);
    dh.text(DH_USER, office.user);
    dh.text(DH_BM, office.bm);
    dh.logical(DH_FWF, false);
    dh.logical(DH_FJF, false);
    dh.append();
  }
}

void Generator::writeRates() {
  TableOut& ph = t_[PHONE];
  for (const Rate& r : kRates) {
    char kb[3];
    // The numeric KB value is stored as text of at most two digits.
    std::snprintf(kb, sizeof kb, "%d", r.kb);
    ph.text(PH_DHH, r.prefix);
    ph.num(PH_TA, r.ta);
    ph.num(PH_DJA, r.dja);
    ph.num(PH_TB, r.tb);
    ph.num(PH_DJB, r.djb);
    ph.num(PH_KA, r.ka);
    ph.num(PH_FJF, r.fjf);
    ph.text(PH_KB, kb);
    ph.logical(PH_MF, r.free);
    ph.text(PH_C_NAME, r.area);
    ph.text(PH_TYPE, r.type);
    ph.append();
  }
  TableOut& fk = t_[DHFKL];
  for (const Band& b : kBands) {
    fk.text(FK_NUM, b.num);
    fk.text(FK_TIME1, b.time1);
    fk.text(FK_TIME2, b.time2);
    fk.num(FK_KL1, b.kl1);
    fk.text(FK_TIME3, b.time3);
    fk.text(FK_TIME4, b.time4);
    fk.num(FK_KL2, b.kl2);
    fk.text(FK_DATE, b.dates);
    fk.num(FK_KL3, b.kl3);
    // Every band gets an empty day-of-week field and 100 in KL4.
    fk.text(FK_DOW, "");
    fk.num(FK_KL4, 100);
    fk.append();
  }
}

}  // namespace mkhotel
