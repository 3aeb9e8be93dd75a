// TDBMemo: a multi-line edit bound to a field, usually a memo. It follows
// the one-line edit's rules (edit state before a change, write on leaving,
// Escape brings the value back); Tab moves the focus on. Memo text is stored
// with CR LF line ends, as the program's tables hold it, and shown with Qt's
// line ends.
#pragma once

#include <QPlainTextEdit>

#include "platform/dbcontrols/controls/dbcontrol.h"

namespace kelvor::platform {

class TDBMemo : public QPlainTextEdit, public TDBControlLink {
 public:
  explicit TDBMemo(QWidget* Parent = nullptr);

 protected:
  void keyPressEvent(QKeyEvent* Event) override;
  void focusOutEvent(QFocusEvent* Event) override;
  void insertFromMimeData(const QMimeData* Source) override;

 private:
  void DataChange();
  void EditingChange();
  void UpdateData();

  bool FShowing = false;  // the text is being set from the field
};

}  // namespace kelvor::platform
