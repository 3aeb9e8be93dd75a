// The printer behind a replaceable service: the printer set-up dialog and
// print jobs. The program prints through PrinterService(); tests install a
// service that prints onto images (and answers the dialog), so printing runs
// without a printer or a person.
#pragma once

#include <memory>

#include <QRect>
#include <QString>

#include "platform/base/service.h"
#include "platform/planner/model/printoptions.h"

class QPainter;
class QWidget;

namespace kelvor::platform {

struct TPrintJobSettings {
  QString JobName;
  TPrintOrientation Orientation = TPrintOrientation::poPortrait;
};

// One job: a painter on the current page, the printable area in the
// painter's coordinates, the device's resolution.
class TPrintJob {
 public:
  virtual ~TPrintJob() = default;
  virtual QPainter& Painter() = 0;
  virtual QRect PageRect() const = 0;
  virtual int Resolution() const = 0;
  virtual void NewPage() = 0;
  // Sends the job; false when the printer failed.
  virtual bool Finish() = 0;
};

class TPrinterService {
 public:
  virtual ~TPrinterService() = default;
  // The printer set-up dialog; false when it is cancelled.
  virtual bool SetupDialog(QWidget* Parent) = 0;
  // Starts a job; raises when no printer can take it.
  virtual std::unique_ptr<TPrintJob> BeginJob(const TPrintJobSettings& Settings) = 0;

  // The system's printers.
  static TPrinterService& System();
};

using TPrinterServiceScope = TServiceScope<TPrinterService>;

inline TPrinterService& PrinterService() { return TPrinterServiceScope::Current(); }

}  // namespace kelvor::platform
