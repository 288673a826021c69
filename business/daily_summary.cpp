/*
 * Builds one daily summary row for HZKU and either returns it as a preview file or inserts it and
 * moves the business date. An empty export with HZKU's columns gets one space-filled record
 * holding the date and the code. The steps then run queries with the date substituted and write
 * each result into a column of that record. Summary carries what the steps share: the template
 * table, a second table that later steps reopen, and values one step leaves for another. The order
 * matters: writeItems sets roomsCharged for writeOccupancy, and writeItemTotals reopens the table
 * writeOccupancy used.
 */
#include "business/daily_summary.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "business/first_row.h"
#include "business/number_format.h"
#include "data/db_connection.h"
#include "data/db_export.h"
#include "data/dbf_table.h"
#include "service/process_values.h"

namespace {

// Every column is written to record 1 of the template table, the only record prepareRow appends.
const uint32_t kRow = 1;

// The date holds 8 characters plus NUL; lksCount and roomsCharged feed later columns, and the
// three totals are folded within the item loop.
struct Summary {
  char date[9];
  DbfTable summaryTable;
  DbfTable workTable;
  int lksCount = 0;
  int32_t roomsCharged = 0;
  float zicTotal = 0, bs1Total = 0, by0Total = 0;
};

// An item: its column and its statement, the date standing where %s is.
struct Item {
  const char* column;
  const char* statement;
};

// Each statement's single value goes unchanged into its column; a NULL sum leaves the column's
// text empty.
const Item kSums[] = {
    {"ZCK", "SELECT SUM(XFJE) FROM VIPXF"},
    {"YFK", "SELECT SUM(-XFJE) FROM XFKU WHERE TF='T'.AND.XFXM='BY2'"},
    {"ZHJ", "SELECT SUM(XFJE) FROM XFKU WHERE TF='T'.AND.LEFT(XFXM,1) $ 'XZ'"},
    {"ZHC", "SELECT SUM(XFJE) FROM XFKU WHERE TF='T'.AND.XFXM='XCY'"},
    {"ZQD", "SELECT SUM(XFJE) FROM XFKU WHERE LEFT(BH,1)='D'.AND.TF='T'"},
    {"ZDW",
     "SELECT SUM(XFJE) FROM XFKU WHERE LEFT(BH,1)='D'.AND.DTOS(DATER)='%s'.AND.LEFT(XFXM,1) $ "
     "'XZ'"},
    {"ZJZ", "SELECT SUM(XFJE) FROM XFKU WHERE DTOS(JZDATE)='%s'.AND.TF='J'.AND.LEFT(XFXM,1) $ 'XZ'"},
    {"ZJC", "SELECT SUM(XFJE) FROM XFKU WHERE DTOS(JZDATE)='%s'.AND.XFXM='XCY'"},
};

// Puts the statement with the date (in every %s) into text and runs it. false on failure.
bool runQuery(RequestRecord* rec, const Summary& s, const char* statement) {
  // Three date arguments cover up to three %s (the statements here use at most two); statements
  // without %s ignore them.
  snprintf(rec->text, sizeof rec->text, statement, s.date, s.date, s.date);
  return dbQueryFirstRow(rec) >= 0;
}

// The query's single value: text up to its bar (empty for a NULL).
void queryValue(const RequestRecord* rec, char* out, size_t capacity) {
  firstRowField(rec->text, sizeof rec->text, 1, out, capacity);
}

void write(Summary* s, const char* column, const char* value) {
  s->summaryTable.writeField(value, column, kRow);
}

void writeAmount(Summary* s, const char* column, double value, int width) {
  char text[48];
  formatAmount(text, sizeof text, value, width, 2);
  write(s, column, text);
}

// The template row: an empty export of HZKU, one record with the date and the summary code.
bool prepareRow(RequestRecord* rec, Summary* s, char* keptPath, size_t capacity) {
  // The condition is never true, so the export has HZKU's columns and no rows.
  strcpy(rec->text, "SELECT * FROM HZKU WHERE .F.=.T.");
  if (dbExportToDbf(rec) != 0) return false;
  copyBounded(keptPath, capacity, rec->text, sizeof rec->text);
  char path[sizeof rec->text + 1];
  copyBounded(path, sizeof path, rec->text, sizeof rec->text);
  if (!s->summaryTable.open(path, 1, 1, "")) return false;
  size_t length = s->summaryTable.recordLength > 1012 ? s->summaryTable.recordLength : 1012;
  std::unique_ptr<char[]> record(new char[length + 1]);
  // Space-filled so every column starts blank; the date takes the first 8 bytes and up to 3 code
  // bytes follow from byte 8.
  memset(record.get(), ' ', length);
  record[length] = '\0';
  char code[4];
  // An empty auxText (a preview) leaves the code blank.
  copyBounded(code, sizeof code, rec->auxText, 3);
  size_t codeLength = strlen(code);
  memcpy(record.get(), s->date, strlen(s->date));
  memcpy(record.get() + 8, code, codeLength);
  return s->summaryTable.appendRecord(record.get()) != 0;
}

bool writeItems(RequestRecord* rec, Summary* s) {
  char value[64];
  for (const Item& item : kSums) {
    if (!runQuery(rec, *s, item.statement)) return false;
    queryValue(rec, value, sizeof value);
    write(s, item.column, value);
  }
  // LKS counts registrations on the date that end on a later day or span more than 60 minutes,
  // each time read as hours times 60 plus minutes from position 4: 10:30 to 11:45 gives 705 - 630
  // = 75, so it counts.
  if (!runQuery(rec, *s,
                "SELECT COUNT(*) FROM DJKU WHERE DTOS(DJRQ)='%s'.AND.(DTOS(DATER)>'%s'.OR."
                "VAL(JZSJ)*60+VAL(SUBST(JZSJ,4))-VAL(DJSJ)*60-VAL(SUBST(DJSJ,4))>60)"))
    return false;
  queryValue(rec, value, sizeof value);
  write(s, "LKS", value);
  // Kept for LKZ, since the next query overwrites text.
  s->lksCount = atoi(value);
  if (!runQuery(rec, *s, "SELECT COUNT(*) FROM DJKU WHERE DTOS(DJRQ)<'%s'.AND.TF='T'")) return false;
  queryValue(rec, value, sizeof value);
  // LKZ adds earlier registrations still marked T to today's LKS, e.g. 12 + 5 gives " 17".
  snprintf(value, sizeof value, "%3d", s->lksCount + atoi(value));
  write(s, "LKZ", value);
  if (!runQuery(rec, *s,
                "SELECT KFH,LEFT(BH,7) FROM XFKU WHERE ISDI(BH).AND.DTOS(DATER)='%s'.AND."
                "XFXM='XK1'.AND.(XFJE>0.OR.CZY='000') GROUP BY 1,2"))
    return false;
  // One row per group of KFH and BH prefix, so the row count is the number of rooms charged; KFL
  // divides it later.
  s->roomsCharged = rec->rowCount;
  snprintf(value, sizeof value, "%3d", s->roomsCharged);
  write(s, "KFS", value);
  return true;
}

// KFL: rooms charged per hundred rooms, truncated to a whole percent. A room table without
// records gives 0.00 rather than a division by zero.
bool writeOccupancy(Summary* s) {
  char name[] = "KFKU";
  if (!s->workTable.open(name, 1, 0, "")) return false;
  uint32_t rooms = s->workTable.recordCount;
  // Example: 45 rooms charged of 120 gives 4500 / 120 = 37, written as 37.00.
  uint32_t rate = rooms == 0 ? 0 : static_cast<uint32_t>(s->roomsCharged) * 100u / rooms;
  writeAmount(s, "KFL", rate, 6);
  return true;
}

bool writeBy3(RequestRecord* rec, Summary* s) {
  char value[64];
  if (!runQuery(rec, *s,
                "SELECT SUM(-XFJE) FROM XFKU WHERE LEFT(XFXM,2)='BS'.AND.TF='T'.AND."
                "DTOS(DATER)='%s'"))
    return false;
  queryValue(rec, value, sizeof value);
  // An empty value from a NULL sum becomes 0 through atof.
  float open = static_cast<float>(atof(value));
  if (!runQuery(rec, *s,
                "SELECT SUM(XFJE) FROM XFKU WHERE LEFT(XFXM,2)='BS'.AND.DTOS(JZDATE)='%s'.AND."
                "JZDATE>DATER"))
    return false;
  queryValue(rec, value, sizeof value);
  float settled = static_cast<float>(atof(value));
  writeAmount(s, "BY3", settled + open, 9);
  return true;
}

// One per-item total: its own column, with BY0 folded into BY1 and ZIZ into ZIC and BS1.
void writeItemTotal(Summary* s, const char* item, const char* amount) {
  // Rows arrive sorted by item (ORDE BY 1 in writeItemTotals), so BS1 and BY0 come before BY1 and
  // ZIC before ZIZ; the folding relies on this. Example: BY0 50 then BY1 200 writes BY1 as 200,
  // then as 250.00.
  float number = static_cast<float>(atof(amount));
  if (strcmp(item, "ZIC") == 0) s->zicTotal = number;
  if (strcmp(item, "BS1") == 0) s->bs1Total = number;
  if (strcmp(item, "BY0") == 0) {
    // BY0 reaches the table only as part of BY1.
    s->by0Total = number;
  } else {
    write(s, item, amount);
  }
  if (strcmp(item, "BY1") == 0 && s->by0Total != 0) writeAmount(s, "BY1", number + s->by0Total, 8);
  if (strcmp(item, "ZIZ") == 0) {
    // When no ZIC or BS1 row came first, its total is 0 and the column becomes the ZIZ amount
    // alone.
    writeAmount(s, "ZIC", number + s->zicTotal, 8);
    writeAmount(s, "BS1", number + s->bs1Total, 8);
  }
}

bool writeItemTotals(RequestRecord* rec, Summary* s) {
  // Items starting with B are summed negated; empty items and zero amounts are left out.
  snprintf(rec->text, sizeof rec->text,
           "SELECT XFXM,SUM(IIF(LEFT(XFXM,1)='B',-XFJE,XFJE)) AS XFJE FROM XFKU WHERE "
           "!EMPT(XFXM).AND.DTOS(DATER)='%s'.AND.XFJE<>0 GROUP BY 1 ORDE BY 1",
           s->date);
  if (dbExportToDbf(rec) != 0) return false;
  char path[sizeof rec->text + 1];
  copyBounded(path, sizeof path, rec->text, sizeof rec->text);
  // Reuses workTable, which writeOccupancy had opened on KFKU.
  if (!s->workTable.open(path, 1, 0, "")) return false;
  char item[256];
  char amount[256];
  for (uint32_t i = 1; i <= s->workTable.recordCount; ++i) {
    // A row whose item or amount cannot be read is skipped rather than failing the summary.
    if (!s->workTable.readField(item, "XFXM", i) || !s->workTable.readField(amount, "XFJE", i))
      continue;
    writeItemTotal(s, item, amount);
  }
  return true;
}

bool writeOutletTakings(RequestRecord* rec, Summary* s) {
  // QCY is the sum of DJ*SL*CYS over CDYDD rows on the date with BH starting C, TF of J and DM
  // starting X, Y or Z.
  if (!runQuery(rec, *s,
                "SELECT SUM(DJ*SL*CYS) AS JE FROM CDYDD WHERE DTOS(DATER)='%s'.AND."
                "LEFT(BH,1)='C'.AND.TF='J'.AND.LEFT(DM,1) $ 'XYZ'"))
    return false;
  char value[64];
  queryValue(rec, value, sizeof value);
  write(s, "QCY", value);
  return true;
}

// Commits the row: INSERT INTO HZKU built from the finished record.
bool commitRow(RequestRecord* rec, Summary* s) {
  // Reads back record 1 with every column the steps wrote and turns it into an INSERT placed in
  // text.
  std::unique_ptr<char[]> record(new char[s->summaryTable.recordLength + 1]);
  if (!s->summaryTable.readRecord(record.get(), kRow)) return false;
  if (s->summaryTable.buildInsert(rec->text, sizeof rec->text, record.get(), "HZKU") < 0)
    return false;
  return dbExecute(rec) == 0;
}

}  // namespace

int runDailySummary(RequestRecord* rec) {
  Summary s;
  // The date is copied out first because every step reuses text as its query buffer.
  copyBounded(s.date, sizeof s.date, rec->text, 8);
  char current[8];
  getBusinessDate(current);
  // A date equal to the current business date is refused; a commit makes its day the business
  // date, so committing it again is refused.
  if (memcmp(s.date, current, 8) == 0) return -1;
  char keptPath[sizeof rec->text + 1];
  // keptPath keeps the template file's path, since later queries overwrite text.
  if (!prepareRow(rec, &s, keptPath, sizeof keptPath)) return -1;
  if (!writeItems(rec, &s) || !writeOccupancy(&s) || !writeBy3(rec, &s) ||
      !writeItemTotals(rec, &s) || !writeOutletTakings(rec, &s)) {
    return -1;
  }
  if (rec->auxText[0] == '\0') {
    s.summaryTable.path[0] = '\0';  // the preview's file outlives the table: it is sent next
    copyBounded(rec->text, sizeof rec->text, keptPath, sizeof keptPath);
    return 1;
  }
  if (!commitRow(rec, &s)) return -1;
  // The business date moves only after the insert has succeeded.
  setBusinessDate(s.date);
  return 0;
}
