// What the form library's application object knows of the program's windows:
// its main window (none until the program sets one; forgotten when it goes).
#pragma once

class QWidget;

namespace kelvor::platform {

QWidget* MainForm();
void SetMainForm(QWidget* Form);

}  // namespace kelvor::platform
