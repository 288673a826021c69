// Equality indexes over table files: for a character field of a large table, which records
// hold which value, so that `field = 'literal'` reads a few records instead of the whole file.
//
// One process-wide cache holds the indexes, each keyed by the file (device, inode) and the
// field's place in the record, and stamped with the file's size and times as they were before
// the index was read, the table's record count, and a write generation that the engine bumps
// after each of its writes to the file. An index whose stamp, count or generation no longer
// matches is rebuilt, never used; a file that changed within the last moment (so that a later
// write could leave its times unchanged) is not indexed at all and is scanned as before. The
// cache keeps at most a fixed number of bytes, dropping the indexes used longest ago.
//
// An index answers with candidates: every live or deleted record whose field may equal the
// value (records of other values sharing a bucket come along). The caller still tests each
// candidate's deletion mark and its whole condition.
//
// Thread safety: every function may be called from any thread; the TableFile passed is used
// by the calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "sql/table.h"

namespace sql {

// What an index holds of each record: a character field's bytes, or the DTOS() text of a
// date field (its eight digits when they make a real day, else the empty text).
enum class IndexOf { kText, kDateText };

// Fills *rows (ascending record numbers below file.recordCount()) with the candidates for
// `field = key` (or `DTOS(field) = key`), trailing blanks of key not counting. Returns false
// when no index serves: a small table, no valid index when mayBuild is false, a file that is
// still changing, or too many candidates for reading them one by one to beat a scan; the
// caller then scans.
bool indexCandidates(TableFile& file, const FieldInfo& field, IndexOf what, std::string_view key,
                     bool mayBuild, std::vector<uint32_t>* rows);

// Called by the engine after it wrote to the file (device, inode).
void noteTableWrite(uint64_t device, uint64_t inode);

// Tuning, for tests and benchmarks: tables below minRecords are scanned; a file whose last
// change is younger than stillNs is not indexed; the cache holds at most maxBytes. Returns
// nothing; a negative value leaves a setting unchanged.
void setIndexLimits(int64_t minRecords, int64_t stillNs, int64_t maxBytes);
// Drops every index (tests).
void clearIndexes();
// Indexes built since start (tests tell a reuse from a rebuild).
uint64_t indexBuilds();

}  // namespace sql
