// A whole-file transfer's file, opened where its name finally leads (see
// judgedfile.h).
#include "foundation/files/judgedfile.h"

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errorrecord.h"

namespace kelvor {

void TJudgedFile::RaiseFileError(uint16_t ErrorCode) const {
  FDataEngine.RaiseError(ErrorCode, TErrorContext().WithTable(FFileName));
}

// Drops the file and refusal left by an earlier call first, so one object can be opened again; the
// result of that close is ignored, so a written file needs Close beforehand to have a failure
// reported.
bool TJudgedFile::Open(bool Create, const TJudge& Allowed) {
  FFile.Close();
  FRefusal = TRefusal::None;
  FRefusedPath.clear();
  const TJudgedOpen opened = OpenJudgedFile(FFileName, Create, [&](const AnsiString& FinalPath) {
    // Noted before the verdict, so a refusal by Allowed already has its path.
    FRefusedPath = FinalPath;
    return Allowed(FinalPath);
  });
  if (opened.Refused) {
    FRefusal = opened.SecondName ? TRefusal::SecondName : TRefusal::Judged;
    if (opened.SecondName) FRefusedPath = opened.FinalPath;
    return false;
  }
  // The engine's errors have no text for it (it would read as an unknown
  // system error): the caller says it.
  if (opened.Handle == InvalidFileHandle && LastOSError() == oserr::FileNameTooLong) {
    FRefusal = TRefusal::NameTooLong;
    return false;
  }
  if (opened.Handle == InvalidFileHandle) RaiseFileError(static_cast<uint16_t>(NoteOSError()));
  FFile.Reset(opened.Handle);
  return true;
}

int32_t TJudgedFile::Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes) {
  // A file that is not open counts as -1 and raises even with IgnoreLessBytes; 40 bytes read of
  // 100 asked raise without it and return 40 with it.
  const int32_t count = FFile.IsOpen() ? ReadFileHandle(FFile.Handle(), Buffer, NumBytes) : -1;
  if (count < 0 || (count != NumBytes && !IgnoreLessBytes)) RaiseFileError(KELVOR_READERR);
  return count;
}

void TJudgedFile::Write(const void* Buffer, int32_t NumBytes) {
  // Cleared so that a short count, which may set no error, is not blamed on an earlier call's
  // cause.
  SetLastOSError(0);
  if (!FFile.IsOpen() || WriteFileHandle(FFile.Handle(), Buffer, NumBytes) != NumBytes)
    RaiseFileError(NoteWriteFailure());
}

int64_t TJudgedFile::GetSize() {
  const int64_t size = FFile.IsOpen() ? FileHandleSize(FFile.Handle()) : -1;
  if (size < 0) RaiseFileError(KELVOR_READERR);
  return size;
}

void TJudgedFile::Close() {
  // Cleared for the same reason as in Write, since NoteWriteFailure reads it.
  SetLastOSError(0);
  if (!FFile.Close()) RaiseFileError(NoteWriteFailure());
}

}  // namespace kelvor
