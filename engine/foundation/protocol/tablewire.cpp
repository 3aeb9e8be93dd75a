// Packing and reading the table requests' layouts.
#include "foundation/protocol/tablewire.h"

#include <cassert>
#include <string>
#include <utility>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/engine/wireversions.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

// Turns the parameters of table requests into a sequence of values and back, one Pack and Read
// pair for each kind of request. No value is labelled, so both halves of a pair must agree on
// order, width and the conditions under which a value is present. Two things vary a layout: the
// request code, and the peer's version, where Pack tests the server's and Read the client's. Keys
// and records of fixed size go straight into buffers the caller supplies, while trees, streams,
// names and field lists are owned by the struct that Read returns.
void TWireFind::Pack(TParamWriter& Writer, std::span<const uint8_t> Key) const {
  wirestream::PutBytes(Writer, Key);
  wirestream::PutValue(Writer, FieldCount);
  wirestream::PutFlag(Writer, SoftSeek);
  wirestream::PutValue(Writer, PartialLength);
  wirestream::PutFlag(Writer, ReturnRecord);
}

// Key's length is the size demanded of the incoming key, so the caller must size the buffer for
// the active index before calling.
TWireFind TWireFind::Read(TParamReader& Reader, std::span<uint8_t> Key) {
  TWireFind find;
  wirestream::GetExact(Reader, Key);
  // The width named here must follow the member's type: Pack gives PutValue no explicit type, so
  // changing FieldCount's declaration changes what is sent.
  find.FieldCount = wirestream::GetValue<int32_t>(Reader);
  find.SoftSeek = wirestream::GetFlag(Reader);
  find.PartialLength = wirestream::GetValue<uint16_t>(Reader);
  find.ReturnRecord = wirestream::GetFlag(Reader);
  return find;
}

void TWireLocate::Pack(TParamWriter& Writer, std::span<const uint8_t> Values) const {
  wirestream::PutValue(Writer, FieldCount);
  // The whole array goes out, 128 slots of 2 bytes or 256 bytes, even when FieldCount is 1. That
  // constant size is what lets Read ask for an exact length.
  wirestream::PutValue(Writer, Fields);
  wirestream::PutBytes(Writer, Values);
  wirestream::PutFlag(Writer, CaseInsensitive);
  wirestream::PutValue(Writer, LastPartialLength);
  wirestream::PutFlag(Writer, ReturnRecord);
}

TWireLocate TWireLocate::Read(TParamReader& Reader, std::span<uint8_t> Values) {
  TWireLocate locate;
  locate.FieldCount = wirestream::GetValue<uint16_t>(Reader);
  wirestream::GetExact(Reader, locate.Fields);
  // The values arrive laid out as a record, so this buffer needs the cursor's record size, not a
  // key size.
  wirestream::GetExact(Reader, Values);
  locate.CaseInsensitive = wirestream::GetFlag(Reader);
  locate.LastPartialLength = wirestream::GetValue<uint16_t>(Reader);
  locate.ReturnRecord = wirestream::GetFlag(Reader);
  return locate;
}

// Both keys are sent even when a bound is open. The field count of 0 after the key marks that, so
// the layout keeps the same four values in each case.
void TWireRange::Pack(TParamWriter& Writer, std::span<const uint8_t> BeginKey,
                      std::span<const uint8_t> EndKey) const {
  wirestream::PutBytes(Writer, BeginKey);
  wirestream::PutValue(Writer, BeginFieldCount);
  wirestream::PutBytes(Writer, EndKey);
  wirestream::PutValue(Writer, EndFieldCount);
}

// Each buffer must have the full key size, also for an open bound, because its key is still
// present and has to be consumed before the count.
TWireRange TWireRange::Read(TParamReader& Reader, std::span<uint8_t> BeginKey, std::span<uint8_t> EndKey) {
  TWireRange range;
  wirestream::GetExact(Reader, BeginKey);
  range.BeginFieldCount = wirestream::GetValue<int32_t>(Reader);
  wirestream::GetExact(Reader, EndKey);
  range.EndFieldCount = wirestream::GetValue<int32_t>(Reader);
  return range;
}

