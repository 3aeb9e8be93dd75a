// Two workstations (two processes on one data folder) book the same slotCount
// of one resource at once through the data module: every slot has exactly
// one winner and no two stored bookings of the resource overlap. The number
// of slotCount comes from QUIB_RACE_SLOTS (40 by default, 1000 for the long run).
#include <cstdlib>

#include <QDir>
#include <QProcess>

#include "app/data/datafolder.h"
#include "app/data/tests/datatest.h"

namespace quib::testing {
namespace {

TEST(BookingRaceTest, TwoWorkstationsNeverBothWinASlot) {
  const char* setting = std::getenv("QUIB_RACE_SLOTS");
  const int slotCount = setting != nullptr && std::atoi(setting) > 0 ? std::atoi(setting) : 40;
  QTemporaryDir parent;
  const QString base = parent.filePath(QStringLiteral("quib"));
  CreateDataFolder(base, QStringLiteral("geheim"));
  kc::GetEngineInstance()->SetActive(false);

  const QString helper = QStringLiteral(KELVOR_TEST_BIN_DIR "/bookingrace_helper");
  QProcess first, second;
  first.start(helper, {base, QString::number(slotCount)});
  second.start(helper, {base, QString::number(slotCount)});
  const int timeout = 60000 + slotCount * 2000;
  ASSERT_TRUE(first.waitForFinished(timeout));
  ASSERT_TRUE(second.waitForFinished(timeout));
  ASSERT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
  ASSERT_EQ(second.exitCode(), 0) << second.readAllStandardError().toStdString();
  const int firstWon = first.readAllStandardOutput().trimmed().toInt();
  const int secondWon = second.readAllStandardOutput().trimmed().toInt();
  EXPECT_EQ(firstWon + secondWon, slotCount) << firstWon << " + " << secondWon;

  // The whole table: one booking per slot, each starting no earlier than
  // the one before it ends.
  kc::TKELVORDatabase daten(nullptr);
  daten.SetDatabaseName(QStringLiteral("Rennen"));
  daten.SetDirectory(QDir(base).filePath(QStringLiteral("Daten")));
  daten.Open();
  {
    kc::TKELVORQuery query(nullptr);
    query.SetDatabaseName(QStringLiteral("Rennen"));
    query.SetSQLText(QStringLiteral("SELECT RessourceID, Start, Ende FROM Buchungen ORDER BY RessourceID, Start"));
    query.Open();
    int rows = 0;
    double lastEnd = 0;
    for (; !query.Eof(); query.Next(), ++rows) {
      EXPECT_EQ(query.Fields()[0]->AsInteger(), 1);
      const double start = query.Fields()[1]->AsDateTime();
      EXPECT_GE(start, lastEnd - 1e-9) << "row " << rows << " overlaps the one before";
      lastEnd = query.Fields()[2]->AsDateTime();
    }
    EXPECT_EQ(rows, slotCount);
  }
  daten.Close();
  kc::GetEngineInstance()->SetActive(false);
}

}  // namespace
}  // namespace quib::testing
