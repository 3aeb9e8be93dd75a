// Window positions in section "Forms" of an ini file, one entry per form and
// screen size: key form name + screen width + "x" + screen height (for example
// frmMain1920x1080), value "left,top,width,height,state" with state 0 normal,
// 1 minimised, 2 maximised.
#pragma once

#include <QSize>
#include <QString>

class QWidget;

namespace quib {

// Saves the window's normal (not maximised) rectangle and its state under the
// primary screen's size; nothing for a widget that is no window.
void SaveFormPosition(QWidget* Form, const QString& FileName);
// Restores what was saved for the primary screen's size; without an entry, or
// with one that is not five whole numbers (a positive width and height, a state
// of 0 to 2), the form keeps its size and is centred on the screen.
void RestoreFormPosition(QWidget* Form, const QString& FileName);

// The same for a given screen size.
void SaveFormPosition(QWidget* Form, const QString& FileName, QSize Screen);
void RestoreFormPosition(QWidget* Form, const QString& FileName, QSize Screen);

}  // namespace quib
