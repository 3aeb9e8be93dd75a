// A user's file that the engine reads or writes whole, such as a text
// export's or import's: opened where its name finally leads (every symbolic
// link followed) after the caller judged that final file, and read or written
// through the very descriptor that was judged, so that a link cannot send the
// data to a file the caller refuses. Outside the file registry: nothing else
// shares it. Errors are engine errors naming the file.
#pragma once

#include <cstdint>
#include <functional>

#include "foundation/base/codepage.h"
#include "foundation/os/os.h"

namespace kelvor {

class TDataEngine;

class TJudgedFile {
 public:
  // Judges the final path (absolute, links resolved): false refuses it.
  using TJudge = std::function<bool(const AnsiString& FinalPath)>;

  TJudgedFile(TDataEngine& Engine, const AnsiString& FileName) : FDataEngine(Engine), FFileName(FileName) {}

  // Opens the existing file for reading (Create false) or creates or empties
  // it for writing, exclusively, once Allowed passed its final path. False
  // when Allowed refused, when the final file has a second (hard) name, or
  // when the name is longer than the system takes: nothing was made or
  // changed. Other failures raise the system's error naming the file
  // (KELVOR_OSENOENT for a missing one).
  [[nodiscard]] bool Open(bool Create, const TJudge& Allowed);
  // Why Open refused.
  enum class TRefusal : uint8_t { None, Judged, SecondName, NameTooLong };
  TRefusal Refusal() const { return FRefusal; }
  // The final path the name led to when Open refused (empty when it cannot
  // be told).
  const AnsiString& RefusedPath() const { return FRefusedPath; }
  // Reads up to NumBytes at the position; fewer than asked raise KELVOR_READERR
  // unless IgnoreLessBytes.
  int32_t Read(void* Buffer, int32_t NumBytes, bool IgnoreLessBytes);
  // Writes NumBytes at the position (KELVOR_WRITEERR, or the disk-full code).
  void Write(const void* Buffer, int32_t NumBytes);
  int64_t GetSize();
  // Closes the file; a failed close of a written file raises as a write.
  void Close();
  const AnsiString& FileName() const { return FFileName; }

 private:
  [[noreturn]] void RaiseFileError(uint16_t ErrorCode) const;

  TDataEngine& FDataEngine;
  AnsiString FFileName;
  TFile FFile;
  TRefusal FRefusal = TRefusal::None;
  AnsiString FRefusedPath;
};

}  // namespace kelvor
