// Header of a closed table.
#include "cursor/storage/closedheader.h"

#include "foundation/engine/dataengine.h"
#include "foundation/database/datasession.h"
#include "foundation/files/enginefile.h"

namespace kelvor {

// Reads the header through a file object of its own, then checks size, version and signature
// before looking for a password, so the session is asked only about a header that passed.
void ReadClosedDataHeader(TDataDirectory& Database, const AnsiString& TableName, const AnsiString& ProperName,
                          TDataHeader& Header, AnsiString& Password) {
  TDataEngine& engine = Database.DataEngine();
  TDataSession& session = Database.DataSession();
  const TErrorContext context =
      TErrorContext().WithTable(ProperName).WithDatabase(Database.ProperDataDirectoryName());
  Password.clear();

  TEngineFile file(engine);
  file.SetFileName(Database.TableFileName(TableName, engine.DataExtension()));
  file.SetInMemory(Database.InMemory());
  file.SetReadOnly(true);
  file.OpenFile();
  // Declared after the open, so a failed open is not closed here. An exception leaving a
  // destructor would end the program, hence the catch.
  struct TCloser {
    TEngineFile& File;
    ~TCloser() {
      try {
        File.CloseFile();
      } catch (...) {
      }
    }
  } closer{file};
  int32_t got;
  {
    // The section ends with this block, so it is not held while the password callback runs.
    TEngineFileLock section(file);
    if (file.Seek(0, 0) != 0) engine.RaiseError(KELVOR_READERR, context);
    got = file.Read(&Header, sizeof Header, true);
  }
  if (got != static_cast<int32_t>(sizeof Header)) engine.RaiseError(KELVOR_READERR, context);
  if (Header.VersionNum > KELVOR_DATA_VERSION) engine.RaiseError(KELVOR_BADSIGNATURE, context);
  // Tested before the signature, so an older table is reported as old whatever its signature.
  if (Header.VersionNum < KELVOR_DATA_VERSION) engine.RaiseError(KELVOR_OLDVERSION, context);
  if (!engine.AcceptsSignature(Header.FileSignature)) engine.RaiseError(KELVOR_BADSIGNATURE, context);
  // Clears the flag in the caller's copy only.
  Header.IsDirty = 0;
  if (Header.Encrypted == 0) return;

  for (;;) {
    if (const TDataPassword* password = session.GetDataPasswordByDigest(Header.Digest)) {
      Password = password->Password();
      return;
    }
    // Only a callback that supplied a password is asked again.
    const size_t known = session.PasswordList().size();
    // Going from 2 to 3 passwords tries the digest again; a true answer with still 2 raises the
    // error.
    if (!session.AskForPassword() || session.PasswordList().size() == known) {
      engine.RaiseError(KELVOR_NOTSUFFTABLERIGHTS, context);
    }
  }
}

}  // namespace kelvor
