// Whole-file reads and crash-safe replacements over Qt's file classes.
#include "platform/base/wholefile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace kelvor::platform {

namespace {

TWholeFileHooks& Hooks() {
  static TWholeFileHooks hooks;
  return hooks;
}

void SetError(QString* error, const QString& reason) {
  if (error) *error = reason;
}

constexpr QFileDevice::Permissions kWriteBits =
    QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;  // mode bits, not access()

}  // namespace

void SetWholeFileHooks(TWholeFileHooks hooks) { Hooks() = std::move(hooks); }

TReadResult ReadWholeFile(const QString& path, QByteArray& contents, QString* error) {
  contents.clear();
  QFile file(path);
  if (!file.exists()) return TReadResult::Missing;
  if (!file.open(QIODevice::ReadOnly)) {
    SetError(error, file.errorString());
    return TReadResult::Failed;
  }
  contents = file.readAll();
  if (file.error() != QFileDevice::NoError) {
    SetError(error, file.errorString());
    contents.clear();
    return TReadResult::Failed;
  }
  return TReadResult::Read;
}

bool ReplaceWholeFile(const QString& path, const QByteArray& contents, QString* error) {
  const QFileInfo existing(path);
  if (existing.exists() && (existing.permissions() & kWriteBits) == 0) {
    SetError(error, QStringLiteral("Die Datei ist schreibgeschützt."));
    return false;
  }
  // Never written in place: without a temporary file beside it there is no write.
  QSaveFile file(path);
  file.setDirectWriteFallback(false);
  if (!file.open(QIODevice::WriteOnly)) {
    SetError(error, file.errorString());
    return false;
  }
  for (qint64 written = 0; written < contents.size();) {
    const qint64 piece = std::min<qint64>(WholeFilePieceSize, contents.size() - written);
    if (file.write(contents.constData() + written, piece) != piece || !file.flush()) {
      SetError(error, file.errorString());
      file.cancelWriting();
      return false;
    }
    written += piece;
    if (Hooks().AfterPiece && !Hooks().AfterPiece(written)) {
      SetError(error, QStringLiteral("Der Schreibvorgang wurde abgebrochen."));
      file.cancelWriting();
      return false;
    }
  }
  if (!file.commit()) {
    SetError(error, file.errorString());
    return false;
  }
  return true;
}

}  // namespace kelvor::platform
