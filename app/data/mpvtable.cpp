// The program's table class: guarded opening, the German error handlers and
// the record and table utilities.
#include "app/data/mpvtable.h"

#include <exception>

#include "app/common/dialogs.h"
#include "components/base/engineerror.h"
#include "components/query/query.h"
#include "components/session/database.h"
#include "foundation/engine/errors.h"
#include "platform/data/core/ansitext.h"

namespace quib {

namespace kp = kelvor::platform;

// The box is placed over the form that is active when the call is made, and the answer comes back
// as a modal result, which AskRetry compares with mrYes.
int DataMessage(const QString& Text, kp::TMsgDlgType Type, kp::TMsgDlgButtons Buttons, kp::TMsgDlgBtn DefaultButton) {
  kp::TMessageDialogRequest request;
  request.Text = Text;
  request.Type = Type;
  request.Buttons = Buttons;
  request.DefaultButton = DefaultButton;
  request.Over = GetActiveForm();
  return kp::MessageDialogs().Show(request);
}

namespace {

// The default button follows from the set of buttons: Yes when the set contains it, otherwise OK.
// A retry question therefore starts on Yes.
int ShowTableMessage(const QString& Text, kp::TMsgDlgType Type, kp::TMsgDlgButtons Buttons) {
  return DataMessage(Text, Type, Buttons,
                     Buttons.Contains(kp::TMsgDlgBtn::mbYes) ? kp::TMsgDlgBtn::mbYes : kp::TMsgDlgBtn::mbOK);
}

const kp::TMsgDlgButtons kTableOk{kp::TMsgDlgBtn::mbOK};
const kp::TMsgDlgButtons kTableYesNo{kp::TMsgDlgBtn::mbYes, kp::TMsgDlgBtn::mbNo};

void SayError(const QString& Text) { ShowTableMessage(Text, kp::TMsgDlgType::mtError, kTableOk); }
void SayWarning(const QString& Text) { ShowTableMessage(Text, kp::TMsgDlgType::mtWarning, kTableOk); }
// A Yes/No warning: Yes gives retry.
void AskRetry(const QString& Text, kp::TDataAction& Action) {
  // Any answer other than Yes leaves Action as the caller set it, so callers put daAbort there
  // first.
  if (ShowTableMessage(Text, kp::TMsgDlgType::mtWarning, kTableYesNo) == kp::mrYes)
    Action = kp::TDataAction::daRetry;
}

// The engine's code of E; 0 when E is not an engine error.
uint16_t EngineCode(const kp::EDatabaseError& E) {
  // The cast tells engine errors from those the data layer raises itself. Code 0 matches no named
  // case in the handlers' switches, so such an error ends in their default branch with its own
  // text.
  const auto* engine = dynamic_cast<const kelvor::EKELVOREngineError*>(&E);
  return engine == nullptr ? 0 : engine->ErrorCode();
}

QString MessageOf(const std::exception& E) {
  // The platform's exceptions carry their text as a QString, which is taken directly; only foreign
  // exceptions go through what(), read as UTF-8.
  if (const auto* own = dynamic_cast<const kp::Exception*>(&E)) return own->Message();
  return QString::fromUtf8(E.what());
}

const QString kTableLocked = QStringLiteral(
    "Die Tabelle die Sie gerade bearbeiten ist derzeit gesperrt, möchten Sie es nochmal probieren?");

}  // namespace

// A missing table or a failed Open is reported to the user and not thrown, so a caller learns the
// outcome from the table's state. After a failed Open the handlers are still installed; for a
// missing table the method returns before that step.
void TMPVTable::OpenTable() {
  if (!Exists()) {
    SayError(QStringLiteral("Die Tabelle %1 wurde nicht gefunden, öffnen nicht möglich!").arg(TableName()));
    return;
  }
  try {
    Open();
  } catch (const std::exception& E) {
    SayError(MessageOf(E));
  }
  InstallErrorHandlers();
}

void TMPVTable::InstallErrorHandlers() {
  using namespace std::placeholders;
  // Only empty slots are filled, so a handler assigned earlier keeps its place and a second
  // OpenTable changes nothing. The bound functions hold this table's address and must not be used
  // after it is destroyed.
  if (!OnEditError) OnEditError = std::bind(&TMPVTable::HandleEditError, this, _1, _2, _3);
  if (!OnPostError) OnPostError = std::bind(&TMPVTable::HandlePostError, this, _1, _2, _3);
  if (!OnDeleteError) OnDeleteError = std::bind(&TMPVTable::HandleDeleteError, this, _1, _2, _3);
}

namespace {

// The edit and delete errors: a locked record or table asks to try again; a
// record changed by another user is read anew (and the edit retried).
void HandleLockOrChange(kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action,
                        const QString& RecordLocked, const QString& Changed, bool RetryAfterChange) {
  // Abort is the outcome unless a branch below raises it to retry. A locked record answered with
  // No, for example, stays at daAbort.
  Action = kp::TDataAction::daAbort;
  switch (EngineCode(E)) {
    case kelvor::KELVOR_RECLOCKFAILED:
      AskRetry(RecordLocked, Action);
      break;
    case kelvor::KELVOR_LOCKED:
      AskRetry(kTableLocked, Action);
      break;
    case kelvor::KELVOR_KEYORRECDELETED:
      SayWarning(Changed);
      // The row is read anew before a retry, so that a repeated edit starts from the stored values
      // and not from the outdated ones.
      DataSet.Refresh();
      // An edit can go on with the fresh row. A delete is not repeated, because the user should
      // first see what the row now contains and then decide again.
      if (RetryAfterChange) Action = kp::TDataAction::daRetry;
      break;
    default:
      SayError(E.Message());
  }
}

}  // namespace

void TMPVTable::HandleEditError(kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action) {
  HandleLockOrChange(DataSet, E, Action,
                     QStringLiteral("Der Datensatz den Sie gerade bearbeiten ist derzeit gesperrt, möchten Sie es "
                                    "nochmal probieren?"),
                     QStringLiteral("Der Datensatz den Sie gerade bearbeiten hat sich zwischenzeitlich durch eine "
                                    "Bearbeitung geändert, er wird nun neu eingelesen."),
                     true);
}

void TMPVTable::HandleDeleteError(kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action) {
  HandleLockOrChange(DataSet, E, Action,
                     QStringLiteral("Der Datensatz den Sie löschen wollen ist derzeit gesperrt, möchten Sie es "
                                    "nochmal probieren?"),
                     QStringLiteral("Der Datensatz den Sie löschen wollen hat sich zwischenzeitlich durch eine "
                                    "Bearbeitung geändert, er wird nun neu eingelesen. Wenn Sie immer noch löschen "
                                    "wollen starten Sie die Lösch-Operation erneut."),
                     false);
}

namespace {

// The first required field of the record that is still empty: the data
// layer's own check refuses the post for it before the engine sees the row.
const kp::TField* EmptyRequiredField(const kp::TDataSet& DataSet) {
  for (int i = 0; i < DataSet.Fields().Count(); ++i) {
    const kp::TField* field = DataSet.Fields()[i];
    // Read-only fields and fields that are not stored data are passed over, since the user could
    // not fill them in. The first match in field order is the one named in the message.
    if (field->Required() && !field->ReadOnly() && field->FieldKind() == kp::TFieldKind::fkData && field->IsNull())
      return field;
  }
  return nullptr;
}

}  // namespace

void TMPVTable::HandlePostError(kp::TDataSet& DataSet, kp::EDatabaseError& E, kp::TDataAction& Action) {
  Action = kp::TDataAction::daAbort;
  const auto* engine = dynamic_cast<const kelvor::EKELVOREngineError*>(&E);
  // The record is searched for an empty field only when the error did not come from the engine; an
  // engine error brings its own field name.
  const kp::TField* empty = engine == nullptr ? EmptyRequiredField(DataSet) : nullptr;
  // The user sees the field's display label, not its column name. The label stays empty when the
  // engine's field name matches no field of this table.
  const QString label = engine != nullptr ? DisplayLabel(kp::FromAnsi(engine->ErrorFieldName()))
                        : empty != nullptr ? empty->DisplayLabel()
                                           : QString();
  // An empty required field found by the data layer is treated like the engine's own code for it,
  // so both give the same message. Example: a non-engine error with a required field still null
  // goes to KELVOR_REQDERR; with none null, EngineCode gives 0 and the default branch shows the
  // error's text.
  switch (empty != nullptr ? kelvor::KELVOR_REQDERR : EngineCode(E)) {
    case kelvor::KELVOR_KEYVIOL:
      SayError(QStringLiteral("Ein Datensatz mit den selben Schlüsselwerten existiert bereits, bitte ändern Sie "
                              "den Datensatz, um die Schlüsselwerte eindeutig (nur einmal vorkommend) zu machen."));
      break;
    case kelvor::KELVOR_REQDERR:
      SayError(QStringLiteral("Das Feld \"") + label +
               QStringLiteral("\" darf nicht leer sein, bitte machen Sie eine gültige Eingabe und speichern Sie dann."));
      break;
    case kelvor::KELVOR_KEYORRECDELETED:
      // Unlike after an edit error, nothing is read anew here: the record still holds the user's
      // unposted input, and the message leaves cancelling it to the user.
      SayWarning(QStringLiteral("Der Datensatz den Sie gerade bearbeiten hat sich zwischenzeitlich durch eine "
                                "Bearbeitung geändert, brechen Sie Ihre Bearbeitung ab und aktualisieren Sie die "
                                "Daten (über Navigator)."));
      break;
    case kelvor::KELVOR_MINVALERR:
    case kelvor::KELVOR_MAXVALERR:
      SayError(QStringLiteral("Die Eingabe, die Sie für das Feld \"") + label +
               QStringLiteral("\" gemacht haben, ist ungültig. Bitte ändern Sie Ihre Eingabe entsprechend ab."));
      break;
    case kelvor::KELVOR_LOCKED:
      // A locked table is the one post error that may pass without a change to the input, so only
      // here is a retry offered.
      AskRetry(QStringLiteral("Die Datenbank der Sie einen Datensatz hinzufügen wollen ist derzeit gesperrt, "
                              "möchten Sie es nochmal probieren?"),
               Action);
      break;
    default:
      SayError(E.Message());
  }
}

// Ends a pending edit or insert either way and does nothing in other states, so it may be called
// without checking first. A failure of Post is not caught here.
void TMPVTable::Browse(bool PostChanges) {
  const auto state = State();
  if (state != kp::TDataSetState::dsEdit && state != kp::TDataSetState::dsInsert) return;
  if (PostChanges)
    Post();
  else
    Cancel();
}

// Returns 0 when the statement ran, whether or not it found rows, and -1 after a failure that was
// already shown to the user. Engine and other standard exceptions from the statement do not leave
// the method, so a caller that goes on to delete the master row has to test the result.
int TMPVTable::DeleteDetails(const QString& DetailTableName, const QString& KeyFieldName, int Key) {
  int result = 0;
  kelvor::components::TKELVORQuery query(nullptr);
  // Session and database names are copied from this table so that the statement works on the same
  // database as the table does.
  query.SetSessionName(SessionName());
  query.SetDatabaseName(DatabaseName());
  try {
    // Only the key is bound as a parameter. The table and field names become part of the statement
    // as they are, so they must already be valid there.
    query.SetSQLText(QStringLiteral("DELETE FROM ") + DetailTableName + QStringLiteral(" WHERE ") + KeyFieldName +
                     QStringLiteral(" = :Key"));
    query.ParamByName(QStringLiteral("Key"))->SetAsInteger(Key);
    query.Prepare();
    query.ExecSQL();
  } catch (const kelvor::components::EKELVOREngineError& E) {
    result = -1;
    if (E.ErrorCode() == kelvor::KELVOR_RECLOCKFAILED)
      SayWarning(QStringLiteral("Löschen nicht möglich! Datensatz ist durch einen anderen Anwender gesperrt."));
    else
      SayWarning(QStringLiteral("Ein unbekannter Datenbankfehler ist aufgetreten!"));
  } catch (const std::exception& E) {
    result = -1;
    SayError(MessageOf(E));
  }
  // Reached after success and after a caught failure alike, so the statement is released in both
  // cases.
  query.Close();
  query.UnPrepare();
  return result;
}

// Empties the table row by row through Delete, so the dataset's delete events run for each row.
// With a transaction of its own the result is all or nothing.
void TMPVTable::DeleteAllRecords() {
  First();
  kelvor::components::TKELVORDatabase* database = Database();
  // Only a transaction started here is ended here; a caller's stays the caller's.
  const bool own = database != nullptr && !database->InTransaction();
  if (own) database->StartTransaction();
  try {
    while (!IsEmpty()) Delete();
    // The commit stands inside the try block, so a commit that fails is rolled back like a failed
    // delete.
    if (own) database->Commit(true);
  } catch (const std::exception&) {
    if (!own) throw;  // the caller's transaction: its owner rolls back
    SayWarning(QStringLiteral("Beim Leeren der Tabelle ist ein Fehler aufgetreten. Es wurde kein Datensatz gelöscht."));
    database->Rollback();
    // The rollback brings rows back that this dataset has already dropped, so it is read again.
    Refresh();
  }
}

void TMPVTable::EmptyRecord() {
  Edit();
  for (int i = 0; i < FieldCount(); ++i) {
    kp::TField* field = Fields()[i];
    // The auto-increment field keeps its value, so the emptied row is still the same record by its
    // number.
    if (field->DataType() != kp::TFieldType::ftAutoInc) field->Clear();
  }
  Post();
}

// Turns a field name into its label regardless of case, and gives an empty string for an unknown
// name. HandlePostError uses it for the field the engine reports.
QString TMPVTable::DisplayLabel(const QString& Feld) const {
  for (int i = 0; i < Fields().Count(); ++i)
    if (Fields()[i]->FieldName().compare(Feld, Qt::CaseInsensitive) == 0) return Fields()[i]->DisplayLabel();
  return {};
}

// The reverse of DisplayLabel. Should two fields share a label, the first in field order is
// returned.
QString TMPVTable::DisplayField(const QString& Label) const {
  for (int i = 0; i < Fields().Count(); ++i)
    if (Fields()[i]->DisplayLabel().compare(Label, Qt::CaseInsensitive) == 0) return Fields()[i]->FieldName();
  return {};
}

// Tests by really opening the table exclusively. It is left closed with exclusive mode off,
// whatever state it was in before, so the caller reopens it if needed. The exclusive hold is given
// up before returning: false describes the moment of the test and reserves nothing.
bool TMPVTable::IsNotExclusive(bool ShowMessage) {
  bool result = false;
  // The table is closed first so that the exclusive setting takes effect with the Open that
  // follows.
  Close();
  SetExclusive(true);
  try {
    Open();
  } catch (const kelvor::components::EKELVOREngineError& E) {
    // Only "in use by another" means not exclusive; any other failure is not that.
    if (E.ErrorCode() == kelvor::KELVOR_OSEACCES) {
      result = true;
      if (ShowMessage)
        SayError(QStringLiteral("Die Datei  \"%1\"  ist nicht im exklusiven Zugriff, Vorgang muß abgebrochen werden!")
                     .arg(TableName()));
    }
  } catch (const std::exception&) {
  }
  Close();
  SetExclusive(false);
  return result;
}

// Builds one line that identifies the current record. Example: StartText "Nr. ", separator ", "
// and two fields holding 7 and Saal give "Nr. 7, Saal".
QString TMPVTable::RecordIdentLabel(const QStringList& FieldNames, const QString& StartText,
                                    const QString& Separator) const {
  QString result = StartText;
  for (int i = 0; i < FieldNames.size(); ++i) {
    const kp::TField* field = FindField(FieldNames[i]);
    // A name without a field in this table adds neither a value nor a separator.
    if (field == nullptr) continue;
    result += field->AsString();
    if (i != FieldNames.size() - 1) result += Separator;
  }
  return result;
}

}  // namespace quib
