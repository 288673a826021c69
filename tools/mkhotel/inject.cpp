// Planting the inconsistencies asked for with --inject: one fault per named kind, each found by
// exactly one check of the audit (kind n by check n) and by no other check.
//
// A planted record never shares a number with the simulated business or with another planted
// fault, so the faults stay apart and the audit reports the same finding for every seed and
// size. NN is the kind's number:
//   rooms             "09NN"        (the room numbering never uses building 0)
//   registrations     "99900NN001", room account "99900NN" (the numbering stays far below)
//   settlements       the open day's YYMMDD + "99NN" (a day settles far fewer than 9900 bills)
//   orders, receipts, cash sales: a letter + "9990000NN"
//   company account   "D99NN", gold card "66889999NN"
// Every planted row is dated the open day D, the audit's business date: the summaries of the
// closed days stay as they are, and the checks that look at D alone see the fault. Planted
// guests arrived on D-1. Planting draws no random numbers, so the simulated hotel is the same
// with or without --inject; planted rooms follow the hotel's own in KFKU.
#include "tools/mkhotel/inject.h"

#include <cstdio>
#include <cstring>

#include "tools/mkhotel/generator.h"
#include "tools/mkhotel/names.h"

namespace mkhotel {
namespace {

const char* const kNames[kInjectKinds] = {
    "room-status",     "occupied-empty",  "guests-in-vacant",   "headcount",
    "group-account",   "bad-item",        "charge-no-account",  "card-left",
    "card-no-guest",   "card-other-room", "bill-flag",          "cash-settlement",
    "signed-bill",     "signed-transfer", "deposit-transfer",   "bill-no-guest",
    "bill-no-company", "bill-no-order",   "gold-settlement",    "gold-no-card",
    "gold-transfer",   "voucher",         "order-no-settlement"};

// The guest of kind n, where the kind has one.
const char* const kGuests[kInjectKinds + 1] = {
    "", "", "",     "周立", "吴敏", "郑华", "", "",     "孙丽", "钱军", "冯涛", "陈静",
    "", "", "褚强", "卫东", "蒋平", "",     "", "沈洁", "",     "",     "韩梅", ""};

std::string numbered(const char* format, int n) {
  char out[32];
  std::snprintf(out, sizeof out, format, n);
  return out;
}
std::string roomOf(int n) { return numbered("09%02d", n); }
std::string accountOf(int n) { return numbered("99900%02d", n); }
std::string registrationOf(int n) { return numbered("99900%02d001", n); }

// One XFKU row as planted; settled ('J', 'Z') when it has a JZH.
struct Charge {
  const char* tf;
  const char* xfxm;
  int64_t xfje;  // cents
  std::string bh;
  int guest = 0;  // the kind whose guest the row is charged to (room and name), 0: none
  std::string jzh = "";
  std::string pzh = "";
  std::string inbh = "";
  std::string outbh = "";
  int64_t zje = 0;
  bool dated = true;
  const char* time = "10:20:00";
};

// Writes the planted rows of the open tables.
class Planter {
 public:
  Planter(TableOut* t, const char* openDay, const char* dayBefore, std::vector<PlantedRoom>* rooms,
          std::vector<GoldCard>* cards, const char* company, const char* firstRoom)
      : cards(*cards),
        company(company),
        firstRoom(firstRoom),
        t_(t),
        d_(openDay),
        before_(dayBefore),
        rooms_(*rooms) {}

  std::string settlementOf(int n) const { return std::string(d_ + 2, 6) + numbered("99%02d", n); }
  std::string documentOf(char letter, int n) const {
    return std::string(1, letter) + numbered("9990000%02d", n);
  }

  // Room 09NN of kind n, written with the hotel's rooms.
  void room(int n, const char* zh, int sz, const std::string& kbh) {
    rooms_.push_back(PlantedRoom{roomOf(n), zh, kbh, sz});
  }

  // A registration of kind n in room 09NN: staying ('T') or gone on D ('J').
  void guest(int n, char tf) {
    TableOut& dj = t_[DJKU];
    char flag[2] = {tf, 0};
    dj.text(DJ_TF, flag);
    dj.text(DJ_BH, registrationOf(n).c_str());
    dj.text(DJ_KFH, roomOf(n).c_str());
    dj.text(DJ_XM, kGuests[n]);
    dj.date(DJ_DJRQ, before_);
    dj.text(DJ_DJSJ, "15:20");
    if (tf != 'T') {
      dj.date(DJ_DATER, d_);
      dj.text(DJ_JZSJ, "10:05");
    }
    dj.num(DJ_RS, 1);
    dj.append();
  }

