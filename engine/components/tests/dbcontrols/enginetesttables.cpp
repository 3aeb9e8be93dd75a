// The data-aware controls' test table on the engine: "Kunden" as testtables.h
// describes it, in a fresh folder opened as a database of the component
// layer's default session, shown through an engine dataset that counts the
// records it reads. The controls' tests (platform/dbcontrols/tests) are
// compiled once more with this factory into components_dbcontrols_tests, so
// the grid, the edits and the navigator run on engine tables too.
//
// Nr is unique through a secondary index; the table keeps its automatic
// primary index, so the dataset shows the records in the order they were
// added and a changed Nr leaves its record where it stood, as in memory.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "components/base/engineerror.h"
#include "components/session/session.h"
#include "components/session/startup.h"
#include "cursor/blobs/blobbuffer.h"
#include "cursor/facade/localcursor.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/tests/tempfolder.h"
#include "foundation/text/calendar.h"
#include "platform/dbcontrols/tests/testtables.h"
#include "tabledataset.h"

namespace kelvor::platform::testing {
namespace {

using components::testing::TTableDataSet;

class TEngineTestTables final : public TTestTables {
 public:
  TEngineTestTables() {
    static int databases = 0;
    FSession = &components::GetDefaultSession()->Handle();
    FDatabase = &FSession->OpenDataDirectory("Controls" + std::to_string(++databases), FFolder.Path());
  }
  ~TEngineTestTables() override {
    FSource.SetDataSet(nullptr);
    FTable.reset();
    FSession->CloseDataDirectory(FDatabase, false);
  }

  TDataSet& OpenKunden(int Rows) override {
    Run("CREATE TABLE Kunden (Nr INTEGER, Name VARCHAR(40) NOT NULL, Ort VARCHAR(30), Aktiv BOOLEAN, "
        "Seit TIMESTAMP, Notiz MEMO)");
    Run("CREATE UNIQUE INDEX ByNr ON Kunden (Nr)");
    Fill(Rows);
    FTable = std::make_unique<TTableDataSet>(*FDatabase, "Kunden");
    FSource.SetDataSet(FTable.get());
    FTable->Open();
    FTable->Fetches = 0;
    return *FTable;
  }
  TDataSource& Source() override { return FSource; }
  int64_t Fetches() const override { return FTable != nullptr ? FTable->Fetches : 0; }
  void ResetFetches() override {
    if (FTable != nullptr) FTable->Fetches = 0;
  }
  QString KeyViolationMessage() const override { return FKeyViolation; }

 private:
  void Run(const std::string& Text) { components::testing::RunStatement(*FDatabase, Text); }

  // Row n as testtables.h gives it, written straight through a cursor (the
  // grid's tests ask for 100,000 rows); then a row that repeats Nr 1, whose
  // refusal is the message the table raises for a repeated number.
  void Fill(int Rows) {
    TLocalCursor writer(*FDatabase);
    writer.SetTableName("Kunden");
    writer.SetExclusive(true);
    writer.OpenCursor();
    std::vector<uint8_t> record(static_cast<size_t>(writer.RecordSize()));
    for (int n = 1; n <= Rows; ++n) {
      MakeRow(writer, record.data(), n, n);
      writer.AppendRecord(record.data(), {.RefreshFilter = false});
      FreeNote(writer, record.data());
    }
    if (Rows > 0) {
      MakeRow(writer, record.data(), 1, Rows + 1);
      try {
        writer.AppendRecord(record.data(), {.RefreshFilter = false});
      } catch (const components::EKELVOREngineError& E) {
        FKeyViolation = E.Message();
      }
      FreeNote(writer, record.data());
    }
    writer.CloseCursor();
  }

  // A note the writer opened stays open after the record is written (as a
  // dataset's field closes its BLOB after the post).
  static void FreeNote(TDataCursor& Writer, uint8_t* Buffer) {
    if (Writer.ValidBlobHandle(6, Buffer, false)) Writer.FreeBlob(6, Buffer);
  }

  // Row n's values with number Nr in Buffer.
  static void MakeRow(TDataCursor& Writer, uint8_t* Buffer, int32_t Nr, int n) {
    Writer.InitRecord(Buffer);
    Writer.PutField(1, Buffer, &Nr);
    const AnsiString name = ToAnsi(KundenName(n));
    const AnsiString ort = ToAnsi(KundenOrt(n));
    Writer.PutField(2, Buffer, name.c_str());
    Writer.PutField(3, Buffer, ort.c_str());
    const uint16_t aktiv = n % 2 == 0 ? 1 : 0;
    Writer.PutField(4, Buffer, &aktiv);
    // The record form of a timestamp: day number x 86,400,000 + milliseconds.
    TDayAndTime seit;
    (void)DayCountToDayAndTime(KundenSeit(n), seit);
    const double stamp = static_cast<double>(seit.Date) * kMSecsPerDay + seit.Time;
    Writer.PutField(5, Buffer, &stamp);
    if (const QString notiz = KundenNotiz(n); !notiz.isEmpty()) {
      const AnsiString text = ToAnsi(notiz);
      int32_t size = 0;
      Writer.OpenBlob(6, Buffer, bmReadWrite, size);
      Writer.PutBlob(6, Buffer, 0, text.data(), static_cast<int32_t>(text.size()), false);
    }
  }

  TTempFolder FFolder{"kelvor-dbcontrols-"};
  TDataSession* FSession = nullptr;
  TDataDirectory* FDatabase = nullptr;
  std::unique_ptr<TTableDataSet> FTable;
  TDataSource FSource{nullptr};
  QString FKeyViolation;
};

}  // namespace

std::unique_ptr<TTestTables> MakeEngineTestTables() { return std::make_unique<TEngineTestTables>(); }

}  // namespace kelvor::platform::testing
