// The result of one subcommand: named values in order, printed at the end either as aligned
// "name  value" lines or, with --json, as one JSON object on stdout. Texts from the wire are
// GBK: they are converted for a UTF-8 terminal and always converted to UTF-8 in JSON.
//
// An Output is a plain value owned by the subcommand that fills it. Single-threaded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "service/request_record.h"

// Fields of a reply shown on a terminal; JSON always carries every field.
const unsigned kShowCommand = 1 << 0;
const unsigned kShowStatus = 1 << 1;
const unsigned kShowText = 1 << 2;
const unsigned kShowByteCount = 1 << 3;
const unsigned kShowRowCount = 1 << 4;
const unsigned kShowColumnCount = 1 << 5;
const unsigned kShowDataLength = 1 << 6;
const unsigned kShowConnection = 1 << 7;
const unsigned kShowAll = 0xFF;

class Output {
 public:
  void number(const std::string& key, long long value);
  // A GBK text (converted on output).
  void text(const std::string& key, const std::string& gbk);
  // A text of this machine (a local path, a word of the client's): printed as it is.
  void local(const std::string& key, const std::string& text);
  // A list of GBK texts: one per line on a terminal, a JSON array.
  void texts(const std::string& key, const std::vector<std::string>& gbk);
  // A nested object (e.g. the first of two replies).
  void nested(const std::string& key, const Output& object);
  // GBK cells under column names: aligned by display width on a terminal, an array of
  // objects in JSON.
  void table(const std::string& key, const std::vector<std::string>& columns,
             const std::vector<std::vector<std::string>>& rows);
  // Keeps the entry added last out of the terminal lines (JSON only).
  void jsonOnlyLast() { entries_.back().jsonOnly = true; }
  // Every field of a reply for JSON; on a terminal only the fields in `shown`.
  void reply(const RequestRecord& reply, unsigned shown);

  std::string json() const;
  // Writes the result to stdout as lines or, when asJson is set, as one JSON line.
  void print(bool asJson) const;

 private:
  enum class Kind { kNumber, kText, kLocal, kTexts, kNested, kTable };
  struct Entry {
    Entry(const std::string& k, Kind how) : key(k), kind(how) {}
    std::string key;
    Kind kind;
    bool jsonOnly = false;
    long long number = 0;
    std::string text;
    std::vector<std::string> items;  // kTexts; column names for kTable
    std::vector<std::vector<std::string>> rows;
    std::shared_ptr<Output> object;
  };
  void printLines(const std::string& indent) const;
  std::vector<Entry> entries_;
};
