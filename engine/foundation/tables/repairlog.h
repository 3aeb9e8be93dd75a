// Where the header checks and repairs of table files report what they found:
// one line per finding. The cursor that runs a verify or repair supplies it.
#pragma once

#include "foundation/base/codepage.h"

namespace kelvor {

class TRepairLog {
 public:
  virtual ~TRepairLog() = default;
  virtual void DoLog(const AnsiString& Message) = 0;
};

}  // namespace kelvor
