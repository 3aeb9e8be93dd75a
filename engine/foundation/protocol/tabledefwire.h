// The layouts of the create and alter requests' table definition, and of
// the full-text parameters (those requests' and the reply to the request for
// them), written down once for the remote cursor and the server.
//
// The definition's values are those of a table's create parameters
// (TTableCreateParams, of the database layer above this one): the functions
// are templates over that type and name only its members.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "foundation/base/charset.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/protocol/wirestream.h"
#include "foundation/tables/datafile.h"
#include "foundation/tables/fielddefs.h"
#include "foundation/tables/indexfile.h"
#include "foundation/text/localestringlist.h"

namespace kelvor {

namespace wiretabledef {

// The header values of a create or alter request:
//   locale id        int32
//   user major       uint16
//   user minor       uint16
//   encrypted        1 byte
//   password         text
//   description      text
//   index page size  int32
//   BLOB block size  int32
//   last auto-inc    int32
template <class TTable>
void PackHeader(TParamWriter& Writer, const TTable& Table) {
  wirestream::PutValue<int32_t>(Writer, Table.LocaleID);
  wirestream::PutValue<uint16_t>(Writer, Table.UserMajorVersion);
  wirestream::PutValue<uint16_t>(Writer, Table.UserMinorVersion);
  wirestream::PutFlag(Writer, Table.Encrypted);
  wirestream::PutText(Writer, Table.Password);
  wirestream::PutText(Writer, Table.Description);
  wirestream::PutValue<int32_t>(Writer, Table.IndexPageSize);
  wirestream::PutValue<int32_t>(Writer, Table.BlobBlockSize);
  wirestream::PutValue<int32_t>(Writer, Table.LastAutoIncID);
}

template <class TTable>
void ReadHeader(TParamReader& Reader, TTable& Table) {
  Table.LocaleID = wirestream::GetValue<int32_t>(Reader);
  Table.UserMajorVersion = wirestream::GetValue<uint16_t>(Reader);
  Table.UserMinorVersion = wirestream::GetValue<uint16_t>(Reader);
  Table.Encrypted = wirestream::GetFlag(Reader);
  Table.Password = Reader.UnpackString();
  Table.Description = Reader.UnpackString();
  Table.IndexPageSize = wirestream::GetValue<int32_t>(Reader);
  Table.BlobBlockSize = wirestream::GetValue<int32_t>(Reader);
  Table.LastAutoIncID = wirestream::GetValue<int32_t>(Reader);
}

// The definition blocks that end a create or alter request:
//   field count   uint16
//   fields        one TFieldDefinition each
//   index count   1 byte
//   slots         TIndexDefinition of slots 0 to the index count
//   text index    TIndexDefinition of slot 31 (empty without one)
template <class TTable>
void PackDefinitions(TParamWriter& Writer, const TTable& Table) {
  // The sender checked both counts (a remote cursor as a local one does).
  assert(std::in_range<uint16_t>(Table.FieldDefinitions.size()) && std::in_range<uint8_t>(Table.IndexCount));
  wirestream::PutValue<uint16_t>(Writer, static_cast<uint16_t>(Table.FieldDefinitions.size()));
  for (const TFieldDefinition& field : Table.FieldDefinitions) wirestream::PutValue(Writer, field);
  const auto slot = [&](size_t Slot) {
    return Slot < Table.IndexDefinitions.size() ? Table.IndexDefinitions[Slot] : TIndexDefinition{};
  };
  wirestream::PutValue<uint8_t>(Writer, static_cast<uint8_t>(Table.IndexCount));
  for (int32_t i = 0; i <= Table.IndexCount; ++i) wirestream::PutValue(Writer, slot(static_cast<size_t>(i)));
  wirestream::PutValue(Writer, slot(kTextIndexSlot));
}

// A field count of KELVOR_MAX_FIELDS or more, or an index count that
// reaches the text index's slot, is KELVOR_REMOTEINVREQUEST; each
// definition has exactly its size.
template <class TTable>
void ReadDefinitions(TParamReader& Reader, TTable& Table) {
  const auto fieldCount = wirestream::GetValue<uint16_t>(Reader);
  if (fieldCount >= KELVOR_MAX_FIELDS) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  Table.FieldDefinitions.resize(fieldCount);
  for (TFieldDefinition& field : Table.FieldDefinitions) wirestream::GetExact(Reader, field);
  const auto indexCount = wirestream::GetValue<uint8_t>(Reader);
  if (indexCount >= kTextIndexSlot) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  Table.IndexCount = indexCount;
  Table.IndexDefinitions.assign(kIndexSlotCount, TIndexDefinition{});
  for (int32_t slot = 0; slot <= indexCount; ++slot)
    wirestream::GetExact(Reader, Table.IndexDefinitions[static_cast<size_t>(slot)]);
  wirestream::GetExact(Reader, Table.IndexDefinitions[kTextIndexSlot]);
}

}  // namespace wiretabledef

// The full-text parameters:
//   stop-word count  int32; -1 in a request: the engine's own list
//   stop words       one text each
//   space chars      text: the set's members (codes 1 to 255) in order
//   include chars    text, the same
struct TWireTextParams {
  bool DefaultStopWords = false;
  TLocaleStringList StopWords{};
  TCharSet SpaceChars{};
  TCharSet IncludeChars{};

