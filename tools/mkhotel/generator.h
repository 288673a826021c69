// The demo hotel generator: simulates a stretch of business days of a hotel (rooms, guests,
// charges, calls, outlet orders, key cards, gold cards, vouchers) and writes every table of
// the hotel database so that the data is consistent the way the service's audit, daily
// summary and call billing expect it.
//
// Rules the generated data keeps (each one is what a consistency check of the audit looks
// for; D is the open business day, the day after the last HZKU row, i.e. --end):
//  room status   E02 rooms have SZ = number of their staying ('T') guests > 0 and KBH = the
//                first 7 characters of those guests' BH; every other room has SZ 0, blank KBH.
//                Every staying guest's room is E02.
//  accounts      BH is 10 digits; the occupants of one room share the first 7 (a group's
//                rooms all share the group's 7). Company accounts 'D…' are in DWKU, outlet
//                orders 'C…', 'S…', 'H…' are in CYYDD, 'X…' are cash sales; every other BH
//                of XFKU is a registration in DJKU.
//  charges       item codes begin with X, Z or B. Every row has BH and DATER. Open rows
//                ('T') belong to staying registrations ('T', or a group's 'G' master row) or
//                to company accounts. Settled ('J') and transferred ('Z') rows carry JZH and
//                JZDATE; the rows of one JZH settled 'J' sum to exactly zero (exact cents).
//  transfers     a transfer moves a guest's charges ('Z', JZH = transfer number) to a company
//                account as rows whose PZH is that number, item by item, so both sides sum
//                alike. Deposits (BY…) are never transferred.
//  outlets       an order signed to an account (CYYDD 'D') has an XFKU row with INBH = order
//                number and XFJE = YSK; a settled order ('J') has XFKU rows on its own BH.
//  key cards     a valid card ('T', code not 'F8…') belongs to a staying guest of the same
//                room who has not moved (HNAME blank), with no return date.
//  gold cards    every gold-card charge (ZIC, ZIZ, BIC) is settled at once; the VIPXF rows of
//                its JZH sum to the same amount; VIPXF card numbers are in VIPDICT; card-to-card
//                transfers (TYPE '3') sum to zero per JZH.
//  vouchers      every BY2 payment has an FP row (LB 'BY2', same PZH, same date, TF 'J') of
//                the same amount.
// The daily summary's listings all find rows on D: D has a day-use guest, open and settled
// charges, company charges, a settled restaurant order, a partial payment, a voucher.
//
// Every table is written through one TableOut, kept open until the end of the run: the
// simulation fills the transaction tables day by day, then the final state (rooms, gold
// card balances, daily summaries) is written. Between those two steps, plantInconsistencies
// (inject.cpp) adds the faults asked for with --inject, one per audit check, while every
// table is still open for appending and the final state is still in memory; without
// --inject it adds nothing and the hotel keeps every rule above.
//
// Single-threaded; the Generator owns all its state and files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/mkhotel/tables.h"

namespace mkhotel {

struct Options {
  std::string dir;
  int rooms = 120;
  int days = 60;
  uint64_t seed = 1;
  int endYear = 0, endMonth = 0, endDay = 0;  // the open business day; 0: today
  uint32_t inject = 0;  // kinds of inconsistency to plant, bit n-1 for audit check n
};

// Small deterministic generator (splitmix64): the same seed gives the same hotel on every
// platform and library.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // 0 <= n < bound.
  int below(int bound) { return int(((next() >> 32) * uint64_t(bound)) >> 32); }
  int range(int lo, int hi) { return lo + below(hi - lo + 1); }
  bool chance(int perMille) { return below(1000) < perMille; }

 private:
  uint64_t state_;
};

// Days since 1970-01-01 of a civil date, and back.
int64_t daysFromCivil(int y, int m, int d);
void civilFromDays(int64_t z, int* y, int* m, int* d);

enum Item { K1, K2, CY, MS, XY, IC, IZ, BIC, S1, S2, Y0, Y1, Y2, kItemCount };
enum PayMode { kCash, kVoucher, kGoldCard, kCompany };

struct Stay {  // the occupants of one room
  bool active = false;
  bool dayUse = false;
  int arrival = 0, departure = 0;   // day numbers; departure > last day: still staying
  int inMinute = 0, outMinute = 0;  // arrival and departure times, minutes of the day
  int midPayDay = -1;               // day of a payment on account during the stay
  int guests = 0;
  int group = -1;
  PayMode mode = kCash;
  int card = -1, company = -1;
  char bh[2][11];
  char xm[2][9];
  char jzh[11];                 // settlement or transfer number (blank while staying)
  int64_t balance = 0;          // cents: charges less payments on the first guest's account
  int64_t itemSum[kItemCount];  // per item, for a transfer
};

