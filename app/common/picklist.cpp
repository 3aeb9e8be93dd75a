// Reading and writing the pick-list files.
#include "app/common/picklist.h"

#include <QByteArray>

#include "platform/base/wholefile.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/strings.h"

namespace quib {

namespace kp = kelvor::platform;

QStringList ReadPickList(const QString& FileName) {
  QByteArray bytes;
  QString error;
  switch (kp::ReadWholeFile(FileName, bytes, &error)) {
    case kp::TReadResult::Missing: return {};
    case kp::TReadResult::Failed:
      throw kp::EFOpenError(QStringLiteral("Datei %1 kann nicht geöffnet werden. %2").arg(FileName, error));
    case kp::TReadResult::Read: break;
  }
  // Lines end in CR LF, CR or LF, as the form library's string lists read them.
  kp::TStringList lines;
  lines.SetText(kp::BytesToQString(bytes));
  QStringList entries;
  for (int i = 0; i < lines.Count(); ++i) entries << lines[i];
  return entries;
}

void WritePickList(const QString& FileName, const QStringList& Entries) {
  QByteArray bytes;
  for (const QString& entry : Entries) bytes += kp::QStringToBytes(entry) + QByteArrayLiteral("\r\n");
  QString error;
  if (!kp::ReplaceWholeFile(FileName, bytes, &error))
    throw kp::EFCreateError(QStringLiteral("Datei %1 kann nicht erstellt werden. %2").arg(FileName, error));
}

}  // namespace quib
