// Random tables of the differential tests, the same tables in SQLite, random
// joins over them, and rows printed for a failure report. The tables have
// columns id (unique, 1..), a, b (small integers, no NULLs), s (one letter,
// no NULLs) and n (a small integer or NULL); random columns are indexed.
// The joins and conditions are of the kinds whose meaning both engines share
// (see the join differential test for why the others are left out).
#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "selectrows.h"

namespace kelvor::testing {

// The number of seeds to run: the environment variable's, else Default.
inline int SeedCount(const char* Variable, int Default) {
  const char* requested = std::getenv(Variable);
  return requested != nullptr ? std::max(1, std::atoi(requested)) : Default;
}

struct TTable {
  std::string Name;
  std::vector<TJoinColumn> Columns;  // id, a, b, s, n
  std::vector<TRow> Rows;
};

// A FROM clause of joins and its WHERE terms.
struct TJoinSource {
  int Count = 0;  // tables joined, aliases x1 .. xCount
  std::string From;
  std::vector<std::string> Where;
};

// One random query over some of the tables.
struct TQuery {
  std::string Text;
  std::string SqliteText;
};

class TGenerator {
 public:
  explicit TGenerator(uint32_t Seed) : FRandom(Seed) {}

  TTable Table(const std::string& Name) {
    TTable table;
    table.Name = Name;
    table.Columns = {{"id", false, Chance(2)}, {"a", false, Chance(2)}, {"b", false, Chance(3)},
                     {"s", true, Chance(3)},   {"n", false, false}};
    const int rows = Pick(0, 4) == 0 ? Pick(0, 1) : Pick(2, 12);
    for (int i = 1; i <= rows; ++i) {
      table.Rows.push_back({std::to_string(i), std::to_string(Pick(0, 4)), std::to_string(Pick(0, 6)),
                            std::string(1, "wxyz"[Pick(0, 3)]), Chance(3) ? "NULL" : std::to_string(Pick(0, 3))});
    }
    return table;
  }

  // A random FROM clause joining two to four of Tables (aliases x1, x2, ...)
  // and the WHERE terms that go with it.
  TJoinSource Joins(const std::vector<TTable>& Tables) {
    TJoinSource source;
    const int count = Pick(2, 4);
    source.Count = count;
    FAliases.clear();
    FInner.clear();
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      names.push_back(Tables[static_cast<size_t>(Pick(0, static_cast<int>(Tables.size()) - 1))].Name);
      FAliases.push_back("x" + std::to_string(i + 1));
    }
    std::ostringstream from;
    std::vector<std::string>& where = source.Where;
    const int form = Pick(0, 3);
    if (form == 0) {
      // A comma list: joins come from WHERE.
      for (int i = 0; i < count; ++i) {
        from << (i > 0 ? ", " : "") << names[i] << " " << FAliases[i];
        FInner.push_back(true);
      }
      for (int i = 1; i < count; ++i) {
        if (Chance(5)) continue;  // a cartesian product now and then
        where.push_back(Column(Pick(0, i - 1), false) + " " + JoinOperator() + " " + Column(i, false));
      }
    } else if (form == 1 && count == 2) {
      from << names[0] << " x1 RIGHT OUTER JOIN " << names[1] << " x2 ON " << OnCondition(1, {0});
      FInner = {false, true};
    } else {
      from << names[0] << " x1";
      FInner.push_back(true);
      for (int i = 1; i < count; ++i) {
        const bool outer = Chance(2);
        std::vector<int> sources;
        for (int j = 0; j < i; ++j) {
          if (outer || FInner[static_cast<size_t>(j)]) sources.push_back(j);
        }
        from << (outer ? " LEFT OUTER JOIN " : " JOIN ") << names[i] << " " << FAliases[i] << " ON "
             << OnCondition(i, sources);
        FInner.push_back(!outer);
      }
    }
    const int terms = Pick(0, 3);
    for (int i = 0; i < terms; ++i) where.push_back(WhereTerm(count));
    source.From = from.str();
    return source;
  }

