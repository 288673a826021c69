// Builds a result set row by row for the driver's catalog and type calls. Texts are copied
// into the result's own storage; an empty optional text is NULL.
//
// Owned by its caller until release(); one thread.
#pragma once

#include <memory>
#include <string>

#include "sql/executor.h"

namespace sql::driver {

class ResultBuilder {
 public:
  ResultBuilder() : rs_(new ResultSet()) {}
  // Columns first: 'C' text of a width, 'I' integer.
  void column(const char* name, char type, int width = 4) {
    rs_->names.push_back(name);
    rs_->types.push_back(ColType{type, width, 0});
  }
  void text(const std::string& v) {
    rs_->cells.push_back(strValue(rs_->arena.copy(v.data(), v.size()), v.size()));
  }
  void number(long long v) { rs_->cells.push_back(numValue(v, 0)); }
  void null() { rs_->cells.push_back(nullValue()); }
  void endRow() { rs_->rows++; }
  std::unique_ptr<ResultSet> release() { return std::move(rs_); }

 private:
  std::unique_ptr<ResultSet> rs_;
};

}  // namespace sql::driver
