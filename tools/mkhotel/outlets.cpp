// Outlet orders (restaurant, meeting rooms, shop), telephone calls priced by the hotel's rate
// table, gold-card top-ups and transfers, prepaid voucher sales and reservations.
#include <climits>
#include <cstdio>
#include <cstring>

#include "tools/mkhotel/generator.h"
#include "tools/mkhotel/names.h"

namespace mkhotel {

namespace {

int occupiedRoom(const std::vector<Stay>& stays, int day, int start) {
  int n = int(stays.size());
  for (int i = 0; i < n; ++i) {
    int room = (start + i) % n;
    const Stay& s = stays[size_t(room)];
    if (s.active && s.arrival <= day && day < s.departure) return room;
  }
  return -1;
}

// A number as guests dial them: local, mobile, long distance, international, service.
void dialNumber(Rng& rng, char* out, size_t size) {
  int kind = rng.below(100);
  if (kind < 55)
    std::snprintf(out, size, "%c%07d", rng.chance(500) ? '8' : '6', rng.below(10000000));
  else if (kind < 78)
    std::snprintf(out, size, "13%09d", rng.below(1000000000));
  else if (kind < 88)
    std::snprintf(out, size, "0%d%08d", rng.range(310, 999), rng.below(100000000));
  else if (kind < 94)
    std::snprintf(out, size, "0%d%08d", rng.range(10, 29), rng.below(100000000));
  else if (kind < 97)
    std::snprintf(out, size, "00%d%09d", rng.range(1, 86), rng.below(1000000000));
  else
    std::snprintf(out, size, "11%d", rng.range(0, 9));
}

// The rate of a dialled number: its first two characters, else its first.
const Rate& findRate(const char* dialled) {
  for (int i = 0; i < kRateCount; ++i)
    if (kRates[i].prefix[1] && std::strncmp(kRates[i].prefix, dialled, 2) == 0) return kRates[i];
  for (int i = 0; i < kRateCount; ++i)
    if (!kRates[i].prefix[1] && kRates[i].prefix[0] == dialled[0]) return kRates[i];
  return kRates[0];  // every number dialled here has a rate
}

// The price the service puts on a call, in cents: the first period and the started later
// periods, the multiplier and surcharge for extensions that pay them, the time-band factor
// plus 0.04, written with one decimal (halves away from zero).
int64_t priceCall(const Rate& rate, int seconds, const char* callTime, const char* yyyymmdd,
                  bool paysExtras) {
  int64_t fee = rate.dja;
  if (rate.djb > 0 && rate.tb > 0 && seconds > rate.ta)
    fee = int64_t((seconds - rate.ta + rate.tb - 1) / rate.tb) * rate.djb + rate.dja;
  if (paysExtras && rate.ka > 100) fee = (fee * rate.ka + 50) / 100;
  if (paysExtras && rate.fjf > 0) fee += rate.fjf;
  if (rate.kb > 0) {
    const Band& b = kBands[rate.kb - 1];
    int factor = 100;
    if (factor > b.kl1 && std::strcmp(callTime, b.time1) >= 0 &&
        std::strcmp(callTime, b.time2) <= 0)
      factor = b.kl1;
    if (factor > b.kl2 && std::strcmp(callTime, b.time3) >= 0 &&
        std::strcmp(callTime, b.time4) <= 0)
      factor = b.kl2;
    char mmdd[6];
    std::snprintf(mmdd, sizeof mmdd, "%.2s/%.2s", yyyymmdd + 4, yyyymmdd + 6);
    if (factor > b.kl3 && std::strstr(b.dates, mmdd)) factor = b.kl3;
    fee = fee * factor / 100 + 4;
  }
  return (fee + 5) / 10 * 10;
}

}  // namespace

void Generator::outletDay(int day) {
  int cashMeals = o_.rooms / 30 + (rng_.chance(500) || lastDay(day) ? 1 : 0);
  for (int i = 0; i < cashMeals; ++i) restaurantOrder(day, 'C', -1, -1);
  int companies = int(companies_.size());
  if (rng_.chance(300) || lastDay(day)) restaurantOrder(day, 'C', rng_.below(companies), -1);
  if (lastDay(day)) {
    int room = occupiedRoom(stays_, day, rng_.below(o_.rooms));
    if (room >= 0) restaurantOrder(day, 'C', -1, room);
  }
  if (rng_.chance(80)) restaurantOrder(day, 'H', rng_.chance(600) ? rng_.below(companies) : -1, -1);
  if (rng_.chance(200)) restaurantOrder(day, 'S', -1, -1);

  int cards = int(cards_.size());
  if (day == 0)
    for (int c = 0; c < cards; ++c) goldCardTopUp(day, c);
  else if (rng_.chance(150) || lastDay(day))
    goldCardTopUp(day, rng_.below(cards));
  if (rng_.chance(30)) goldCardTransfer(day);
  if (rng_.chance(60)) voucherSale(day);

  // Calls from the offices and, now and then, from a room nobody stays in.
  int officeCalls = o_.rooms / 40 + 1;
  for (int i = 0; i < officeCalls; ++i) phoneCall(day, -1 - rng_.below(kOfficeCount), false);
  if (rng_.chance(40)) {
    int room = rng_.below(o_.rooms);
    const Stay& s = stays_[size_t(room)];
    if (!(s.active && s.arrival <= day && day < s.departure)) phoneCall(day, room, false);
  }
}

// One outlet order: kind 'C' restaurant, 'H' meeting room, 'S' shop. Signed to a company
// (signTo >= 0), signed to the guest of room (room >= 0), or paid in cash on the spot.
void Generator::restaurantOrder(int day, char kind, int signTo, int room) {
  char bh[11], time[9];
  nextNumber(kind, &orderCounter_, bh);
  timeText(kind == 'C' ? (rng_.chance(500) ? rng_.range(690, 800) : rng_.range(1050, 1230))
                       : rng_.range(540, 1200),
           rng_.below(60), time);
  if (room >= 0) {  // a guest eats after arrival
    const Stay& s = stays_[size_t(room)];
    if (s.arrival == day && s.inMinute + 30 > (time[0] - '0') * 600 + (time[1] - '0') * 60 +
                                                  (time[3] - '0') * 10 + (time[4] - '0'))
      timeText(s.inMinute + 30 < 1430 ? s.inMinute + 30 : 1430, 0, time);
  }
  bool signedOrder = signTo >= 0 || room >= 0;
  const char* tf = signedOrder ? "D" : "J";
  int64_t qcy = 0;
  int64_t due = orderLines(day, kind, bh, tf, &qcy);
  TableOut& cy = t_[CYYDD];
  cy.text(CY_TF, tf);
  cy.text(CY_BH, bh);
  cy.num(CY_YSK, due);
  cy.date(CY_DATER, ymd(day));
  cy.text(CY_SJ, time);
  cy.append();

  Item item = kind == 'C' ? CY : MS;
  if (signTo >= 0) {
    postToCompany(signTo, item, due, day, time, "", "", "", bh);
  } else if (room >= 0) {
    Stay& s = stays_[size_t(room)];
    Post p = stayPost(s, room, item, due, day, time);
    p.inbh = bh;
    post(p);
    s.balance += due;
    s.itemSum[item] += due;
  } else {
    char jzh[11];
    nextJzh(day, jzh);
    Post charge{item, due, day, time, bh, "", "", 'J', day, jzh};
    post(charge);
    Post pay{S1, -due, day, time, bh, "", "", 'J', day, jzh};
    post(pay);
    if (kind == 'C') totals_[size_t(day)].qcy += qcy;
  }
}

// The lines of an order (CDYDD); returns the amount due, and in *withCovers the sum of
// price x quantity x covers.
int64_t Generator::orderLines(int day, char kind, const char* bh, const char* tf,
                              int64_t* withCovers) {
  const Dish* menu = kind == 'C' ? kDishes : kind == 'H' ? kMeetingItems : kShopItems;
  int menuSize = kind == 'C' ? kDishCount : 3;
  int lines = kind == 'C' ? rng_.range(2, 5) : rng_.range(1, 2);
  int covers = kind == 'C' ? rng_.range(1, 8) : 1;
  int64_t due = 0;
  TableOut& cd = t_[CDYDD];
  for (int i = 0; i < lines; ++i) {
    const Dish& d = menu[rng_.below(menuSize)];
    int quantity = rng_.range(1, 3);
    cd.text(CD_TF, tf);
    cd.text(CD_BH, bh);
    cd.text(CD_DM, d.code);
    cd.num(CD_DJ, d.price);
    cd.num(CD_SL, int64_t(quantity) * 100);
    cd.num(CD_CYS, covers);
    cd.date(CD_DATER, ymd(day));
    cd.append();
    due += int64_t(d.price) * quantity;
    *withCovers += int64_t(d.price) * quantity * covers;
  }
  return due;
}

// One call and its log row; a booked guest-room call is charged to the room's first guest.
// room < 0 is office extension -1 - room; guestRoom says someone stays in room.
void Generator::phoneCall(int day, int room, bool guestRoom) {
  char dialled[24];
  dialNumber(rng_, dialled, sizeof dialled);
  const Rate* rate = &findRate(dialled);
  int seconds = rng_.chance(100) ? rng_.range(0, 10) : rng_.range(15, 900);
  int minute = rng_.range(7 * 60, 23 * 60);
  const Stay* s = room >= 0 ? &stays_[size_t(room)] : nullptr;
  if (guestRoom && s->arrival == day && minute < s->inMinute + 5) minute = s->inMinute + 5;
  char callTime[9], nowTime[9], callDate[9];
  int second = rng_.below(60);
  timeText(minute, second, callTime);
  int end = minute * 60 + second + seconds + 3;
  if (end >= 24 * 3600) end = 24 * 3600 - 1;
  timeText(end / 60, end % 60, nowTime);
  const char* date = ymd(day);
  std::snprintf(callDate, sizeof callDate, "%.2s/%.2s/%.2s", date + 2, date + 4, date + 6);
  // Guest-room extensions pay the multiplier and the surcharge.
  int64_t fee = priceCall(*rate, seconds, callTime, date, room >= 0);

  char area[21], note[80];
  std::snprintf(area, sizeof area, "%-20s", rate->area);
  std::snprintf(note, 50, "%s--%.5s--%d%s%s", callDate, callTime, seconds, "秒 ", area);
  const char* tf = "J";
  if (room >= 0 && fee != 0) {
    if (rate->free) {
      tf = "M";
    } else if (!guestRoom) {
      tf = "D";
      std::snprintf(note, 50, "%s--%.5s--%d%s", callDate, callTime, seconds, "秒 空房电话");
    } else {
      Stay& st = stays_[size_t(room)];
      char bz[81];
      std::snprintf(bz, sizeof bz, "%.49s%.23s", note, dialled);
      Post p = stayPost(st, room, K2, fee, day, nowTime);
      p.czy = "000";
      p.bz = bz;
      post(p);
      st.balance += fee;
      st.itemSum[K2] += fee;
    }
  }

  char dhl[11], user[11];
  const char* dhs = room >= 0 ? roomNo_[size_t(room)].c_str() : kOffices[-1 - room].dhs;
  std::snprintf(dhl, sizeof dhl, "66%s", dhs);
  std::snprintf(user, sizeof user, "%s", room >= 0 ? dhs : kOffices[-1 - room].user);
  TableOut& df = t_[DHFKU];
  df.num(DF_NUM, ++callCounter_);
  df.date(DF_DATER, date);
  df.text(DF_TIME, nowTime);
  df.text(DF_DHL, dhl);
  df.text(DF_DHS, dhs);
  df.text(DF_USER, user);
  df.text(DF_BM, room >= 0 ? "客房" : kOffices[-1 - room].bm);
  df.num(DF_XFJE, fee);
  df.text(DF_DHHM, dialled);
  df.text(DF_BZ, note);
  df.text(DF_TF, tf);
  df.text(DF_TYPE, rate->type);
  df.num(DF_ID, callCounter_ % 2);
  df.append();
}

// Money loaded onto a gold card at the cashier: a cash sale on its own 'X' account.
void Generator::goldCardTopUp(int day, int card) {
  GoldCard& c = cards_[size_t(card)];
  char bh[11], jzh[11], time[9];
  nextNumber('X', &saleCounter_, bh);
  nextJzh(day, jzh);
  timeText(rng_.range(9 * 60, 21 * 60), rng_.below(60), time);
  int64_t amount = int64_t(rng_.range(1, 10)) * 100000;
  Post charge{IC, amount, day, time, bh, "", c.xm, 'J', day, jzh};
  post(charge);
  Post pay{S1, -amount, day, time, bh, "", c.xm, 'J', day, jzh};
  post(pay);
  TableOut& v = t_[VIPXF];
  v.text(VX_TF, "J");
  v.text(VX_XH, c.xh);
  v.num(VX_XFJE, amount);
  v.text(VX_JZH, jzh);
  v.date(VX_DATER, ymd(day));
  v.text(VX_TYPE, "1");
  v.append();
  c.balance += amount;
  totals_[size_t(day)].vip += amount;
}

// Money moved from one gold card to another: two rows of one number summing to zero.
void Generator::goldCardTransfer(int day) {
  int n = int(cards_.size());
  GoldCard& from = cards_[size_t(rng_.below(n))];
  GoldCard& to = cards_[size_t(rng_.below(n))];
  if (&from == &to || from.balance < 10000) return;
  int64_t amount =
      int64_t(rng_.range(1, int(from.balance / 10000 < 20 ? from.balance / 10000 : 20))) * 10000;
  char jzh[11];
  nextJzh(day, jzh);
  TableOut& v = t_[VIPXF];
  const GoldCard* side[2] = {&from, &to};
  for (int i = 0; i < 2; ++i) {
    v.text(VX_TF, "J");
    v.text(VX_XH, side[i]->xh);
    v.num(VX_XFJE, i == 0 ? -amount : amount);
    v.text(VX_JZH, jzh);
    v.date(VX_DATER, ymd(day));
    v.text(VX_TYPE, "3");
    v.append();
  }
  from.balance -= amount;
  to.balance += amount;
}

// A prepaid voucher sold and not used yet.
void Generator::voucherSale(int day) {
  char voucher[11];
  nextNumber('P', &receiptCounter_, voucher);
  TableOut& fp = t_[FP];
  fp.text(FP_TF, "T");
  fp.text(FP_LB, "BY2");
  fp.text(FP_PZH, voucher);
  fp.num(FP_XFJE, int64_t(rng_.range(3, 10)) * 10000);
  fp.date(FP_DATER, ymd(day));
  fp.append();
}

// Room reservations: the ones that arrived (kept as done) and, on the open day, the ones
// still to come; banquets booked ahead are kept in the order table as 'R'.
void Generator::reservations(int day) {
  TableOut& yd = t_[YDKU];
  int done = o_.rooms / 20 + (rng_.chance(500) ? 1 : 0);
  char xm[9];
  for (int i = 0; i < done; ++i) {
    guestName(xm);
    yd.text(YD_TF, "J");
    yd.date(YD_YDRQ, ymd(day));
    yd.text(YD_XM, xm);
    yd.text(YD_KFH, roomNo_[size_t(rng_.below(o_.rooms))].c_str());
    yd.num(YD_RS, rng_.range(1, 2));
    yd.append();
  }
  if (!lastDay(day)) return;
  for (int i = 0; i < o_.rooms / 10 + 2; ++i) {
    guestName(xm);
    yd.text(YD_TF, "T");
    yd.date(YD_YDRQ, ymd(day + rng_.range(1, 30)));
    yd.text(YD_XM, xm);
    yd.num(YD_RS, rng_.range(1, 3));
    yd.append();
  }
  for (int i = 0; i < 3; ++i) {
    char bh[11], time[9];
    nextNumber('C', &orderCounter_, bh);
    timeText(rng_.range(1050, 1140), 0, time);
    TableOut& cy = t_[CYYDD];
    cy.text(CY_TF, "R");
    cy.text(CY_BH, bh);
    cy.num(CY_YSK, int64_t(rng_.range(10, 60)) * 10000);
    cy.date(CY_DATER, ymd(day + rng_.range(2, 60)));
    cy.text(CY_SJ, time);
    cy.append();
  }
}

}  // namespace mkhotel
