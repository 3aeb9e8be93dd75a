// Headers of closed old tables.
#include "cursor/upgrade/oldheader.h"

#include "cursor/upgrade/definitions.h"
#include "cursor/upgrade/rawfiles.h"
#include "foundation/engine/dataengine.h"

namespace kelvor {

bool ReadOldClosedDataHeader(TDataDirectory& Database, const AnsiString& TableName, const AnsiString& ProperName,
                             TDataHeader& Header, AnsiString& Password) {
  TDataEngine& engine = Database.DataEngine();
  TOldTableFile file(engine,
                     TErrorContext().WithTable(ProperName).WithDatabase(Database.ProperDataDirectoryName()));
  file.Open(Database.TableFileName(TableName, engine.DataExtension()), Database.InMemory(), true);
  uint8_t version = 0;
  // The version byte is read on its own before the full header, so a file of the current or a
  // later version is never interpreted through the old layout and Header is still untouched on the
  // false return.
  file.ReadAt(offsetof(TOldDataHeader, VersionNum), &version, 1, KELVOR_HEADERCORRUPT);
  if (version >= KELVOR_DATA_VERSION) return false;
  TOldDataHeader old{};
  file.ReadAt(0, &old, sizeof old, KELVOR_HEADERCORRUPT);
  // Header is assigned only after both reads have succeeded; if either raises, the caller's Header
  // and Password keep their values.
  Header = PresentOldDataHeader(old);
  if (old.Encrypted != 0) Header.Description.Set("");
  Password.clear();
  return true;
}

}  // namespace kelvor
