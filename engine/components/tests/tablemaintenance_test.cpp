// The table component's whole-table operations on real tables, through the
// component alone: a table made from definitions (with and without a
// primary index definition), filled, restructured (a field widened, one
// dropped, one added, an index added) with its progress and data-lost
// events, exported, emptied, imported, copied, optimised, verified,
// repaired, renamed and deleted, reading back equal at each step; a damaged
// table found by verify and mended by repair with its log lines; the
// refusals (two primary definitions, an open table, a table in use).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "components/defs/indexdefs.h"
#include "cursor/facade/localcursor.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/texts.h"
#include "tabletest.h"

namespace kelvor::components::testing {
namespace tablemaintenance_test {
namespace {

using platform::TFieldType;
using platform::TIndexOption;
using TProperties = TKELVORTable::TTableProperties;

class TableMaintenanceTest : public TTableTest {
 protected:
  // "Geraet" defined by hand: Nr, Name (10), Alt (10), Preis; the index
  // definitions given (none: the engine's automatic primary index).
  TKELVORTable& DefineGeraet(bool WithPrimary) {
    TKELVORTable& table = NewTable(QStringLiteral("Geraet"));
    table.FieldDefs().Add(QStringLiteral("Nr"), TFieldType::ftInteger, 0, true);
    table.FieldDefs().Add(QStringLiteral("Name"), TFieldType::ftString, 10);
    table.FieldDefs().Add(QStringLiteral("Alt"), TFieldType::ftString, 10);
    table.FieldDefs().Add(QStringLiteral("Preis"), TFieldType::ftFloat);
    table.IndexDefs().Add(QStringLiteral("ByPreis"), QStringLiteral("Preis"), {});
    // Second in the list, first in the table.
    if (WithPrimary) table.IndexDefs().Add(QStringLiteral("ByNr"), QStringLiteral("Nr"), {TIndexOption::ixPrimary});
    return table;
  }
  static void AddGeraet(TKELVORTable& Table, int Nr, const QString& Name, double Preis) {
    Table.Append();
    Table.FieldByName(QStringLiteral("Nr"))->SetAsInteger(Nr);
    Table.FieldByName(QStringLiteral("Name"))->SetAsString(Name);
    Table.FieldByName(QStringLiteral("Alt"))->SetAsString(QStringLiteral("weg"));
    Table.FieldByName(QStringLiteral("Preis"))->SetAsFloat(Preis);
    Table.Post();
  }
  // Nr, Name and Preis of every row in Nr order.
  std::vector<TRow> Geraete(const std::string& Table = "Geraet") {
    return Rows("SELECT Nr, Name, Preis FROM " + Table + " ORDER BY Nr");
  }
  // The table's properties as they stand, for an alteration that keeps them.
  static TProperties PropertiesOf(TKELVORTable& Table) {
    TProperties properties;
    properties.LocaleID = Table.LocaleID();
    properties.UserMajorVersion = Table.UserMajorVersion();
    properties.UserMinorVersion = Table.UserMinorVersion();
    properties.Encrypted = Table.Encrypted();
    properties.Password = Table.Password();
    properties.Description = Table.Description();
    properties.IndexPageSize = Table.IndexPageSize();
    properties.BlobBlockSize = Table.BlobBlockSize();
    properties.TextIndexFields = Table.TextIndexFields();
    return properties;
  }
  std::string FilePath(const std::string& Name) const { return FFolder + "/" + Name; }
};

const std::vector<TRow> kFilled = {{"1", "Bohrer", "19.5"}, {"2", "S\xE4ge", "7.25"}, {"3", "Zange", "12"}};

TEST_F(TableMaintenanceTest, MadeFilledAlteredAndMaintainedThroughTheComponent) {
  TKELVORTable& geraet = DefineGeraet(true);
  geraet.CreateTable({.UserMajorVersion = 2, .Description = QStringLiteral("Ger\u00E4te")});
  EXPECT_FALSE(geraet.Active());
  EXPECT_EQ(geraet.Description(), QStringLiteral("Ger\u00E4te"));
  EXPECT_EQ(geraet.UserMajorVersion(), 2);
  geraet.Open();
  AddGeraet(geraet, 2, QStringLiteral("Säge"), 7.25);
  AddGeraet(geraet, 1, QStringLiteral("Bohrer"), 19.5);
  AddGeraet(geraet, 3, QStringLiteral("Zange"), 12);
  // The primary definition went first, whatever its place in the list.
  EXPECT_EQ(Numbers(geraet, QStringLiteral("Nr")), (std::vector<int>{1, 2, 3}));
  geraet.Close();
  EXPECT_EQ(Geraete(), kFilled);

  // Name widened, Alt dropped, Menge added, an index on Name added.
  geraet.FieldDefs().Update();
  geraet.IndexDefs().Update();
  ASSERT_EQ(geraet.FieldDefs().Count(), 4);
  // The engine keeps the primary index without a name.
  EXPECT_EQ(geraet.IndexDefs().Items(0)->Fields(), QStringLiteral("Nr"));
  EXPECT_TRUE(geraet.IndexDefs().Items(0)->Options().Contains(TIndexOption::ixPrimary));
  geraet.FieldDefs().Find(QStringLiteral("Name"))->SetSize(30);
  geraet.FieldDefs().Remove(geraet.FieldDefs().Find(QStringLiteral("Alt")));
  geraet.FieldDefs().Add(QStringLiteral("Menge"), TFieldType::ftInteger);
  geraet.IndexDefs().Add(QStringLiteral("ByName"), QStringLiteral("Name"), {TIndexOption::ixCaseInsensitive});
  std::vector<uint16_t> progress;
  geraet.OnAlterProgress = [&](QObject*, uint16_t Percent) { progress.push_back(Percent); };
  std::vector<std::pair<TDataLossCause, QString>> lost;
  geraet.OnDataLost = [&](QObject*, TDataLossCause Cause, const QString& Context, bool& Continue, bool&) {
    lost.emplace_back(Cause, Context);
    Continue = true;
  };
  geraet.AlterTable(PropertiesOf(geraet), true);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(lost.front().first, TDataLossCause::dlFieldDeletion);
  // The new field was numbered above the highest number in use (Alt's 3
  // is free); the kept fields mapped by number carry their values over.
  EXPECT_EQ(geraet.FieldDefs().Find(QStringLiteral("Menge"))->FieldNo(), 5);
  EXPECT_EQ(Geraete(), kFilled);
  EXPECT_EQ(Rows("SELECT Menge FROM Geraet WHERE Nr = 1")[0][0], "NULL");
  EXPECT_EQ(geraet.Description(), QStringLiteral("Ger\u00E4te"));
  geraet.SetIndexName(QStringLiteral("ByName"));
  geraet.Open();
  EXPECT_EQ(geraet.FindField(QStringLiteral("Alt")), nullptr);
  EXPECT_EQ(Column(geraet, QStringLiteral("Name")),
            (std::vector<QString>{QStringLiteral("Bohrer"), QStringLiteral("Säge"), QStringLiteral("Zange")}));
  geraet.First();
  geraet.Edit();
  geraet.FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Akkubohrschrauber mit Koffer"));
  geraet.Post();
  geraet.Close();
  EXPECT_EQ(Rows("SELECT Name FROM Geraet WHERE Nr = 1")[0][0], "Akkubohrschrauber mit Koffer");

  // Exported and emptied while closed, imported back: equal.
  const QString file = QString::fromStdString(FilePath("geraet.txt"));
  geraet.ExportTable(file, ';', true, nullptr, QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:nn"), ',');
  const std::vector<TRow> exported = Geraete();
  geraet.EmptyTable();
  EXPECT_EQ(Geraete(), std::vector<TRow>{});
  int importEvents = 0;
  geraet.OnImportProgress = [&](QObject*, uint16_t) { ++importEvents; };
  geraet.ImportTable(file, ';', true, nullptr, QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:nn"), ',');
  EXPECT_GT(importEvents, 0);
  EXPECT_EQ(Geraete(), exported);

  // Emptied while open (the engine needs the table alone): the dataset
  // shows no rows at once; a shared open table is refused.
  geraet.Open();
  EXPECT_EQ(EngineErrorOf([&] { geraet.EmptyTable(); }), KELVOR_NEEDEXCLACCESS);
  geraet.Close();
  geraet.SetExclusive(true);
  geraet.Open();
  geraet.EmptyTable();
  EXPECT_TRUE(geraet.IsEmpty());
  EXPECT_EQ(Numbers(geraet, QStringLiteral("Nr")), std::vector<int>{});
  geraet.Close();
  geraet.SetExclusive(false);
  geraet.ImportTable(file, ';', true, nullptr, QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:nn"), ',');

  // Copied with its indexes, progress reported.
  int copyEvents = 0;
  geraet.OnCopyProgress = [&](QObject*, uint16_t) { ++copyEvents; };
  geraet.CopyTable(QString(), QStringLiteral("Kopie"));
  EXPECT_GT(copyEvents, 0);
  EXPECT_EQ(Geraete("Kopie"), exported);
  TKELVORTable& kopie = NewTable(QStringLiteral("Kopie"));
  kopie.IndexDefs().Update();
  EXPECT_NE(kopie.IndexDefs().FindDef(QStringLiteral("ByName")), nullptr);

  // Optimised in the order of an index, verified and repaired: sound throughout.
  int optimizeEvents = 0;
  geraet.OnOptimizeProgress = [&](QObject*, uint16_t) { ++optimizeEvents; };
  geraet.OptimizeTable(QStringLiteral("ByName"), true);
  EXPECT_GT(optimizeEvents, 0);
  EXPECT_EQ(Geraete(), exported);
  std::vector<QString> steps, log;
  geraet.OnVerifyProgress = [&](QObject*, const QString& Step, uint16_t) { steps.push_back(Step); };
  geraet.OnVerifyLog = [&](QObject*, const QString& Line) { log.push_back(Line); };
  EXPECT_TRUE(geraet.VerifyTable());
  EXPECT_FALSE(steps.empty());
  ASSERT_EQ(log.size(), 2u);
  EXPECT_TRUE(log[0].startsWith(QStringLiteral("Verification of table Geraet started at ")));
  EXPECT_TRUE(geraet.RepairTable(false));
  // A forced rebuild checks no index, so it cannot call the table sound.
  EXPECT_FALSE(geraet.RepairTable(true));
  EXPECT_EQ(Geraete(), exported);

  // Renamed: the component takes the name the engine reports.
  geraet.RenameTable(QStringLiteral("Werkzeug.dat"));
  EXPECT_EQ(geraet.TableName(), QStringLiteral("Werkzeug"));
  EXPECT_EQ(Geraete("Werkzeug"), exported);
  geraet.DeleteTable();
  EXPECT_FALSE(geraet.Exists());
  EXPECT_TRUE(kopie.Exists());
}

TEST_F(TableMaintenanceTest, WithoutPrimaryDefinitionTheAutomaticIndexComesFirst) {
  TKELVORTable& geraet = DefineGeraet(false);
  geraet.CreateTable({});
  geraet.IndexDefs().SetUpdated(false);
  geraet.IndexDefs().Update();
  ASSERT_EQ(geraet.IndexDefs().Count(), 2);
  EXPECT_TRUE(geraet.IndexDefs().Items(0)->Options().Contains(TIndexOption::ixPrimary));
  EXPECT_EQ(geraet.IndexDefs().Items(0)->Fields(), QStringLiteral("RecordID"));
  EXPECT_EQ(geraet.IndexDefs().Items(1)->Name(), QStringLiteral("ByPreis"));
  // An index built later over records reports its progress.
  geraet.Open();
  for (int n = 1; n <= 3; ++n) AddGeraet(geraet, n, QStringLiteral("G%1").arg(n), n);
  geraet.Close();
  std::vector<uint16_t> progress;
  geraet.OnIndexProgress = [&](QObject*, uint16_t Percent) { progress.push_back(Percent); };
  geraet.AddIndex(QStringLiteral("ByName"), QStringLiteral("Name"), {});
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), 100);

  // Without definitions of its own the table takes the dataset's.
  TKELVORTable& neu = NewTable(QStringLiteral("Neu"));
  platform::TFieldDefs& datasetDefs = static_cast<platform::TDataSet&>(neu).FieldDefs();
  datasetDefs.Add(QStringLiteral("Name"), TFieldType::ftString, 12);
  datasetDefs.Add(QStringLiteral("Nr"), TFieldType::ftInteger, 0, true);
  neu.CreateTable({});
  neu.Open();
  ASSERT_EQ(neu.FieldCount(), 2);
  EXPECT_EQ(neu.Fields()[0]->FieldName(), QStringLiteral("Name"));
  EXPECT_EQ(neu.FieldByName(QStringLiteral("Name"))->Size(), 12);
  EXPECT_TRUE(neu.FieldByName(QStringLiteral("Nr"))->Required());
}

TEST_F(TableMaintenanceTest, RefusalsLeaveNoTableAndNoHold) {
  // Two primary definitions: nothing is made.
  TKELVORTable& twice = DefineGeraet(true);
  twice.IndexDefs().Add(QStringLiteral("ByName"), QStringLiteral("Name"), {TIndexOption::ixPrimary});
  EXPECT_EQ(ErrorOf([&] { twice.CreateTable({}); }), QStringLiteral("Only one primary index allowed per table"));
  EXPECT_FALSE(twice.Exists());
  EXPECT_FALSE(twice.HoldsDatabase(TDatabaseHold::dhTable));
  twice.IndexDefs().Delete(twice.IndexDefs().Count() - 1);
  twice.CreateTable({});

  // Operations on the closed table refuse an open one.
  twice.Open();
  const std::vector<std::function<void()>> closedOnly = {
      [&] { twice.CreateTable({}); },
      [&] { twice.AlterTable({}, false); },
      [&] { twice.DeleteTable(); },
      [&] { twice.RenameTable(QStringLiteral("X")); },
      [&] { twice.OptimizeTable({}, false); },
      [&] { twice.VerifyTable(); },
      [&] { twice.RepairTable(false); },
      [&] { twice.UpgradeTable(); },
  };
  for (const auto& operation : closedOnly)
    EXPECT_EQ(ErrorOf(operation), QString::fromUtf8(platform::SDataSetOpen));

  // Another holds the table open: verify cannot have it alone, and lets go of the database.
  TKELVORTable& other = NewTable(QStringLiteral("Geraet"));
  other.SetTableName(QStringLiteral("Geraet"));
  EXPECT_NE(EngineErrorOf([&] { other.VerifyTable(); }), 0);
  EXPECT_FALSE(other.HoldsDatabase(TDatabaseHold::dhTable));
  EXPECT_EQ(other.Database(), nullptr);
  // A missing table: the engine's error.
  TKELVORTable& missing = NewTable(QStringLiteral("Fehlt"));
  EXPECT_EQ(EngineErrorOf([&] { missing.DeleteTable(); }), KELVOR_OSENOENT);
}

TEST_F(TableMaintenanceTest, ADamagedTableIsFoundByVerifyAndMendedByRepair) {
  TKELVORTable& geraet = DefineGeraet(true);
  geraet.CreateTable({});
  geraet.Open();
  for (int n = 1; n <= 5; ++n) AddGeraet(geraet, n, QStringLiteral("G%1").arg(n), n);
  geraet.Close();
  {
    // The next record ID put behind the records, written through an exclusive cursor.
    TLocalCursor cursor(*FDaten->Handle());
    cursor.SetTableName("Geraet");
    cursor.SetExclusive(true);
    cursor.OpenCursor();
    cursor.SetLastRecordID(2);
    cursor.FlushBuffers({.ForceDataHeader = true, .ForceIndexHeader = true, .ForceBlobHeader = true});
  }
  std::vector<QString> verifyLog, repairLog, repairSteps;
  geraet.OnVerifyLog = [&](QObject*, const QString& Line) { verifyLog.push_back(Line); };
  geraet.OnRepairLog = [&](QObject*, const QString& Line) { repairLog.push_back(Line); };
  geraet.OnRepairProgress = [&](QObject*, const QString& Step, uint16_t) { repairSteps.push_back(Step); };
  EXPECT_FALSE(geraet.VerifyTable());
  ASSERT_EQ(verifyLog.size(), 3u);
  EXPECT_EQ(verifyLog[1], QStringLiteral("Invalid next available record ID of 2"));
  EXPECT_FALSE(geraet.RepairTable(false));
  ASSERT_EQ(repairLog.size(), 3u);
  EXPECT_TRUE(repairLog[0].startsWith(QStringLiteral("Repair of table Geraet started at ")));
  EXPECT_EQ(repairLog[1], QStringLiteral("Invalid next available record ID of 2, error fixed"));
  EXPECT_FALSE(repairSteps.empty());
  verifyLog.clear();
  EXPECT_TRUE(geraet.VerifyTable());
  EXPECT_EQ(verifyLog.size(), 2u);
  geraet.Open();
  AddGeraet(geraet, 6, QStringLiteral("G6"), 6);
  EXPECT_EQ(Numbers(geraet, QStringLiteral("Nr")), (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace tablemaintenance_test
}  // namespace kelvor::components::testing