  // A valid key card, cut on D-1 for the registration of kind n.
  void keyCard(int n, const std::string& kfh) {
    TableOut& ic = t_[ICK];
    ic.text(IC_TF, "T");
    ic.text(IC_BH, registrationOf(n).c_str());
    ic.text(IC_KFH, kfh.c_str());
    ic.text(IC_XM, kGuests[n]);
    ic.text(IC_CODE, numbered("0A1B2C3D4E5F60%02d", n).c_str());
    ic.date(IC_CDATE, before_);
    ic.append();
  }

  void charge(const Charge& c) {
    const char* name = "房费";
    for (const ItemInfo& item : kItems)
      if (std::strcmp(item.code, c.xfxm) == 0) name = item.name;
    bool settled = !c.jzh.empty();
    TableOut& x = t_[XFKU];
    x.text(XF_TF, c.tf);
    x.text(XF_XFXM, c.xfxm);
    x.text(XF_CZY, "101");
    x.text(XF_NAME, name);
    x.num(XF_SL, 1);
    x.date(XF_DATER, c.dated ? d_ : nullptr);
    x.text(XF_INTIME, c.time);
    x.num(XF_XFJE, c.xfje);
    x.num(XF_ZJE, c.zje);
    x.text(XF_BH, c.bh.c_str());
    x.text(XF_KFH, c.guest ? roomOf(c.guest).c_str() : "");
    x.text(XF_XM, kGuests[c.guest]);
    x.date(XF_JZDATE, settled ? d_ : nullptr);
    x.text(XF_JZH, c.jzh.c_str());
    x.text(XF_PZH, c.pzh.c_str());
    x.text(XF_INBH, c.inbh.c_str());
    x.text(XF_OUTBH, c.outbh.c_str());
    x.append();
  }

  void order(const char* tf, const std::string& bh, int64_t ysk, const char* time) {
    TableOut& cy = t_[CYYDD];
    cy.text(CY_TF, tf);
    cy.text(CY_BH, bh.c_str());
    cy.num(CY_YSK, ysk);
    cy.date(CY_DATER, d_);
    cy.text(CY_SJ, time);
    cy.append();
  }

  // A gold card movement on D; the card's balance follows when the card is known.
  void goldCard(const char* xh, int64_t amount, const std::string& jzh, const char* type) {
    TableOut& v = t_[VIPXF];
    v.text(VX_TF, "J");
    v.text(VX_XH, xh);
    v.num(VX_XFJE, amount);
    v.text(VX_JZH, jzh.c_str());
    v.date(VX_DATER, d_);
    v.text(VX_TYPE, type);
    v.append();
    for (GoldCard& c : cards)
      if (std::strcmp(c.xh, xh) == 0) c.balance += amount;
  }

  void voucher(const std::string& pzh, int64_t amount) {
    TableOut& fp = t_[FP];
    fp.text(FP_TF, "J");
    fp.text(FP_LB, "BY2");
    fp.text(FP_PZH, pzh.c_str());
    fp.num(FP_XFJE, amount);
    fp.date(FP_DATER, d_);
    fp.append();
  }

  std::vector<GoldCard>& cards;
  const std::string company;    // an account of DWKU
  const std::string firstRoom;  // a room of the hotel