// Code is not written here, so the reader must learn it separately and pass the same one. A modify
// sends record, unlock, refresh; an append or a delete sends record, refresh.
void TWireRecordChange::Pack(TParamWriter& Writer, uint16_t Code, std::span<const uint8_t> Record) const {
  wirestream::PutBytes(Writer, Record);
  if (Code == REQUEST_MODIFYRECORD) wirestream::PutFlag(Writer, UnlockIt);
  wirestream::PutFlag(Writer, RefreshFilter);
}

TWireRecordChange TWireRecordChange::Read(TParamReader& Reader, uint16_t Code, std::span<uint8_t> Record) {
  TWireRecordChange change;
  wirestream::GetExact(Reader, Record);
  // For other codes UnlockIt keeps its default of false and no value is consumed, which leaves the
  // next flag to RefreshFilter.
  if (Code == REQUEST_MODIFYRECORD) change.UnlockIt = wirestream::GetFlag(Reader);
  change.RefreshFilter = wirestream::GetFlag(Reader);
  return change;
}

void TWireAddIndex::Pack(TParamWriter& Writer, int64_t ServerVersion) const {
  wirestream::PutValue(Writer, Definition);
  wirestream::PutFlag(Writer, SendProgress);
  // A server from before this version gets a request that ends with the progress flag, so a
  // SendDataLost set by the caller does not reach it.
  if (PeerHas(ServerVersion, wireversion::IndexDataLost)) wirestream::PutFlag(Writer, SendDataLost);
}

TWireAddIndex TWireAddIndex::Read(TParamReader& Reader, int64_t ClientVersion) {
  TWireAddIndex add;
  wirestream::GetExact(Reader, add.Definition);
  add.SendProgress = wirestream::GetFlag(Reader);
  // The version test must stay on the left: for an older client it stops GetFlag from running and
  // consuming a value that was not sent. The result is then false.
  add.SendDataLost = PeerHas(ClientVersion, wireversion::IndexDataLost) && wirestream::GetFlag(Reader);
  return add;
}

// An expression filter with a 20-byte tree goes to a current server as 20, the tree, true, use
// existing, calculate costs. With another code Tree is ignored and only the flags are sent.
void TWireAddFilter::Pack(TParamWriter& Writer, uint16_t Code, int64_t ServerVersion, std::span<const uint8_t> Tree,
                          bool UseExisting, bool CalculateCosts) {
  if (Code == REQUEST_ADDEXPRFILTER) {
    wirestream::PutValue(Writer, static_cast<int32_t>(Tree.size()));
    wirestream::PutBytes(Writer, Tree);
    wirestream::PutFlag(Writer, true);
  }
  wirestream::PutFlag(Writer, UseExisting);
  // Fills the place of a value that older servers still read. Without it they would take the
  // calculate-costs flag for this one.
  if (!PeerHas(ServerVersion, wireversion::FilterFlagDropped)) wirestream::PutFlag(Writer, false);
  wirestream::PutFlag(Writer, CalculateCosts);
}

TWireAddFilter TWireAddFilter::Read(TParamReader& Reader, uint16_t Code, int64_t ClientVersion) {
  TWireAddFilter add;
  if (Code == REQUEST_ADDEXPRFILTER) {
    const auto size = wirestream::GetValue<int32_t>(Reader);
    add.Tree = Reader.UnpackBytes();
    // The size sent must match the bytes received: 20 announced with 18 delivered is refused.
    // std::cmp_not_equal compares the signed and unsigned numbers by value, so a negative size
    // cannot match through conversion.
    if (size < 0 || std::cmp_not_equal(add.Tree.size(), size)) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
    // The result is dropped, but the call is needed to step past the value; otherwise UseExisting
    // would be read from it.
    wirestream::GetFlag(Reader);
  }
  add.UseExisting = wirestream::GetFlag(Reader);
  // Taken as plain bytes and discarded, since its content has no use. The test mirrors the one in
  // Pack and must change together with it.
  if (!PeerHas(ClientVersion, wireversion::FilterFlagDropped)) Reader.UnpackBytes();
  add.CalculateCosts = wirestream::GetFlag(Reader);
  return add;
}

