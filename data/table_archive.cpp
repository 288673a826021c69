#include "data/table_archive.h"

#include <cstring>
#include <memory>

#include "data/db_connection.h"
#include "data/dbf_table.h"

namespace {

// How a source table decides which records may go. The first rule whose name occurs in the
// source's name applies; a rule without a date field lets every live record go.
struct ArchiveRule {
  const char* names[2];
  const char* dateField;
  int dateCut;         // bytes of the field to compare: 0 whole field, -2 all but the last
                       // two, 4 the first four
  const char* keepFirstBytes;  // first data bytes that hold a record back
  bool keepUnlessJ;    // only records whose first data byte is 'J' may go
};

const ArchiveRule kRules[] = {
    {{"DJKU", nullptr}, "DATER", 0, "TG", false},
    {{"XFKU", nullptr}, "JZDATE", 0, "T", false},
    {{"CYYDD", "CDYDD"}, "DATER", 0, "tR", false},
    {{"ICK", nullptr}, "CDATE", -2, "", true},
    {{"FP", nullptr}, "DATER", -2, "", true},
    {{"YDKU", nullptr}, "YDRQ", 4, "TG", false},
};

const ArchiveRule* findRule(const char* source) {
  for (const ArchiveRule& rule : kRules) {
    for (const char* name : rule.names) {
      if (name != nullptr && strstr(source, name) != nullptr) return &rule;
    }
  }
  return nullptr;
}

// Whether the record (deletion byte first) must stay in the source. A table that lacks the
// rule's date field keeps all its records: without a date nothing is known to be old.
bool heldBack(DbfTable* source, const ArchiveRule* rule, const char* record,
              RequestRecord* rec) {
  if (rule == nullptr) return false;
  char first = record[1];
  if (rule->keepUnlessJ ? first != 'J' : (first != '\0' && strchr(rule->keepFirstBytes, first)))
    return true;
  int offset = 0;
  int width = 0;
  if (!source->findField(rule->dateField, &offset, &width)) return true;
  int length = rule->dateCut == 0 ? width : rule->dateCut < 0 ? width + rule->dateCut : rule->dateCut;
  if (length < 0) length = 0;
  if (length > width) length = width;
  char date[256];
  memcpy(date, record + offset, length);
  date[length] = '\0';
  memcpy(rec->auxText, date, length < static_cast<int>(sizeof rec->auxText) ? length : sizeof rec->auxText);
  char cutoff[sizeof rec->auxDate + 1];
  copyBounded(cutoff, sizeof cutoff, rec->auxDate, sizeof rec->auxDate);
  return strcmp(date, cutoff) > 0;
}

}  // namespace

void archiveTable(RequestRecord* rec) {
  char archive[sizeof rec->text + 1];
  copyBounded(archive, sizeof archive, rec->text, sizeof rec->text);
  char sourceName[sizeof rec->auxName + 1];
  copyBounded(sourceName, sizeof sourceName, rec->auxName, sizeof rec->auxName);
  const ArchiveRule* rule = findRule(sourceName);

  DbfTable source;
  if (!source.open(sourceName, 1, 1, archive) || source.recordCount == 0) return;
  // The object's path now names the archive; it must survive the close even when its name
  // holds ".tmp".
  source.path[0] = '\0';
  std::unique_ptr<char[]> record(new char[source.recordLength + 1]);
  for (uint32_t i = 1; i <= source.recordCount; ++i) {
    if (!source.readRecord(record.get(), i) || record[0] == '*') continue;
    if (heldBack(&source, rule, record.get(), rec)) continue;
    if (source.buildInsert(rec->text, sizeof rec->text, record.get(), archive) < 0) continue;
    if (dbExecute(rec) == 0) source.markDeleted(i);
  }
}
