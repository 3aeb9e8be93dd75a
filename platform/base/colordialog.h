// The form library's colour dialog as a replaceable service: the program asks
// ColorDialogs() for a colour; tests install a stand-in that answers without
// a person.
#pragma once

#include "platform/base/color.h"
#include "platform/base/service.h"

class QWidget;

namespace kelvor::platform {

class TColorDialogs {
 public:
  virtual ~TColorDialogs() = default;
  // Lets the user choose any colour, starting from `Color`; true with the
  // chosen colour in `Color`, false (and `Color` unchanged) when cancelled.
  virtual bool Execute(TColor& Color, QWidget* Parent) = 0;

  // The real dialog on the screen.
  static TColorDialogs& System();
};

using TColorDialogsScope = TServiceScope<TColorDialogs>;

inline TColorDialogs& ColorDialogs() { return TColorDialogsScope::Current(); }

}  // namespace kelvor::platform