// The longest form, a load to a server with stream modes, is size, stream, mode, progress, send
// errors. The shortest, a save to an older server, is the progress flag alone.
void TWireStreamTransfer::Pack(TParamWriter& Writer, uint16_t Code, int64_t ServerVersion,
                               std::span<const uint8_t> Stream) const {
  const bool modes = PeerHas(ServerVersion, wireversion::StreamModes);
  const bool load = Code == REQUEST_LOADFROMSTREAM;
  if (load) {
    wirestream::PutValue(Writer, static_cast<int32_t>(Stream.size()));
    wirestream::PutBytes(Writer, Stream);
  }
  if (modes) wirestream::PutValue(Writer, Mode);
  wirestream::PutFlag(Writer, SendProgress);
  if (load && modes) wirestream::PutFlag(Writer, SendErrors);
}

TWireStreamTransfer TWireStreamTransfer::Read(TParamReader& Reader, uint16_t Code, int64_t ClientVersion) {
  TWireStreamTransfer transfer;
  const bool modes = PeerHas(ClientVersion, wireversion::StreamModes);
  const bool load = Code == REQUEST_LOADFROMSTREAM;
  if (load) {
    const auto size = wirestream::GetValue<int32_t>(Reader);
    transfer.Stream = Reader.UnpackBytes();
    // As for a filter's tree, the announced size is checked against the bytes that came, and a
    // load that disagrees is refused.
    if (size < 0 || std::cmp_not_equal(transfer.Stream.size(), size))
      Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  }
  // Without stream modes on the client's side Mode stays 0.
  if (modes) transfer.Mode = wirestream::GetValue<uint8_t>(Reader);
  transfer.SendProgress = wirestream::GetFlag(Reader);
  // Both conditions come before GetFlag so that the flag is consumed only when Pack wrote it, that
  // is for a load between peers with stream modes.
  transfer.SendErrors = load && modes && wirestream::GetFlag(Reader);
  return transfer;
}

void TWireTextTransfer::Pack(TParamWriter& Writer, const AnsiString& FileName, uint16_t Delimiter,
                             std::span<const TFieldDefinition> Fields, const AnsiString& DateFormat,
                             const AnsiString& TimeFormat, uint16_t DecimalSeparator, bool Headers,
                             bool SendProgress) {
  wirestream::PutText(Writer, FileName);
  wirestream::PutValue(Writer, Delimiter);
  // The sender refused a count the field cannot hold (wirestream::Narrowed).
  assert(std::in_range<uint16_t>(Fields.size()));
  // The assert guards this cast where asserts are compiled in. A count of 65,536 would be sent as
  // 0 while the loop still wrote each definition, and the reader would take the first one for the
  // date format.
  wirestream::PutValue(Writer, static_cast<uint16_t>(Fields.size()));
  for (const TFieldDefinition& field : Fields) wirestream::PutValue(Writer, field);
  wirestream::PutText(Writer, DateFormat);
  wirestream::PutText(Writer, TimeFormat);
  wirestream::PutValue(Writer, DecimalSeparator);
  wirestream::PutFlag(Writer, Headers);
  wirestream::PutFlag(Writer, SendProgress);
}

// Table serves only to give context to the error for too many fields; nothing read here is stored
// in it.
TWireTextTransfer TWireTextTransfer::Read(TParamReader& Reader, uint16_t Code, const TErrorContext& Table) {
  TWireTextTransfer transfer;
  transfer.FileName = Reader.UnpackString();
  transfer.Delimiter = wirestream::GetValue<uint16_t>(Reader);
  const auto count = wirestream::GetValue<uint16_t>(Reader);
  // Checked before the resize, because a 16-bit count can claim up to 65,535 definitions.
  if (count > kMaxFields) {
    const bool import = Code == REQUEST_IMPORTTABLE;
    const AnsiString text = "More fields specified for " + AnsiString(import ? "import" : "export") +
                            " data than a table can have (" + std::to_string(count) + ", at most " +
                            std::to_string(kMaxFields) + ")";
    // The message goes onto a copy of the context, so the caller's Table is left as it was.
    Reader.DataEngine().RaiseError(import ? KELVOR_IMPORTERROR : KELVOR_EXPORTERROR,
                                   TErrorContext(Table).WithMessage(text));
  }
  transfer.Fields.resize(count);
  for (TFieldDefinition& field : transfer.Fields) wirestream::GetExact(Reader, field);
  transfer.DateFormat = Reader.UnpackString();
  transfer.TimeFormat = Reader.UnpackString();
  transfer.DecimalSeparator = wirestream::GetValue<uint16_t>(Reader);
  transfer.Headers = wirestream::GetFlag(Reader);
  transfer.SendProgress = wirestream::GetFlag(Reader);
  return transfer;
}

