// A whole file's bytes, for the tests that check what the program wrote.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quib::testing {

// The file's bytes; none when it cannot be read.
inline QByteArray FileBytes(const QString& Path) {
  QFile file(Path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace quib::testing