  TQuery Query(const std::vector<TTable>& Tables) {
    const TJoinSource source = Joins(Tables);
    const int count = source.Count;
    std::ostringstream text;
    text << "SELECT ";
    for (int i = 0; i < count; ++i) text << (i > 0 ? ", " : "") << FAliases[i] << ".id";
    if (Chance(3)) text << ", " << Column(Pick(0, count - 1), true);
    text << " FROM " << source.From;
    for (size_t i = 0; i < source.Where.size(); ++i) text << (i == 0 ? " WHERE " : " AND ") << source.Where[i];
    TQuery query;
    query.SqliteText = text.str();
    query.Text = query.SqliteText + (Chance(5) ? " NOJOINOPTIMIZE" : "");
    return query;
  }

  int Pick(int Low, int High) { return std::uniform_int_distribution<int>(Low, High)(FRandom); }
  bool Chance(int OneIn) { return Pick(1, OneIn) == 1; }
  // A condition on one table (by its alias number) of a kind both engines read alike.
  std::string SingleTableTerm(int Table) {
    const std::string& alias = FAliases[static_cast<size_t>(Table)];
    switch (Pick(0, 7)) {
      case 0: return alias + ".a " + JoinOperator() + " " + std::to_string(Pick(0, 4));
      case 1: return alias + ".b BETWEEN " + std::to_string(Pick(0, 3)) + " AND " + std::to_string(Pick(2, 6));
      case 2: return alias + ".s = '" + std::string(1, "wxyz"[Pick(0, 3)]) + "'";
      case 3: return alias + ".s IN ('w', '" + std::string(1, "xyz"[Pick(0, 2)]) + "')";
      case 4: return alias + ".n IS NULL";
      case 5: return alias + ".n IS NOT NULL";
      case 6: return alias + ".b IN (1, 3, " + std::to_string(Pick(4, 6)) + ")";
      default: return alias + ".a + 1 > " + std::to_string(Pick(1, 5));
    }
  }
  // For a single-table query: the one table is known by the alias x1.
  void SingleTable() {
    FAliases = {"x1"};
    FInner = {true};
  }
  // The join's tables no outer join reaches.
  bool Inner(int Table) const { return FInner[static_cast<size_t>(Table)]; }

 private:

  std::string Column(int Table, bool AnyColumn) {
    static const char* const joinable[] = {"a", "b", "id"};
    static const char* const any[] = {"a", "b", "id", "s", "n"};
    const std::string column = AnyColumn ? any[Pick(0, 4)] : joinable[Pick(0, 2)];
    return FAliases[static_cast<size_t>(Table)] + "." + column;
  }
  std::string JoinOperator() {
    static const char* const operators[] = {"=", "=", "=", "<", ">=", "<="};
    return operators[Pick(0, 5)];
  }
  std::string OnCondition(int Target, const std::vector<int>& Sources) {
    const int source = Sources[static_cast<size_t>(Pick(0, static_cast<int>(Sources.size()) - 1))];
    std::string condition = Column(source, false) + " " + JoinOperator() + " " + Column(Target, false);
    switch (Pick(0, 5)) {
      case 0: return condition + " AND " + SingleTableTerm(Target);
      case 1: return condition + " AND " + SingleTableTerm(source);
      case 2: return "(" + condition + " OR " + SingleTableTerm(Target) + ")";
      case 3:
        if (Sources.size() > 1) {
          const int second = Sources[static_cast<size_t>(Pick(0, static_cast<int>(Sources.size()) - 1))];
          return condition + " AND " + Column(second, false) + " = " + Column(Target, false);
        }
        return condition;
      default: return condition;
    }
  }
  std::string WhereTerm(int Count) {
    const int table = Pick(0, Count - 1);
    switch (Pick(0, 5)) {
      case 0: {
        // Between two tables no outer join reaches.
        std::vector<int> inner;
        for (int i = 0; i < Count; ++i) {
          if (FInner[static_cast<size_t>(i)]) inner.push_back(i);
        }
        if (inner.size() < 2) return SingleTableTerm(table);
        const int left = inner[static_cast<size_t>(Pick(0, static_cast<int>(inner.size()) - 1))];
        const int right = inner[static_cast<size_t>(Pick(0, static_cast<int>(inner.size()) - 1))];
        return Column(left, false) + " " + JoinOperator() + " " + Column(right, false);
      }
      case 1: return "(" + SingleTableTerm(table) + " OR " + SingleTableTerm(Pick(0, Count - 1)) + ")";
      case 2: return FAliases[static_cast<size_t>(table)] + ".id IS NULL";
      default: return SingleTableTerm(table);
    }
  }

