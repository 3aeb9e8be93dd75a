// Callback messages and their answers.
#include "clientserver/wire/callbacks.h"

#include "foundation/engine/dataengine.h"
#include "clientserver/wire/errorreply.h"

namespace kelvor {

// Translates callbacks and their answers to and from message parameters. The type goes first and
// selects which values follow, so the packing and unpacking switches must list the same values in
// the same order for each type. An answer does not carry its type, so both ends have to supply the
// type of the callback being answered. When no answer can be had, a default for the type stands
// in.
TRemoteCallbackAnswer DefaultCallbackAnswer(uint16_t Type) {
  switch (Type) {
    case ctAbortProgress:
    case ctProcedureProgress:
      return {1, 0};
    default:
      return {0, 0};
  }
}

// ClientVersion must be the same value that the receiving end passes to UnpackCallback, because
// the layout of a cached-update error depends on it and the message itself does not say which
// layout was used.
void PackCallback(TMessageWriter& Writer, const TRemoteCallback& Message, int64_t ClientVersion) {
  Writer.PackValue<uint16_t>(Message.Type);
  switch (Message.Type) {
    case ctPassword:
      break;
    case ctFilter:
      // The image goes out as one parameter with its own length, so the reader needs no record
      // size to find the record number behind it.
      Writer.Pack(Message.RecordImage.data(), static_cast<int32_t>(Message.RecordImage.size()));
      Writer.PackValue<int32_t>(Message.RecordNumber);
      break;
    case ctProgress:
      Writer.PackValue<uint16_t>(Message.PercentDone);
      break;
    case ctAbortProgress:
      Writer.PackValue<uint16_t>(Message.PercentDone);
      Writer.PackValue<uint8_t>(Message.Abort);
      break;
    case ctSteppedProgress:
      Writer.PackString(Message.Text);
      Writer.PackValue<uint16_t>(Message.PercentDone);
      break;
    case ctLog:
      Writer.PackString(Message.Text);
      break;
    case ctDataLost:
      Writer.PackValue<uint8_t>(Message.Cause);
      Writer.PackString(Message.Text);
      Writer.PackValue<uint8_t>(Message.Continue);
      Writer.PackValue<uint8_t>(Message.StopAsking);
      break;
    case ctProcedureProgress:
      Writer.PackString(Message.Text);
      Writer.PackValue<uint16_t>(Message.PercentDone);
      Writer.PackValue<uint8_t>(Message.Abort);
      break;
    case ctCachedUpdateError:
      Writer.Pack(Message.RecordImage.data(), static_cast<int32_t>(Message.RecordImage.size()));
      Writer.Pack(Message.OldRecordImage.data(), static_cast<int32_t>(Message.OldRecordImage.size()));
      Writer.PackValue<int32_t>(Message.RecordNumber);
      Writer.PackValue<uint8_t>(Message.Operation);
      // The flag sits between the operation and the error texts. If the two ends disagreed on the
      // version, the reader would take the flag for the first text, or the reverse, and every
      // later value would be off by one parameter.
      if (PeerHas(ClientVersion, wireversion::RetryingFlag)) Writer.PackValue<uint8_t>(Message.Retrying);
      PackErrorFields(Writer, Message.Error, ClientVersion);
      break;
    default:
      // A type without a case is sent as the bare type, which UnpackCallback answers with an
      // error.
      break;
  }
}

TRemoteCallback UnpackCallback(TMessageReader& Reader, int64_t ClientVersion) {
  TRemoteCallback message;
  message.Type = Reader.UnpackValue<uint16_t>();
  switch (message.Type) {
    case ctPassword:
      break;
    case ctFilter:
      message.RecordImage = Reader.UnpackBytes();
      Reader.UnpackValue(message.RecordNumber);
      break;
    case ctProgress:
      Reader.UnpackValue(message.PercentDone);
      break;
    case ctAbortProgress:
      Reader.UnpackValue(message.PercentDone);
      // Flags travel as one byte and any value other than zero counts as true, so 1 and 255 read
      // the same.
      message.Abort = Reader.UnpackValue<uint8_t>() != 0;
      break;
    case ctSteppedProgress:
      Reader.UnpackString(message.Text);
      Reader.UnpackValue(message.PercentDone);
      break;
    case ctLog:
      Reader.UnpackString(message.Text);
      break;
    case ctDataLost:
      Reader.UnpackValue(message.Cause);
      Reader.UnpackString(message.Text);
      message.Continue = Reader.UnpackValue<uint8_t>() != 0;
      message.StopAsking = Reader.UnpackValue<uint8_t>() != 0;
      break;
    case ctProcedureProgress:
      Reader.UnpackString(message.Text);
      Reader.UnpackValue(message.PercentDone);
      message.Abort = Reader.UnpackValue<uint8_t>() != 0;
      break;
    case ctCachedUpdateError:
      message.RecordImage = Reader.UnpackBytes();
      message.OldRecordImage = Reader.UnpackBytes();
      Reader.UnpackValue(message.RecordNumber);
      Reader.UnpackValue(message.Operation);
      if (PeerHas(ClientVersion, wireversion::RetryingFlag)) message.Retrying = Reader.UnpackValue<uint8_t>() != 0;
      message.Error = UnpackErrorFields(Reader, ClientVersion);
      break;
    default:
      Reader.DataEngine().RaiseError(KELVOR_UNCOMPRESS);
  }
  return message;
}

void PackCallbackAnswer(TMessageWriter& Writer, uint16_t Type, const TRemoteCallbackAnswer& Answer) {
  Writer.PackValue<uint8_t>(Answer.Value);
  // Only a data-lost answer has a second value. For other types StopAsking is not sent, and the
  // unpacked answer keeps its initial one.
  if (Type == ctDataLost) Writer.PackValue<uint8_t>(Answer.StopAsking);
}

TRemoteCallbackAnswer UnpackCallbackAnswer(TMessageReader& Reader, uint16_t Type) {
  TRemoteCallbackAnswer answer;
  Reader.UnpackValue(answer.Value);
  if (Type == ctDataLost) Reader.UnpackValue(answer.StopAsking);
  return answer;
}

}  // namespace kelvor
