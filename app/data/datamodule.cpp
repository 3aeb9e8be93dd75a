// The data module: components, opening and closing of the database, and the
// booking rules on the shared tables.
#include "app/data/datamodule.h"

#include <cassert>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include <QScopeGuard>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/textroutines.h"
#include "app/controls/base64.h"
#include "components/dataset/kelvorrecord.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/db/fieldkinds.h"

namespace quib {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

Tdm* dm = nullptr;

namespace {

// The table password as the program has always stored it (Base64).
constexpr const char* kStoredTablePassword = "UXVpYlBsYW5lcjIw";

const kp::TMsgDlgButtons kOk{kp::TMsgDlgBtn::mbOK};
const kp::TMsgDlgButtons kYesNo{kp::TMsgDlgBtn::mbYes, kp::TMsgDlgBtn::mbNo};

// Told once the checked write that may be running has ended (TCheckedWrite::AfterWrite).
void Say(const QString& Text, kp::TMsgDlgType Type) {
  TCheckedWrite::AfterWrite([Text, Type] { DataMessage(Text, Type, kOk, kp::TMsgDlgBtn::mbOK); });
}
bool Confirm(const QString& Text) {
  return DataMessage(Text, kp::TMsgDlgType::mtConfirmation, kYesNo, kp::TMsgDlgBtn::mbNo) == kp::mrYes;
}

void CloseIfOpen(kc::TKELVORQuery& Query) {
  if (Query.Active()) Query.Close();
}

// Closes and opens a query again, when it is open.
void ReopenQuery(kc::TKELVORQuery& Query) {
  if (!Query.Active()) return;
  Query.Close();
  Query.Open();
}

void RefreshIfOpen(kp::TDataSet& DataSet) {
  if (DataSet.Active()) DataSet.Refresh();
}

// Before a table first opens: field objects for its own fields, made from
// its definitions, so that the calculated and lookup fields AddFields makes
// can stand beside them (a dataset with field objects makes no others).
kp::TDataSetNotifyEvent WithOwnFields(std::function<void(kp::TDataSet&)> AddFields) {
  return [AddFields = std::move(AddFields)](kp::TDataSet& DataSet) {
    if (DataSet.Fields().Count() > 0) return;
    DataSet.FieldDefs().Update();
    for (int i = 0; i < DataSet.FieldDefs().Count(); ++i) DataSet.FieldDefs().Items(i)->CreateField(&DataSet);
    AddFields(DataSet);
  };
}

// A quick finder: a record passes when the finder's text occurs in the text
// of the finder's field, whatever the letter case. With EmptyPassesAll a
// finder without text lets every record pass; a field the dataset lacks
// matches nothing.
kp::TFilterRecordEvent QuickFinder(const TQfVars* Finder, bool EmptyPassesAll = false,
                                   const QString& CalculatedField = QString(), const QString& SearchedField = QString()) {
  return [=](kp::TDataSet& DataSet, bool& Accept) {
    if (EmptyPassesAll && Finder->FinderText.isEmpty()) {
      Accept = true;
      return;
    }
    const QString name =
        !CalculatedField.isEmpty() && Finder->FinderField == CalculatedField ? SearchedField : Finder->FinderField;
    const kp::TField* field = DataSet.FindField(name);
    Accept = field != nullptr && ContainsText(Finder->FinderText, field->AsString(), false);
  };
}

// The bookings lists show date-times to the minute.
void SetDateTimeDisplayFormats(kp::TDataSet& DataSet) {
  for (int i = 0; i < DataSet.Fields().Count(); ++i)
    if (auto* field = dynamic_cast<kp::TDateTimeField*>(DataSet.Fields()[i]))
      field->SetDisplayFormat(QStringLiteral("dd.mm.yyyy hh:nn"));
}

// A date-time to the millisecond, so that two times of one minute compare equal.
int64_t Milliseconds(double DateTime) { return std::llround(DateTime * 86400000.0); }

}  // namespace

bool RefuseUnlessAdmin(const QString& Refusal) {
  if (dm == nullptr) return !AdminLoggedIn();
  return !dm->CheckRight(Tdm::TRight::rtAdministrator, Refusal);
}

QString DescriptionLine(const QString& Description) {
  if (Description.size() <= kDescriptionLength) return Description;
  return Description.left(kDescriptionLength) + QStringLiteral("... (Memo)");
}

// ---- TDynamicData ----------------------------------------------------------------------------

QString TDynamicData::GetDataValue(const QString& Key) const { return FValues.Values(Key); }

void TDynamicData::SetDataValue(const QString& Key, const QString& Value) {
  if (FValues.Values(Key) == Value && FValues.IndexOfName(Key) >= 0) return;
  FValues.SetValues(Key, Value);
  if (OnChange) OnChange(this, Key, Value);
}

// ---- Tdm -------------------------------------------------------------------------------------

Tdm::Tdm(kp::TComponent* AOwner)
    : kp::TComponent(AOwner),
      KELVOREngine1(this),
      KELVORSession1(this),
      KELVORDatabase1(this),
      tblSys(this),
      tblBenutzer(this),
      tblBenutzerLocate(this),
      tblBuchungenMD(this),
      tblBuchungenMR(this),
      tblResso(this),
      tblRessoBuch(this),
      tblRessoMR(this),
      qryUserBuchungen(this),
      qryRessoBuchungen(this),
      qryBuchRessoUser(this),
      Qry(this),
      dsBenutzer(this),
      dsBuchungenMD(this),
      dsResso(this),
      dsUserBuchungen(this),
      dsRessoBuchungen(this),
      dsQryBuchRessoUser(this),
      dsBuchungenMR(this),
      dsRessoBuch(this),
      dsRessoMR(this),
      FClashCheck(this),
      FUserCheck(this),
      FOwnerCheck(this),
      FSearchLookup(this) {
  Wire();
  dm = this;
}

Tdm::~Tdm() {
  if (KELVORDatabase1.Connected()) KELVORDatabase1.Close();
  // The engine outlives this module (other engine components share it).
  KELVOREngine1.SetBeforeUpdateTrigger(nullptr);
  if (dm == this) dm = nullptr;
}

QString Tdm::TablePassword() {
  const char* setting = std::getenv("QUIB_TABLE_PASSWORD");
  const QString stored = setting != nullptr && *setting != '\0' ? QString::fromUtf8(setting)
                                                                 : QString::fromLatin1(kStoredTablePassword);
  return QString::fromLatin1(Base64Decode(stored));
}

void Tdm::Wire() {
  KELVOREngine1.SetEngineType(kc::TEngineType::etClient);
  KELVOREngine1.SetEngineSignature(QStringLiteral("ZRZBVO_FBV"));
  KELVOREngine1.SetLockFileName(QStringLiteral("kelvor.lck"));
  KELVOREngine1.SetCreateTempTablesInDatabase(true);
  KELVOREngine1.SetBeforeUpdateTrigger(
      [this](QObject*, kc::TKELVORSession*, kc::TKELVORDatabase*, const QString& TableName,
             kc::TKELVORRecord* CurrentRecord) { BeforeUpdateTrigger(TableName, CurrentRecord); });
  KELVOREngine1.SetActive(true);

  KELVORSession1.SetSessionName(QStringLiteral("MainSession"));
  KELVORSession1.SetForceBufferFlush(true);
  KELVORSession1.SetKeepConnections(false);
  KELVORSession1.SetActive(true);

  KELVORDatabase1.SetSessionName(QStringLiteral("MainSession"));
  KELVORDatabase1.SetDatabaseName(QStringLiteral("MainBase"));
  KELVORDatabase1.AfterConnect = [this](QObject*) { AfterConnect(); };
  KELVORDatabase1.BeforeDisconnect = [this](QObject*) { BeforeDisconnect(); };

  struct TTableSetting {
    TMPVTable& Table;
    const char* Name;
    const char* Index;
  };
  const TTableSetting settings[] = {
      {tblBenutzer, "Benutzer", "Name_sx"},          {tblBenutzerLocate, "Benutzer", nullptr},
      {tblBuchungenMD, "Buchungen", "RessourceID_sx"}, {tblBuchungenMR, "Buchungen", "RessourceID_sx"},
      {tblResso, "Ressourcen", "Kategorie_Bezeichung_sx"}, {tblRessoBuch, "Ressourcen", "Kategorie_Bezeichung_sx"},
      {tblRessoMR, "Ressourcen", "Kategorie_Bezeichung_sx"},
  };
  for (const auto& setting : settings) {
    setting.Table.SetSessionName(QStringLiteral("MainSession"));
    setting.Table.SetDatabaseName(QStringLiteral("MainBase"));
    setting.Table.SetTableName(QString::fromLatin1(setting.Name));
    if (setting.Index != nullptr) setting.Table.SetIndexName(QString::fromLatin1(setting.Index));
  }
  tblBenutzerLocate.SetIndexFieldNames(QStringLiteral("BenutzerID"));
  tblSys.SetSessionName(QStringLiteral("MainSession"));

  const std::pair<kp::TDataSource*, kp::TDataSet*> sources[] = {
      {&dsBenutzer, &tblBenutzer},           {&dsBuchungenMD, &tblBuchungenMD},
      {&dsResso, &tblResso},                 {&dsUserBuchungen, &qryUserBuchungen},
      {&dsRessoBuchungen, &qryRessoBuchungen}, {&dsQryBuchRessoUser, &qryBuchRessoUser},
      {&dsBuchungenMR, &tblBuchungenMR},     {&dsRessoBuch, &tblRessoBuch},
      {&dsRessoMR, &tblRessoMR},
  };
  for (const auto& [source, dataSet] : sources) {
    source->SetDataSet(dataSet);
    source->SetAutoEdit(source != &dsRessoBuch && source != &dsRessoMR);
  }
  tblBuchungenMD.SetMasterSource(&dsRessoBuch);
  tblBuchungenMD.SetMasterFields(QStringLiteral("RessourceID"));

  for (kc::TKELVORQuery* query : {&qryUserBuchungen, &qryRessoBuchungen, &qryBuchRessoUser, &Qry, &FClashCheck, &FUserCheck,
                                    &FOwnerCheck, &FSearchLookup}) {
    query->SetSessionName(QStringLiteral("MainSession"));
    query->SetDatabaseName(QStringLiteral("MainBase"));
  }
  FClashCheck.SetSQLText(QStringLiteral(
      "SELECT COUNT(*) FROM Buchungen\n"
      "WHERE RessourceID = :NeueRessource\n"
      "AND BuchungsID <> :AktuellesItem\n"
      "AND Start < :NeueEndZeit\n"
      "AND Ende > :NeueStartZeit"));
  FUserCheck.SetSQLText(QStringLiteral("SELECT Nutzergruppe FROM Benutzer WHERE BenutzerID = :BenutzerID"));
  FOwnerCheck.SetSQLText(QStringLiteral("SELECT BenutzerID FROM Buchungen WHERE BuchungsID = :BuchungsID"));
  qryUserBuchungen.SetSQLText(QStringLiteral(
      "SELECT b.Start, b.Ende, b.Titel, b.Notiz, r.Bezeichnung, r.Kategorie, r.Beschreibung,\n"
      "u.BenutzerID\n"
      "FROM benutzer u JOIN buchungen b ON u.BenutzerID=b.BenutzerID JOIN ressourcen r ON "
      "b.RessourceID=r.RessourceID\n"
      "WHERE u.BenutzerID=:BenutzerID\n"
      "ORDER BY b.Start DESC"));
  qryUserBuchungen.SetDataSource(&dsBenutzer);
  qryRessoBuchungen.SetSQLText(QStringLiteral(
      "SELECT b.Start, b.Ende, b.Titel, b.Notiz, u.Name, u.Nutzergruppe, u.\"E-Mail\" \n"
      "FROM ressourcen r JOIN buchungen b ON r.RessourceID=b.RessourceID JOIN benutzer u ON "
      "b.BenutzerID=u.BenutzerID\n"
      "WHERE r.RessourceID=:RessourceID\n"
      "ORDER BY b.Start DESC"));
  qryRessoBuchungen.SetDataSource(&dsResso);
  // Every booking, until the quick finder searches (SearchBookingList).
  FListSearch.Apply(QString(), QString());

  tblBenutzer.OnNewRecord = [](kp::TDataSet& DataSet) {
    DataSet.FieldByName(QStringLiteral("Nutzergruppe"))->SetAsString(QStringLiteral("Standardnutzer"));
    DataSet.FieldByName(QStringLiteral("NoDelete"))->SetAsBoolean(false);
  };
  // Every write of a booking, a resource or a user is a checked write: the
  // rights its user holds by the stored row, and for a booking its owner and
  // the clash check, are judged in the transaction of the write.
  for (TMPVTable* bookings : {&tblBuchungenMD, &tblBuchungenMR}) {
    bookings->BeforePost = [this](kp::TDataSet& DataSet) { BeforeBookingPost(DataSet); };
    bookings->BeforeDelete = [this](kp::TDataSet& DataSet) { BeforeBookingDelete(DataSet); };
    bookings->AfterPost = [this](kp::TDataSet& DataSet) { EndWrite(DataSet, true); };
    bookings->AfterDelete = [this](kp::TDataSet& DataSet) { EndWrite(DataSet, true); };
    bookings->OnPostError = [this, bookings](kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action) {
      bookings->HandlePostError(DataSet, E, Action);
      if (Action != kp::TDataAction::daRetry) EndWrite(DataSet, false);
    };
    bookings->OnDeleteError = [this, bookings](kp::TDataSet& DataSet, kp::EDatabaseError& E,
                                               kp::TDataAction& Action) {
      bookings->HandleDeleteError(DataSet, E, Action);
      if (Action != kp::TDataAction::daRetry) EndWrite(DataSet, false);
    };
  }
  for (TMPVTable* resources : {&tblResso, &tblRessoBuch, &tblRessoMR})
    resources->BeforePost = [this](kp::TDataSet& DataSet) {
      BeforeAdminPost(DataSet, QStringLiteral("Ressourcen"), kResourceChangeRefused);
    };
  tblBenutzer.BeforePost = [this](kp::TDataSet& DataSet) {
    // The login page's password change (StorePassword) is the user's own.
    if (FPasswordChange) return;
    BeforeAdminPost(DataSet, QStringLiteral("Benutzer"), kUserChangeRefused);
  };
  for (TMPVTable* table : {&tblResso, &tblRessoBuch, &tblRessoMR, &tblBenutzer})
    table->OnPostError = [this, table](kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action) {
      table->HandlePostError(DataSet, E, Action);
      if (Action != kp::TDataAction::daRetry) EndWrite(DataSet, false);
    };
  // A user or resource goes with its bookings: the detail rows and the
  // master row are deleted in one transaction of the whole database, begun
  // before the delete and ended after it (or by the delete error handler).
  tblBenutzer.BeforeDelete = [this](kp::TDataSet&) {
    // Refused before any question; asked again in the delete's transaction.
    if (RefuseUnlessAdmin(kUserDeleteRefused)) kp::Abort();
    if (tblBenutzer.FieldByName(QStringLiteral("NoDelete"))->AsBoolean()) {
      Say(QStringLiteral("Dieser Benutzer kann nicht gelöscht werden, da er als Administrator gebraucht wird."),
          kp::TMsgDlgType::mtInformation);
      kp::Abort();
    }
    if (!Confirm(QStringLiteral("Wenn Sie den Benutzer löschen, werden auch alle verbundenen Buchungen gelöscht.\r\n"
                                "Soll der Benutzer gelöscht werden ?")))
      kp::Abort();
    CascadeDelete(tblBenutzer, QStringLiteral("BenutzerID"), kUserDeleteRefused);
  };
  for (TMPVTable* resources : {&tblResso, &tblRessoBuch}) {
    resources->BeforeDelete = [this, resources](kp::TDataSet&) {
      // A resource takes every user's bookings with it: not a standard
      // user's to delete, whichever list the delete comes from.
      if (RefuseUnlessAdmin(kResourceDeleteRefused)) kp::Abort();
      if (!Confirm(QStringLiteral("Wenn Sie die Ressource löschen, werden auch alle verbundenen Buchungen "
                                  "gelöscht.\r\nSoll die Ressource gelöscht werden ?")))
        kp::Abort();
      CascadeDelete(*resources, QStringLiteral("RessourceID"), kResourceDeleteRefused);
    };
  }
  // The booking list of all bookings is out of sight while users and
  // resources change (on their pages, or beside the planners): it is closed
  // and read again when the booking page shows it.
  const auto usersChanged = [this](kp::TDataSet&) {
    RefreshIfOpen(tblBuchungenMD);
    RefreshIfOpen(tblBuchungenMR);
    CloseIfOpen(qryBuchRessoUser);
    ReopenQuery(qryUserBuchungen);
  };
  const auto resourcesChanged = [this](kp::TDataSet&) {
    for (TMPVTable* table : {&tblRessoMR, &tblBuchungenMD, &tblBuchungenMR, &tblRessoBuch}) RefreshIfOpen(*table);
    ReopenQuery(qryRessoBuchungen);
    CloseIfOpen(qryBuchRessoUser);
  };
  tblBenutzer.AfterPost = [this, usersChanged](kp::TDataSet& DataSet) {
    EndWrite(DataSet, true);
    usersChanged(DataSet);
  };
  tblResso.AfterPost = [this, resourcesChanged](kp::TDataSet& DataSet) {
    EndWrite(DataSet, true);
    resourcesChanged(DataSet);
  };
  for (TMPVTable* resources : {&tblRessoBuch, &tblRessoMR})
    resources->AfterPost = [this](kp::TDataSet& DataSet) { EndWrite(DataSet, true); };
  for (TMPVTable* master : {&tblBenutzer, &tblResso, &tblRessoBuch}) {
    master->AfterDelete = [this, master, usersChanged, resourcesChanged](kp::TDataSet& DataSet) {
      EndWrite(DataSet, true);
      if (master == &tblBenutzer)
        usersChanged(DataSet);
      else if (master == &tblResso)
        resourcesChanged(DataSet);
    };
    master->OnDeleteError = [this, master](kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action) {
      master->HandleDeleteError(DataSet, E, Action);
      // A retry repeats the master delete inside the same transaction.
      if (Action != kp::TDataAction::daRetry) EndWrite(DataSet, false);
    };
  }
  // The owner's name beside each booking, from the users by number.
  for (TMPVTable* bookings : {&tblBuchungenMD, &tblBuchungenMR}) {
    bookings->BeforeOpen = WithOwnFields([this](kp::TDataSet& DataSet) {
      auto* owner = new kp::TStringField(&DataSet);
      owner->SetFieldName(QStringLiteral("Besitzer"));
      owner->SetSize(50);
      owner->SetFieldKind(kp::TFieldKind::fkLookup);
      owner->SetLookupDataSet(&tblBenutzerLocate);
      owner->SetKeyFields(QStringLiteral("BenutzerID"));
      owner->SetLookupKeyFields(QStringLiteral("BenutzerID"));
      owner->SetLookupResultField(QStringLiteral("Name"));
      owner->SetDataSet(&DataSet);
    });
  }
  // The description in one grid cell: mBeschreibung.
  for (TMPVTable* resources : {&tblResso, &tblRessoBuch}) {
    resources->BeforeOpen = WithOwnFields([](kp::TDataSet& DataSet) {
      auto* line = new kp::TStringField(&DataSet);
      line->SetFieldName(QStringLiteral("mBeschreibung"));
      // Room for the cut text and its mark.
      line->SetSize(kDescriptionLength + 10);
      line->SetFieldKind(kp::TFieldKind::fkCalculated);
      line->SetDataSet(&DataSet);
    });
    resources->OnCalcFields = [](kp::TDataSet& DataSet) {
      DataSet.FieldByName(QStringLiteral("mBeschreibung"))
          ->SetAsString(DescriptionLine(DataSet.FieldByName(QStringLiteral("Beschreibung"))->AsString()));
    };
  }

  TQFinder& finders = AppGlobals.QFinder;
  tblRessoBuch.SetOnFilterRecord(
      QuickFinder(&finders.BuchResso, false, QStringLiteral("mBeschreibung"), QStringLiteral("Beschreibung")));
  qryBuchRessoUser.SetOnFilterRecord(QuickFinder(&finders.BuchBuch, true));
  tblResso.SetOnFilterRecord(QuickFinder(&finders.RessoResso));
  qryRessoBuchungen.SetOnFilterRecord(QuickFinder(&finders.RessoHisto));
  tblBenutzer.SetOnFilterRecord(QuickFinder(&finders.UserUser));
  qryUserBuchungen.SetOnFilterRecord(QuickFinder(&finders.UserHisto));
  for (kc::TKELVORQuery* query : {&qryUserBuchungen, &qryRessoBuchungen, &qryBuchRessoUser})
    query->AfterOpen = SetDateTimeDisplayFormats;

  // The selected resource as the booking page names it. A refresh moves
  // the list without a scroll: the list opened empty on a first-run folder
  // and refreshed as the first resources came stands on one then.
  const auto publishResource = [this](kp::TDataSet& DataSet) {
    DynamicData.SetDataValue(QStringLiteral("RessoKat"),
                             DataSet.IsEmpty() ? QString()
                                               : DataSet.FieldByName(QStringLiteral("Bezeichnung"))->AsString() +
                                                     QStringLiteral(", ") +
                                                     DataSet.FieldByName(QStringLiteral("Kategorie"))->AsString());
  };
  tblRessoBuch.AfterScroll = publishResource;
  tblRessoBuch.AfterRefresh = publishResource;
}

void Tdm::DataBaseOpen() {
  KELVOREngine1.SetActive(true);
  KELVORSession1.SetPrivateDir(AppGlobals.Folders.TempGlobalDir);
  KELVORSession1.SetActive(true);
  KELVORSession1.AddPassword(TablePassword());
  KELVORDatabase1.SetDirectory(AppGlobals.Folders.DatenDir);
  KELVORDatabase1.Open();
}

void Tdm::AfterConnect() {
  for (TMPVTable* table : {&tblBenutzerLocate, &tblBuchungenMD, &tblBuchungenMR, &tblBenutzer, &tblResso,
                           &tblRessoBuch, &tblRessoMR})
    table->OpenTable();
}

void Tdm::SettleLeftEdits(bool Post) {
  for (TMPVTable* table : EditedTables()) {
    if (Post) {
      try {
        table->Browse(true);
        continue;
      } catch (const std::exception& E) {
        ShowException(E);
      }
    }
    table->Browse(false);
  }
}

void Tdm::BeforeDisconnect() {
  for (kc::TKELVORQuery* query : {&Qry, &qryUserBuchungen, &qryRessoBuchungen, &qryBuchRessoUser, &FSearchLookup})
    CloseIfOpen(*query);
  FClashCheck.UnPrepare();
  FUserCheck.UnPrepare();
  FOwnerCheck.UnPrepare();
  for (TMPVTable* table : EditedTables()) table->Browse(true);
  for (TMPVTable* table : {&tblBuchungenMD, &tblBuchungenMR, &tblBenutzer, &tblBenutzerLocate, &tblResso,
                           &tblRessoBuch, &tblRessoMR, &tblSys})
    table->Close();
}

bool Tdm::SearchBookingList() {
  const TQfVars& finder = AppGlobals.QFinder.BuchBuch;
  return FListSearch.Apply(finder.FinderField, finder.FinderText);
}

kp::TVariant Tdm::FirstValue(kc::TKELVORQuery& Query) {
  kp::TVariant value;
  try {
    Query.Open();
    if (!Query.IsEmpty()) value = Query.Fields()[0]->Value();
  } catch (...) {
    CloseIfOpen(Query);
    throw;
  }
  CloseIfOpen(Query);
  return value;
}

bool Tdm::CheckForDouble(int ABuchungsID, int AResourceID, double AStart, double AEnd) {
  kc::TKELVORQuery& query = FClashCheck;
  CloseIfOpen(query);
  if (!query.Prepared()) query.Prepare();
  query.ParamByName(QStringLiteral("NeueRessource"))->SetAsInteger(AResourceID);
  query.ParamByName(QStringLiteral("AktuellesItem"))->SetAsInteger(ABuchungsID);
  query.ParamByName(QStringLiteral("NeueEndZeit"))->SetAsDateTime(AEnd);
  query.ParamByName(QStringLiteral("NeueStartZeit"))->SetAsDateTime(AStart);
  const bool clash = FirstValue(query).AsInteger() > 0;
  if (clash)
    Say(QStringLiteral("Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert."),
        kp::TMsgDlgType::mtError);
  return clash;
}

bool Tdm::StoredGroup(int BenutzerID, QString& Group) {
  CloseIfOpen(FUserCheck);
  if (!FUserCheck.Prepared()) FUserCheck.Prepare();
  FUserCheck.ParamByName(QStringLiteral("BenutzerID"))->SetAsInteger(BenutzerID);
  const kp::TVariant group = FirstValue(FUserCheck);
  Group = kp::VarToStr(group);
  return !group.IsEmpty();
}

bool Tdm::CheckRight(TRight Right, const QString& Refusal) {
  const bool administrator = Right == TRight::rtAdministrator;
  if (!LoggedIn()) {
    Say(administrator ? Refusal : kNobodyLoggedIn, kp::TMsgDlgType::mtWarning);
    return false;
  }
  // With the user deleted on another workstation went every booking of
  // theirs, and so goes the login.
  TBenutzer& user = AppGlobals.Benutzer;
  QString group;
  // The login and the rights end after the message: the pages close once
  // it has been read.
  if (!StoredGroup(user.ID, group)) {
    Say(kOwnUserGone, kp::TMsgDlgType::mtError);
    TCheckedWrite::AfterWrite(EndLogin);
    return false;
  }
  user.Gruppe = group;
  if (user.IsAdmin && !user.MasterLogin && group != QStringLiteral("Administrator")) {
    // Demoted meanwhile: the rights end here, whatever this action needs.
    if (administrator) Say(kAdminRightsGone, kp::TMsgDlgType::mtWarning);
    TCheckedWrite::AfterWrite(EndAdminRights);
    return !administrator;
  }
  if (administrator && !user.IsAdmin) {
    Say(Refusal, kp::TMsgDlgType::mtWarning);
    return false;
  }
  return true;
}

bool Tdm::CheckBookingRight(int Owner, const QString& NotOwner) {
  return CheckRight(LoggedInAs(Owner) ? TRight::rtUser : TRight::rtAdministrator, NotOwner);
}

void Tdm::StorePassword(const QString& Digest) {
  FPasswordChange = true;
  const auto done = qScopeGuard([this] { FPasswordChange = false; });
  tblBenutzer.Edit();
  tblBenutzer.FieldByName(QStringLiteral("Hash"))->SetAsString(Digest);
  tblBenutzer.Post();
}

// ---- Checked writes --------------------------------------------------------------------------

TCheckedWrite* TCheckedWrite::FHolding = nullptr;

TCheckedWrite::TCheckedWrite(kc::TKELVORDatabase& Database, std::initializer_list<QString> Tables)
    : FDatabase(Database) {
  if (FDatabase.InTransaction()) return;
  if (Tables.size() == 0) {
    FDatabase.StartTransaction();
  } else {
    kp::TStringList names;
    for (const QString& table : Tables) names.Add(table);
    names.Add(QStringLiteral("Benutzer"));
    FDatabase.StartTransaction(&names);
  }
  FOwn = true;
  assert(FHolding == nullptr && "one transaction at a time");
  FHolding = this;
}

TCheckedWrite::~TCheckedWrite() {
  if (!FOwn) return;
  try {
    FDatabase.Rollback();
  } catch (...) {
    // The error that ended the write is the one reported.
  }
  try {
    Ended();
  } catch (...) {
    // As above: the write's own error goes on.
  }
}

void TCheckedWrite::Commit() {
  if (!FOwn) return;
  // A commit that fails has not taken effect and leaves the transaction
  // running: it stays this write's, to be rolled back.
  FDatabase.Commit(true);
  FOwn = false;
  Ended();
}

void TCheckedWrite::AfterWrite(std::function<void()> Action) {
  if (FHolding != nullptr)
    FHolding->FAfter.push_back(std::move(Action));
  else
    Action();
}

void TCheckedWrite::Ended() {
  if (FHolding == this) FHolding = nullptr;
  for (const std::function<void()>& action : std::exchange(FAfter, {})) action();
}

void Tdm::BeginWrite(const kp::TDataSet& DataSet, std::initializer_list<QString> Tables) {
  if (FWrite) return;
  FWrite = std::make_unique<TCheckedWrite>(KELVORDatabase1, Tables);
  FWriteOf = &DataSet;
}

void Tdm::EndWrite(const kp::TDataSet& DataSet, bool Commit) {
  if (!FWrite || FWriteOf != &DataSet) return;
  std::unique_ptr<TCheckedWrite> write = std::move(FWrite);
  FWriteOf = nullptr;
  if (Commit) write->Commit();
}

void Tdm::WithinWrite(kp::TDataSet& DataSet, const std::function<bool()>& Step, bool Cancel) {
  bool done = false;
  try {
    done = Step();
  } catch (...) {
    EndWrite(DataSet, false);
    throw;
  }
  if (done) return;
  EndWrite(DataSet, false);
  if (Cancel) DataSet.Cancel();
  // Abort's exception, raised here: one frame fewer for the unwinder to walk
  // twice on every refused booking.
  throw kp::EAbort();
}

// The rights, the owner and the clash check of a booking about to be
// written, in the transaction of the write: its locks keep every other
// workstation's checked write, a user's deletion with that user's bookings
// and a change of the user's group out until this one is committed, so two
// workstations racing for one slot cannot both win, no booking outlives its
// owner, and no right outlives its group.
void Tdm::BeforeBookingPost(kp::TDataSet& DataSet) {
  const int owner = DataSet.FieldByName(QStringLiteral("BenutzerID"))->AsInteger();
  BeginWrite(DataSet, {QStringLiteral("Buchungen")});
  WithinWrite(DataSet, [&] { return CheckBookingRight(owner, kNotOwnerEdit); }, true);
  WithinWrite(
      DataSet,
      [&] {
        QString group;
        if (Milliseconds(DataSet.FieldByName(QStringLiteral("Ende"))->AsDateTime()) <
            Milliseconds(DataSet.FieldByName(QStringLiteral("Start"))->AsDateTime()))
          Say(kEndBeforeStart, kp::TMsgDlgType::mtError);
        else if (owner != AppGlobals.Benutzer.ID && !StoredGroup(owner, group))
          Say(kBookingOwnerGone, kp::TMsgDlgType::mtError);
        else
          return !CheckForDouble(DataSet.FieldByName(QStringLiteral("BuchungsID"))->AsInteger(),
                                 DataSet.FieldByName(QStringLiteral("RessourceID"))->AsInteger(),
                                 DataSet.FieldByName(QStringLiteral("Start"))->AsDateTime(),
                                 DataSet.FieldByName(QStringLiteral("Ende"))->AsDateTime());
        return false;
      },
      false);
}

// A booking goes only by the right to it, judged in the transaction of the
// delete: the own one, or anyone's by an administrator.
void Tdm::BeforeBookingDelete(kp::TDataSet& DataSet) {
  BeginWrite(DataSet, {QStringLiteral("Buchungen")});
  WithinWrite(
      DataSet,
      [&] { return CheckBookingRight(DataSet.FieldByName(QStringLiteral("BenutzerID"))->AsInteger(), kNotOwnerDelete); },
      false);
}

void Tdm::BeforeAdminPost(kp::TDataSet& DataSet, const QString& Table, const QString& Refusal) {
  BeginWrite(DataSet, {Table});
  WithinWrite(DataSet, [&] { return CheckRight(TRight::rtAdministrator, Refusal); }, true);
}

void Tdm::CascadeDelete(TMPVTable& Table, const QString& KeyField, const QString& Refusal) {
  BeginWrite(Table, {});
  WithinWrite(
      Table,
      [&] {
        return CheckRight(TRight::rtAdministrator, Refusal) &&
               Table.DeleteDetails(QStringLiteral("Buchungen"), KeyField, Table.FieldByName(KeyField)->AsInteger()) !=
                   -1;
      },
      false);
}

void Tdm::BuchungDelete(const QString& Key) {
  bool number = false;
  const int id = Key.trimmed().toInt(&number);
  if (!number) kp::DatabaseError(QStringLiteral("'%1' ist keine gültige Buchungsnummer").arg(Key));
  {
    TCheckedWrite write(KELVORDatabase1, {QStringLiteral("Buchungen")});
    CloseIfOpen(FOwnerCheck);
    if (!FOwnerCheck.Prepared()) FOwnerCheck.Prepare();
    FOwnerCheck.ParamByName(QStringLiteral("BuchungsID"))->SetAsInteger(id);
    // A booking gone already is nobody's to refuse: the delete finds nothing.
    const kp::TVariant owner = FirstValue(FOwnerCheck);
    if (!CheckBookingRight(owner.IsEmpty() ? AppGlobals.Benutzer.ID : owner.IsNull() ? 0 : owner.AsInteger(),
                           kNotOwnerDelete))
      kp::Abort();
    CloseIfOpen(Qry);
    Qry.SetSQLText(QStringLiteral("DELETE FROM buchungen WHERE BuchungsID=:BuchungsID"));
    Qry.ParamByName(QStringLiteral("BuchungsID"))->SetAsInteger(id);
    Qry.ExecSQL();
    write.Commit();
  }
  RefreshIfOpen(tblBuchungenMD);
  RefreshIfOpen(tblBuchungenMR);
}

void Tdm::BuchungenCleanDate(double ADate, bool BeforeADate) {
  CloseIfOpen(Qry);
  Qry.SetSQLText(BeforeADate ? QStringLiteral("DELETE FROM buchungen\nWHERE Start<:Tag")
                             : QStringLiteral("DELETE FROM buchungen\nWHERE Start>:Tag"));
  // Midnight at the start of the day.
  Qry.ParamByName(QStringLiteral("Tag"))->SetAsDateTime(std::floor(ADate));
  try {
    Qry.Prepare();
    {
      TCheckedWrite write(KELVORDatabase1, {});
      // Every user's bookings of a span of time: an administrator's task.
      if (!CheckRight(TRight::rtAdministrator, kCleanUpRefused)) return;
      Qry.ExecSQL();
      write.Commit();
    }
    RefreshIfOpen(tblBuchungenMD);
    Say(QStringLiteral("Die Aktion wurde erfolgreich ausgeführt."), kp::TMsgDlgType::mtInformation);
  } catch (const std::exception&) {
    Say(QStringLiteral("Es ist ein Fehler aufgetreten. Die Aktion wurde abbgebrochen."), kp::TMsgDlgType::mtError);
  }
}

// The built-in administrator row keeps its name, group and login.
void Tdm::BeforeUpdateTrigger(const QString& TableName, kc::TKELVORRecord* CurrentRecord) {
  if (TableName != QStringLiteral("Benutzer") || CurrentRecord == nullptr) return;
  if (!CurrentRecord->FieldByName(QStringLiteral("NoDelete"))->AsBoolean()) return;
  CurrentRecord->FieldByName(QStringLiteral("Name"))->SetAsString(QStringLiteral("Admin"));
  CurrentRecord->FieldByName(QStringLiteral("Nutzergruppe"))->SetAsString(QStringLiteral("Administrator"));
  CurrentRecord->FieldByName(QStringLiteral("LoginName"))->SetAsString(QStringLiteral("Admin"));
  CurrentRecord->FieldByName(QStringLiteral("NoDelete"))->SetAsBoolean(true);
}

}  // namespace quib
