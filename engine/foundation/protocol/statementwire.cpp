// Packing and reading the statement requests' layouts.
#include "foundation/protocol/statementwire.h"

#include <vector>

#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/wireversions.h"
#include "foundation/tables/datafile.h"

namespace kelvor {

// Turns statement requests and the heads of their replies into sequences of values and back. Both
// sides have to reach the same answer about each optional field from the version or flag passed
// in, because an omitted field leaves no trace in the message. Members whose field was omitted
// keep their defaults after a read. Several structures follow one another in a single reply, so
// each Read must consume all that its Pack wrote before the next one starts.
void TWirePrepare::Pack(TParamWriter& Writer, int64_t ServerVersion) const {
  wirestream::PutValue(Writer, static_cast<int32_t>(SQL.size()));
  wirestream::PutText(Writer, SQL);
  wirestream::PutFlag(Writer, WantLiveResult);
  wirestream::PutValue(Writer, MaxNumOfRows);
  if (PeerHas(ServerVersion, wireversion::StatementOffsets)) {
    wirestream::PutValue(Writer, LineOffset);
    wirestream::PutValue(Writer, ColumnOffset);
  }
}

TWirePrepare TWirePrepare::Read(TParamReader& Reader, int64_t ClientVersion) {
  TWirePrepare prepare;
  const auto length = wirestream::GetValue<int32_t>(Reader);
  // The text is taken as raw bytes so that its count can be compared with the stated length before
  // it becomes SQL.
  const std::vector<uint8_t> text = Reader.UnpackBytes();
  // The negative test comes first because the cast to size_t would turn a negative length into a
  // huge positive one.
  if (length < 0 || static_cast<size_t>(length) != text.size())
    Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  prepare.SQL.assign(text.begin(), text.end());
  prepare.WantLiveResult = wirestream::GetFlag(Reader);
  prepare.MaxNumOfRows = wirestream::GetValue<int32_t>(Reader);
  if (PeerHas(ClientVersion, wireversion::StatementOffsets)) {
    prepare.LineOffset = wirestream::GetValue<int32_t>(Reader);
    prepare.ColumnOffset = wirestream::GetValue<int32_t>(Reader);
  }
  return prepare;
}

void TWirePrepared::Pack(TParamWriter& Writer, int64_t ClientVersion) const {
  wirestream::PutValue(Writer, StatementType);
  wirestream::PutFlag(Writer, IsLiveResult);
  wirestream::PutFlag(Writer, InPlaceResult);
  wirestream::PutFlag(Writer, SelectAllColumns);
  // The count goes to versions strictly above this constant, unlike the PeerHas fields, and Read
  // uses the same comparison. A peer at exactly that version gets no count.
  if (ClientVersion > wireversion::PrepareParamCountAbove) wirestream::PutValue(Writer, ParametersCount);
}

// ParametersCount remains 0 when the server's version is too low to send it, so a 0 doesn't prove
// that the statement has no parameters.
TWirePrepared TWirePrepared::Read(TParamReader& Reader, int64_t ServerVersion) {
  TWirePrepared prepared;
  prepared.StatementType = wirestream::GetValue<uint8_t>(Reader);
  prepared.IsLiveResult = wirestream::GetFlag(Reader);
  prepared.InPlaceResult = wirestream::GetFlag(Reader);
  prepared.SelectAllColumns = wirestream::GetFlag(Reader);
  if (ServerVersion > wireversion::PrepareParamCountAbove)
    prepared.ParametersCount = wirestream::GetValue<int32_t>(Reader);
  return prepared;
}

void TWirePreparedTable::Pack(TParamWriter& Writer, int64_t ClientVersion) const {
  if (PeerHas(ClientVersion, wireversion::PreparedTableName)) wirestream::PutText(Writer, TableName);
}

TWirePreparedTable TWirePreparedTable::Read(TParamReader& Reader, int64_t ServerVersion) {
  TWirePreparedTable table;
  if (PeerHas(ServerVersion, wireversion::PreparedTableName)) table.TableName = Reader.UnpackString();
  return table;
}

void TWireResultDatabase::Pack(TParamWriter& Writer, int64_t ClientVersion) const {
  wirestream::PutText(Writer, Name);
  if (PeerHas(ClientVersion, wireversion::ResultDatabaseHandle)) wirestream::PutValue(Writer, Handle);
}

TWireResultDatabase TWireResultDatabase::Read(TParamReader& Reader, int64_t ServerVersion) {
  TWireResultDatabase database;
  database.Name = Reader.UnpackString();
  if (PeerHas(ServerVersion, wireversion::ResultDatabaseHandle))
    database.Handle = wirestream::GetValue<int32_t>(Reader);
  return database;
}

void TWireResultCursor::Pack(TParamWriter& Writer) const {
  wirestream::PutValue(Writer, Handle);
  wirestream::PutText(Writer, TableName);
  // The order in this list is the wire order and must match the pointer list in Read. As all four
  // are flags of the same size, a mismatch would raise no error and would just swap their
  // meanings.
  for (const bool flag : {Exclusive, Temporary, ResultSet, SourceTable}) wirestream::PutFlag(Writer, flag);
}

TWireResultCursor TWireResultCursor::Read(TParamReader& Reader) {
  TWireResultCursor result;
  result.Handle = wirestream::GetValue<int32_t>(Reader);
  result.TableName = Reader.UnpackString();
  for (bool* flag : {&result.Exclusive, &result.Temporary, &result.ResultSet, &result.SourceTable})
    *flag = wirestream::GetFlag(Reader);
  return result;
}

void TWireExecuteFlags::Pack(TParamWriter& Writer, int64_t ServerVersion) const {
  if (PeerHas(ServerVersion, wireversion::StatementPlan)) wirestream::PutFlag(Writer, GeneratePlan);
  wirestream::PutFlag(Writer, SendProgress);
  wirestream::PutFlag(Writer, SendDataLost);
  wirestream::PutFlag(Writer, SendLog);
}

TWireExecuteFlags TWireExecuteFlags::Read(TParamReader& Reader, int64_t ClientVersion) {
  TWireExecuteFlags flags;
  // The version is tested first, and && then skips GetFlag for an older peer. Reversing the
  // operands would consume the progress flag as the plan flag and shift all that follows.
  flags.GeneratePlan = PeerHas(ClientVersion, wireversion::StatementPlan) && wirestream::GetFlag(Reader);
  flags.SendProgress = wirestream::GetFlag(Reader);
  flags.SendDataLost = wirestream::GetFlag(Reader);
  flags.SendLog = wirestream::GetFlag(Reader);
  return flags;
}

// The result is meant for TWireExecuted, whose layout has no marker for a plan. A client that set
// GeneratePlan towards a server without plans gets false here and so doesn't wait for one,
// although its own flag is still set.
bool TWireExecuteFlags::WithPlan(int64_t PeerVersion) const {
  return GeneratePlan && PeerHas(PeerVersion, wireversion::StatementPlan);
}

void TWireExecuted::Pack(TParamWriter& Writer, bool WithPlan) const {
  wirestream::PutValue(Writer, ExecutionTime);
  wirestream::PutValue(Writer, RowsAffected);
  if (!WithPlan) return;
  // The length is sent even for an empty plan, so once WithPlan is true both plan values are in
  // the reply.
  wirestream::PutValue(Writer, static_cast<int32_t>(Plan.size()));
  wirestream::PutText(Writer, Plan);
}

// WithPlan must be the value the packing side used. If it is false, reading stops after the row
// count and Plan stays empty.
TWireExecuted TWireExecuted::Read(TParamReader& Reader, bool WithPlan) {
  TWireExecuted executed;
  executed.ExecutionTime = wirestream::GetValue<double>(Reader);
  executed.RowsAffected = wirestream::GetValue<int32_t>(Reader);
  if (!WithPlan) return executed;
  const auto length = wirestream::GetValue<int32_t>(Reader);
  executed.Plan = Reader.UnpackString();
  if (length < 0 || static_cast<size_t>(length) != executed.Plan.size())
    Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  return executed;
}

// Expressions must have an entry at the index of each field whose ExpressionField is not 0; the
// entries of other fields are not looked at.
void TWireResultFields::Pack(TParamWriter& Writer) const {
  wirestream::PutValue(Writer, static_cast<uint16_t>(Fields.size()));
  for (size_t i = 0; i < Fields.size(); ++i) {
    // Clearing the slot is done on a copy, so the definitions held in Fields keep theirs.
    TFieldDefinition definition = Fields[i];
    // The slot of a compiled expression means nothing to the other side.
    definition.ExpressionTokens = 0;
    wirestream::PutValue(Writer, definition);
    if (definition.ExpressionField != 0) wirestream::PutSized(Writer, Expressions[i]);
  }
}

TWireResultFields TWireResultFields::Read(TParamReader& Reader) {
  TWireResultFields result;
  const auto count = wirestream::GetValue<uint16_t>(Reader);
  // The limit is checked before the vectors are sized, so an excessive count allocates nothing.
  if (count > KELVOR_MAX_FIELDS) Reader.DataEngine().RaiseError(KELVOR_FLDLIMIT);
  result.Fields.resize(count);
  // Both vectors get the full count, so an expression is found at its field's index. With three
  // fields of which only the second is computed, Expressions has three entries and the first and
  // third are empty.
  result.Expressions.resize(count);
  for (uint16_t i = 0; i < count; ++i) {
    wirestream::GetExact(Reader, result.Fields[i]);
    // The slot is cleared on arrival as well, so the result doesn't depend on the sender having
    // done it.
    result.Fields[i].ExpressionTokens = 0;
    // The definition just read tells whether an expression follows, so it must be complete before
    // this test.
    if (result.Fields[i].ExpressionField != 0) result.Expressions[i] = wirestream::GetSized(Reader);
  }
  return result;
}

// The two names are values of the same kind, so reading them in another order would exchange
// database and table without an error.
void TWireSaveResult::Pack(TParamWriter& Writer) const {
  wirestream::PutText(Writer, DatabaseName);
  wirestream::PutText(Writer, TableName);
  wirestream::PutFlag(Writer, SendProgress);
}

TWireSaveResult TWireSaveResult::Read(TParamReader& Reader) {
  TWireSaveResult save;
  save.DatabaseName = Reader.UnpackString();
  save.TableName = Reader.UnpackString();
  save.SendProgress = wirestream::GetFlag(Reader);
  return save;
}

}  // namespace kelvor
