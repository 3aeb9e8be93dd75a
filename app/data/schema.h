// The program's tables as a fresh data folder holds them: "Benutzer",
// "Buchungen" and "Ressourcen" with their indexes, made by statements run on
// a database component (the set-up program and the tests use them; the
// booking program itself never creates or alters a table).
#pragma once

#include <QString>
#include <QStringList>

namespace quib {

// The statements that create the three tables and their indexes, in order.
QStringList SchemaStatements();

}  // namespace quib
