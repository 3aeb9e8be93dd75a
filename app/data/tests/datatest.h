// The data tests' fixtures: a data folder made with the program's schema,
// a fresh folder opened as the database "Daten" on the default session,
// statements run from their text, and a stand-in for the message dialogs
// that records each text and answers from a queue.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include <QTemporaryDir>

#include "app/data/mpvtable.h"
#include "app/data/schema.h"
#include "components/engine/engineinstance.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "components/session/session.h"
#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"

namespace quib::testing {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

// The program's message when a booking clashes with another.
inline const QString kClash =
    QStringLiteral("Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert.");

// A day and hour as the engine's date-time number.
inline double DayAt(int Day, double Hour) { return 46000.0 + Day + Hour / 24.0; }

class TRecordingDialogs : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest& Request) override {
    Texts.push_back(Request.Text);
    Types.push_back(Request.Type);
    if (Answers.empty()) return kp::mrOk;
    const int answer = Answers.front();
    Answers.pop_front();
    return answer;
  }
  std::vector<QString> Texts;
  std::vector<kp::TMsgDlgType> Types;
  std::deque<int> Answers;
};

// Another workstation on Folder: a session of its own ("Andere") with the
// database "AndereDaten", so its record locks bind this process's session.
struct TOtherWorkstation {
  explicit TOtherWorkstation(const QString& Folder) {
    Session.SetSessionName(QStringLiteral("Andere"));
    Session.Open();
    Database.SetSessionName(QStringLiteral("Andere"));
    Database.SetDatabaseName(QStringLiteral("AndereDaten"));
    Database.SetDirectory(Folder);
    Database.Open();
  }
  kc::TKELVORSession Session{nullptr};
  kc::TKELVORDatabase Database{nullptr};
};

// A user row: the built-in administrator (NoDelete set) or a standard user.
inline QString UserInsert(const char* Name, const char* Login, bool Administrator) {
  return QStringLiteral("INSERT INTO Benutzer (Name, Nutzergruppe, LoginName, NoDelete) VALUES ('%1', '%2', '%3', %4)")
      .arg(QString::fromUtf8(Name),
           Administrator ? QStringLiteral("Administrator") : QStringLiteral("Standardnutzer"),
           QString::fromUtf8(Login), Administrator ? QStringLiteral("TRUE") : QStringLiteral("FALSE"));
}

// Appends a booking of resource 1 through Table as the planner does; false
// when the post was refused (the clash check or the owner check aborts it).
inline bool AppendBooking(TMPVTable& Table, int Owner, double Start, double Ende) {
  Table.Append();
  Table.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(1);
  Table.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(Owner);
  Table.FieldByName(QStringLiteral("Start"))->SetAsDateTime(Start);
  Table.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(Ende);
  try {
    Table.Post();
    return true;
  } catch (const kp::EAbort&) {
    if (Table.State() != kp::TDataSetState::dsBrowse) Table.Cancel();
    return false;
  }
}

// Runs one statement on an open database of the default session.
inline void ExecOn(const QString& Database, const QString& Text) {
  kc::TKELVORQuery query(nullptr);
  query.SetDatabaseName(Database);
  query.SetSQLText(Text);
  query.ExecSQL();
}

// The program's tables made in Folder, then Rows (statements) in them; More
// runs on the open database "Einrichtung" before it closes.
inline void FillDataFolder(const QString& Folder, const QStringList& Rows, const std::function<void()>& More = {}) {
  kc::TKELVORDatabase setup(nullptr);
  const QString name = QStringLiteral("Einrichtung");
  setup.SetDatabaseName(name);
  setup.SetDirectory(Folder);
  setup.Open();
  for (const QString& statement : SchemaStatements() + Rows) ExecOn(name, statement);
  if (More) More();
}

// A data folder as the program finds it: the program's tables, then Rows
// (statements) in them. The engine is stopped afterwards, so the program's
// data module starts it as at start-up.
inline void MakeDataFolder(const QString& Folder, const QStringList& Rows) {
  FillDataFolder(Folder, Rows);
  kc::GetEngineInstance()->SetActive(false);
}

// The program's tables made in Folder, with the users "Admin" (the
// administrator, id 1) and "Berta" (id 2) and the resource "Beamer" (id 1).
// More runs on the open database "Einrichtung" before it closes.
inline void MakeProgramTables(const QString& Folder, const std::function<void()>& More = {}) {
  FillDataFolder(Folder,
                 {UserInsert("Admin", "Admin", true), UserInsert("Berta", "berta", false),
                  QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES ('Beamer', 'Technik')")},
                 More);
}

class TDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FFolder.isValid());
    FDaten = std::make_unique<kc::TKELVORDatabase>(nullptr);
    FDaten->SetDatabaseName(QStringLiteral("Daten"));
    FDaten->SetDirectory(FFolder.path());
    FDaten->Open();
  }
  void TearDown() override {
    FDaten.reset();
    kc::GetEngineInstance()->SetActive(false);
  }

  // Runs one statement on "Daten".
  void Sql(const QString& Text) {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Daten"));
    query.SetSQLText(Text);
    query.ExecSQL();
  }
  // The first column of a query's first row, as an integer.
  int Scalar(const QString& Text) {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Daten"));
    query.SetSQLText(Text);
    query.Open();
    return query.Fields()[0]->AsInteger();
  }

  QTemporaryDir FFolder;
  std::unique_ptr<kc::TKELVORDatabase> FDaten;
  TRecordingDialogs FDialogs;
  kp::TMessageDialogsScope FScope{FDialogs};
};

}  // namespace quib::testing
