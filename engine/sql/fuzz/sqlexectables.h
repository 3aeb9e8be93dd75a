// The three small tables the execution fuzz target and its regression tests
// run statements on: made by CREATE statements in a database and filled
// through a cursor (indexes, NULLs in most columns, a memo, equal names that
// differ in case, departments without employees and the other way round).
//   emp  (id INTEGER primary, name VARCHAR(20) indexed NOCASE, dept INTEGER
//         indexed, pay FLOAT, born DATE, boss BOOLEAN, note MEMO): 16 rows
//   dept (id INTEGER primary, title VARCHAR(20), lvl SMALLINT): 5 rows
//   book (nr AUTOINC, emp INTEGER, dept INTEGER, hours LARGEINT, code CHAR(6)): 20 rows
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/localcursor.h"
#include "foundation/database/datadirectory.h"
#include "sql/statement/querystatement.h"

namespace kelvor::sqlfuzz {

// Runs Text to its end (the tables are made with it).
inline void RunStatement(TDataDirectory& Database, const std::string& Text) {
  TQueryStatement statement(Database);
  statement.PrepareStatement(Text);
  TDataCursor* result = nullptr;
  AnsiString plan;
  statement.ExecuteStatement(result, 0, {}, nullptr, plan);
}

class TFuzzTables {
 public:
  // Makes and fills the tables in Database.
  static void Make(TDataDirectory& Database) {
    RunStatement(Database,
                 "CREATE TABLE emp (id INTEGER, name VARCHAR(20), dept INTEGER, pay FLOAT, born DATE, boss BOOLEAN, "
                 "note MEMO, PRIMARY KEY (id))");
    RunStatement(Database, "CREATE NOCASE INDEX emp_name ON emp (name)");
    RunStatement(Database, "CREATE INDEX emp_dept ON emp (dept)");
    RunStatement(Database, "CREATE TABLE dept (id INTEGER, title VARCHAR(20), lvl SMALLINT, PRIMARY KEY (id))");
    RunStatement(Database, "CREATE TABLE book (nr AUTOINC, emp INTEGER, dept INTEGER, hours LARGEINT, code CHAR(6))");
    TFuzzTables tables(Database);
    tables.Fill();
  }

 private:
  explicit TFuzzTables(TDataDirectory& Database) : FDatabase(Database) {}

  void Fill() {
    static const char* const names[] = {"Anna", "bernd", "Carla", "Dora", "anna", "Emil", "", "Zoe"};
    static const char* const titles[] = {"Einkauf", "Lager", "Verwaltung", "IT", "Lager"};
    static const char* const codes[] = {"A1", "B2", "A1", "", "ZZZZZZ"};
    Append("dept", 5, [&](TDataCursor& Cursor, uint8_t* Record, int Row) {
      Put(Cursor, Record, 1, int32_t{Row + 1});
      PutText(Cursor, Record, 2, titles[Row]);
      if (Row != 3) Put(Cursor, Record, 3, int16_t(Row % 3));
    });
    Append("emp", 16, [&](TDataCursor& Cursor, uint8_t* Record, int Row) {
      Put(Cursor, Record, 1, int32_t{Row * 3 % 17});
      if (Row % 5 != 4) PutText(Cursor, Record, 2, names[Row % 8]);
      if (Row % 4 != 3) Put(Cursor, Record, 3, int32_t{Row % 6});  // 0 and 5 match no department
      if (Row % 7 != 6) Put(Cursor, Record, 4, double(Row) * 37.25 - 50);
      Put(Cursor, Record, 5, int32_t{730000 + Row * 411});
      Put(Cursor, Record, 6, uint16_t(Row % 3 == 0));
      if (Row % 3 != 1) {
        const std::string note = "Zeile " + std::to_string(Row) + std::string(size_t(Row) * 40, 'x');
        int32_t size = 0;
        Cursor.OpenBlob(7, Record, bmReadWrite, size);
        Cursor.PutBlob(7, Record, 0, note.data(), int32_t(note.size()), false);
      }
    });
    Append("book", 20, [&](TDataCursor& Cursor, uint8_t* Record, int Row) {
      if (Row % 6 != 5) Put(Cursor, Record, 2, int32_t{Row * 5 % 19});
      if (Row % 4 != 0) Put(Cursor, Record, 3, int32_t{Row % 7});
      Put(Cursor, Record, 4, int64_t{Row % 9 - 2});
      PutText(Cursor, Record, 5, codes[Row % 5]);
    });
  }
  template <class TFill>
  void Append(const char* Table, int Rows, TFill Fill) {
    TLocalCursor cursor(FDatabase);
    cursor.SetTableName(Table);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (int i = 0; i < Rows; ++i) {
      cursor.InitRecord(record.data());
      Fill(cursor, record.data(), i);
      cursor.AppendRecord(record.data());
    }
  }
  template <class T>
  static void Put(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, T Value) {
    Cursor.PutField(Field, Record, &Value);
  }
  static void PutText(TDataCursor& Cursor, uint8_t* Record, uint16_t Field, const char* Text) {
    std::string value(Text);
    value.resize(Cursor.GetFieldDefinition(Field).DataSize + 1u, '\0');
    Cursor.PutField(Field, Record, value.data());
  }

  TDataDirectory& FDatabase;
};

}  // namespace kelvor::sqlfuzz
