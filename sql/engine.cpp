// executeStatement: parse, bind, run; SqlError and any other exception become -1.
#include "sql/engine.h"

#include <new>

#include "sql/dml.h"
#include "sql/parser.h"

namespace sql {

// Only SqlError, std::bad_alloc and other std::exception types are caught. Each of them leaves
// rowCount untouched and returns -1, with error filled when it is not null.
int executeStatement(const std::string& folder, std::string_view statement, ResultSet* result,
                     long long* rowCount, SqlError* error) {
  try {
    Statement st;
    parseStatement(statement, &st);
    long long count = 0;
    switch (st.kind) {
      case StmtKind::Select: {
        std::unique_ptr<BoundSelect> b = bindSelect(*st.select, folder, nullptr);
        ResultSet local;
        // With no result from the caller, a local ResultSet takes the rows, so that the row count
        // still comes out.
        ResultSet* out = result ? result : &local;
        runSelect(*b, nullptr, out);
        count = (long long)out->rows;
        break;
      }
      case StmtKind::Insert:
        count = runInsert(st, folder);
        break;
      case StmtKind::Update:
        count = runUpdate(st, folder);
        break;
      case StmtKind::Delete:
        count = runDelete(st, folder);
        break;
      case StmtKind::Create:
        runCreate(st, folder);
        break;
      case StmtKind::Drop:
        runDrop(st, folder);
        break;
    }
    // For CREATE and DROP, count stays 0.
    if (rowCount) *rowCount = count;
    return 0;
  } catch (const SqlError& e) {
    if (error) *error = e;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc gets its own HY001 code because its handler comes before the general
    // std::exception one.
    if (error)
      *error = SqlError{"HY001", 43, "There is not enough memory to complete this operation."};
  } catch (const std::exception& e) {
    if (error) *error = SqlError{"HY000", 1, e.what()};
  }
  return -1;
}

}  // namespace sql
