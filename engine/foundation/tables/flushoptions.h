// The options of a table's flush and of dropping its cached blocks: what
// each flag of the call means, so that a call site names what it asks for.
#pragma once

namespace kelvor {

// How a table's changes are written (TTableCore::FlushBuffers) and what a
// journaled commit writes of one table.
struct TTableFlushOptions {
  // The caches shrink to their set size afterwards.
  bool AdjustBuffers = false;
  // These headers are written (inside a transaction: their stamps raised)
  // even when nothing of their file changed.
  bool ForceDataHeader = false;
  bool ForceIndexHeader = false;
  bool ForceBlobHeader = false;
  // The system writes the files to the disk as the flush goes (also when the
  // session asks for it always).
  bool ForceOSFlush = false;
};

// What happens besides dropping a table's cached blocks.
struct TFreeBuffersOptions {
  // The caches shrink to their set size.
  bool AdjustBuffers = false;
  // The headers are read again.
  bool ReadHeaders = false;
  // The index definitions are read again.
  bool ReadIndexes = false;
};

}  // namespace kelvor
