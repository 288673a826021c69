// Date and time functions: dates as day numbers, the service clock for DATE() and TIME(),
// dates as text in the American order with the century.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "sql/diag.h"
#include "sql/function_impl.h"
#include "sql/table.h"

namespace sql {
namespace fn {

namespace {

// {MM/DD/YYYY} text (SET DATE AMERICAN, century on); empty or invalid gives 0.
int64_t parseAmericanDate(std::string_view s) {
  // Digits fill month, day and year in turn, and each '/', '-' or '.' moves to the next part.
  // Spaces are skipped. Any other character, a digit in a fourth part, or a seventh digit in one
  // part gives 0.
  int parts[3] = {0, 0, 0}, digits[3] = {0, 0, 0}, k = 0;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      if (k > 2 || digits[k] >= 6) return 0;
      parts[k] = parts[k] * 10 + (c - '0');
      digits[k]++;
    } else if (c == '/' || c == '-' || c == '.') {
      k++;
    } else if (c != ' ') {
      return 0;
    }
  }
  if (digits[0] == 0 && digits[1] == 0 && digits[2] == 0) return 0;
  int y = parts[2];
  // A year of at most two digits is windowed: 49 becomes 2049, 50 becomes 1950, and a missing year
  // becomes 2000. For example, "12/31/99" gives dayNumber(1999, 12, 31).
  if (digits[2] <= 2) y += y < 50 ? 2000 : 1900;
  return dayNumber(y, parts[0], parts[1]);
}

std::string dtoc(int64_t day) {
  // The empty date prints as a blank mask of the same 10 characters, matching the C(10) that
  // functionType gives DTOC.
  if (day == 0) return "  /  /    ";
  int y, m, d;
  civilFromDay(day, &y, &m, &d);
  char buf[16];
  snprintf(buf, sizeof buf, "%02d/%02d/%04d", m, d, y);
  return buf;
}

}  // namespace

Value dateFunction(int id, int argc, const Value* a, Arena* arena, bool* known) {
  (void)argc;
  (void)arena;
  *known = true;
  switch (id) {
    case fCTOD:
      return dateValue(parseAmericanDate(sv(a[0])));
    case fDATE: {
      // With no arguments, DATE reads the service clock. Otherwise it takes exactly three: year,
      // month, day.
      if (argc == 0) return dateValue(serviceToday());
      if (argc != 3) badArg();
      return dateValue(dayNumber(argInt(a[0]), argInt(a[1]), argInt(a[2])));
    }
    case fDATETIME: {
      if (argc == 0) return dateTimeValue(serviceNowSeconds());
      if (argc < 3) badArg();
      int64_t day = dayNumber(argInt(a[0]), argInt(a[1]), argInt(a[2]));
      // When dayNumber gives 0, the result is the empty datetime whatever the time parts are.
      // Otherwise it counts seconds: day 2 at 01:00:30 is 172800 + 3600 + 30 = 176430.
      if (day == 0) return dateTimeValue(0);
      int h = argc > 3 ? argInt(a[3]) : 0, mi = argc > 4 ? argInt(a[4]) : 0,
          s = argc > 5 ? argInt(a[5]) : 0;
      return dateTimeValue(day * 86400 + h * 3600 + mi * 60 + s);
    }
    case fTTOD:
      return dateValue(dayOf(a[0]));
    case fDAY:
    case fMONTH:
    case fYEAR: {
      int64_t day = dayOf(a[0]);
      // The empty date gives 0 for DAY, MONTH and YEAR without calling civilFromDay.
      if (day == 0) return numValue(0, 0);
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      return numValue(id == fDAY ? d : id == fMONTH ? m : y, 0);
    }
    case fDOW: {
      int64_t day = dayOf(a[0]);
      return numValue(day == 0 ? 0 : dayOfWeek(day), 0);
    }
    case fDTOC:
      return text(arena, dtoc(dayOf(a[0])));
    case fDTOS: {
      int64_t day = dayOf(a[0]);
      // The empty date gives eight blanks, the width of YYYYMMDD; a string literal needs no arena.
      if (day == 0) return strValue("        ", 8);
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      char buf[16];
      snprintf(buf, sizeof buf, "%04d%02d%02d", y, m, d);
      return text(arena, buf);
    }
    case fTIME: {
      // Time of day comes from the clock's seconds modulo 86400.
      int64_t s = serviceNowSeconds() % 86400;
      char buf[16];
      snprintf(buf, sizeof buf, "%02d:%02d:%02d", (int)(s / 3600), (int)(s / 60 % 60),
               (int)(s % 60));
      return text(arena, buf);
    }
    case fGOMONTH: {
      int64_t day = dayOf(a[0]);
      if (day == 0) return dateValue(0);
      int y, m, d;
      civilFromDay(day, &y, &m, &d);
      // Works on one month count. For November 2023 plus 3: 24276 + 10 + 3 = 24289, which splits
      // into year 2024, month 2. When dayNumber gives 0 for the day, the day steps down, so 31
      // January 2024 plus one month lands on the 29th.
      int total = y * 12 + (m - 1) + argInt(a[1]);
      y = total / 12;
      m = total % 12 + 1;
      int64_t r = 0;
      while (d > 27 && (r = dayNumber(y, m, d)) == 0) d--;
      // Days up to 27 exist in every month, so the loop only tries days above 27, and this call
      // covers the rest.
      if (r == 0) r = dayNumber(y, m, d);
      return dateValue(r);
    }
    default:
      *known = false;
      return Value();
  }
}

}  // namespace fn
}  // namespace sql
