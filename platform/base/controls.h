// What the form library's controls share: notify events, font styles and font
// colours, on Qt widgets.
#pragma once

#include <functional>

#include <QFont>

#include "platform/base/color.h"
#include "platform/base/enumset.h"

class QObject;
class QWidget;

namespace kelvor::platform {

// An event handler with its sender; handlers are called only when assigned.
using TNotifyEvent = std::function<void(QObject* sender)>;

enum class TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TEnumSet<TFontStyle>;

TFontStyles FontStylesOf(const QFont& font);
// The widget's font with exactly these styles.
void SetFontStyles(QWidget* widget, TFontStyles styles);

// The colour of the widget's text (its palette's window text).
TColor FontColorOf(const QWidget* widget);
void SetFontColor(QWidget* widget, TColor color);

}  // namespace kelvor::platform
