// The generator's frame: setting up the calendar and the rooms, posting charges with their
// contribution to the daily summaries, and writing the final state (rooms, gold cards,
// settings, one summary row per closed day).
#include "tools/mkhotel/generator.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/clock.h"
#include "platform/file.h"
#include "tools/mkhotel/names.h"

namespace mkhotel {

// Counts days from 1970-01-01 in the proleptic Gregorian calendar. The year is counted from March,
// so a leap day falls at its end. For example, 2000-03-01 gives 11017.
int64_t daysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// Inverse of daysFromCivil: 0 gives 1970-01-01, and 11017 gives 2000-03-01.
void civilFromDays(int64_t z, int* y, int* m, int* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = int(doy - (153 * mp + 2) / 5 + 1);
  *m = int(mp < 10 ? mp + 3 : mp - 9);
  *y = int(yoe + era * 400 + (*m <= 2));
}

Generator::Generator(const Options& o) : o_(o), rng_(o.seed), days_(o.days) {}

// The order matters. The folder is made and confined first, then the calendar and counters are set
// up, the tables opened, the base tables written, the simulation run, the inconsistencies planted,
// the final state written, and the tables closed with the last day's date. The numbering check
// comes only after the files are written.
int Generator::run() {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The error is not checked here. The is_directory test below catches a folder that could not be
  // made.
  fs::create_directories(o_.dir, ec);
  fs::path dir = fs::weakly_canonical(fs::absolute(o_.dir, ec), ec);
  if (ec || !fs::is_directory(dir)) {
    std::fprintf(stderr, "mkhotel: cannot create the folder %s\n", o_.dir.c_str());
    return -1;
  }
  o_.dir = dir.string();
  platform::setConfinementRoot(o_.dir.c_str());
  // An end year of 0 means today, by the local clock.
  if (o_.endYear == 0) {
    platform::SystemTime now;
    platform::getLocalTime(&now);
    o_.endYear = now.year, o_.endMonth = now.month, o_.endDay = now.day;
  }
  // Day indexes count from epochDay0_, so index days_ is the end date and index 0 lies days_ days
  // before it.
  epochDay0_ = daysFromCivil(o_.endYear, o_.endMonth, o_.endDay) - days_;
  int span = days_ + 2 * kDatePad;
  // One 9-byte slot per day ("YYYYMMDD" and a NUL), covering kDatePad extra days on each side of
  // the simulated range.
  dates_.assign(size_t(span) * 9, 0);
  for (int i = 0; i < span; ++i) {
    int y, m, d;
    civilFromDays(epochDay0_ + i - kDatePad, &y, &m, &d);
    std::snprintf(&dates_[size_t(i) * 9], 9, "%04d%02d%02d", y, m, d);
  }
  // days_ + 2 entries, so that totals_[settle] is in range for any settlement day up to days_.
  // jzhCount_ covers day indexes 0 to days_.
  totals_.assign(size_t(days_) + 2, DayTotals());
  jzhCount_.assign(size_t(days_) + 1, 0);
  for (int t = 0; t < kTableCount; ++t) {
    if (t_[t].open(o_.dir, Table(t)) != 0) {
      std::fprintf(stderr, "mkhotel: cannot create %s\n", t_[t].path().c_str());
      return -1;
    }
  }
  if (writeBaseTables() != 0) return -1;
  simulate();
  plantInconsistencies();
  writeRooms();
  writeGoldCards();
  writeSummaries();
  for (int t = 0; t < kTableCount; ++t) {
    if (t_[t].close(ymd(days_)) != 0) {
      std::fprintf(stderr, "mkhotel: cannot write %s\n", t_[t].path().c_str());
      return -1;
    }
  }
  // Any day that needed more than 9999 settlement numbers makes the run fail, just as a
  // registration overflow does.
  for (int count : jzhCount_) overflow_ = overflow_ || count > 9999;
  if (overflow_) {
    std::fprintf(stderr,
                 "mkhotel: the numbering ran out (7-digit registrations, 4-digit "
                 "settlements per day); ask for fewer rooms or days\n");
    return -1;
  }
  return 0;
}

// Builds the line "mkhotel: N tables, T rows (name n, …) in folder" from the row counts of all
// tables.
std::string Generator::summary() const {
  uint64_t total = 0;
  std::string detail;
  for (int t = 0; t < kTableCount; ++t) {
    total += t_[t].rows();
    detail +=
        (t ? ", " : "") + std::string(tableDef(Table(t)).name) + " " + std::to_string(t_[t].rows());
  }
  return "mkhotel: " + std::to_string(int(kTableCount)) + " tables, " + std::to_string(total) +
         " rows (" + detail + ") in " + o_.dir;
}

// Writes "HH:MM:SS" and a NUL, so out needs 9 bytes. Minutes are clamped to 0–1439 and seconds
// taken mod 60: 605 and 7 give "10:05:07".
void Generator::timeText(int minuteOfDay, int second, char* out) {
  unsigned m = minuteOfDay < 0 ? 0u : minuteOfDay > 1439 ? 1439u : unsigned(minuteOfDay);
  unsigned s = unsigned(second) % 60u;
  const unsigned parts[3] = {m / 60, m % 60, s};
  for (int i = 0; i < 3; ++i) {
    out[i * 3] = char('0' + parts[i] / 10);
    out[i * 3 + 1] = char('0' + parts[i] % 10);
    out[i * 3 + 2] = i < 2 ? ':' : 0;
  }
}

int Generator::firstOfNextMonth(int day) const {
  int y, m, d;
  // The day index of the first of the following month, with December rolling over to January of
  // the next year.
  civilFromDays(epochDay0_ + day, &y, &m, &d);
  if (++m > 12) m = 1, ++y;
  return int(daysFromCivil(y, m, 1) - epochDay0_);
}

// The settlement number is the date without its century (yymmdd) followed by a 4-digit count that
// restarts each day. The third settlement of a day ends in "0003". A count past 9999 wraps, and
// run() reports it.
void Generator::nextJzh(int day, char* out) {
  int n = ++jzhCount_[size_t(day)];
  std::snprintf(out, 11, "%.6s%04u", ymd(day) + 2, unsigned(n) % 10000u);
}

// Numbers run from 1 to 9999999. Past that, overflow is flagged and the number wraps.
unsigned Generator::nextRegistration() {
  if (++regCounter_ > 9999999) overflow_ = true;
  return unsigned(regCounter_ % 10000000);
}

// Builds the prefix letter followed by 9 digits, 10 characters in all.
void Generator::nextNumber(char prefix, int64_t* counter, char* out) {
  ++*counter;
  std::snprintf(out, 11, "%c%09llu", prefix,
                static_cast<unsigned long long>(*counter) % 1000000000ull);
}

void Generator::guestName(char* out) {
  const char* surname = kSurnames[rng_.below(kSurnameCount)];
  const char* given = kGivenNames[rng_.below(kGivenNameCount)];
  // out holds at most 8 bytes, and snprintf cuts anything longer.
  if (std::strlen(surname) == 2 && rng_.chance(600))
    std::snprintf(out, 9, "%s%s%s", surname, given, kGivenNames[rng_.below(kGivenNameCount)]);
  else
    std::snprintf(out, 9, "%s%s", surname, given);
}

Generator::Post Generator::stayPost(const Stay& s, int room, Item item, int64_t amount, int day,
                                    const char* time) {
  // A stay that departs after the last day is still open ('T') and never settles. Otherwise it is
  // settled on its departure day, as 'Z' when the company pays and 'J' when not.
  bool staying = s.departure > days_;
  char tf = staying ? 'T' : s.mode == kCompany ? 'Z' : 'J';
  Post p{item,    amount,  day,
         time,    s.bh[0], roomNo_[size_t(room)].c_str(),
         s.xm[0], tf,      staying ? INT_MAX : s.departure,
         s.jzh};
  // Company-paid rows carry the company's code in OUTBH.
  if (tf == 'Z') p.outbh = companies_[size_t(s.company)].bh;
  return p;
}

// Company accounts are settled monthly: a row belongs to the period that the first day of
// the next month settles.
void Generator::postToCompany(int company, Item item, int64_t amount, int day, const char* time,
                              const char* kfh, const char* xm, const char* pzh, const char* inbh) {
  Company& c = companies_[size_t(company)];
  // The first posting to a company fixes its period end. A settlement number is drawn only when
  // that day falls within the run; otherwise the JZH stays empty and the rows stay open.
  if (!c.any) {
    c.periodEnd = firstOfNextMonth(day);
    std::memset(c.jzh, 0, sizeof c.jzh);
    if (c.periodEnd <= days_) nextJzh(c.periodEnd, c.jzh);
    c.balance = 0;
    c.any = true;
  }
  bool settled = c.periodEnd <= days_;
  Post p{
      item, amount, day, time, c.bh, kfh, xm, settled ? 'J' : 'T', settled ? c.periodEnd : INT_MAX,
      c.jzh};
  p.pzh = pzh;
  p.inbh = inbh;
  post(p);
  c.balance += amount;
}

namespace {

// Adds an amount to an open balance from the day it is posted until the day it is settled.
void addOpen(std::vector<DayTotals>& t, int64_t DayTotals::*field, int from, int to, int last,
             int64_t amount) {
  // A difference entry: the amount is added on day from and taken off on day to. writeSummaries
  // sums these up, so from 3 to 7 the balance holds the amount on days 3–6. A to past the last day
  // never removes it.
  t[size_t(from)].*field += amount;
  if (to <= last) t[size_t(to)].*field -= amount;
}

const char* const kOperators[] = {"101", "102", "103", "105", "108"};

}  // namespace

// Writes one XFKU row for the posting, then records what each daily summary will see of it in
// totals_.
void Generator::post(const Post& p) {
  const ItemInfo& info = kItems[p.item];
  bool open = p.tf == 'T';
  char tf[2] = {p.tf, 0};
  TableOut& x = t_[XFKU];
  x.text(XF_TF, tf);
  x.text(XF_XFXM, info.code);
  // Without an explicit operator, one of five is chosen by day + item.
  x.text(XF_CZY, p.czy ? p.czy : kOperators[(p.day + p.item) % 5]);
  x.text(XF_NAME, info.name);
  x.num(XF_SL, p.quantity);
  x.date(XF_DATER, ymd(p.day));
  x.text(XF_INTIME, p.time);
  x.num(XF_XFJE, p.amount);
  x.num(XF_ZJE, 0);
  x.text(XF_BH, p.bh);
  x.text(XF_KFH, p.kfh);
  x.text(XF_XM, p.xm);
  // Open rows get no settlement date and no settlement number.
  x.date(XF_JZDATE, open ? nullptr : ymd(p.settleDay));
  x.text(XF_JZH, open ? "" : p.jzh);
  x.text(XF_PZH, p.pzh);
  x.text(XF_INBH, p.inbh);
  x.text(XF_OUTBH, p.outbh);
  x.text(XF_BZ, p.bz);
  x.append();

  // What the daily summary of each day will see of this row.
  DayTotals& day = totals_[size_t(p.day)];
  int64_t a = p.amount;
  int settle = open ? INT_MAX : p.settleDay;
  // Items whose code begins with 'B' are payments. They count negative in the item totals and stay
  // out of the open charge balance.
  bool payment = info.code[0] == 'B';
  day.item[p.item] += payment ? -a : a;
  if (!payment) {
    addOpen(totals_, &DayTotals::openXZ, p.day, settle, days_, a);
    // Only 'J' rows count as settled charges on their settlement day; 'Z' rows do not.
    if (p.tf == 'J') totals_[size_t(settle)].zjz += a;
    if (p.bh[0] == 'D') day.zdw += a;
  }
  if (p.item == CY) {
    addOpen(totals_, &DayTotals::openCY, p.day, settle, days_, a);
    if (!open) totals_[size_t(settle)].zjc += a;
  }
  // A room sale is counted when its amount is positive or when it was posted by operator "000".
  if (p.item == K1 && (a > 0 || (p.czy && std::strcmp(p.czy, "000") == 0))) ++day.kfs;
  if (p.bh[0] == 'D') addOpen(totals_, &DayTotals::openD, p.day, settle, days_, a);
  // Y2 enters its open balance with the opposite sign.
  if (p.item == Y2) addOpen(totals_, &DayTotals::openY2, p.day, settle, days_, -a);
  // An S1/S2 amount settled on a later day is taken off on the posting day and added back on the
  // settlement day, provided that day falls within the run. Same-day settlement leaves by3
  // unchanged.
  if (p.item == S1 || p.item == S2) {
    if (settle > p.day) day.by3 -= a;
    if (settle <= days_ && settle > p.day) totals_[size_t(settle)].by3 += a;
  }
}

void Generator::writeRooms() {
  TableOut& k = t_[KFKU];
  for (int room = 0; room < o_.rooms; ++room) {
    const Stay& s = stays_[size_t(room)];
    // A room counts as occupied only while its stay is active and departs after the last day. It
    // then gets the E02 code and the first 7 characters of the stay's BH.
    bool occupied = s.active && s.departure > days_;
    k.text(KF_KFH, roomNo_[size_t(room)].c_str());
    k.text(KF_FJLX, kRoomTypes[roomType_[size_t(room)]].name);
    k.text(KF_ZH, occupied ? "E02" : "E01");
    k.num(KF_SZ, occupied ? s.guests : 0);
    if (occupied) {
      char kbh[8];
      std::snprintf(kbh, sizeof kbh, "%.7s", s.bh[0]);
      k.text(KF_KBH, kbh);
    }
    k.num(KF_FJ, roomRate_[size_t(room)]);
    k.append();
  }
  // Planted rooms are appended after the real ones, always as type 0 at that type's rate.
  for (const PlantedRoom& r : plantedRooms_) {
    k.text(KF_KFH, r.kfh.c_str());
    k.text(KF_FJLX, kRoomTypes[0].name);
    k.text(KF_ZH, r.zh.c_str());
    k.num(KF_SZ, r.sz);
    k.text(KF_KBH, r.kbh.c_str());
    k.num(KF_FJ, kRoomTypes[0].rate);
    k.append();
  }
}

void Generator::writeGoldCards() {
  TableOut& v = t_[VIPDICT];
  for (const GoldCard& c : cards_) {
    v.text(VD_XH, c.xh);
    v.text(VD_XM, c.xm);
    v.num(VD_YE, c.balance);
    v.append();
  }
  // The SYSTEM row carries the counters as they stand after the simulation, in 7 digits, so
  // numbering carries on from where the data left off.
  char id[11], ic[11], iff[11], ie[13];
  std::snprintf(id, sizeof id, "%07u", unsigned(regCounter_ % 10000000));
  std::snprintf(ic, sizeof ic, "%07u", unsigned(orderCounter_ % 10000000));
  std::snprintf(iff, sizeof iff, "%07u", unsigned(receiptCounter_ % 10000000));
  std::snprintf(ie, sizeof ie, "%s0803", ymd(days_));
  TableOut& s = t_[SYSTEM];
  s.text(SY_HOTEL, "演示大酒店");
  s.text(SY_ID, id);
  s.text(SY_IC, ic);
  s.text(SY_IF, iff);
  s.text(SY_IE, ie);
  s.text(SY_YJAUTO, "F");
  s.text(SY_VIP, "3");
  s.date(SY_DATER, ymd(days_));
  s.append();
}

// One summary row per closed day, with the values the daily summary computes at the close
// of that day.
void Generator::writeSummaries() {
  TableOut& h = t_[HZKU];
  // Running sums: the open balances and in-house counts accumulate the per-day differences that
  // post() and addOpen recorded.
  int64_t openXZ = 0, openCY = 0, openY2 = 0, openD = 0, vip = 0;
  int inHouse = 0;
  for (int day = 0; day < days_; ++day) {
    const DayTotals& t = totals_[size_t(day)];
    openXZ += t.openXZ, openCY += t.openCY, openY2 += t.openY2, openD += t.openD;
    vip += t.vip;
    inHouse += t.inHouse;
    h.date(HZ_DATER, ymd(day));
    h.text(HZ_BC, "001");
    const int64_t values[] = {vip, openY2, openXZ, openCY, openD, t.zdw, t.zjz, t.zjc};
    for (int i = 0; i < 8; ++i) h.num(HZ_ZCK + i, values[i]);
    h.num(HZ_LKS, t.lks);
    // LKZ is the day's arrivals plus the running in-house count.
    h.num(HZ_LKZ, t.lks + inHouse);
    h.num(HZ_KFS, t.kfs);
    // The percentage is truncated to a whole number before scaling: 37 sold of 120 rooms gives
    // 3700/120 = 30, and so 3000.
    h.num(HZ_KFL, int64_t(t.kfs) * 100 / o_.rooms * 100);
    h.num(HZ_BY3, t.by3);
    h.num(HZ_QCY, t.qcy);
    // Some of the eleven columns combine items: IZ counts in three of them, and Y1 and Y0 share
    // one.
    const int64_t items[] = {t.item[K1],
                             t.item[K2],
                             t.item[CY],
                             t.item[MS],
                             t.item[XY],
                             t.item[IC] + t.item[IZ],
                             t.item[IZ],
                             t.item[BIC],
                             t.item[S1] + t.item[IZ],
                             t.item[Y1] + t.item[Y0],
                             t.item[Y2]};
    for (int i = 0; i < 11; ++i) h.num(HZ_FIRST_ITEM + i, items[i]);
    h.append();
  }
}

}  // namespace mkhotel
