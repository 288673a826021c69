// mkhotel DIR [--rooms N] [--days N] [--seed N] [--end YYYYMMDD] [--inject NAME[,NAME...]]
// mkhotel --inject list
//
// Writes a complete, consistent demo hotel database into DIR: the business days are the N
// days ending the day before --end (default: today's local date), which is the open
// business day. --inject plants one inconsistency of each named kind, each found by one
// check of the consistency audit (--inject list names them). The same arguments give the
// same bytes.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tools/mkhotel/generator.h"
#include "tools/mkhotel/inject.h"

namespace {

// About 400 bytes of charges per room-day: keeps every table below the format's 2 GB.
const int64_t kMaxRoomDays = 5000000;

int usage() {
  std::fprintf(stderr,
               "usage: mkhotel DIR [--rooms N] [--days N] [--seed N] [--end YYYYMMDD]\n"
               "              [--inject NAME[,NAME...]]\n"
               "       mkhotel --inject list\n"
               "  --rooms 10..2000 (default 120), --days 1..20000 (default 60),\n"
               "  rooms x days at most 5000000\n");
  return 2;
}

int listInjectNames() {
  for (int kind = 1; kind <= mkhotel::kInjectKinds; ++kind)
    std::printf("%-20s audit check %d\n", mkhotel::injectName(kind), kind);
  return 0;
}

// Parses a whole decimal number within [lo, hi]; false otherwise.
bool number(const char* text, long long lo, long long hi, long long* out) {
  if (!text || !*text) return false;
  char* end = nullptr;
  long long v = std::strtoll(text, &end, 10);
  if (*end || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool validDate(int y, int m, int d) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1901 || y > 2999 || m < 1 || m > 12 || d < 1) return false;
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
  mkhotel::Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    long long n = 0;
    if (a == "--rooms" && number(v, 10, 2000, &n)) {
      o.rooms = int(n), ++i;
    } else if (a == "--days" && number(v, 1, 20000, &n)) {
      o.days = int(n), ++i;
    } else if (a == "--seed" && number(v, 0, (1LL << 62), &n)) {
      o.seed = uint64_t(n), ++i;
    } else if (a == "--end" && v && std::strlen(v) == 8 && number(v, 19010101, 29991231, &n)) {
      o.endYear = int(n / 10000), o.endMonth = int(n / 100 % 100), o.endDay = int(n % 100);
      if (!validDate(o.endYear, o.endMonth, o.endDay)) return usage();
      ++i;
    } else if (a == "--inject" && v && std::strcmp(v, "list") == 0) {
      return listInjectNames();
    } else if (a == "--inject" && v) {
      if (mkhotel::parseInjectNames(v, &o.inject) != 0) {
        std::fprintf(stderr, "mkhotel: unknown --inject name in '%s'; the names are: %s\n", v,
                     mkhotel::injectNameList().c_str());
        return 2;
      }
      ++i;
    } else if (a[0] != '-' && o.dir.empty()) {
      o.dir = a;
    } else {
      return usage();
    }
  }
  if (o.dir.empty() || int64_t(o.rooms) * o.days > kMaxRoomDays) return usage();
  mkhotel::Generator g(o);
  if (g.run() != 0) return 1;
  std::printf("%s\n", g.summary().c_str());
  return 0;
}
