// Test support for the business operations run in-process: a fresh data directory per test
// with the hotel's tables (the reference layout) created through the SQL engine, the folders
// and the ODBC data source set up, and the database connection open. Tests read results back
// from the table files with DbfTable. One thread.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "service/request_record.h"

class HotelFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs a statement; returns the status dbExecute leaves (0 on success).
  int exec(const std::string& sql);
  // Runs a query; returns the first-row text.
  std::string firstRow(const std::string& sql);
  // Creates the named tables of the reference layout (e.g. "DHHM PHONE DJKU").
  void createTables(const std::string& names);

  // Record count and one field of a record (raw bytes, blanks around it cut) read from the file.
  uint32_t recordCount(const char* table);
  std::string field(const char* table, const char* column, uint32_t record);

  RequestRecord blankRecord(int16_t subCommand) const;
  // The path of a file of the data directory, its name matched ignoring case (tables the
  // engine created may carry a lower-case extension).
  std::string dataFile(const std::string& name) const;

  std::string dir;
};

// Copy without the blanks around it.
std::string trimmed(const std::string& text);