  // StopWords nullptr: the engine's own list.
  static void Pack(TParamWriter& Writer, const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                   const TCharSet& IncludeChars);
  // A request's: a count below -1, or one the bytes left cannot hold, is
  // KELVOR_REMOTEINVREQUEST.
  static TWireTextParams Read(TParamReader& Reader);
  // The reply to the request for a table's parameters, into the caller's
  // list (which keeps its locale) and sets: a negative count, or one the
  // bytes left cannot hold, is KELVOR_UNCOMPRESS.
  static void ReadReply(TParamReader& Reader, TLocaleStringList& StopWords, TCharSet& SpaceChars,
                        TCharSet& IncludeChars);
};

// Creating a table (after the cursor's handle and the table's name):
//   temporary          1 byte
//   header values      wiretabledef::PackHeader
//   full-text params   TWireTextParams
//   overwrite          1 byte
//   definitions        wiretabledef::PackDefinitions
// Altering one (after the handle and the name):
//   header values, full-text params,
//   suppress backups   1 byte
//   progress           1 byte
//   data lost          1 byte
//   definitions
// TRequest: the create or alter request of the cursor layer (its table's
// parameters, the full-text parameters and its flags).
namespace wiretabledef {

template <class TRequest>
void PackCreate(TParamWriter& Writer, bool Temporary, const TRequest& Request) {
  wirestream::PutFlag(Writer, Temporary);
  PackHeader(Writer, Request.Table);
  TWireTextParams::Pack(Writer, Request.TextStopWords, Request.TextSpaceChars, Request.TextIncludeChars);
  wirestream::PutFlag(Writer, Request.Overwrite);
  PackDefinitions(Writer, Request.Table);
}

// Fills Request, whose stop words then point into Text (the engine's own
// list when the request named none); whether the table is temporary.
template <class TRequest>
bool ReadCreate(TParamReader& Reader, TRequest& Request, TWireTextParams& Text) {
  const bool temporary = wirestream::GetFlag(Reader);
  ReadHeader(Reader, Request.Table);
  Text = TWireTextParams::Read(Reader);
  Request.TextStopWords = Text.DefaultStopWords ? nullptr : &Text.StopWords;
  Request.TextSpaceChars = Text.SpaceChars;
  Request.TextIncludeChars = Text.IncludeChars;
  Request.Overwrite = wirestream::GetFlag(Reader);
  ReadDefinitions(Reader, Request.Table);
  return temporary;
}

template <class TRequest>
void PackAlter(TParamWriter& Writer, const TRequest& Request) {
  PackHeader(Writer, Request.Table);
  TWireTextParams::Pack(Writer, Request.TextStopWords, Request.TextSpaceChars, Request.TextIncludeChars);
  for (const bool flag : {Request.SuppressBackups, Request.SendProgress, Request.SendDataLost})
    wirestream::PutFlag(Writer, flag);
  PackDefinitions(Writer, Request.Table);
}

// As ReadCreate.
template <class TRequest>
void ReadAlter(TParamReader& Reader, TRequest& Request, TWireTextParams& Text) {
  ReadHeader(Reader, Request.Table);
  Text = TWireTextParams::Read(Reader);
  Request.TextStopWords = Text.DefaultStopWords ? nullptr : &Text.StopWords;
  Request.TextSpaceChars = Text.SpaceChars;
  Request.TextIncludeChars = Text.IncludeChars;
  for (bool* flag : {&Request.SuppressBackups, &Request.SendProgress, &Request.SendDataLost})
    *flag = wirestream::GetFlag(Reader);
  ReadDefinitions(Reader, Request.Table);
}

}  // namespace wiretabledef

}  // namespace kelvor