  std::mt19937 FRandom;
  std::vector<std::string> FAliases;
  std::vector<bool> FInner;  // no outer join reaches the table
};

class TSqlite {
 public:
  TSqlite() { sqlite3_open(":memory:", &FDb); }
  ~TSqlite() { sqlite3_close(FDb); }
  TSqlite(const TSqlite&) = delete;
  TSqlite& operator=(const TSqlite&) = delete;

  void Execute(const std::string& Text) {
    char* error = nullptr;
    if (sqlite3_exec(FDb, Text.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string message = error != nullptr ? error : "?";
      sqlite3_free(error);
      throw std::runtime_error(message + " in " + Text);
    }
  }
  // The rows the last INSERT, UPDATE or DELETE changed.
  int Changes() { return sqlite3_changes(FDb); }
  void Create(const TTable& Table) {
    Execute("CREATE TABLE " + Table.Name + " (id INTEGER, a INTEGER, b INTEGER, s TEXT, n INTEGER)");
    for (const TJoinColumn& column : Table.Columns) {
      if (column.Indexed)
        Execute("CREATE INDEX " + Table.Name + "_" + column.Name + " ON " + Table.Name + " (" + column.Name + ")");
    }
    for (const TRow& row : Table.Rows) {
      Execute("INSERT INTO " + Table.Name + " VALUES (" + row[0] + ", " + row[1] + ", " + row[2] + ", '" + row[3] +
              "', " + row[4] + ")");
    }
  }
  std::vector<TRow> Rows(const std::string& Text) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(FDb, Text.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(std::string(sqlite3_errmsg(FDb)) + " in " + Text);
    std::vector<TRow> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      TRow row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const unsigned char* value = sqlite3_column_text(statement, i);
        row.push_back(value == nullptr ? "NULL" : reinterpret_cast<const char*>(value));
      }
      rows.push_back(row);
    }
    sqlite3_finalize(statement);
    return rows;
  }

 private:
  sqlite3* FDb = nullptr;
};

inline std::string Describe(const std::vector<TRow>& Rows) {
  std::ostringstream text;
  for (const TRow& row : Rows) {
    for (size_t i = 0; i < row.size(); ++i) text << (i > 0 ? " | " : "  ") << row[i];
    text << "\n";
  }
  return text.str();
}

inline std::string Describe(const std::vector<TTable>& Tables) {
  std::ostringstream text;
  for (const TTable& table : Tables) {
    text << table.Name << " (id, a, b, s, n), indexes:";
    for (const TJoinColumn& column : table.Columns) {
      if (column.Indexed) text << " " << column.Name;
    }
    text << "\n" << Describe(table.Rows);
  }
  return text.str();
}

// A test over random tables made alike in both engines (TBase makes them in
// this engine: a fixture deriving from TJoinTablesTest).
template <class TBase>
class TDifferentialTest : public TBase {
 protected:
  // Tables t1 .. tCount.
  std::vector<TTable> MakeTables(TGenerator& Random, TSqlite& Sqlite, int Count) {
    std::vector<TTable> tables;
    for (int i = 1; i <= Count; ++i) {
      tables.push_back(Random.Table("t" + std::to_string(i)));
      this->MakeTable(tables.back().Name, tables.back().Columns, tables.back().Rows);
      Sqlite.Create(tables.back());
    }
    return tables;
  }
  // Frees the names for the next seed's tables (a database knows a bounded
  // number of table names); the statement goes first, with its results.
  void DropTables(const std::vector<TTable>& Tables) {
    this->FStatement = std::make_unique<TQueryStatement>(*this->FDatabase);
    for (const TTable& table : Tables) this->FDatabase->DeleteDataTable(table.Name);
  }
};

}  // namespace kelvor::testing
