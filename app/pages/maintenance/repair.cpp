// The repair run: the files chosen, each checked for exclusive use and
// repaired, the database brought back at the end.
#include "app/pages/maintenance/repair.h"

#include <QFileInfo>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>

#include "app/common/appglobals.h"
#include "app/common/dialogs.h"
#include "app/data/datamodule.h"
#include "app/pages/maintenance/offline.h"
#include "components/base/engineerror.h"
#include "components/table/table.h"
#include "foundation/engine/errors.h"
#include "platform/base/filedialog.h"

namespace quib {

namespace kp = kelvor::platform;
namespace kc = kelvor::components;

// Walks through the picked table files one by one on a single table component, which each turn of
// the loop points at the next file. The component belongs to database MainBase and session
// MainSession, so the session has to be started before the first open. Control goes from the
// button through the permission check and the file choice to an exclusive trial open and then the
// repair. The first table found in use ends the loop, while what was repaired before it stays
// repaired and logged.
TfrmRepair* frmRepair = nullptr;

namespace {

// The texts are matched by position alone, so two swapped strings still compile and turn up in the
// wrong place.
TMaintenanceTexts RepairTexts() {
  return {
      QStringLiteral("Datei Reparatur"),
      QStringLiteral("Datenbank reparieren"),
      QStringLiteral("Reparatur der Datenbanken!"),
      {QStringLiteral("Während der Arbeit kann es unter ungünstigen Umständen zu Fehlern in der Datenbank kommen. "
                      "Solche Umstände sind zB. plötzlicher Stromausfall, Störungen bei der Netzwerkverbindung, "
                      "Herunterfahren des Computers ohne das Programm ordnungsgemäß zu beenden."),
       QStringLiteral("Fehler in der Datenbank zeigen sich meist durch ein unbekanntes bzw. ungewoltes Verhalten des "
                      "Programms. So können plötzlich Daten nicht mehr gespeichert werden, die Datenbank oder einzelne "
                      "Dateien können nicht mehr geöffnet werden. In solchen Fällen sollten Sie einen Reparaturlauf "
                      "starten."),
       QStringLiteral("WICHTIG: Starten Sie die Reparatur nur, wenn Sie über eine aktuelle Datensicherung der Daten "
                      "verfügen. Unterbrechen Sie den Reparaturlauf auf keinen Fall, dies kann zu Datenverlusten "
                      "führen. Solange die Festplatte arbeitet und die Fortschrittsanzeige läuft, arbeitet das "
                      "Programm. Es wird empfohlen keine weiteren Programme auszuführen.")},
      QStringLiteral("Reparatur starten"),
  };
}

// Opens the table alone: false (after the message) when another program
// has it open; any other failure to open leaves the repair to find out.
bool NotInUse(kc::TKELVORTable& Table) {
  // Relies on the caller having set the table name and exclusive mode. Only the access error
  // counts as in use: a damaged table may fail to open for other reasons and must still reach
  // RepairTable.
  try {
    Table.Open();
  } catch (const kc::EKELVOREngineError& E) {
    if (E.ErrorCode() == kelvor::KELVOR_OSEACCES) {
      CenteredMessageDlg(QStringLiteral("Auf die Tabelle  \"%1\"  kann nicht zugegriffen werden, da sie noch in einem "
                                        "anderen Programm geöffnet ist! Für die Bearbeitung wird ein exklusiver "
                                        "Zugriff benötigt. Schließen Sie alle Programme, die noch auf die Datenbank "
                                        "zugreifen!")
                             .arg(Table.TableName()),
                         TMsgDlgType::mtError, {TMsgDlgBtn::mbOK}, TMsgDlgBtn::mbOK);
      return false;
    }
  } catch (const std::exception&) {
  }
  // Reached after a successful open and after a swallowed failure, so the trial open does not keep
  // hold of the table during the repair.
  Table.Close();
  return true;
}

}  // namespace

// btnRepair and Memo1 are second names for the base class's StartButton and Log, which the base
// constructor has to set first.
TfrmRepair::TfrmRepair(QWidget* Parent)
    : TMaintenanceDialog(Parent, RepairTexts()), btnRepair(StartButton), Memo1(Log),
      Table(std::make_unique<kc::TKELVORTable>(nullptr)) {
  setObjectName(QStringLiteral("frmRepair"));
  btnRepair->setObjectName(QStringLiteral("btnRepair"));
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Table->SetDatabaseName(QStringLiteral("MainBase"));
  Table->SetSessionName(QStringLiteral("MainSession"));
  connect(btnRepair, &QPushButton::clicked, this, [this] { btnRepairClick(); });
  frmRepair = this;
}

TfrmRepair::~TfrmRepair() {
  // Clears the pointer only while it still means this dialog; a later one that took it over stays
  // registered.
  if (frmRepair == this) frmRepair = nullptr;
}

void TfrmRepair::btnRepairClick() {
  if (!MayRun()) return;
  // A local object, because an exception from RepairTable skips BringBack below; the database then
  // returns as this object is destroyed.
  TDatabaseOffline offline(*dm);
  kp::TOpenDialogRequest request;
  request.Title = QStringLiteral("Tabelle zur Reparatur auswählen");
  request.Filter = QStringLiteral("Datenbanktabelle (*.DAT)|*.DAT");
  request.DefaultExt = QStringLiteral("DAT");
  request.InitialDir = AppGlobals.Folders.DatenDir;
  request.Parent = this;
  QStringList files;
  // On cancel the log keeps its earlier text and control goes straight to BringBack.
  if (kp::FileDialogs().OpenMany(request, files)) {
    ClearLog();
    AddToLog(QStringLiteral("Beginne Reparatur...\r\n"));
    offline.StartSession();
    for (const QString& file : files) {
      // Drops the folder: ".../Ressourcen.dat" becomes "Ressourcen.dat", looked up through
      // MainBase.
      Table->SetTableName(QFileInfo(file).fileName());
      Table->SetExclusive(true);
      // Leaves the later files alone: with the second of three in use, only the first is repaired.
      if (!NotInUse(*Table)) break;
      TWaitCursor wait;
      ProcessMessages();
      ProgressBar1->setValue(0);
      ProcessMessages();
      Table->RepairTable(false);
      // Logged only once RepairTable has returned, so a table whose repair threw has no such line.
      AddToLog(QStringLiteral("Tabelle: ") + Table->TableName().toUpper() + QStringLiteral(" Reparatur abgeschlossen\r\n"));
    }
  }
  offline.BringBack();
}

}  // namespace quib
