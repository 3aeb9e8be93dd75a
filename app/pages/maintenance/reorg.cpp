// The reorganisation run over the tables of the data folder.
#include "app/pages/maintenance/reorg.h"

#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/common/filelists.h"
#include "app/data/datamodule.h"
#include "app/data/mpvtable.h"
#include "app/pages/maintenance/offline.h"
#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"

namespace quib {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

// Rebuilds and optimises the data folder's tables one after another while the program's own
// database is offline. The button's handler checks the rights, opens a TDatabaseOffline scope,
// lists the files and passes each name to ReorganizeTable, which uses the one member Table for all
// of them. Progress reaches the bar through the table's event, and the log records each step. At
// the end the user decides about the backup copies, and the database is brought back.
TfrmReorg* frmReorg = nullptr;

namespace {

TMaintenanceTexts ReorgTexts() {
  // The values are matched to the members of TMaintenanceTexts by position. Four of them are plain
  // strings, so a swapped pair would still compile.
  return {
      QStringLiteral("Datenreorganisation"),
      QStringLiteral("Reorganisation der Datenbank"),
      QStringLiteral("Reorganisation der Datenbanken!"),
      {QStringLiteral("Von Zeit zu Zeit sollten Sie die Datenreorganisation starten. Durch die Reorganisation wird der "
                      "Zugriff auf die Daten beschleunigt. Führen Sie die Reorganisation ca. 3 mal im Jahr durch, "
                      "oder  wenn Sie viele Daten gelöscht haben! Und nachdem die Datenbanken repariert wurden. Bei "
                      "großen Datenbeständen kann die Reorganisation einige Zeit in Anspruch nehmen."),
       QStringLiteral("WICHTIG: Starten Sie die Reorganisation nur, wenn Sie über eine aktuelle Datensicherung der "
                      "Daten verfügen. Unterbrechen Sie den Reorgansiationslauf auf keinen Fall, dies kann zu "
                      "Datenverlusten führen. Solange die Festplatte arbeitet und die Fortschrittsanzeige läuft, "
                      "arbeitet das Programm. Es wird empfohlen keine weiteren Programme auszuführen.")},
      QStringLiteral("Reorganisation starten"),
  };
}

// Shown with the form library's message dialog, at its default place.
int Ask(const QString& Text, kp::TMsgDlgType Type, kp::TMsgDlgButtons Buttons, kp::TMsgDlgBtn Default) {
  kp::TMessageDialogRequest request;
  request.Text = Text;
  request.Type = Type;
  request.Buttons = Buttons;
  request.DefaultButton = Default;
  return kp::MessageDialogs().Show(request);
}

// A file the reorganisation leaves alone.
const QString kSkippedFile = QStringLiteral("USER.DAT");

}  // namespace

TfrmReorg::TfrmReorg(QWidget* Parent)
    : TMaintenanceDialog(Parent, ReorgTexts()), btnReorg(StartButton), Memo(Log),
      Table(std::make_unique<TMPVTable>(nullptr)) {
  setObjectName(QStringLiteral("frmReorg"));
  btnReorg->setObjectName(QStringLiteral("btnReorg"));
  Memo->setObjectName(QStringLiteral("Memo"));
  Table->SetDatabaseName(QStringLiteral("MainBase"));
  Table->SetSessionName(QStringLiteral("MainSession"));
  Table->OnOptimizeProgress = [this](QObject* Sender, uint16_t PercentDone) {
    TableOptimizeProgress(Sender, PercentDone);
  };
  connect(btnReorg, &QPushButton::clicked, this, [this] { btnReorgClick(); });
  frmReorg = this;
}

TfrmReorg::~TfrmReorg() {
  // Cleared only if it still points here, so destroying an older dialog does not wipe the pointer
  // to a newer one.
  if (frmReorg == this) frmReorg = nullptr;
}

void TfrmReorg::TableOptimizeProgress(QObject*, uint16_t PercentDone) {
  ProgressBar1->setValue(PercentDone);
  // The optimisation runs in the interface's own thread, so without this the bar would not be
  // repainted until the end.
  ProcessMessages();
}

void TfrmReorg::btnReorgClick() {
  // Must come before the database goes offline, because the check reads the user's stored row.
  if (!MayRun()) return;
  // From here on, an exception that leaves the handler still brings the database back, through the
  // destructor of this scope.
  TDatabaseOffline offline(*dm);
  QStringList names;
  ListFiles(AppGlobals.Folders.DatenDir, QStringLiteral("*.dat"), names, 0);
  if (names.isEmpty()) {
    CenteredMessageDlg(QStringLiteral("Es wurden keine Dateien zur Reorganisation gefunden!\r\nDatenbankpfad: ") +
                           AppGlobals.Folders.DatenDir,
                       TMsgDlgType::mtInformation, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
  } else {
    // Letter case is ignored, so "user.dat" is left out too.
    names.removeIf([](const QString& Name) { return Name.compare(kSkippedFile, Qt::CaseInsensitive) == 0; });
    ClearLog();
    AddToLog(QStringLiteral("Beginne Reorganisation...\r\n"));
    TWaitCursor wait;
    for (const QString& name : names) {
      // The offline scope stopped the session, and with it the table passwords were forgotten.
      // Both must be back before a table is opened.
      offline.StartSession();
      ProcessMessages();
      ReorganizeTable(name);
    }
    AddToLog(QStringLiteral("Reorganisation beendet\r\n"));
    AskDeleteBackups();
  }
  // Called explicitly so that a failure to reconnect is reported; the destructor would swallow it.
  // It also runs when no files were found, since the database is offline in that case too.
  offline.BringBack();
}

void TfrmReorg::ReorganizeTable(const QString& Name) {
  Table->SetTableName(Name);
  // Exclusive use has to be requested before Open. If another program holds the table, Open fails
  // and only this table is skipped.
  Table->SetExclusive(true);
  try {
    Table->Open();
  } catch (const kp::EDatabaseError&) {
    Ask(QStringLiteral("Die Tabelle \"%1\" ist im Zugriff eines Programms. Sie kann nicht bearbeitet\r\n"
                       "werden. Schließen Sie alle Programme, die auf die Datenbank zugreifen und versuchen Sie es "
                       "erneut!\r\nDie Datei wird übersprungen!")
            .arg(Name),
        kp::TMsgDlgType::mtError, {kp::TMsgDlgBtn::mbOK}, kp::TMsgDlgBtn::mbOK);
    return;
  }
  // The table is rebuilt as it stands: header settings, encryption with its
  // password, description and full-text index all kept.
  kc::TKELVORTable::TTableProperties properties;
  // These values come from the open table, so they are collected before Close. A property missing
  // here would not be handed on to the rebuild.
  properties.LocaleID = Table->LocaleID();
  properties.BlobBlockSize = static_cast<uint16_t>(Table->BlobBlockSize());
  properties.IndexPageSize = static_cast<uint16_t>(Table->IndexPageSize());
  properties.LastAutoIncValue = Table->LastAutoIncValue();
  properties.UserMajorVersion = Table->UserMajorVersion();
  properties.UserMinorVersion = Table->UserMinorVersion();
  properties.Encrypted = Table->Encrypted();
  properties.Password = Table->Password();
  properties.Description = Table->Description();
  properties.TextIndexFields = Table->TextIndexFields();
  // The properties hold only a pointer to the stop words. This copy does not depend on the table
  // staying open, and it must live until AlterTable has returned.
  kp::TStringList stopWords;
  stopWords.Assign(Table->TextIndexStopWords());
  properties.TextIndexStopWords = &stopWords;
  properties.TextIndexSpaceChars = Table->TextIndexSpaceChars();
  properties.TextIndexIncludeChars = Table->TextIndexIncludeChars();
  Table->Close();

  // Closes the table on a normal return and also when a step below throws. Table is a member and
  // outlives this call, so the file could otherwise stay open exclusively. An exception is not
  // caught here: it ends the whole run, and the remaining tables are not processed.
  struct TCloseAtEnd {
    TMPVTable& Table;
    ~TCloseAtEnd() { Table.Close(); }
  } closeAtEnd{*Table};
  AddToLog(QStringLiteral("Bearbeite Tabelle: ") + Name.toUpper());
  ProgressBar1->setValue(0);
  // Table serves one file after another, so the field and index definitions are refreshed from the
  // current one before it is rebuilt.
  Table->FieldDefs().Update();
  Table->IndexDefs().Update();
  Table->AlterTable(properties, false);
  ProcessMessages();
  ProgressBar1->setValue(0);
  AddToLog(QStringLiteral("Reindexierung abgeschlossen.\r\nBeginne Optimierung..."));
  Table->OptimizeTable(QString(), false);
  AddToLog(QStringLiteral("Bearbeitung beendet: ") + Name.toUpper());
  // Leaves an empty line between two tables in the log.
  AddToLog(QString());
}

void TfrmReorg::AskDeleteBackups() {
  // Only an explicit yes deletes; any other answer keeps the copies. The mask fits extensions of
  // one character followed by "bk", such as ".xbk", so the ".dat" files are not touched, but
  // matching copies from earlier runs go as well.
  if (Ask(QStringLiteral("Sollen die während der Reorganisation angelegten\r\nSicherungskopien gelöscht werden?\r\n"
                         "Die Sicherungskopien verdoppeln den Platzbedarf\r\nauf der Festplatte!"),
          kp::TMsgDlgType::mtConfirmation, {kp::TMsgDlgBtn::mbYes, kp::TMsgDlgBtn::mbNo},
          kp::TMsgDlgBtn::mbYes) == kp::mrYes)
    DeleteFilesByMask(AppGlobals.Folders.DatenDir, QStringLiteral("*.?bk"));
}

}  // namespace quib