void TWireRepair::Pack(TParamWriter& Writer) const {
  // The order of this list is the layout. Read has a matching list, and since the flags are all
  // bool, a swap in just one of them would compile and silently exchange two options.
  for (const bool flag : {VerifyOnly, FixBlobSignatures, SendProgress, SendLog, ForceIndexRebuild})
    wirestream::PutFlag(Writer, flag);
}

TWireRepair TWireRepair::Read(TParamReader& Reader) {
  TWireRepair repair;
  // Pointers let one loop store into the members; their order repeats the list in Pack.
  for (bool* flag : {&repair.VerifyOnly, &repair.FixBlobSignatures, &repair.SendProgress, &repair.SendLog,
                     &repair.ForceIndexRebuild})
    *flag = wirestream::GetFlag(Reader);
  return repair;
}

void TWireUpgrade::Pack(TParamWriter& Writer) const {
  wirestream::PutFlag(Writer, SendProgress);
  wirestream::PutFlag(Writer, SendLog);
}

// Progress comes before log, as in Pack; the two flags look alike in the data, so only their order
// tells them apart.
TWireUpgrade TWireUpgrade::Read(TParamReader& Reader) {
  TWireUpgrade upgrade;
  upgrade.SendProgress = wirestream::GetFlag(Reader);
  upgrade.SendLog = wirestream::GetFlag(Reader);
  return upgrade;
}

void TWireOptimize::Pack(TParamWriter& Writer) const {
  wirestream::PutText(Writer, IndexName);
  wirestream::PutFlag(Writer, SuppressBackups);
  wirestream::PutFlag(Writer, SendProgress);
}

// The index name is handed on as received, an empty one included; finding the index is left to the
// caller.
TWireOptimize TWireOptimize::Read(TParamReader& Reader) {
  TWireOptimize optimize;
  optimize.IndexName = Reader.UnpackString();
  optimize.SuppressBackups = wirestream::GetFlag(Reader);
  optimize.SendProgress = wirestream::GetFlag(Reader);
  return optimize;
}

void TWireCopyTable::Pack(TParamWriter& Writer) const {
  wirestream::PutText(Writer, DatabaseName);
  wirestream::PutText(Writer, TableName);
  wirestream::PutFlag(Writer, CopyIndexes);
  wirestream::PutFlag(Writer, SendProgress);
}

TWireCopyTable TWireCopyTable::Read(TParamReader& Reader) {
  TWireCopyTable copy;
  // Both names are texts of the same form, so only position separates them: the database first,
  // then the table.
  copy.DatabaseName = Reader.UnpackString();
  copy.TableName = Reader.UnpackString();
  copy.CopyIndexes = wirestream::GetFlag(Reader);
  copy.SendProgress = wirestream::GetFlag(Reader);
  return copy;
}

void TWireFlush::Pack(TParamWriter& Writer) const {
  // A new flag needs a place in this list and the same place in Read's, and peers that lack it
  // would no longer agree on the layout.
  for (const bool flag : {ForceFlush, AdjustBuffers, ForceDataHeader, ForceIndexHeader, ForceBlobHeader})
    wirestream::PutFlag(Writer, flag);
}

TWireFlush TWireFlush::Read(TParamReader& Reader) {
  TWireFlush flush;
  // Each of the five flags is consumed even when ForceFlush is false; how they combine is decided
  // by the caller.
  for (bool* flag : {&flush.ForceFlush, &flush.AdjustBuffers, &flush.ForceDataHeader, &flush.ForceIndexHeader,
                     &flush.ForceBlobHeader})
    *flag = wirestream::GetFlag(Reader);
  return flush;
}

}  // namespace kelvor
