// Error replies and callback messages: their bytes by the peer's version, the
// fields they carry from a caught failure, and the engine error the client
// raises from them.
#include <gtest/gtest.h>

#include <stdexcept>

#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"
#include "foundation/tests/testsupport.h"
#include "clientserver/wire/callbacks.h"
#include "clientserver/wire/errorreply.h"
#include "clientserver/wire/requesttable.h"
#include "wiretestsupport.h"

namespace kelvor::wiretest {
namespace wirereplies_test {
namespace {

using WireRepliesTest = WireTest;

// Sets three names, the index and the position; the other texts stay empty, which shows in the
// expected bytes as empty strings.
TErrorReply KeyViolation() {
  TErrorReply reply;
  reply.ErrorCode = KELVOR_KEYVIOL;
  reply.Fields.UserName = "meyer";
  reply.Fields.DatabaseName = "Planung";
  reply.Fields.TableName = "Buchungen";
  reply.Fields.IndexName = "Primary";
  reply.Fields.Line = 3;
  reply.Fields.Column = 14;
  return reply;
}

// The version passed in is that of the client that will read the reply, so a newer server still
// writes the shorter form for an older client.
TEST_F(WireRepliesTest, AnErrorReplyHasEightStringsAndFromVersion409TwoIntegers) {
  TByteBuilder strings;
  // The order is user, database, table, an unset text, index and three more unset ones. Empty
  // texts are sent too, because the reader tells the fields apart by position alone.
  strings.StringParam("meyer").StringParam("Planung").StringParam("Buchungen").StringParam("");
  strings.StringParam("Primary").StringParam("").StringParam("").StringParam("");
  TByteBuilder withPosition;
  withPosition.Bytes(strings.Result()).I32Param(3).I32Param(14);

  struct TCase {
    int64_t ClientVersion;
    TBytes Params;
  };
  for (const TCase& c : {TCase{40800, strings.Result()}, TCase{40900, withPosition.Result()}}) {
    SCOPED_TRACE(c.ClientVersion);
    TMessageWriter writer(Engine());
    // Starts and finishes the message itself, unlike PackCallback further down, which needs Begin
    // before it and Finish after it.
    BuildErrorReply(writer, KeyViolation(), c.ClientVersion, {});
    EXPECT_EQ(Written(writer), PlainMessage(KELVOR_KEYVIOL, c.Params)) << Hex(Written(writer));

    TMessageReader reader(Engine());
    ReadBack(reader, Written(writer));
    const TErrorContext fields = UnpackErrorFields(reader, c.ClientVersion);
    EXPECT_EQ(reader.RemainingSize(), 0);
    EXPECT_EQ(fields.TableName, "Buchungen");
    EXPECT_EQ(fields.IndexName, "Primary");
    // Client 40800 gets no position, so the line stays 0; client 40900 reads the 3.
    EXPECT_EQ(fields.Line, c.ClientVersion >= 40900 ? 3 : 0);
  }
}

TEST_F(WireRepliesTest, TheUnknownRequestReplyIsEmpty) {
  TMessageWriter writer(Engine());
  BuildUnknownRequestReply(writer, KELVOR_ENGINE_VERSION, {});
  TByteBuilder params;
  // The reply is empty in its fields, not in its layout: all eight texts and both integers are
  // there, blank or zero, so the client can unpack it like any other error.
  for (int i = 0; i < 8; ++i) params.StringParam("");
  params.I32Param(0).I32Param(0);
  EXPECT_EQ(Written(writer), PlainMessage(KELVOR_REMOTEINVREQUEST, params.Result()));
}

// ErrorReplyOf takes any std::exception. An engine error hands over its code and context; anything
// else becomes KELVOR_REMOTEUNKNOWN with the exception's text as the message.
TEST_F(WireRepliesTest, AFailureBecomesTheFieldsOfItsReply) {
  try {
    Engine().RaiseError(KELVOR_KEYVIOL, TErrorContext()
                                            .WithTable("/srv/daten/Buchungen.DAT")
                                            .WithDatabase("Planung")
                                            .WithIndex("Primary")
                                            .WithUser("meyer")
                                            .WithPosition(3, 14));
  } catch (const std::exception& e) {
    const TErrorReply reply = ErrorReplyOf(e, ".dat");
    EXPECT_EQ(reply.ErrorCode, KELVOR_KEYVIOL);
    // Directory and extension are gone, and the extension matched although the path has .DAT and
    // the argument is .dat, so the comparison ignores case.
    EXPECT_EQ(reply.Fields.TableName, "Buchungen");
    EXPECT_EQ(reply.Fields.DatabaseName, "Planung");
    EXPECT_EQ(reply.Fields.UserName, "meyer");
    EXPECT_EQ(reply.Fields.Column, 14);
  }
  const TErrorReply other = ErrorReplyOf(std::runtime_error("Festplatte voll"), ".dat");
  EXPECT_EQ(other.ErrorCode, KELVOR_REMOTEUNKNOWN);
  EXPECT_EQ(other.Fields.Message, "Festplatte voll");
  EXPECT_EQ(other.Fields.TableName, "");
  // Only the last extension is removed: Kunden.dat.dat keeps its first .dat. The next case shows
  // that backslashes separate directories as well and that a name without the extension stays
  // whole.
  EXPECT_EQ(BareTableName("Kunden.dat.dat", ".dat"), "Kunden.dat");
  EXPECT_EQ(BareTableName("a\\b\\Kunden", ".dat"), "Kunden");
}

TEST_F(WireRepliesTest, TheClientRaisesTheServersErrorNamingTheServer) {
  TMessageWriter writer(Engine());
  BuildErrorReply(writer, KeyViolation(), KELVOR_ENGINE_VERSION, {});
  TMessageReader reader(Engine());
  ReadBack(reader, Written(writer));
  try {
    CheckForException(reader, KELVOR_ENGINE_VERSION, "dbhost");
    FAIL() << "no error raised";
  } catch (const EKELVOREngineError& e) {
    EXPECT_EQ(e.ErrorCode(), KELVOR_KEYVIOL);
    // The server's name is not in the message; it comes from the argument of CheckForException.
    EXPECT_EQ(e.ErrorRemoteName(), "dbhost");
    EXPECT_EQ(e.ErrorTableName(), "Buchungen");
    EXPECT_EQ(e.ErrorIndexName(), "Primary");
    EXPECT_EQ(e.ErrorLine(), 3);
    EXPECT_EQ(e.ErrorColumn(), 14);
  }

  // A success reply raises nothing and leaves its results to be read.
  writer.Begin(0);
  writer.PackValue<int32_t>(99);
  writer.Finish({});
  ReadBack(reader, Written(writer));
  CheckForException(reader, KELVOR_ENGINE_VERSION, "dbhost");
  // CheckForException must consume nothing on success, or this first result would be lost.
  EXPECT_EQ(reader.UnpackValue<int32_t>(), 99);
}

TEST_F(WireRepliesTest, ADataLostCallbackAndItsAnswer) {
  TRemoteCallback message;
  message.Type = ctDataLost;
  message.Cause = 2;
  message.Text = "Feld Preis";
  message.Continue = true;
  TMessageWriter writer(Engine());
  writer.Begin(KELVOR_REMOTECALLBACK);
  PackCallback(writer, message, KELVOR_ENGINE_VERSION);
  writer.Finish({});
  TByteBuilder params;
  // After the type, 6 for ctDataLost, come the cause, the text, Continue and StopAsking. The last
  // was never set and goes out as 0.
  params.U16Param(6).U8Param(2).StringParam("Feld Preis").U8Param(1).U8Param(0);
  EXPECT_EQ(Written(writer), PlainMessage(KELVOR_REMOTECALLBACK, params.Result()));

  TMessageReader reader(Engine());
  ReadBack(reader, Written(writer));
  const TRemoteCallback read = UnpackCallback(reader, KELVOR_ENGINE_VERSION);
  EXPECT_EQ(read.Type, ctDataLost);
  EXPECT_EQ(read.Cause, 2);
  EXPECT_EQ(read.Text, "Feld Preis");
  EXPECT_TRUE(read.Continue);
  EXPECT_FALSE(read.StopAsking);

  // The answer is request 780 with two bytes for this type.
  writer.Begin(REQUEST_CALLBACKRESPONSE);
  PackCallbackAnswer(writer, ctDataLost, {1, 1});
  writer.Finish({});
  EXPECT_EQ(Written(writer), PlainMessage(REQUEST_CALLBACKRESPONSE, TByteBuilder().U8Param(1).U8Param(1).Result()));
  ReadBack(reader, Written(writer));
  // The answer does not carry its callback's type, so the reader must be told which type it asked
  // about to know how many bytes to expect.
  EXPECT_EQ(UnpackCallbackAnswer(reader, ctDataLost), (TRemoteCallbackAnswer{1, 1}));
}

TEST_F(WireRepliesTest, TheCachedUpdateErrorCarriesRetryingOnlyForClientsFrom419) {
  TRemoteCallback message;
  message.Type = ctCachedUpdateError;
  message.RecordImage = {1, 2, 3};
  message.OldRecordImage = {4, 5, 6};
  message.RecordNumber = 17;
  message.Operation = 1;
  message.Retrying = true;
  message.Error.TableName = "Ressourcen";
  for (const int64_t client : {int64_t{41800}, int64_t{41900}}) {
    SCOPED_TRACE(client);
    TMessageWriter writer(Engine());
    writer.Begin(KELVOR_REMOTECALLBACK);
    // The error's fields follow the record's own values in the same layout as an error reply for
    // the newest version, eight texts and two integers, whichever client is addressed.
    PackCallback(writer, message, client);
    writer.Finish({});
    TByteBuilder params;
    params.U16Param(8).Param({1, 2, 3}).Param({4, 5, 6}).I32Param(17).U8Param(1);
    // Retrying sits before the error's fields, not at the end. Sending it to client 41800 would
    // shift everything after it.
    if (client >= 41900) params.U8Param(1);
    params.StringParam("").StringParam("").StringParam("Ressourcen");
    for (int i = 0; i < 5; ++i) params.StringParam("");
    params.I32Param(0).I32Param(0);
    EXPECT_EQ(Written(writer), PlainMessage(KELVOR_REMOTECALLBACK, params.Result())) << Hex(Written(writer));

    TMessageReader reader(Engine());
    ReadBack(reader, Written(writer));
    const TRemoteCallback read = UnpackCallback(reader, client);
    EXPECT_EQ(read.OldRecordImage, message.OldRecordImage);
    // The flag is true in the message for both clients, yet the older one reads false because it
    // was not sent.
    EXPECT_EQ(read.Retrying, client >= 41900);
    EXPECT_EQ(read.Error.TableName, "Ressourcen");
    EXPECT_EQ(reader.RemainingSize(), 0);
  }
}

TEST_F(WireRepliesTest, EveryCallbackTypeRoundTripsAndUnknownTypesAreRefused) {
  for (uint16_t type = 0; type <= 8; ++type) {
    SCOPED_TRACE(type);
    TRemoteCallback message;
    // The fields of several types are filled at once; PackCallback picks those its type needs.
    // That nothing remains after reading shows that both directions agree on the selection.
    message.Type = type;
    message.RecordImage = {9, 8, 7};
    message.RecordNumber = 5;
    message.PercentDone = 40;
    message.Abort = true;
    message.Text = "Schritt";
    TMessageWriter writer(Engine());
    writer.Begin(KELVOR_REMOTECALLBACK);
    PackCallback(writer, message, KELVOR_ENGINE_VERSION);
    writer.Finish({});
    TMessageReader reader(Engine());
    ReadBack(reader, Written(writer));
    const TRemoteCallback read = UnpackCallback(reader, KELVOR_ENGINE_VERSION);
    EXPECT_EQ(reader.RemainingSize(), 0);
    EXPECT_EQ(read.Type, type);
    EXPECT_EQ(IsOneWayCallback(type), type == 2 || type == 4 || type == 5);
  }
  // The default answer depends on the type: the two progress callbacks default to 1, the filter
  // and the lost data to 0.
  EXPECT_EQ(DefaultCallbackAnswer(ctAbortProgress).Value, 1);
  EXPECT_EQ(DefaultCallbackAnswer(ctProcedureProgress).Value, 1);
  EXPECT_EQ(DefaultCallbackAnswer(ctFilter).Value, 0);
  EXPECT_EQ(DefaultCallbackAnswer(ctDataLost), (TRemoteCallbackAnswer{0, 0}));

  TMessageReader reader(Engine());
  // Type 9 is the first past the known range of 0 to 8, and it is refused from the type value
  // alone, as nothing follows it.
  ReadBack(reader, PlainMessage(KELVOR_REMOTECALLBACK, TByteBuilder().U16Param(9).Result()));
  EXPECT_EQ(ErrorOf([&] { UnpackCallback(reader, KELVOR_ENGINE_VERSION); }), KELVOR_UNCOMPRESS);
}

TEST(RequestTableTest, EachPortServesItsOwnRequests) {
  struct TCase {
    uint16_t Code;
    bool Main;
    bool Admin;
  };
  // All four combinations occur. A code with a name may still be served by neither port, as
  // REQUEST_CALLBACKRESPONSE shows, and 65535 tries the lookup at the very end of the 16-bit
  // range.
  const TCase cases[] = {
      {REQUEST_CONNECTPARAMS, true, true},    {REQUEST_LOGIN, true, true},
      {REQUEST_SESSIONPARAMS, true, true},    {REQUEST_OPENDATADIR, true, false},
      {840, true, false},                     {REQUEST_GETDBUSER, true, true},
      {REQUEST_GETSERVERNAME, true, true},    {REQUEST_GETUTCDATETIME, true, true},
      {REQUEST_PROCEDURE, true, false},       {REQUEST_DELETERECORDBLOCK, true, false},
      {REQUEST_ADDUSER, false, true},         {REQUEST_GETADMINTHREADCACHESIZE, false, true},
      {REQUEST_CALLBACKRESPONSE, false, false}, {REQUEST_GETFILTEROPTIMIZELEVEL, false, false},
      {460, false, false},                    {65535, false, false},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(IsServedRequest(TServerPort::Main, c.Code), c.Main) << c.Code;
    EXPECT_EQ(IsServedRequest(TServerPort::Admin, c.Code), c.Admin) << c.Code;
  }
}

}  // namespace
}  // namespace wirereplies_test
}  // namespace kelvor::wiretest
