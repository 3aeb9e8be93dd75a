// The table side that every fake file kind of the tests needs: the names
// errors report, the transaction flag and the written-to flag. A fake of a
// kind's table interface derives from TFakeCacheTable<that interface>.
#pragma once

#include "foundation/base/codepage.h"
#include "foundation/files/bufferedfile.h"

namespace kelvor {

template <class TTableKind = TBlockCacheTable>
class TFakeCacheTable : public TTableKind {
 public:
  AnsiString ProperTableName() const override { return TableName; }
  AnsiString ProperDataDirectoryName() const override { return "MainBase"; }
  bool InTransaction() const override { return Transaction; }
  bool WrittenTo() const override { return Written; }
  void SetWrittenTo(bool Value) override { Written = Value; }
  bool ForceBufferFlush() const override { return false; }

  AnsiString TableName = "Buchungen";
  bool Transaction = false;
  bool Written = false;
};

}  // namespace kelvor
