// The catalog calls' search patterns ('%' any run, '_' one character, '\' escapes, ASCII case
// ignored as the file layer ignores it) and the table list of a folder.
#include "sql/driver/catalog.h"
#include "tests/ops/ops_support.h"

namespace {

using namespace ops;

TEST(CatalogPattern, MatchesAsTheCatalogCallsDefine) {
  struct Case {
    const char* pattern;
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"", "KFKU", true},           {"%", "KFKU", true},          {"KFKU", "kfku", true},
      {"KF%", "KFKU", true},        {"%KU", "DJKU", true},        {"%K%U", "XFKU", true},
      {"KF_U", "KFKU", true},       {"KF_U", "KFKKU", false},     {"KF%", "DJKU", false},
      {"KFK", "KFKU", false},       {"KFKUX", "KFKU", false},     {"_", "", false},
      {"DJ\\_KU", "DJ_KU", true},   {"DJ\\_KU", "DJXKU", false},  {"100\\%", "100%", true},
      {"100\\%", "1000", false},    {"%%U", "U", true},           {"A%B%C", "AXBYC", true},
      {"A%B%C", "AXCYB", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sql::driver::matchesPattern(c.pattern, c.text), c.matches)
        << "'" << c.pattern << "' on '" << c.text << "'";
}

TEST(CatalogTables, ListsTheTableFilesInAnyLetterCaseOnly) {
  ScratchDir folder;
  for (const char* name : {"KFKU.DBF", "djku.dbf", "XFKU.CDX", "NOTES.TXT", "DBF", ".DBF"})
    writeText(folder / name, "");
  fs::create_directories(folder / "OLD.DBF");  // a folder, not a table
  EXPECT_EQ(sql::driver::listTables(folder.path()), (std::vector<std::string>{"KFKU", "djku"}));
  EXPECT_TRUE(sql::driver::listTables(folder / "missing").empty());
}

}  // namespace
