// The table the data-aware controls are tested on, made by one factory: the
// tests ask MakeTestTables() for it and never name the dataset class, so the
// same tests run on the data-access base's in-memory dataset and on the
// engine's tables (see MakeTestTables below).
//
// Table "Kunden":
//   Nr     integer, unique: a post that repeats a number is refused
//   Name   string 40, required
//   Ort    string 30
//   Aktiv  boolean
//   Seit   date-time
//   Notiz  memo
// Row n (1-based) holds Nr n, Name "Kunde n", Ort KundenOrt(n), Aktiv on
// even rows, Seit 1 January 2020 + n days at 08:30, and on every third row
// the Notiz "Notiz n" and a second line "Zeile 2".
#pragma once

#include <cstdint>
#include <memory>

#include <QString>

#include "foundation/text/calendar.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/datasource.h"
#include "platform/data/tests/memdataset.h"

namespace kelvor::platform::testing {

inline QString KundenName(int N) { return QStringLiteral("Kunde %1").arg(N); }
inline QString KundenOrt(int N) {
  static const char* const towns[] = {"Berlin", "Köln", "München", "Hamburg", "Ulm"};
  return QString::fromUtf8(towns[(N - 1) % 5]);
}
// The day-count value of row n's Seit.
inline double KundenSeit(int N) {
  double day = 0, time = 0;
  (void)TryEncodeDate(2020, 1, 1, day);
  (void)TryEncodeTime(8, 30, 0, 0, time);
  return day + N + time;
}
inline QString KundenNotiz(int N) { return N % 3 == 0 ? QStringLiteral("Notiz %1\r\nZeile 2").arg(N) : QString(); }

class TTestTables {
 public:
  virtual ~TTestTables() = default;
  // The table with Rows rows, open on its first record; Source() shows it.
  virtual TDataSet& OpenKunden(int Rows) = 0;
  virtual TDataSource& Source() = 0;
  // Records the dataset read from its table (into its record buffers) since
  // the last reset.
  virtual int64_t Fetches() const = 0;
  virtual void ResetFetches() = 0;
  // The message the dataset raises when a post repeats a Nr.
  virtual QString KeyViolationMessage() const = 0;
};

// --- The in-memory tables ---------------------------------------------------------

// The base's in-memory dataset, counting the records it reads and refusing a
// Nr that another row holds.
class TCountingMemDataSet final : public TMemDataSet {
 public:
  int64_t Fetches = 0;

 protected:
  TGetResult GetRecord(TRecordBuffer Buffer, TGetMode GetMode, bool DoCheck) override {
    const TGetResult result = TMemDataSet::GetRecord(Buffer, GetMode, DoCheck);
    if (result == TGetResult::grOK) ++Fetches;
    return result;
  }
};

inline QString MemKeyViolationMessage() {
  return QStringLiteral("Schlüsselverletzung: Ein Datensatz mit diesem Schlüssel existiert bereits.");
}

class TMemTestTables final : public TTestTables {
 public:
  TMemTestTables() { FSource.SetDataSet(&FTable); }

  TDataSet& OpenKunden(int Rows) override {
    FTable.AddColumn(QStringLiteral("Nr"), TFieldType::ftInteger);
    FTable.AddColumn(QStringLiteral("Name"), TFieldType::ftString, 40, true);
    FTable.AddColumn(QStringLiteral("Ort"), TFieldType::ftString, 30);
    FTable.AddColumn(QStringLiteral("Aktiv"), TFieldType::ftBoolean);
    FTable.AddColumn(QStringLiteral("Seit"), TFieldType::ftDateTime);
    FTable.AddColumn(QStringLiteral("Notiz"), TFieldType::ftMemo);
    for (int n = 1; n <= Rows; ++n) AddRow(n);
    FTable.OnInternalPost = [this] { RefuseTakenNr(); };
    FTable.Open();
    FTable.Fetches = 0;
    return FTable;
  }
  TDataSource& Source() override { return FSource; }
  int64_t Fetches() const override { return FTable.Fetches; }
  void ResetFetches() override { FTable.Fetches = 0; }
  QString KeyViolationMessage() const override { return MemKeyViolationMessage(); }

 private:
  const TMemDataSet::TColumn& Column(int I) const { return FTable.Columns()[static_cast<size_t>(I)]; }

  void AddRow(int N) {
    QByteArray data(FTable.TableRecordSize(), '\0');
    auto put = [&data](const TMemDataSet::TColumn& C, const void* Value, size_t Size) {
      data[C.Offset] = 1;
      std::memcpy(data.data() + C.Offset + 1, Value, Size);
    };
    const int32_t nr = N;
    put(Column(0), &nr, 4);
    for (int i : {1, 2}) {
      const AnsiString text = ToAnsi(i == 1 ? KundenName(N) : KundenOrt(N));
      put(Column(i), text.data(), text.size());
    }
    const uint16_t aktiv = N % 2 == 0 ? 1 : 0;
    put(Column(3), &aktiv, 2);
    // A timestamp is stored as day number x 86,400,000 + milliseconds.
    TDayAndTime seit;
    (void)DayCountToDayAndTime(KundenSeit(N), seit);
    const double stamp = static_cast<double>(seit.Date) * kMSecsPerDay + seit.Time;
    put(Column(4), &stamp, 8);
    std::map<int, QByteArray> blobs;
    if (const QString notiz = KundenNotiz(N); !notiz.isEmpty()) {
      data[Column(5).Offset] = 1;
      blobs[6] = QStringToBytes(notiz);
    }
    FTable.AddStoredRow(std::move(data), std::move(blobs));
  }

  void RefuseTakenNr() {
    const TMemDataSet::TColumn& c = Column(0);
    const int32_t nr = FTable.FieldByName(QStringLiteral("Nr"))->AsInteger();
    int32_t own = -1;
    if (FTable.State() == TDataSetState::dsEdit) {
      const TBookmark bookmark = FTable.GetBookmark();
      std::memcpy(&own, bookmark.constData(), 4);
    }
    for (const TMemDataSet::TRow& row : FTable.Rows()) {
      if (row.Id == own || row.Data[c.Offset] == 0) continue;
      int32_t stored = 0;
      std::memcpy(&stored, row.Data.constData() + c.Offset + 1, 4);
      if (stored == nr) throw EDatabaseError(MemKeyViolationMessage());
    }
  }

  TCountingMemDataSet FTable;
  TDataSource FSource{nullptr};
};

// The tables the tests run on: the in-memory ones here; the same tests run
// once more on the engine's tables in a program of the component layer,
// which defines KELVOR_ENGINE_TEST_TABLES and the factory
// (engine/components/tests/dbcontrols/enginetesttables.cpp).
#ifdef KELVOR_ENGINE_TEST_TABLES
std::unique_ptr<TTestTables> MakeEngineTestTables();
inline std::unique_ptr<TTestTables> MakeTestTables() { return MakeEngineTestTables(); }
#else
inline std::unique_ptr<TTestTables> MakeTestTables() { return std::make_unique<TMemTestTables>(); }
#endif

}  // namespace kelvor::platform::testing
