// Tables for the join tests: made in the statement's in-memory database from
// a list of columns (integers and texts) and optional single-column indexes,
// and filled from rows of texts ("NULL" for a NULL value).
#pragma once

#include <string>
#include <vector>

#include "cursor/facade/localcursor.h"
#include "cursor/tests/cursortables.h"
#include "sqltestsupport.h"

namespace kelvor::testing {

struct TJoinColumn {
  std::string Name;
  bool Text = false;  // a 20-character text, else an integer
  bool Indexed = false;
};

class TJoinTablesTest : public TSqlStatementTest {
 protected:
  void MakeTable(const std::string& Name, const std::vector<TJoinColumn>& Columns,
                 const std::vector<std::vector<std::string>>& Rows) {
    std::vector<TFieldSetup> fields;
    std::vector<TIndexSetup> indexes;
    for (size_t i = 0; i < Columns.size(); ++i) {
      fields.push_back({Columns[i].Name.c_str(), Columns[i].Text ? uint8_t{fldString} : uint8_t{fldInteger},
                        uint16_t(Columns[i].Text ? 20 : 0)});
      if (Columns[i].Indexed) indexes.push_back({AnsiString(Name + "_" + Columns[i].Name), {uint16_t(i + 1)}, {}, false});
    }
    TDirectoryTable& table = FDatabase->CreateDataTable(Name, TableParams(fields, indexes), false);
    FDatabase->CloseDataTable(&table);
    TLocalCursor cursor(*FDatabase);
    cursor.SetTableName(Name);
    cursor.OpenCursor();
    std::vector<uint8_t> record(cursor.RecordSize());
    for (const auto& row : Rows) {
      cursor.InitRecord(record.data());
      for (size_t i = 0; i < Columns.size() && i < row.size(); ++i) {
        if (row[i] == "NULL") {
          cursor.PutField(uint16_t(i + 1), record.data(), nullptr);
        } else if (Columns[i].Text) {
          std::string text = row[i];
          text.resize(21, '\0');
          cursor.PutField(uint16_t(i + 1), record.data(), text.data());
        } else {
          const int32_t value = std::stoi(row[i]);
          cursor.PutField(uint16_t(i + 1), record.data(), &value);
        }
      }
      cursor.AppendRecord(record.data(), {.RefreshFilter = false});
    }
  }
};

}  // namespace kelvor::testing
