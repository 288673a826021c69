// Table files and their fields for the catalog calls of the ODBC driver.
#include "sql/driver/catalog.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace sql::driver {

namespace {

// The cast to unsigned char keeps tolower from getting a negative value.
int lower(char c) { return tolower(static_cast<unsigned char>(c)); }

// Recursive match from p[i] and t[j]: '%' tries every split, '_' takes any one character, and
// other characters compare without case.
bool matchFrom(const std::string& p, size_t i, const std::string& t, size_t j) {
  while (i < p.size()) {
    char c = p[i];
    if (c == '%') {
      while (i < p.size() && p[i] == '%') ++i;
      if (i == p.size()) return true;
      // k runs up to t.size(), so '%' may match nothing; "A%C" against "ABC" fails at k=1 and
      // succeeds at k=2.
      for (size_t k = j; k <= t.size(); ++k)
        if (matchFrom(p, i, t, k)) return true;
      return false;
    }
    if (j >= t.size()) return false;
    // A backslash makes the next character literal; a trailing backslash matches itself.
    if (c == '\\' && i + 1 < p.size()) c = p[++i];
    else if (c == '_') {
      ++i;
      ++j;
      continue;
    }
    if (lower(c) != lower(t[j])) return false;
    ++i;
    ++j;
  }
  // A match also needs the text to be used up.
  return j == t.size();
}

}  // namespace

const char* fieldTypeName(char type) {
  switch (type) {
    case 'N': return "Numeric";
    case 'F': return "Float";
    case 'D': return "Date";
    case 'T': return "DateTime";
    case 'L': return "Logical";
    case 'M': return "Memo";
    case 'I': return "Integer";
    case 'B': return "Double";
    case 'Y': return "Currency";
    default: return "Character";
  }
}

bool matchesPattern(const std::string& pattern, const std::string& text) {
  return pattern.empty() || matchFrom(pattern, 0, text, 0);
}

std::vector<std::string> listTables(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Given an error code, an unreadable folder yields an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    std::string file = entry.path().filename().string();
    // Names of four characters or fewer cannot hold a name plus ".DBF".
    if (file.size() <= 4 || !entry.is_regular_file(ec)) continue;
    std::string suffix = file.substr(file.size() - 4);
    for (char& c : suffix) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    if (suffix == ".DBF") names.push_back(file.substr(0, file.size() - 4));
  }
  std::sort(names.begin(), names.end());
  return names;
}

int tableFields(const std::string& folder, const std::string& name, std::vector<FieldInfo>* fields) {
  fields->clear();
  try {
    TableFile table;
    table.open(folder, name, false);
    for (const FieldInfo& f : table.fields())
      if (f.type != '0' && f.name.rfind("_NULLFLAGS", 0) != 0) fields->push_back(f);
    return 0;
  } catch (...) {
    return -1;
  }
}

}  // namespace sql::driver
