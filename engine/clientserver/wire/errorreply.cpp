// Error replies built from caught failures, and raised again on the client.
#include "clientserver/wire/errorreply.h"

#include "foundation/base/codepage.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/engineerror.h"

namespace kelvor {

namespace {

// Turns a caught exception into an error code with context fields, writes these as a reply
// message, and on the receiving end reads them back and raises the error again there. Packing and
// unpacking walk one shared table of text members, so the order on the wire is the order of that
// table. The line and column follow only for peers whose version has them, so both ends must go by
// the same version.
bool EndsWithIgnoringCase(std::string_view Text, std::string_view Tail) {
  return !Tail.empty() && Tail.size() <= Text.size() && SameTextAnsiCase(Text.substr(Text.size() - Tail.size()), Tail);
}

}  // namespace

// Cuts the path first, then the extension: "data/orders.dat" with ".dat" becomes "orders". The
// extension has to include its dot, or the dot stays on the name. An empty extension removes
// nothing.
AnsiString BareTableName(std::string_view TableName, std::string_view DataExtension) {
  const size_t slash = TableName.find_last_of("/\\");
  std::string_view bare = slash == std::string_view::npos ? TableName : TableName.substr(slash + 1);
  if (EndsWithIgnoringCase(bare, DataExtension)) bare.remove_suffix(DataExtension.size());
  return AnsiString(bare);
}

TErrorReply ErrorReplyOf(const std::exception& E, std::string_view DataExtension) {
  TErrorReply reply;
  // Only an engine error has a code and context of its own. Any other exception is reported under
  // one general code, with its what() text as the message.
  if (const auto* engineError = dynamic_cast<const EKELVOREngineError*>(&E)) {
    reply.ErrorCode = engineError->ErrorCode();
    TErrorContext& f = reply.Fields;
    f.UserName = engineError->ErrorUserName();
    f.DatabaseName = engineError->ErrorDatabaseName();
    f.TableName = BareTableName(engineError->ErrorTableName(), DataExtension);
    f.FieldName = engineError->ErrorFieldName();
    f.IndexName = engineError->ErrorIndexName();
    f.Message = engineError->ErrorMessage();
    f.ProcedureName = engineError->ErrorProcedureName();
    f.EventName = engineError->ErrorEventName();
    f.Line = engineError->ErrorLine();
    f.Column = engineError->ErrorColumn();
    return reply;
  }
  reply.ErrorCode = KELVOR_REMOTEUNKNOWN;
  reply.Fields.Message = E.what();
  return reply;
}

// Rethrowing is the way to get at the object behind the pointer and its type. E must hold an
// exception, since rethrowing a null pointer is undefined.
TErrorReply ErrorReplyOf(const std::exception_ptr& E, std::string_view DataExtension) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    return ErrorReplyOf(e, DataExtension);
  } catch (...) {
    TErrorReply reply;
    reply.Fields.Message = "Unknown exception";
    return reply;
  }
}

namespace {

// The eight texts of an error reply, in their order on the wire.
constexpr AnsiString TErrorContext::*kErrorTexts[] = {
    &TErrorContext::UserName,  &TErrorContext::DatabaseName, &TErrorContext::TableName,
    &TErrorContext::FieldName, &TErrorContext::IndexName,    &TErrorContext::Message,
    &TErrorContext::ProcedureName, &TErrorContext::EventName,
};

}  // namespace

// All eight texts are written even when empty, because the reader tells them apart by position
// alone.
void PackErrorFields(TMessageWriter& Writer, const TErrorContext& Fields, int64_t PeerVersion) {
  for (const auto text : kErrorTexts) Writer.PackString(Fields.*text);
  if (PeerHas(PeerVersion, wireversion::ErrorPosition)) {
    Writer.PackValue<int32_t>(Fields.Line);
    Writer.PackValue<int32_t>(Fields.Column);
  }
}

TErrorContext UnpackErrorFields(TMessageReader& Reader, int64_t SenderVersion) {
  TErrorContext fields;
  for (const auto text : kErrorTexts) Reader.UnpackString(fields.*text);
  if (PeerHas(SenderVersion, wireversion::ErrorPosition)) {
    Reader.UnpackValue(fields.Line);
    Reader.UnpackValue(fields.Column);
  }
  return fields;
}

void BuildErrorReply(TMessageWriter& Writer, const TErrorReply& Reply, int64_t PeerVersion,
                     const TFinishOptions& Options) {
  Writer.Begin(Reply.ErrorCode);
  PackErrorFields(Writer, Reply.Fields, PeerVersion);
  Writer.Finish(Options);
}

void BuildUnknownRequestReply(TMessageWriter& Writer, int64_t PeerVersion, const TFinishOptions& Options) {
  BuildErrorReply(Writer, TErrorReply{KELVOR_REMOTEINVREQUEST, {}}, PeerVersion, Options);
}

// Code 0 means success and leaves the parameters unread for the caller. Otherwise the error fields
// are read from the reader's current position, so this check has to come before any other
// unpacking of the reply.
void CheckForException(TMessageReader& Reader, int64_t ServerVersion, std::string_view RemoteLocation) {
  const uint16_t code = Reader.Code();
  if (code == 0) return;
  TErrorContext fields = UnpackErrorFields(Reader, ServerVersion);
  // The remote name is not among the packed fields, so the receiving end fills it in from the
  // location it was given.
  fields.RemoteName = RemoteLocation;
  Reader.DataEngine().RaiseError(code, fields);
}

}  // namespace kelvor
