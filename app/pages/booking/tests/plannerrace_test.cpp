// Two planners racing for one slot: two workstations (two processes, each
// with the booking page on one data folder) select the same span of the
// same resource and press Insert at the same moment, round after round on
// one day after another. Each round has exactly one winner, whose booking
// is the slot's only row; the loser sees the clash message and keeps no
// item of its refused booking (plannerrace_helper judges its own planner).
// The number of rounds comes from QUIB_PLANNER_RACE_ROUNDS (5 by default).
#include <gtest/gtest.h>

#include <cstdlib>

#include <QDate>
#include <QProcess>
#include <QRegularExpression>

#include "app/data/tests/datatest.h"

namespace quib::testing {
namespace plannerrace_test {
namespace {

// The next line a helper writes, waited for at most a minute.
QString NextLine(QProcess& Helper) {
  while (!Helper.canReadLine())
    if (!Helper.waitForReadyRead(60000)) return QString();
  return QString::fromUtf8(Helper.readLine()).trimmed();
}

TEST(PlannerRaceTest, TwoWorkstationsPressInsertOnOneSlotAndExactlyOneWins) {
  const char* setting = std::getenv("QUIB_PLANNER_RACE_ROUNDS");
  const int rounds = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 5;
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  MakeDataFolder(folder.path(), {UserInsert("Admin", "Admin", true), UserInsert("Berta", "berta", false),
                                 UserInsert("Carl", "carl", false),
                                 QStringLiteral("INSERT INTO Ressourcen (Bezeichnung, Kategorie) VALUES "
                                                "('Besprechung 1', 'Raum')")});

  const QString program = QStringLiteral(KELVOR_TEST_BIN_DIR "/plannerrace_helper");
  QProcess berta, carl;
  QProcess* workstations[] = {&berta, &carl};
  berta.start(program, {folder.path(), QStringLiteral("2"), QString::number(rounds)});
  carl.start(program, {folder.path(), QStringLiteral("3"), QString::number(rounds)});
  const auto failure = [&] {
    std::string text;
    for (QProcess* p : workstations) {
      p->closeWriteChannel();  // a helper waiting for "los" ends
      p->waitForFinished(10000);
      text += p->readAllStandardError().toStdString();
    }
    return text;
  };

  int bertaWon = 0;
  for (int round = 0; round < rounds; ++round) {
    // Both have the span selected; then both press Insert.
    for (QProcess* p : workstations) ASSERT_EQ(NextLine(*p), QStringLiteral("bereit %1").arg(round)) << failure();
    // Who hears "los" first changes each round, so that each wins and loses.
    for (QProcess* p : {workstations[round % 2], workstations[1 - round % 2]}) {
      p->write("los\n");
      p->waitForBytesWritten(1000);
    }
    QStringList results;
    for (QProcess* p : workstations) results << NextLine(*p);
    const QRegularExpression won(QStringLiteral("^gewonnen %1 \\{[0-9A-F-]{36}\\}$").arg(round));
    const QString lost = QStringLiteral("verloren %1").arg(round);
    ASSERT_TRUE((won.match(results[0]).hasMatch() && results[1] == lost) ||
                (results[0] == lost && won.match(results[1]).hasMatch()))
        << results.join(QStringLiteral(", ")).toStdString() << failure();
    if (results[0] != lost) ++bertaWon;
  }
  for (QProcess* p : workstations) {
    ASSERT_TRUE(p->waitForFinished(60000));
    EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
  }
  RecordProperty("BertaWon", bertaWon);
  RecordProperty("CarlWon", rounds - bertaWon);

  // One row per round's slot, and nothing else.
  kc::TKELVORDatabase daten(nullptr);
  daten.SetDatabaseName(QStringLiteral("Rennen"));
  daten.SetDirectory(folder.path());
  daten.Open();
  {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Rennen"));
    query.SetSQLText(QStringLiteral("SELECT RessourceID, Start, Ende FROM Buchungen ORDER BY Start"));
    query.Open();
    const double monday = static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(2024, 3, 4)));
    int round = 0;
    for (; !query.Eof(); query.Next(), ++round) {
      SCOPED_TRACE(round);
      EXPECT_EQ(query.Fields()[0]->AsInteger(), 1);
      EXPECT_DOUBLE_EQ(query.Fields()[1]->AsDateTime(), monday + round + 10 / 24.0);
      EXPECT_DOUBLE_EQ(query.Fields()[2]->AsDateTime(), monday + round + 11 / 24.0);
    }
    EXPECT_EQ(round, rounds);
  }
  daten.Close();
  kc::GetEngineInstance()->SetActive(false);
}

}  // namespace
}  // namespace plannerrace_test
}  // namespace quib::testing
