// Transfers through an open engine dataset: the delimited text file byte for
// byte and read back into an empty table (field lists with a name the table
// lacks, headers read from the file), the table stream saved into a stream
// that held other bytes and loaded into another table, the progress events,
// and the errors the cursor raises leaving the dataset usable.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "datasettest.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/strings.h"

namespace kelvor::components::testing {
namespace datasettransfer_test {
namespace {

class TDataSetTransferTest : public TDataSetTest {
 protected:
  // "Artikel": Nr (primary key), Name, Preis, Tag; and the empty "Ziel" of
  // the same fields.
  void CreateArtikel() {
    for (const char* table : {"Artikel", "Ziel"})
      Run(std::string("CREATE TABLE ") + table +
          " (Nr INTEGER NOT NULL, Name VARCHAR(20), Preis NUMERIC(10,2), Tag DATE, PRIMARY KEY (Nr))");
    Run("INSERT INTO Artikel VALUES (1, 'Stuhl', 49.9, '2024-03-01')");
    Run("INSERT INTO Artikel VALUES (2, 'Tisch; \"rund\"', 310.25, NULL)");
    Run("INSERT INTO Artikel VALUES (3, 'S\xE4ge', NULL, '1999-12-31')");
  }
  std::string FilePath(const std::string& Name) const { return FFolder + "/" + Name; }
  std::string FileBytes(const std::string& Name) const {
    std::ifstream in(FilePath(Name), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void WriteFile(const std::string& Name, const std::string& Bytes) const {
    std::ofstream(FilePath(Name), std::ios::binary) << Bytes;
  }
  static std::unique_ptr<platform::TStringList> Names(std::initializer_list<const char*> List) {
    auto names = std::make_unique<platform::TStringList>();
    for (const char* name : List) names->Add(QString::fromLatin1(name));
    return names;
  }
  std::vector<TRow> Rows(const std::string& Table) {
    return Select("SELECT Nr, Name, Preis, Tag FROM " + Table + " ORDER BY Nr");
  }
};

constexpr char kArtikelText[] =
    "Nr;Name;Preis;Tag\r\n"
    "1;\"Stuhl\";49,9;01.03.2024\r\n"
    "2;\"Tisch; \"\"rund\"\"\";310,25;\r\n"
    "3;\"S\xE4ge\";;31.12.1999\r\n";

TEST_F(TDataSetTransferTest, ExportWritesTheFileAndImportReadsItBackEqual) {
  CreateArtikel();
  TTableDataSet& artikel = NewDataSet("Artikel");
  artikel.Open();
  artikel.Next();
  std::vector<uint16_t> exportProgress;
  artikel.OnExportProgress = [&](QObject* Sender, uint16_t Percent) {
    EXPECT_EQ(Sender, &artikel);
    exportProgress.push_back(Percent);
  };
  artikel.ExportToFile(*artikel.Handle(), QString::fromStdString(FilePath("artikel.txt")), ';', true, nullptr,
                       QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:nn:ss"), ',');
  EXPECT_EQ(FileBytes("artikel.txt"), kArtikelText);
  ASSERT_FALSE(exportProgress.empty());
  EXPECT_EQ(exportProgress.back(), 100);
  // The export walked the cursor; the dataset stays on its record.
  EXPECT_EQ(artikel.FieldByName("Nr")->AsInteger(), 2);
  EXPECT_EQ(NumbersForward(artikel), (std::vector<int>{1, 2, 3}));

  // Read back through an open dataset on the empty table: it shows the rows at once.
  TTableDataSet& ziel = NewDataSet("Ziel");
  ziel.Open();
  int importEvents = 0;
  ziel.OnImportProgress = [&](QObject*, uint16_t) { ++importEvents; };
  ziel.ImportFromFile(*ziel.Handle(), QString::fromStdString(FilePath("artikel.txt")), ';', true, nullptr,
                      QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:nn:ss"), ',');
  EXPECT_GT(importEvents, 0);
  EXPECT_EQ(Rows("Ziel"), Rows("Artikel"));
  EXPECT_EQ(NumbersForward(ziel), (std::vector<int>{1, 2, 3}));

  // Exported again from the copy: the same bytes.
  ziel.ExportToFile(*ziel.Handle(), QString::fromStdString(FilePath("ziel.txt")), ';', true, nullptr,
                    QStringLiteral("dd.mm.yyyy"), QStringLiteral("hh:nn:ss"), ',');
  EXPECT_EQ(FileBytes("ziel.txt"), kArtikelText);
}

TEST_F(TDataSetTransferTest, ImportFieldListsAndHeaders) {
  CreateArtikel();
  TTableDataSet& ziel = NewDataSet("Ziel");
  ziel.Open();
  const auto import = [&](const std::string& Text, bool Headers, const platform::TStrings* Fields) {
    Run("DELETE FROM Ziel");
    WriteFile("in.txt", Text);
    ziel.ImportFromFile(*ziel.Handle(), QString::fromStdString(FilePath("in.txt")), ',', Headers, Fields,
                        QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:nn:ss"), '.');
    return Rows("Ziel");
  };
  // A listed name the table lacks leaves its column out; the others go by
  // the list's order, not the table's.
  const auto list = Names({"Name", "Lager", "Nr"});
  EXPECT_EQ(import("\"Hocker\",\"Keller\",7\r\n\"Bank\",\"Hof\",8\n", false, list.get()),
            (std::vector<TRow>{{"7", "Hocker", "NULL", "NULL"}, {"8", "Bank", "NULL", "NULL"}}));
  // With headers the file names its columns and the list is ignored (dates
  // read back as day numbers: 737484 is 2020-02-29).
  EXPECT_EQ(import("Tag,Nr,Preis\r\n2020-02-29,5,1.5\r\n", true, list.get()),
            (std::vector<TRow>{{"5", "NULL", "1.5000", "737484"}}));
  // Without list and headers the columns are the table's fields in order.
  EXPECT_EQ(import("9,\"Regal\",12.75,2001-01-01\r\n", false, nullptr),
            (std::vector<TRow>{{"9", "Regal", "12.7500", "730486"}}));
  EXPECT_EQ(NumbersForward(ziel), (std::vector<int>{9}));
}

TEST_F(TDataSetTransferTest, TransferErrorsComeFromTheCursorAndLeaveTheDataSetUsable) {
  CreateArtikel();
  TTableDataSet& artikel = NewDataSet("Artikel");
  artikel.Open();
  artikel.Last();
  const auto unknown = Names({"Nr", "Farbe"});
  EXPECT_EQ(EngineErrorOf([&] {
              artikel.ExportToFile(*artikel.Handle(), QString::fromStdString(FilePath("x.txt")), ';', false,
                                   unknown.get(), {}, {}, ',');
            }),
            KELVOR_OUTOFRANGE);
  // A decimal separator equal to the delimiter would cut numbers apart.
  EXPECT_EQ(EngineErrorOf([&] {
              artikel.ExportToFile(*artikel.Handle(), QString::fromStdString(FilePath("x.txt")), ',', false,
                                   nullptr, {}, {}, ',');
            }),
            KELVOR_EXPORTERROR);
  WriteFile("bad.txt", "1,\"Stuhl\",kein Preis,\r\n");
  TTableDataSet& ziel = NewDataSet("Ziel");
  ziel.Open();
  EXPECT_EQ(EngineErrorOf([&] {
              ziel.ImportFromFile(*ziel.Handle(), QString::fromStdString(FilePath("bad.txt")), ',', false, nullptr,
                                  {}, {}, '.');
            }),
            KELVOR_IMPORTERROR);
  EXPECT_EQ(artikel.FieldByName("Nr")->AsInteger(), 3);
  EXPECT_EQ(NumbersForward(artikel), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(NumbersForward(ziel), std::vector<int>{});
}

TEST_F(TDataSetTransferTest, StreamSavedOverOldBytesAndLoadedIntoAnotherTable) {
  CreateArtikel();
  TTableDataSet& artikel = NewDataSet("Artikel");
  artikel.Open();
  artikel.Next();
  platform::TMemoryStream stream(QByteArray(100000, 'x'));
  stream.SetPosition(500);
  int saveEvents = 0;
  artikel.OnSaveToStreamProgress = [&](QObject*, uint16_t) { ++saveEvents; };
  artikel.SaveToStreamCursor(*artikel.Handle(), stream);
  EXPECT_GT(saveEvents, 0);
  // The stream holds the table stream alone, from its first byte.
  ASSERT_LT(stream.Size(), 100000);
  EXPECT_NE(stream.Bytes().front(), 'x');
  EXPECT_EQ(artikel.FieldByName("Nr")->AsInteger(), 2);

  TTableDataSet& ziel = NewDataSet("Ziel");
  ziel.Open();
  int loadEvents = 0;
  ziel.OnLoadFromStreamProgress = [&](QObject*, uint16_t) { ++loadEvents; };
  // Read from position 0 whatever the stream's position.
  stream.SetPosition(stream.Size());
  ziel.LoadFromStreamCursor(*ziel.Handle(), stream);
  EXPECT_GT(loadEvents, 0);
  EXPECT_EQ(Rows("Ziel"), Rows("Artikel"));
  EXPECT_EQ(NumbersForward(ziel), (std::vector<int>{1, 2, 3}));

  // Saving the same records again gives the same bytes.
  platform::TMemoryStream again;
  ziel.SaveToStreamCursor(*ziel.Handle(), again);
  EXPECT_EQ(again.Bytes(), stream.Bytes());

  // Bytes that are no table stream: the cursor's error, nothing added.
  platform::TMemoryStream junk(QByteArray("no stream at all"));
  EXPECT_EQ(EngineErrorOf([&] { ziel.LoadFromStreamCursor(*ziel.Handle(), junk); }), KELVOR_LOADSTREAMERROR);
  EXPECT_EQ(StoredCount("Ziel"), 3);
}

}  // namespace
}  // namespace datasettransfer_test
}  // namespace kelvor::components::testing