 private:
  TableOut* t_;
  const char* d_;
  const char* before_;
  std::vector<PlantedRoom>& rooms_;
};

// The faults, kind n at index n-1. Each comment says what the hotel got wrong.

// 1: a vacant room that still counts a guest.
void roomStatus(Planter& p) { p.room(1, "E01", 1, ""); }
// 2: a room marked occupied by two, with nobody registered in it.
void occupiedEmpty(Planter& p) { p.room(2, "E02", 2, accountOf(2)); }
// 3: a guest registered as staying in a room the room table does not hold as occupied. The
// room is not in the table at all: a vacant room there has a blank account, which the
// group-account check would report as well.
void guestsInVacant(Planter& p) { p.guest(3, 'T'); }
// 4: a room that counts two guests where one is registered.
void headcount(Planter& p) {
  p.room(4, "E02", 2, accountOf(4));
  p.guest(4, 'T');
}
// 5: a room whose account is not its guest's.
void groupAccount(Planter& p) {
  p.room(5, "E02", 1, numbered("99901%02d", 5));
  p.guest(5, 'T');
}
// 6: a company charge under an item code that does not exist.
void badItem(Planter& p) { p.charge({.tf = "T", .xfxm = "K01", .xfje = 3000, .bh = p.company}); }
// 7: a company charge without its date.
void chargeNoAccount(Planter& p) {
  p.charge({.tf = "T", .xfxm = "XXY", .xfje = 4500, .bh = p.company, .dated = false});
}
// 8: the key card of a guest who left on D was not cancelled.
void cardLeft(Planter& p) {
  p.guest(8, 'J');
  p.keyCard(8, roomOf(8));
}
// 9: a valid key card of a registration that does not exist.
void cardNoGuest(Planter& p) { p.keyCard(9, roomOf(9)); }
// 10: a staying guest's key card opens another room.
void cardOtherRoom(Planter& p) {
  p.room(10, "E02", 1, accountOf(10));
  p.guest(10, 'T');
  p.keyCard(10, p.firstRoom);
}
// 11: an open charge of a guest who has left.
void billFlag(Planter& p) {
  p.guest(11, 'J');
  p.charge({.tf = "T", .xfxm = "XK1", .xfje = 26800, .bh = registrationOf(11), .guest = 11});
}
// 12: a cash sale settled with less than it charged.
void cashSettlement(Planter& p) {
  std::string bh = p.documentOf('X', 12), jzh = p.settlementOf(12);
  p.charge({.tf = "J", .xfxm = "XMS", .xfje = 5000, .bh = bh, .jzh = jzh});
  p.charge({.tf = "J", .xfxm = "BS1", .xfje = -4000, .bh = bh, .jzh = jzh});
}
// 13: a restaurant order of 80.00 signed to a company as 88.00.
void signedBill(Planter& p) {
  std::string order = p.documentOf('C', 13);
  p.order("D", order, 8000, "12:30:00");
  p.charge({.tf = "T", .xfxm = "XCY", .xfje = 8800, .bh = p.company, .inbh = order});
}
// 14: a guest's bill of 300.00 transferred to a company as 280.00.
void signedTransfer(Planter& p) {
  std::string guest = registrationOf(14), jzh = p.settlementOf(14);
  p.guest(14, 'J');
  p.charge({.tf = "Z",
            .xfxm = "XK1",
            .xfje = 30000,
            .bh = guest,
            .guest = 14,
            .jzh = jzh,
            .outbh = p.company});
  p.charge({.tf = "T",
            .xfxm = "XK1",
            .xfje = 28000,
            .bh = p.company,
            .guest = 14,
            .pzh = jzh,
            .inbh = guest});
}
// 15: a deposit of 100.00 transferred to a company, which received 80.00.
void depositTransfer(Planter& p) {
  std::string guest = registrationOf(15), receipt = p.documentOf('Y', 15);
  p.guest(15, 'J');
  p.charge({.tf = "Z",
            .xfxm = "BY1",
            .xfje = 0,
            .bh = guest,
            .guest = 15,
            .jzh = p.settlementOf(15),
            .pzh = receipt,
            .outbh = p.company,
            .zje = -10000});
  p.charge({.tf = "T",
            .xfxm = "BY1",
            .xfje = -8000,
            .bh = p.company,
            .guest = 15,
            .pzh = receipt,
            .inbh = guest});
}
// 16: a charge to a registration that does not exist.
void billNoGuest(Planter& p) {
  p.charge({.tf = "T", .xfxm = "XK1", .xfje = 12600, .bh = registrationOf(16), .guest = 16});
}
// 17: a charge to a company account that does not exist.
void billNoCompany(Planter& p) {
  p.charge({.tf = "T", .xfxm = "XMS", .xfje = 7000, .bh = numbered("D99%02d", 17)});
}
// 18: a shop bill without its order.
void billNoOrder(Planter& p) {
  p.charge({.tf = "T", .xfxm = "XMS", .xfje = 3500, .bh = p.documentOf('S', 18)});
}
// 19: a bill of 20.00 paid by gold card, of which the card was charged 15.00.
void goldSettlement(Planter& p) {
  std::string guest = registrationOf(19), jzh = p.settlementOf(19);
  p.guest(19, 'J');
  p.charge({.tf = "J", .xfxm = "XK1", .xfje = 2000, .bh = guest, .guest = 19, .jzh = jzh});
  p.charge({.tf = "J", .xfxm = "BIC", .xfje = -2000, .bh = guest, .guest = 19, .jzh = jzh});
  p.goldCard(p.cards[0].xh, -1500, jzh, "2");
}
// 20: 300.00 loaded onto a gold card that is not in the card list.
void goldNoCard(Planter& p) {
  std::string sale = p.documentOf('X', 20), jzh = p.settlementOf(20);
  p.charge({.tf = "J", .xfxm = "ZIC", .xfje = 30000, .bh = sale, .jzh = jzh});
  p.charge({.tf = "J", .xfxm = "BS1", .xfje = -30000, .bh = sale, .jzh = jzh});
  p.goldCard(numbered("66889999%02d", 20).c_str(), 30000, jzh, "1");
}
// 21: a card-to-card transfer that took 50.00 and gave 40.00.
void goldTransfer(Planter& p) {
  std::string jzh = p.settlementOf(21);
  p.goldCard(p.cards[0].xh, -5000, jzh, "3");
  p.goldCard(p.cards[1].xh, 4000, jzh, "3");
}
// 22: a voucher of 350.00 that paid a bill of 400.00.
void voucher(Planter& p) {
  std::string guest = registrationOf(22), jzh = p.settlementOf(22);
  std::string number = p.documentOf('P', 22);
  p.guest(22, 'J');
  p.charge({.tf = "J", .xfxm = "XK1", .xfje = 40000, .bh = guest, .guest = 22, .jzh = jzh});
  p.charge({.tf = "J",
            .xfxm = "BY2",
            .xfje = -40000,
            .bh = guest,
            .guest = 22,
            .jzh = jzh,
            .pzh = number});
  p.voucher(number, 35000);
}
// 23: a restaurant order paid in cash whose bill was never posted.
void orderNoSettlement(Planter& p) { p.order("J", p.documentOf('C', 23), 5000, "18:30:00"); }

void (*const kPlants[kInjectKinds])(Planter&) = {
    roomStatus,   occupiedEmpty,   guestsInVacant,   headcount,      groupAccount,
    badItem,      chargeNoAccount, cardLeft,         cardNoGuest,    cardOtherRoom,
    billFlag,     cashSettlement,  signedBill,       signedTransfer, depositTransfer,
    billNoGuest,  billNoCompany,   billNoOrder,      goldSettlement, goldNoCard,
    goldTransfer, voucher,         orderNoSettlement};

}  // namespace

void Generator::plantInconsistencies() {
  if (o_.inject == 0) return;
  // The planted numbers lie beyond what the simulation can reach; should it ever get there,
  // the run fails like any other numbering that runs out.
  if (jzhCount_[size_t(days_)] >= 9900 || regCounter_ >= 9990000 || orderCounter_ >= 999000000 ||
      receiptCounter_ >= 999000000 || saleCounter_ >= 999000000) {
    overflow_ = true;
    return;
  }
  Planter p(t_, ymd(days_), ymd(days_ - 1), &plantedRooms_, &cards_, companies_[0].bh,
            roomNo_[0].c_str());
  for (int kind = 1; kind <= kInjectKinds; ++kind)
    if (o_.inject & (1u << (kind - 1))) kPlants[kind - 1](p);
}

const char* injectName(int kind) {
  return kind >= 1 && kind <= kInjectKinds ? kNames[kind - 1] : nullptr;
}

int parseInjectNames(const char* text, uint32_t* mask) {
  uint32_t named = 0;
  for (const char* p = text;;) {
    const char* end = std::strchr(p, ',');
    size_t length = end ? size_t(end - p) : std::strlen(p);
    int kind = 0;
    for (int k = 1; k <= kInjectKinds && kind == 0; ++k)
      if (std::strlen(kNames[k - 1]) == length && std::strncmp(kNames[k - 1], p, length) == 0)
        kind = k;
    if (kind == 0) return -1;
    named |= 1u << (kind - 1);
    if (!end) break;
    p = end + 1;
  }
  *mask |= named;
  return 0;
}

std::string injectNameList() {
  std::string list;
  for (int k = 0; k < kInjectKinds; ++k) list += (k ? ", " : "") + std::string(kNames[k]);
  return list;
}

}  // namespace mkhotel
