// The rows one forward pass over an inner table's cursor gave, kept for the
// later passes of the same run. A table that no join filter narrows for the
// outer rows (a Cartesian product whose links are conditions checked on the
// rows) shows the same rows on every pass; a small one is read from memory
// after its first whole pass, its record buffers exactly as the cursor
// filled them. The rows serve only while neither the table's data file nor
// its index file changed its cached blocks since they were read (see
// TBufferedFile::CacheStamp): a change of this process, or one of another
// workstation noticed meanwhile, reads the table from its cursor again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelvor {

class TDataCursor;

class TKeptScan {
 public:
  // A pass from the table's start begins: true when the kept rows serve it
  // (Next gives them), false when the pass reads the cursor (each row it
  // gives is to be handed to Add, its end to Finish).
  bool StartPass(TDataCursor& Cursor);
  // The pass reads the kept rows.
  bool Replaying() const { return FReplaying; }
  // The next kept row copied into Buffer (RecordSize bytes); false at the end.
  bool Next(uint8_t* Buffer);
  // A row the cursor gave on a pass that reads it.
  void Add(const uint8_t* Buffer);
  // The cursor's pass reached the table's end: its rows are kept when the
  // table's blocks held still through it.
  void Finish(TDataCursor& Cursor);

 private:
  struct TStamps {
    uint64_t Data = 0;
    uint64_t Index = 0;
    bool operator==(const TStamps&) const = default;
  };
  static TStamps StampsOf(TDataCursor& Cursor);

  // More than this in one table's rows: it is read from its cursor.
  static constexpr size_t kMaxBytes = size_t{256} << 10;

  enum class TState : uint8_t {
    Idle,       // no pass read the rows whole yet
    Recording,  // a pass from the start reads the cursor, its rows taken
    Kept,       // Rows hold a whole pass
    Refused,    // too large to keep: the cursor serves every pass
  };
  TState FState = TState::Idle;
  bool FReplaying = false;
  size_t FRecordSize = 0;
  size_t FCount = 0;
  size_t FPosition = 0;  // the next row Next gives
  TStamps FStamps;       // when the pass that read the rows began
  std::vector<uint8_t> FRows;
};

}  // namespace kelvor
