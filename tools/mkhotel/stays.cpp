// The day loop of the demo hotel: arrivals (single guests, groups, day-use), the room's daily
// charges, departures with their settlement or transfer, and the monthly settlement of the
// company accounts. Every row is written once, in posting order, with its final state: a
// stay's departure day and way of payment are fixed when it arrives.
#include <climits>
#include <cstdio>
#include <cstring>

#include "tools/mkhotel/generator.h"
#include "tools/mkhotel/names.h"

namespace mkhotel {

void Generator::simulate() {
  for (int day = 0; day <= days_; ++day) {
    settleCompanies(day);
    departures(day);
    if (rng_.chance(90) || (lastDay(day) && groups_.empty())) groupArrival(day);
    arrivals(day);
    for (int room = 0; room < o_.rooms; ++room) {
      const Stay& s = stays_[size_t(room)];
      if (s.active && s.arrival <= day && day < s.departure) roomDay(day, room);
    }
    outletDay(day);
    reservations(day);
  }
}

void Generator::settleCompanies(int day) {
  char time[9];
  for (Company& c : companies_) {
    if (!c.any || c.periodEnd != day) continue;
    timeText(rng_.range(9 * 60, 11 * 60), rng_.below(60), time);
    Post p{S2, -c.balance, day, time, c.bh, "", "", 'J', day, c.jzh};
    post(p);
    c.any = false;
    c.periodEnd = -1;
    c.balance = 0;
  }
}

void Generator::departures(int day) {
  for (int room = 0; room < o_.rooms; ++room) {
    Stay& s = stays_[size_t(room)];
    if (!s.active || s.departure != day) continue;
    if (s.mode == kCompany)
      transferStay(day, s, room);
    else
      settleStay(day, s, room);
    s.active = false;
  }
  for (Group& g : groups_)
    if (g.departure == day) settleGroup(day, g);
}

// Free rooms take a new stay with a fixed chance. The open day always has a voucher stay and
// a day-use guest, and the day before it a one-night stay, so that the open day's listings
// have rows.
void Generator::arrivals(int day) {
  bool voucherDone = false, dayUseDone = false, leaveTomorrowDone = false;
  int start = rng_.below(o_.rooms);
  for (int i = 0; i < o_.rooms; ++i) {
    int room = (start + i) % o_.rooms;
    if (stays_[size_t(room)].active) continue;
    if (lastDay(day) && !dayUseDone) {
      dayUse(day, room);
      dayUseDone = true;
      continue;
    }
    if (rng_.chance(15) && !lastDay(day)) {
      dayUse(day, room);
      continue;
    }
    if (day == days_ - 1 && !leaveTomorrowDone) {
      startStay(day, room, 1, 1, -1, kCash);
      leaveTomorrowDone = true;
      continue;
    }
    if (!rng_.chance(450) && !(lastDay(day) && !voucherDone)) continue;
    int r = rng_.below(100);
    PayMode mode = r < 68 ? kCash : r < 78 ? kVoucher : r < 88 ? kGoldCard : kCompany;
    if (lastDay(day) && !voucherDone) mode = kVoucher;
    voucherDone = voucherDone || mode == kVoucher;
    int nights = rng_.chance(150) ? rng_.range(4, 9) : rng_.range(1, 3);
    startStay(day, room, nights, rng_.chance(400) ? 2 : 1, -1, mode);
  }
}

void Generator::groupArrival(int day) {
  int free = 0;
  for (const Stay& s : stays_) free += s.active ? 0 : 1;
  if (free < 4) return;
  int want = rng_.range(2, free / 3 < 10 ? free / 3 : 10);
  Group g;
  std::snprintf(g.bh, sizeof g.bh, "%07u000", nextRegistration());
  std::snprintf(g.name, sizeof g.name, "%s", kGroupNames[rng_.below(kGroupNameCount)]);
  g.nextMember = 1;
  g.arrival = day;
  g.departure = day + rng_.range(1, 4);
  g.company = rng_.chance(700) ? rng_.below(int(companies_.size())) : -1;
  std::memset(g.jzh, 0, sizeof g.jzh);
  if (g.departure <= days_) nextJzh(g.departure, g.jzh);
  g.balance = 0;
  std::memset(g.itemSum, 0, sizeof g.itemSum);
  groups_.push_back(g);
  int index = int(groups_.size()) - 1;

  int start = rng_.below(o_.rooms);
  for (int i = 0; i < o_.rooms && int(groups_[size_t(index)].rooms.size()) < want; ++i) {
    int room = (start + i) % o_.rooms;
    if (stays_[size_t(room)].active) continue;
    groups_[size_t(index)].rooms.push_back(room);
    startStay(day, room, g.departure - day, 2, index, kCash);
  }
  // The master registration: the group's own account, kept 'G' while the group stays.
  Group& m = groups_[size_t(index)];
  TableOut& dj = t_[DJKU];
  char djsj[9];
  timeText(stays_[size_t(m.rooms[0])].inMinute, 0, djsj);
  djsj[5] = 0;
  dj.text(DJ_TF, m.departure > days_ ? "G" : "J");
  dj.text(DJ_BH, m.bh);
  dj.text(DJ_KFH, roomNo_[size_t(m.rooms[0])].c_str());
  dj.text(DJ_XM, m.name);
  dj.date(DJ_DJRQ, ymd(day));
  dj.text(DJ_DJSJ, djsj);
  if (m.departure <= days_) {
    char jzsj[9];
    timeText(stays_[size_t(m.rooms[0])].outMinute, 0, jzsj);
    jzsj[5] = 0;
    dj.date(DJ_DATER, ymd(m.departure));
    dj.text(DJ_JZSJ, jzsj);
  }
  dj.num(DJ_RS, int64_t(m.rooms.size()) * 2 > 99 ? 99 : int64_t(m.rooms.size()) * 2);
  dj.append();
}

void Generator::startStay(int day, int room, int nights, int guests, int group, PayMode mode) {
  Stay& s = stays_[size_t(room)];
  s.active = true;
  s.dayUse = false;
  s.arrival = day;
  s.departure = day + nights;
  s.inMinute = rng_.range(11 * 60, 22 * 60);
  s.outMinute = rng_.range(7 * 60, 12 * 60);
  s.guests = guests;
  s.group = group;
  s.mode = mode;
  s.card = mode == kGoldCard ? rng_.below(int(cards_.size())) : -1;
  s.company = mode == kCompany ? rng_.below(int(companies_.size())) : -1;
  s.balance = 0;
  std::memset(s.itemSum, 0, sizeof s.itemSum);
  std::memset(s.jzh, 0, sizeof s.jzh);
  if (s.departure <= days_) nextJzh(s.departure, s.jzh);
  // A payment on account during the stay; every single stay that leaves on the open day
  // has one, so that the day settles payments posted on an earlier day.
  s.midPayDay = -1;
  if (mode == kCash && group < 0 && nights >= 3 && rng_.chance(300)) s.midPayDay = day + 1;
  if (mode != kCompany && group < 0 && s.departure == days_)
    s.midPayDay = nights >= 2 ? day + 1 : day;
  unsigned prefix = group < 0 ? nextRegistration() : 0;
  for (int g = 0; g < guests; ++g) {
    if (group >= 0) {
      Group& gr = groups_[size_t(group)];
      std::snprintf(s.bh[g], 11, "%.7s%03d", gr.bh, gr.nextMember++);
    } else {
      std::snprintf(s.bh[g], 11, "%07u%03u", prefix, unsigned(g + 1) % 1000u);
    }
    guestName(s.xm[g]);
    registerGuest(s, g, room);
  }
  if (s.departure <= days_) totals_[size_t(s.departure)].inHouse -= guests;
  totals_[size_t(day + 1)].inHouse += guests;

  char time[9];
  timeText(s.inMinute, rng_.below(60), time);
  int rate = roomRate_[size_t(room)];
  if (mode == kCash && group < 0) {
    int64_t deposit = (int64_t(rate) * (nights < 3 ? nights : 3) / 10000 + 3) * 10000;
    char receipt[11];
    nextNumber('Y', &receiptCounter_, receipt);
    Post p = stayPost(s, room, Y1, -deposit, day, time);
    p.pzh = receipt;
    post(p);
    s.balance -= deposit;
  } else if (mode == kVoucher) {
    int64_t value = int64_t(rate) * nights;
    char voucher[11];
    nextNumber('P', &receiptCounter_, voucher);
    Post p = stayPost(s, room, Y2, -value, day, time);
    p.pzh = voucher;
    post(p);
    s.balance -= value;
    TableOut& fp = t_[FP];
    fp.text(FP_TF, "J");
    fp.text(FP_LB, "BY2");
    fp.text(FP_PZH, voucher);
    fp.num(FP_XFJE, value);
    fp.date(FP_DATER, ymd(day));
    fp.append();
  }
}

// One guest's registration row and key card; both carry the stay's final state.
void Generator::registerGuest(const Stay& s, int g, int room) {
  bool staying = s.departure > days_;
  char hhmm[9];
  TableOut& dj = t_[DJKU];
  dj.text(DJ_TF, staying ? "T" : "J");
  dj.text(DJ_BH, s.bh[g]);
  dj.text(DJ_KFH, roomNo_[size_t(room)].c_str());
  dj.text(DJ_XM, s.xm[g]);
  dj.date(DJ_DJRQ, ymd(s.arrival));
  timeText(s.inMinute, 0, hhmm);
  hhmm[5] = 0;
  dj.text(DJ_DJSJ, hhmm);
  if (!staying) {
    dj.date(DJ_DATER, ymd(s.departure));
    timeText(s.outMinute, 0, hhmm);
    hhmm[5] = 0;
    dj.text(DJ_JZSJ, hhmm);
  }
  dj.num(DJ_RS, 1);
  dj.append();

  TableOut& ic = t_[ICK];
  char code[17];
  std::snprintf(code, sizeof code, "%08X%08X", unsigned(rng_.next() & 0x7FFFFFFF),
                unsigned(rng_.next()));
  ic.text(IC_TF, staying ? "T" : "J");
  ic.text(IC_BH, s.bh[g]);
  ic.text(IC_KFH, roomNo_[size_t(room)].c_str());
  ic.text(IC_XM, s.xm[g]);
  ic.text(IC_CODE, code);
  ic.date(IC_CDATE, ymd(s.arrival));
  ic.date(IC_HDATE, staying ? nullptr : ymd(s.departure));
  ic.append();
}

// A guest who arrives and leaves on the same day, paying in cash at departure.
void Generator::dayUse(int day, int room) {
  Stay s;
  s.active = false;
  s.dayUse = true;
  s.arrival = s.departure = day;
  s.inMinute = rng_.range(8 * 60, 10 * 60);
  s.outMinute = s.inMinute + rng_.range(120, 300);
  s.guests = 1;
  s.mode = kCash;
  nextJzh(day, s.jzh);
  std::snprintf(s.bh[0], 11, "%07u001", nextRegistration());
  guestName(s.xm[0]);
  registerGuest(s, 0, room);
  totals_[size_t(day)].lks += 1;
  char time[9];
  timeText(s.inMinute, rng_.below(60), time);
  int64_t rate = roomRate_[size_t(room)] / 2;
  post(stayPost(s, room, K1, rate, day, time));
  timeText(s.outMinute, rng_.below(60), time);
  post(stayPost(s, room, S1, -rate, day, time));
}

// The charges of one occupied room on one day: the room rate (posted at check-in for the
// first night, by the night audit at 00:05 after that), calls, signed meals, laundry.
void Generator::roomDay(int day, int room) {
  Stay& s = stays_[size_t(room)];
  char time[9];
  int rate = roomRate_[size_t(room)];
  if (day == s.arrival)
    timeText(s.inMinute, rng_.below(60), time);
  else
    timeText(5, room % 60, time);
  if (s.group >= 0) {
    Group& g = groups_[size_t(s.group)];
    bool staying = g.departure > days_;
    Post p{K1,
           rate,
           day,
           time,
           g.bh,
           roomNo_[size_t(room)].c_str(),
           g.name,
           staying ? 'T' : (g.company >= 0 ? 'Z' : 'J'),
           staying ? INT_MAX : g.departure,
           g.jzh};
    p.czy = "000";
    if (g.company >= 0 && !staying) p.outbh = companies_[size_t(g.company)].bh;
    post(p);
    g.balance += rate;
    g.itemSum[K1] += rate;
  } else {
    Post p = stayPost(s, room, K1, rate, day, time);
    p.czy = "000";
    post(p);
    s.balance += rate;
    s.itemSum[K1] += rate;
  }
  bool forced = lastDay(day) && !openPaymentDone_ && s.departure > days_;
  if (day == s.midPayDay || forced) {
    openPaymentDone_ = openPaymentDone_ || (lastDay(day) && s.departure > days_);
    timeText(rng_.range(9 * 60, 20 * 60), rng_.below(60), time);
    int64_t paid = int64_t(rng_.range(3, 10)) * 10000;
    post(stayPost(s, room, S1, -paid, day, time));
    s.balance -= paid;
  }
  int calls = rng_.chance(300) ? rng_.range(1, 3) : 0;
  for (int i = 0; i < calls; ++i) phoneCall(day, room, true);
  if (rng_.chance(120)) restaurantOrder(day, 'C', -1, room);
  static const Item kExtras[] = {MS, XY};
  static const int kExtraChance[] = {40, 50};
  for (int i = 0; i < 2; ++i) {
    if (!rng_.chance(kExtraChance[i])) continue;
    timeText(rng_.range(8 * 60, 22 * 60), rng_.below(60), time);
    int64_t amount = int64_t(rng_.range(2, 30)) * 500;
    post(stayPost(s, room, kExtras[i], amount, day, time));
    s.balance += amount;
    s.itemSum[kExtras[i]] += amount;
  }
}

// Departure of a guest who pays: gold card first (up to its balance), then cash; a deposit
// larger than the bill is paid back (BY0). The settlement sums to zero.
void Generator::settleStay(int day, Stay& s, int room) {
  char time[9];
  timeText(s.outMinute, rng_.below(60), time);
  int64_t due = s.balance;
  if (s.card >= 0 && due > 0) {
    GoldCard& c = cards_[size_t(s.card)];
    int64_t paid = due < c.balance ? due : c.balance;
    if (paid > 0) {
      post(stayPost(s, room, BIC, -paid, day, time));
      TableOut& v = t_[VIPXF];
      v.text(VX_TF, "J");
      v.text(VX_XH, c.xh);
      v.num(VX_XFJE, -paid);
      v.text(VX_JZH, s.jzh);
      v.date(VX_DATER, ymd(day));
      v.text(VX_TYPE, "2");
      v.append();
      c.balance -= paid;
      totals_[size_t(day)].vip -= paid;
      due -= paid;
    }
  }
  if (due > 0) post(stayPost(s, room, S1, -due, day, time));
  if (due < 0) post(stayPost(s, room, Y0, -due, day, time));
  s.balance = 0;
}

// Departure of a guest whose bill goes to a company: each item's total moves to the
// company account under the transfer number.
void Generator::transferStay(int day, const Stay& s, int room) {
  char time[9];
  timeText(s.outMinute, rng_.below(60), time);
  for (int i = 0; i < kItemCount; ++i) {
    if (s.itemSum[i] == 0) continue;
    postToCompany(s.company, Item(i), s.itemSum[i], day, time, roomNo_[size_t(room)].c_str(),
                  s.xm[0], s.jzh, s.bh[0]);
  }
}

void Generator::settleGroup(int day, Group& g) {
  char time[9];
  timeText(stays_[size_t(g.rooms[0])].outMinute, rng_.below(60), time);
  const char* kfh = roomNo_[size_t(g.rooms[0])].c_str();
  if (g.company >= 0) {
    for (int i = 0; i < kItemCount; ++i)
      if (g.itemSum[i] != 0)
        postToCompany(g.company, Item(i), g.itemSum[i], day, time, kfh, g.name, g.jzh, g.bh);
  } else if (g.balance != 0) {
    Post p{S1, -g.balance, day, time, g.bh, kfh, g.name, 'J', day, g.jzh};
    post(p);
  }
  g.balance = 0;
}

}  // namespace mkhotel
