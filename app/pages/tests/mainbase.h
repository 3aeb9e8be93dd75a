// Statements the pages' tests run on the program's own database ("MainBase"
// of "MainSession") beside the page under test.
#pragma once

#include <QString>
#include <QStringList>

#include "components/query/query.h"

namespace quib::testing {

inline void ConfigureOnMainBase(kelvor::components::TKELVORQuery& Query, const QString& Text) {
  Query.SetSessionName(QStringLiteral("MainSession"));
  Query.SetDatabaseName(QStringLiteral("MainBase"));
  Query.SetSQLText(Text);
}

inline void MainBaseSql(const QString& Text) {
  kelvor::components::TKELVORQuery query(nullptr);
  ConfigureOnMainBase(query, Text);
  query.ExecSQL();
}

// The first column of every row of a SELECT, as text.
inline QStringList MainBaseColumn(const QString& Text) {
  kelvor::components::TKELVORQuery query(nullptr);
  ConfigureOnMainBase(query, Text);
  query.Open();
  QStringList values;
  for (query.First(); !query.Eof(); query.Next()) values << query.Fields()[0]->AsString();
  return values;
}

}  // namespace quib::testing