struct Group {
  char bh[11];  // the master registration
  char name[9];
  int nextMember;
  int arrival, departure;
  int company;  // -1: the master account is paid in cash
  char jzh[11];
  int64_t balance;
  int64_t itemSum[kItemCount];
  std::vector<int> rooms;
};

struct Company {
  char bh[11];
  int periodEnd = -1;  // day on which the open period is settled
  char jzh[11];
  int64_t balance = 0;
  bool any = false;
};

struct GoldCard {
  char xh[11];
  char xm[9];
  int64_t balance = 0;
};

struct PlantedRoom {  // a KFKU row of a planted fault
  std::string kfh, zh, kbh;
  int sz;
};

// What a posted row contributes to the daily summaries, per day.
struct DayTotals {
  int64_t openXZ = 0, openCY = 0, openY2 = 0, openD = 0;  // changes of the open balances
  int64_t zdw = 0, zjz = 0, zjc = 0, by3 = 0, qcy = 0, vip = 0;
  int lks = 0, inHouse = 0, kfs = 0;
  int64_t item[kItemCount] = {};
};

class Generator {
 public:
  explicit Generator(const Options& o);
  // Writes the hotel; returns 0, or -1 with a message on stderr.
  int run();
  std::string summary() const;

 private:
  // Base tables (base_tables.cpp).
  int writeBaseTables();
  void writeExtensions();
  void writeRates();
  // The day loop (stays.cpp).
  void simulate();
  void settleCompanies(int day);
  void departures(int day);
  void arrivals(int day);
  void groupArrival(int day);
  void dayUse(int day, int room);
  void startStay(int day, int room, int nights, int guests, int group, PayMode mode);
  void registerGuest(const Stay& s, int g, int room);
  void roomDay(int day, int room);
  void settleStay(int day, Stay& s, int room);
  void transferStay(int day, const Stay& s, int room);
  void settleGroup(int day, Group& g);
  // Outlets, calls, cards (outlets.cpp).
  void outletDay(int day);
  void restaurantOrder(int day, char kind, int signTo, int room);
  int64_t orderLines(int day, char kind, const char* bh, const char* tf, int64_t* withCovers);
  void phoneCall(int day, int room, bool guestRoom);
  void goldCardTopUp(int day, int card);
  void goldCardTransfer(int day);
  void voucherSale(int day);
  void reservations(int day);
  // Posting.
  struct Post {
    Item item;
    int64_t amount;
    int day;
    const char* time;
    const char* bh;
    const char* kfh;
    const char* xm;
    char tf;
    int settleDay;  // INT32_MAX while open
    const char* jzh;
    const char* pzh = "";
    const char* inbh = "";
    const char* outbh = "";
    const char* bz = "";
    const char* czy = nullptr;
    int quantity = 1;
  };
  void post(const Post& p);
  Post stayPost(const Stay& s, int room, Item item, int64_t amount, int day, const char* time);
  void postToCompany(int company, Item item, int64_t amount, int day, const char* time,
                     const char* kfh, const char* xm, const char* pzh, const char* inbh);
  void nextJzh(int day, char* out);
  void nextNumber(char prefix, int64_t* counter, char* out);
  unsigned nextRegistration();  // the next 7-digit registration number
  void guestName(char* out);
  static void timeText(int minuteOfDay, int second, char* out);  // "HH:MM:SS"
  int firstOfNextMonth(int day) const;
  // Planted faults (inject.cpp).
  void plantInconsistencies();
  // Final state (generator.cpp).
  void writeRooms();
  void writeGoldCards();
  void writeSummaries();

  bool lastDay(int day) const { return day == days_; }
  const char* ymd(int day) const { return &dates_[size_t(day + kDatePad) * 9]; }

  static const int kDatePad = 400;
  Options o_;
  Rng rng_;
  int days_;  // day numbers 0 .. days_-1 are closed, days_ is the open day D
  int64_t epochDay0_;
  std::vector<char> dates_;  // "YYYYMMDD\0" per day number from -kDatePad
  TableOut t_[kTableCount];
  std::vector<std::string> roomNo_;
  std::vector<int> roomRate_;  // cents
  std::vector<int> roomType_;
  std::vector<PlantedRoom> plantedRooms_;  // rooms a planted fault adds after the hotel's own
  std::vector<Stay> stays_;
  std::vector<Group> groups_;
  std::vector<Company> companies_;
  std::vector<GoldCard> cards_;
  std::vector<DayTotals> totals_;
  std::vector<int> jzhCount_;
  int64_t regCounter_ = 1000000, orderCounter_ = 0, receiptCounter_ = 0, saleCounter_ = 0;
  int64_t callCounter_ = 0;
  bool openPaymentDone_ = false;  // the open day has a payment on a staying guest's account
  bool overflow_ = false;         // a numbering ran out of digits
};

}  // namespace mkhotel
