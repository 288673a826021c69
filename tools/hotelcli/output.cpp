// Terminal lines and JSON from one list of named values.
#include "tools/hotelcli/output.h"

#include <cstdio>

#include "tools/hotelcli/text.h"

namespace {

// GBK cell padded with blanks to a display width.
std::string padded(const std::string& gbk, size_t width) {
  // Widths are in terminal columns, not bytes: a GBK double-byte character counts 2. A cell
  // already as wide as the column is returned unchanged, never cut. For example, "A4" padded to 5
  // becomes "A4" plus three blanks.
  size_t used = displayWidth(gbk);
  return used >= width ? gbk : gbk + std::string(width - used, ' ');
}

// Each column is as wide as the widest of its header and its cells. Cells past the number of
// columns take no part in the widths and are never printed.
void printTable(const std::string& indent, const std::vector<std::string>& columns,
                const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths;
  for (const std::string& column : columns) widths.push_back(displayWidth(column));
  for (const auto& row : rows)
    for (size_t i = 0; i < row.size() && i < widths.size(); ++i)
      if (displayWidth(row[i]) > widths[i]) widths[i] = displayWidth(row[i]);
  auto printRow = [&](const std::vector<std::string>& cells) {
    std::string line = indent;
    for (size_t i = 0; i < widths.size(); ++i) {
      std::string cell = i < cells.size() ? cells[i] : "";
      // Two blanks separate the columns. The last column is not padded, and trailing blanks are
      // then trimmed so that no line ends in spaces.
      line += i + 1 < widths.size() ? padded(cell, widths[i]) + "  " : cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Conversion comes after padding, because the widths were measured on the GBK bytes.
    printf("%s\n", forTerminal(line).c_str());
  };
  printRow(columns);
  for (const auto& row : rows) printRow(row);
}

}  // namespace

// Each adder appends one Entry. The order of calls is the order of output, and jsonOnlyLast acts
// on whichever entry was added last.
void Output::number(const std::string& key, long long value) {
  Entry entry(key, Kind::kNumber);
  entry.number = value;
  entries_.push_back(entry);
}

void Output::text(const std::string& key, const std::string& gbk) {
  Entry entry(key, Kind::kText);
  entry.text = gbk;
  entries_.push_back(entry);
}

void Output::local(const std::string& key, const std::string& text) {
  Entry entry(key, Kind::kLocal);
  entry.text = text;
  entries_.push_back(entry);
}

void Output::texts(const std::string& key, const std::vector<std::string>& gbk) {
  Entry entry(key, Kind::kTexts);
  entry.items = gbk;
  entries_.push_back(entry);
}

void Output::nested(const std::string& key, const Output& object) {
  Entry entry(key, Kind::kNested);
  // Stores a copy, so later changes to the argument do not show in this output.
  entry.object = std::make_shared<Output>(object);
  entries_.push_back(entry);
}

void Output::table(const std::string& key, const std::vector<std::string>& columns,
                   const std::vector<std::vector<std::string>>& rows) {
  Entry entry(key, Kind::kTable);
  entry.items = columns;
  entry.rows = rows;
  entries_.push_back(entry);
}

// Adds nine entries in a fixed order, with "text" placed right after "status". Each one is
// JSON-only unless its bit is in shown. For example, shown = kShowStatus|kShowText puts two lines
// on a terminal, while the JSON still has all nine.
void Output::reply(const RequestRecord& r, unsigned shown) {
  struct {
    const char* key;
    long long value;
    unsigned flag;
  } numbers[] = {
      {"command", r.command, kShowCommand},
      {"subCommand", r.subCommand, kShowCommand},
      {"status", r.status, kShowStatus},
      {"byteCount", r.byteCount, kShowByteCount},
      {"rowCount", r.rowCount, kShowRowCount},
      {"columnCount", r.columnCount, kShowColumnCount},
      {"dataLength", r.dataLength, kShowDataLength},
      {"connection", r.connection, kShowConnection},
  };
  for (const auto& n : numbers) {
    number(n.key, n.value);
    entries_.back().jsonOnly = (shown & n.flag) == 0;
    if (n.flag == kShowStatus) {
      text("text", fieldText(r.text, sizeof r.text));
      entries_.back().jsonOnly = (shown & kShowText) == 0;
    }
  }
}

// jsonOnly is ignored here. Keys are quoted as they are, kText, kTexts and table cells are
// converted from GBK, and kLocal is not converted.
std::string Output::json() const {
  std::string out = "{";
  for (size_t i = 0; i < entries_.size(); ++i) {
    const Entry& e = entries_[i];
    if (i > 0) out += ",";
    out += jsonQuoted(e.key) + ":";
    switch (e.kind) {
      case Kind::kNumber:
        out += std::to_string(e.number);
        break;
      case Kind::kText:
        out += jsonQuoted(gbkToUtf8(e.text));
        break;
      case Kind::kLocal:
        out += jsonQuoted(e.text);
        break;
      case Kind::kTexts:
        out += "[";
        for (size_t k = 0; k < e.items.size(); ++k) {
          if (k > 0) out += ",";
          out += jsonQuoted(gbkToUtf8(e.items[k]));
        }
        out += "]";
        break;
      case Kind::kNested:
        out += e.object->json();
        break;
      case Kind::kTable:
        out += "[";
        for (size_t r = 0; r < e.rows.size(); ++r) {
          out += r > 0 ? ",{" : "{";
          for (size_t c = 0; c < e.items.size(); ++c) {
            // A row shorter than the column list gives "" for the missing cells. Cells past the
            // last column are dropped.
            std::string cell = c < e.rows[r].size() ? e.rows[r][c] : "";
            if (c > 0) out += ",";
            out += jsonQuoted(gbkToUtf8(e.items[c]));
            out += ":";
            out += jsonQuoted(gbkToUtf8(cell));
          }
          out += "}";
        }
        out += "]";
        break;
    }
  }
  return out + "}";
}

// Each line is the key padded to 12 bytes (indent included), a blank and the value. A kTexts entry
// shows its count on the key line and then one item per line. A table prints only its header and
// rows, not its key.
void Output::printLines(const std::string& indent) const {
  for (const Entry& e : entries_) {
    if (e.jsonOnly) continue;
    std::string key = indent + e.key;
    // Longer keys are not cut. For example, indent "  " plus "status" is 8 bytes and is padded to
    // 12.
    if (key.size() < 12) key.resize(12, ' ');
    switch (e.kind) {
      case Kind::kNumber:
        printf("%s %lld\n", key.c_str(), e.number);
        break;
      case Kind::kText:
        printf("%s %s\n", key.c_str(), forTerminal(e.text).c_str());
        break;
      case Kind::kLocal:
        printf("%s %s\n", key.c_str(), e.text.c_str());
        break;
      case Kind::kTexts:
        printf("%s %zu\n", key.c_str(), e.items.size());
        for (const std::string& item : e.items)
          printf("%s  %s\n", indent.c_str(), forTerminal(item).c_str());
        break;
      case Kind::kNested:
        printf("%s\n", (indent + e.key).c_str());
        // Nested objects are printed two blanks deeper under their key line.
        e.object->printLines(indent + "  ");
        break;
      case Kind::kTable:
        printTable(indent, e.items, e.rows);
        break;
    }
  }
}

void Output::print(bool asJson) const {
  if (asJson)
    printf("%s\n", json().c_str());
  else
    printLines("");
  // Flushed here so that the whole result is written before anything the caller prints next.
  fflush(stdout);
}
