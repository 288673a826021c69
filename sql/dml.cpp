// INSERT, UPDATE, DELETE, CREATE TABLE and DROP TABLE over table files.
#include "sql/dml.h"

#include <cstring>

#include "data/dbf_format.h"
#include "sql/bound.h"
#include "sql/diag.h"
#include "sql/executor.h"
#include "sql/lexer.h"

namespace sql {

namespace {

// Opens the statement's table with writing enabled (the third argument) and makes it the only
// source of scope; every later step reaches it as sources[0].
void openTarget(const Statement& s, const std::string& folder, BoundSelect* scope) {
  Source src;
  src.file = std::make_unique<TableFile>();
  src.file->open(folder, s.table, true);
  src.tableName = src.file->alias();
  src.alias = src.tableName;
  scope->sources.push_back(std::move(src));
}

// Resolves a column name or throws: 42S22 when no field has that name, HYC00 when the field's type
// is not supported.
const FieldInfo& targetField(TableFile& f, const std::string& name) {
  int i = f.findField(name);
  if (i < 0) throwError("42S22", kErrNoColumn, "SQL: Column '" + name + "' is not found.");
  const FieldInfo& fi = f.fields()[i];
  if (!fi.supported)
    throwError("HYC00", kErrUnsupported,
               "Field '" + fi.name + "' has type '" + std::string(1, fi.type) +
                   "', which is not supported.");
  return fi;
}

void storeValue(TableFile& f, const FieldInfo& fi, const Value& v, char* rec) {
  // A NULL for a field that is not nullable is refused with 23000 before anything is encoded into
  // the record.
  if (v.isNull() && !fi.nullable)
    throwError("23000", 1581, "Field " + fi.name + " does not accept null values.");
  f.encodeField(fi, v, rec);
}

}  // namespace

long long runInsert(const Statement& s, const std::string& folder) {
  BoundSelect target, noTables;
  openTarget(s, folder, &target);
  TableFile& f = *target.sources[0].file;
  std::vector<const FieldInfo*> dest;
  if (!s.columns.empty()) {
    // With a column list, the i-th value goes to the i-th named column, so the two counts must
    // match.
    if (s.columns.size() != s.values.size()) throwSyntax();
    for (const std::string& c : s.columns) dest.push_back(&targetField(f, c));
  } else {
    // Without a list, values fill fields in file order, skipping type '0' fields; fewer values
    // than fields is allowed, and the rest keep the blank record's contents.
    std::vector<const FieldInfo*> all;
    for (const FieldInfo& fi : f.fields())
      if (fi.type != '0') all.push_back(&fi);
    if (s.values.size() > all.size()) throwError("42000", kErrSyntax, "Syntax error.");
    for (size_t i = 0; i < s.values.size(); i++) {
      // Called only to raise the unsupported-type error for this field.
      if (!all[i]->supported) targetField(f, all[i]->name);
      dest.push_back(all[i]);
    }
  }
  std::vector<char> rec;
  f.blankRecord(&rec);
  if (!s.columns.empty()) {
    // Columns left out get NULL when they accept it.
    for (const FieldInfo& fi : f.fields()) {
      bool listed = false;
      // Comparing addresses works because dest points into f.fields().
      for (const FieldInfo* d : dest) listed |= d == &fi;
      if (!listed && fi.nullable) f.setNull(fi, rec.data(), true);
    }
  }
  Arena arena;
  Ctx ctx;
  ctx.sel = &noTables;
  ctx.arena = &arena;
  for (size_t i = 0; i < s.values.size(); i++) {
    // Values are bound with no tables in scope, so they have no target columns to refer to.
    BExprPtr e = bindTableExpr(*s.values[i], &noTables, folder);
    Value v = eval(*e, ctx);
    storeValue(f, *dest[i], v, rec.data());
  }
  // The record is appended only after every value is stored, so a failing value adds nothing to
  // the file.
  f.appendRecord(rec.data());
  return 1;
}

namespace {

// Live records of the target that pass WHERE, with their indexes.
template <typename Fn>
void forEachMatch(const Statement& s, const std::string& folder, BoundSelect* scope,
                  std::vector<char>* all, Fn fn) {
  TableFile& f = *scope->sources[0].file;
  BExprPtr where;
  if (s.where) where = bindTableExpr(*s.where, scope, folder);
  f.readAll(all);
  uint32_t rl = f.recordLength();
  // n is the buffer's size over the record length, e.g. 300 bytes of 100-byte records gives 3.
  size_t n = all->size() / rl;
  Arena arena;
  Ctx ctx;
  ctx.sel = scope;
  ctx.arena = &arena;
  ctx.rec.assign(1, nullptr);
  for (size_t r = 0; r < n; r++) {
    const char* rec = all->data() + r * rl;
    // A record whose first byte is '*' is deleted and skipped.
    if (rec[0] == '*') continue;
    ctx.rec[0] = rec;
    if (where && !evalTrue(*where, ctx)) {
      // The arena is reset after every record, matched or not, so one row's temporaries do not
      // pile up.
      arena.reset();
      continue;
    }
    fn((uint32_t)r, rec, ctx);
    arena.reset();
  }
}

}  // namespace

long long runUpdate(const Statement& s, const std::string& folder) {
  BoundSelect scope;
  openTarget(s, folder, &scope);
  TableFile& f = *scope.sources[0].file;
  std::vector<const FieldInfo*> dest;
  std::vector<BExprPtr> exprs;
  for (size_t i = 0; i < s.columns.size(); i++) {
    dest.push_back(&targetField(f, s.columns[i]));
    // SET expressions are bound against the target, so they can read the record's current values.
    exprs.push_back(bindTableExpr(*s.values[i], &scope, folder));
  }
  uint32_t rl = f.recordLength();
  std::vector<uint32_t> indexes;
  std::vector<char> newRecords;
  std::vector<char> all;
  TableWriteLock lock;  // no other statement of this process writes between our read and writes
  // Every new record is built before the first write, so an error writes nothing.
  forEachMatch(s, folder, &scope, &all, [&](uint32_t r, const char* rec, Ctx& ctx) {
    // Changes go into a copy while expressions read the record as it was read, so SET a = b, b = a
    // swaps the two.
    std::vector<char> copy(rec, rec + rl);
    for (size_t i = 0; i < dest.size(); i++)
      storeValue(f, *dest[i], eval(*exprs[i], ctx), copy.data());
    indexes.push_back(r);
    newRecords.insert(newRecords.end(), copy.begin(), copy.end());
  });
  for (size_t i = 0; i < indexes.size(); i++) f.writeRecord(indexes[i], newRecords.data() + i * rl);
  return (long long)indexes.size();
}

long long runDelete(const Statement& s, const std::string& folder) {
  BoundSelect scope;
  openTarget(s, folder, &scope);
  TableFile& f = *scope.sources[0].file;
  std::vector<uint32_t> indexes;
  std::vector<char> all;
  TableWriteLock lock;
  forEachMatch(s, folder, &scope, &all,
               [&](uint32_t r, const char*, Ctx&) { indexes.push_back(r); });
  // Records are marked only after the scan, so WHERE never sees a record this statement has
  // changed.
  for (uint32_t r : indexes) f.markDeleted(r);
  return (long long)indexes.size();
}

void runCreate(const Statement& s, const std::string& folder) {
  std::string alias;
  std::string path = tablePath(folder, s.table, &alias);
  // An existing file is never overwritten.
  if (platform::fileExists(path.c_str()))
    throwError("HY000", kErrExists, "File '" + s.table + "' already exists.");
  std::vector<DbfFieldSpec> specs;
  for (const ColumnDef& d : s.defs) {
    // Field names longer than 10 characters are a syntax error.
    if (d.name.size() > 10) throwError("42000", kErrSyntax, "Syntax error.");
    DbfFieldSpec sp;
    sp.name = d.name.c_str();
    sp.type = d.type;
    sp.width = d.width;
    sp.decimals = d.decimals;
    sp.nullable = d.nullable;
    switch (d.type) {
      case 'C':
        if (d.width < 1 || d.width > 254) throwSyntax();
        break;
      case 'N':
      case 'F':
        // Widths run from 1 to 20; decimals above 0 may be at most width minus 2, e.g. width 5
        // allows 3 and 4 is a syntax error.
        if (d.width < 1 || d.width > 20 || d.decimals < 0 ||
            (d.decimals > 0 && d.decimals > d.width - 2))
          throwSyntax();
        break;
      case 'D':
      case 'T':
      case 'I':
      case 'B':
      case 'Y':
      case 'M':
        sp.width = 8;
        break;
      case 'L':
        sp.width = 1;
        break;
      default:
        throwSyntax();
    }
    if (d.type == 'D') sp.width = 8;
    if (d.type == 'I' || d.type == 'M') sp.width = 4;
    specs.push_back(sp);
  }
  // Any nonzero result of the creation call is reported as access denied.
  if (dbfCreateTable(path.c_str(), specs.data(), (int)specs.size()) != 0)
    throwError("HY000", kErrAccess, "File access is denied.");
}

void runDrop(const Statement& s, const std::string& folder) {
  std::string alias;
  std::string path = tablePath(folder, s.table, &alias);
  if (!platform::fileExists(path.c_str()))
    throwError("42S02", kErrNoFile, "File '" + alias + ".dbf' does not exist.");
  if (!platform::fileDelete(path.c_str())) throwError("HY000", kErrInUse, "File is in use.");
  // The memo file is the path with its last three characters replaced by "fpt", e.g. a/T.dbf
  // becomes a/T.fpt; it is removed when present.
  std::string memo = path.substr(0, path.size() - 3) + "fpt";
  if (platform::fileExists(memo.c_str())) platform::fileDelete(memo.c_str());
}

}  // namespace sql
