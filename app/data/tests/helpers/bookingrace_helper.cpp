// One workstation of the booking race: opens the data folder BASE through
// the data module and books slot 0..N-1 of resource 1 (one hour each)
// through the booking table as the planner does, each slot at the same
// moment as the other workstation, and prints how many slots it won.
//   bookingrace_helper BASE N
// Exit 0 with the count on stdout; 1 with the reason on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include "app/common/appglobals.h"
#include "app/data/datamodule.h"
#include "components/base/engineerror.h"
#include "components/engine/engineinstance.h"
#include "platform/base/messagedialog.h"
#include "platform/data/core/exceptions.h"

namespace {

namespace kp = kelvor::platform;

const QString kClash =
    QStringLiteral("Konflikt! Doppelte Belegung gefunden. Eintrag abgelehnt. Planer wird aktualisiert.");

// Nobody sits here: a lock question is answered "try again"; the clash
// message is expected, any other message is a failure.
class TUnattendedDialogs : public kp::TMessageDialogs {
 public:
  int Show(const kp::TMessageDialogRequest& Request) override {
    if (Request.Buttons.Contains(kp::TMsgDlgBtn::mbYes)) return kp::mrYes;
    if (Request.Text != kClash) Unexpected = Request.Text;
    return kp::mrOk;
  }
  QString Unexpected;
};

// Both workstations take each slot at the same moment: each writes the
// number of the slot it is at into a file of its own in the base folder and
// starts a slot only when the other has reached it too.
class TLockstep {
 public:
  explicit TLockstep(const QString& Base)
      : FBase(Base), FMine(QStringLiteral("schritt.") + QString::number(QCoreApplication::applicationPid())) {}

  // Announces Slot and waits (at most a minute) until the other is there.
  bool Reach(int Slot) {
    QSaveFile file(FBase + u'/' + FMine);
    if (!file.open(QIODevice::WriteOnly) || file.write(QByteArray::number(Slot)) < 0 || !file.commit()) return false;
    for (int i = 0; i < 600000; ++i) {
      if (OtherSlot() >= Slot) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return false;
  }

 private:
  int OtherSlot() const {
    for (const QString& name : QDir(FBase).entryList({QStringLiteral("schritt.*")}, QDir::Files)) {
      if (name == FMine) continue;
      QFile file(FBase + u'/' + name);
      bool number = false;
      const int slot = file.open(QIODevice::ReadOnly) ? file.readAll().toInt(&number) : -1;
      if (number) return slot;
    }
    return -1;
  }

  QString FBase;
  QString FMine;
};

int Race(const QString& Base, int Slots, TUnattendedDialogs& Dialogs) {
  quib::AppGlobals.Folders.SysFileDir = Base + u'/';
  quib::SetDataFolders(quib::AppGlobals.Folders);
  quib::AppGlobals.Folders.TempGlobalDir = Base + u'/';
  quib::AppGlobals.Benutzer.ID = 1;
  quib::AppGlobals.Benutzer.IsAdmin = true;
  quib::Tdm module(nullptr);
  module.DataBaseOpen();
  TLockstep lockstep(Base);
  quib::TMPVTable& table = module.tblBuchungenMR;
  int won = 0;
  for (int slot = 0; slot < Slots; ++slot) {
    if (!lockstep.Reach(slot)) {
      std::fprintf(stderr, "the other workstation did not reach slot %d\n", slot);
      return -1;
    }
    table.Append();
    table.FieldByName(QStringLiteral("RessourceID"))->SetAsInteger(1);
    table.FieldByName(QStringLiteral("BenutzerID"))->SetAsInteger(1);
    table.FieldByName(QStringLiteral("Start"))->SetAsDateTime(46000.0 + slot / 24.0);
    table.FieldByName(QStringLiteral("Ende"))->SetAsDateTime(46000.0 + (slot + 1) / 24.0);
    // A clash ends the attempt; the other workstation's transaction holding
    // the table past the engine's own retries is waited out.
    for (int attempt = 0;; ++attempt) {
      try {
        table.Post();
        ++won;
        break;
      } catch (const kp::EAbort&) {
        table.Cancel();
        break;
      } catch (const kelvor::components::EKELVOREngineError& E) {
        if (E.ErrorCode() != 10241 /* table locked */ || attempt == 1000) throw;
      }
    }
    if (!Dialogs.Unexpected.isEmpty()) {
      std::fprintf(stderr, "slot %d: %s\n", slot, Dialogs.Unexpected.toUtf8().constData());
      return -1;
    }
  }
  return won;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  if (argc != 3) return 1;
  TUnattendedDialogs dialogs;
  kp::TMessageDialogsScope scope(dialogs);
  int won = -1;
  try {
    won = Race(QString::fromLocal8Bit(argv[1]), std::atoi(argv[2]), dialogs);
  } catch (const std::exception& E) {
    std::fprintf(stderr, "%s\n", E.what());
  }
  kelvor::components::GetEngineInstance()->SetActive(false);
  if (won < 0) return 1;
  std::printf("%d\n", won);
  return 0;
}
