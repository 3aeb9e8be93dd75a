// The form library's file-open dialog as a replaceable service, so the
// program's logic runs without a person choosing a file.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/base/service.h"

class QWidget;

namespace kelvor::platform {

struct TOpenDialogRequest {
  QString Title;
  QString Filter;      // "Description (*.ext)|*.ext", the form library's form
  QString DefaultExt;  // added to a name typed without extension
  QString InitialDir;
  QString FileName;  // the name offered first
  QWidget* Parent = nullptr;
};

class TFileDialogs {
 public:
  virtual ~TFileDialogs() = default;
  // Lets the user pick an existing file; true with its full path in
  // `FileName`, false when cancelled.
  virtual bool Open(const TOpenDialogRequest& Request, QString& FileName) = 0;
  // Lets the user pick one or more existing files; true with their full
  // paths in `FileNames` (in the order chosen), false when cancelled. A
  // service that picks one file at a time offers that one.
  virtual bool OpenMany(const TOpenDialogRequest& Request, QStringList& FileNames);

  static TFileDialogs& System();
};

using TFileDialogsScope = TServiceScope<TFileDialogs>;

inline TFileDialogs& FileDialogs() { return TFileDialogsScope::Current(); }

// "Steuerdatei (*.dat)|*.dat" as Qt writes it: "Steuerdatei (*.dat)"; pairs
// separated by '|' become lines.
QString QtFileFilter(const QString& Filter);

}  // namespace kelvor::platform
