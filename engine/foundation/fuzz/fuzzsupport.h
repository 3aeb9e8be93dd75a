// What the foundation's fuzz targets share: the table side every file kind
// needs, a repair log that keeps nothing, the input laid over a valid file
// image, the image put into a memory file, an engine error ending one step,
// and a table file's use from open to close around a target's own steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/base/codepage.h"
#include "foundation/engine/engineerror.h"
#include "foundation/files/bufferedfile.h"
#include "foundation/files/enginefile.h"
#include "foundation/tables/repairlog.h"

namespace kelvor::fuzzing {

// Names for errors; never in a transaction, never flushed by force.
template <class TTableKind>
class TFuzzTable : public TTableKind {
 public:
  AnsiString ProperTableName() const override { return "Fuzz"; }
  AnsiString ProperDataDirectoryName() const override { return "Fuzz"; }
  bool InTransaction() const override { return false; }
  bool WrittenTo() const override { return false; }
  void SetWrittenTo(bool) override {}
  bool ForceBufferFlush() const override { return false; }
};

class TNoRepairLog : public TRepairLog {
 public:
  void DoLog(const AnsiString&) override {}
};

// The input XORed over Base from its first byte, so that short inputs change a
// file that opens; input past Base's end grows the image.
inline std::vector<uint8_t> Mutated(const std::vector<uint8_t>& Base, const uint8_t* Data, size_t Size) {
  std::vector<uint8_t> image = Base;
  if (Size > image.size()) image.resize(Size, 0);
  for (size_t i = 0; i < Size; ++i) image[i] ^= Data[i];
  return image;
}

// Makes the memory file Name hold exactly Image.
inline void PutMemoryFile(const AnsiString& Name, const std::vector<uint8_t>& Image) {
  TEngineFile file;
  file.SetInMemory(true);
  file.SetFileName(Name);
  file.CreateFile();
  file.Write(Image.data(), static_cast<int32_t>(Image.size()));
  file.CloseFile();
}

// The whole of an open file.
inline std::vector<uint8_t> FileImage(TEngineFile& File) {
  std::vector<uint8_t> image(static_cast<size_t>(File.GetSize()));
  if (!image.empty() && File.Seek(0, 0) == 0)
    File.TEngineFile::Read(image.data(), static_cast<int32_t>(image.size()), false);
  return image;
}

// Runs Action; an engine error ends it, as it ends an operation.
template <class TAction>
void Try(const TAction& Action) {
  try {
    Action();
  } catch (const EKELVOREngineError&) {
  }
}

// Lays Image into the memory file Name and opens it as File, then runs what a
// table's use of the file runs: the header check and repair of an open, the
// target's Steps, the repair and flush before closing. A file that does not
// open ends the run; an engine error ends only the step it stops.
template <class TFile, class TLog, class TSteps>
void FuzzOpenedFile(TFile& File, const AnsiString& Name, const std::vector<uint8_t>& Image, TLog* Log,
                    const TSteps& Steps) {
  PutMemoryFile(Name, Image);
  File.SetInMemory(true);
  File.SetFileName(Name);
  try {
    File.OpenFile();
  } catch (const EKELVOREngineError&) {
    return;
  }
  Try([&] { File.CheckHeader(); });
  Try([&] { File.RepairHeader(Log, true); });
  Steps();
  Try([&] { File.RepairHeader(Log, false); });
  Try([&] { File.FlushBuffers(); });
  File.CloseFile();
}

}  // namespace kelvor::fuzzing
