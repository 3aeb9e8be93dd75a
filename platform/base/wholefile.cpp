// Whole-file reads and crash-safe replacements over Qt's file classes.
#include "platform/base/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kelvor::platform {

namespace {

TWholeFileHooks& Hooks() {
  // Created on first use and shared by every replacement in the process.
  static TWholeFileHooks hooks;
  return hooks;
}

void SetError(QString* Error, const QString& Reason) {
  // Callers may pass null when they do not want the reason.
  if (Error) *Error = Reason;
}

constexpr QFileDevice::Permissions kWriteBits =
    QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;  // mode bits, not access()

}  // namespace

void SetWholeFileHooks(TWholeFileHooks NewHooks) { Hooks() = std::move(NewHooks); }

TReadResult ReadWholeFile(const QString& Path, QByteArray& Contents, QString* Error) {
  Contents.clear();
  QFile file(Path);
  // Asked before opening, so that an absent file is reported as Missing and not as a failure.
  if (!file.exists()) return TReadResult::Missing;
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(Error, file.errorString());
    return TReadResult::Failed;
  }
  Contents = file.readAll();
  // readAll cannot report an error itself, so the file's state is checked, and a part already read
  // is dropped.
  if (file.error() != QFileDevice::NoError) {
    SetError(Error, file.errorString());
    Contents.clear();
    return TReadResult::Failed;
  }
  return TReadResult::Read;
}

bool ReplaceWholeFile(const QString& Path, const QByteArray& Contents, QString* Error) {
  const QFileInfo existing(Path);
  // A rename over the old file needs rights on the folder, not on the file, so a read-only file
  // has to be refused here.
  if (existing.exists() && (existing.permissions() & kWriteBits) == 0) {
    SetError(Error, QStringLiteral("Die Datei ist schreibgeschützt."));
    return false;
  }
  // Never written in place: without a temporary file beside it there is no write.
  QSaveFile file(Path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    SetError(Error, file.errorString());
    return false;
  }
  // 10000 bytes go out as 4096, 4096 and 1808, and the hook hears 4096, 8192 and 10000. Empty
  // contents skip the loop and commit an empty file.
  for (qint64 written = 0; written < Contents.size();) {
    const qint64 piece = std::min<qint64>(WholeFilePieceSize, Contents.size() - written);
    // The flush hands each piece to the system before the hook runs.
    if (file.write(Contents.constData() + written, piece) != piece || !file.flush()) {
      SetError(Error, file.errorString());
      file.cancelWriting();
      return false;
    }
    written += piece;
    if (Hooks().AfterPiece && !Hooks().AfterPiece(written)) {
      SetError(Error, QStringLiteral("Der Schreibvorgang wurde abgebrochen."));
      file.cancelWriting();
      return false;
    }
  }
  // The old file stays in place until this rename.
  if (!file.commit()) {
    SetError(Error, file.errorString());
    return false;
  }
  return true;
}

}  // namespace kelvor::platform
