// The tables the planner tests run on: bookings (the fields a booking page
// maps: start, end, key, title, notes, colour, resource, owner) and
// resources (id and name), each behind a data source. Made in one place so
// the same tests can run on the engine's tables: MakeBookingTables is the
// only function that knows the datasets are the in-memory ones.
#pragma once

#include <memory>

#include <QDate>
#include <QTime>

#include "platform/data/db/datasource.h"
#include "platform/data/tests/memdataset.h"
#include "platform/planner/source/daysource.h"

namespace kelvor::platform::testing {

// A date-time as the datasets hold it.
inline double At(int Year, int Month, int Day, int Hour = 0, int Minute = 0) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(Year, Month, Day))) + (Hour * 60 + Minute) / 1440.0;
}

struct TBookingTables {
  std::unique_ptr<TDataSet> Bookings;
  std::unique_ptr<TDataSet> Resources;
  TDataSource BookingSource{nullptr};
  TDataSource ResourceSource{nullptr};
  ~TBookingTables() {
    BookingSource.SetDataSet(nullptr);
    ResourceSource.SetDataSet(nullptr);
  }
};

inline std::unique_ptr<TBookingTables> MakeBookingTables() {
  auto tables = std::make_unique<TBookingTables>();
  auto bookings = std::make_unique<TMemDataSet>();
  bookings->SetName(QStringLiteral("tblBuchungen"));
  bookings->AddColumn(QStringLiteral("BuchungsID"), TFieldType::ftInteger);
  bookings->AddColumn(QStringLiteral("RessourceID"), TFieldType::ftInteger);
  bookings->AddColumn(QStringLiteral("BenutzerID"), TFieldType::ftInteger);
  bookings->AddColumn(QStringLiteral("Start"), TFieldType::ftDateTime);
  bookings->AddColumn(QStringLiteral("Ende"), TFieldType::ftDateTime);
  bookings->AddColumn(QStringLiteral("Titel"), TFieldType::ftString, 80);
  bookings->AddColumn(QStringLiteral("Notiz"), TFieldType::ftMemo);
  bookings->AddColumn(QStringLiteral("Color"), TFieldType::ftFloat);
  bookings->AddColumn(QStringLiteral("Plannerkey"), TFieldType::ftString, 40);
  bookings->Open();
  auto resources = std::make_unique<TMemDataSet>();
  resources->AddColumn(QStringLiteral("RessourceID"), TFieldType::ftInteger);
  resources->AddColumn(QStringLiteral("Bezeichnung"), TFieldType::ftString, 50);
  resources->Open();
  tables->Bookings = std::move(bookings);
  tables->Resources = std::move(resources);
  tables->BookingSource.SetDataSet(tables->Bookings.get());
  tables->ResourceSource.SetDataSet(tables->Resources.get());
  return tables;
}

inline void AddResource(TDataSet& Resources, int Id, const QString& Name) {
  Resources.Append();
  Resources.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(Id);
  Resources.FieldByName(QStringLiteral("Bezeichnung"))->SetAsString(Name);
  Resources.Post();
}

inline void AddBooking(TDataSet& Bookings, int Id, int Resource, double Start, double End, const QString& Title,
                       const QString& Key, const QString& Notes = QString()) {
  Bookings.Append();
  Bookings.FieldByName(QStringLiteral("BuchungsID"))->SetAsInteger(Id);
  Bookings.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(Resource);
  Bookings.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(1);
  Bookings.FieldByName(QStringLiteral("Start"))->SetAsDateTime(Start);
  Bookings.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(End);
  Bookings.FieldByName(QStringLiteral("Titel"))->SetAsString(Title);
  Bookings.FieldByName(QStringLiteral("Plannerkey"))->SetAsString(Key);
  if (!Notes.isEmpty()) Bookings.FieldByName(QStringLiteral("Notiz"))->SetAsString(Notes);
  Bookings.Post();
}

// The booking with this key (the current row moves to it).
inline bool FindBooking(TDataSet& Bookings, const QString& Key) {
  return Bookings.Locate(QStringLiteral("Plannerkey"), TVariant(Key), TLocateOptions{});
}

// The field mapping of the booking page's day sources.
inline void MapBookingFields(TDBDaySource& Source) {
  Source.StartTimeField = QStringLiteral("Start");
  Source.EndTimeField = QStringLiteral("Ende");
  Source.KeyField = QStringLiteral("Plannerkey");
  Source.SubjectField = QStringLiteral("Titel");
  Source.NotesField = QStringLiteral("Notiz");
  Source.ResourceField = QStringLiteral("RessourceID");
  Source.ResourceIDField = QStringLiteral("RessourceID");
  Source.ResourceNameField = QStringLiteral("Bezeichnung");
}

}  // namespace kelvor::platform::testing
