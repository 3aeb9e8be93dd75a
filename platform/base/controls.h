// What the form library's controls share: notify events (TNotifyEvent, with
// the components' TObject), font styles and font colours, and hints, on Qt
// widgets.
#pragma once

#include <functional>

#include <QFont>
#include <QString>

#include "platform/base/color.h"
#include "platform/data/core/enumset.h"
#include "platform/data/core/object.h"

class QWidget;

namespace kelvor::platform {

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;

TFontStyles FontStylesOf(const QFont& Font);
// The widget's font with exactly these styles.
void SetFontStyles(QWidget* Widget, TFontStyles Styles);

// The colour of the widget's text (its palette's window text).
TColor FontColorOf(const QWidget* Widget);
void SetFontColor(QWidget* Widget, TColor Color);

// A hint is "short|long": the short part pops up over the control, the long
// part shows in the status bar. Without '|' both are the whole hint.
QString GetShortHint(const QString& Hint);
QString GetLongHint(const QString& Hint);
// Puts a hint on a widget: the short part as its tool tip, the long part as
// its status tip.
void SetHint(QWidget* Widget, const QString& Hint);

}  // namespace kelvor::platform
