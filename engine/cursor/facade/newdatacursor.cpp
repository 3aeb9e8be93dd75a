// NewDataCursor: where a cursor is made, the one place that decides whether
// it is a local or a remote one.
#include <memory>

#include "cursor/facade/localcursor.h"
#include "cursor/facade/remote/remotecursor.h"

namespace kelvor {

std::unique_ptr<TDataCursor> NewDataCursor(TDataDirectory& Owner) {
  if (Owner.IsRemote()) return std::make_unique<TRemoteCursor>(Owner);
  return std::make_unique<TLocalCursor>(Owner);
}

}  // namespace kelvor
