// Packing and reading the full-text parameters.
#include "foundation/protocol/tabledefwire.h"

namespace kelvor {

void TWireTextParams::Pack(TParamWriter& Writer, const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                           const TCharSet& IncludeChars) {
  wirestream::PutValue<int32_t>(Writer, StopWords != nullptr ? static_cast<int32_t>(StopWords->Count()) : -1);
  if (StopWords != nullptr)
    for (size_t i = 0; i < StopWords->Count(); ++i) wirestream::PutText(Writer, StopWords->Strings(i));
  for (const TCharSet* set : {&SpaceChars, &IncludeChars}) {
    AnsiString members;
    for (int code = 1; code <= 255; ++code)
      if (set->Contains(static_cast<unsigned char>(code))) members += static_cast<char>(code);
    wirestream::PutText(Writer, members);
  }
}

TWireTextParams TWireTextParams::Read(TParamReader& Reader) {
  TWireTextParams params;
  const auto count = wirestream::GetValue<int32_t>(Reader);
  if (count < -1 || count > Reader.RemainingSize() / 4) Reader.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST);
  params.DefaultStopWords = count == -1;
  for (int32_t i = 0; i < count; ++i) params.StopWords.Add(Reader.UnpackString());
  for (TCharSet* set : {&params.SpaceChars, &params.IncludeChars})
    for (const char member : Reader.UnpackString()) set->Include(static_cast<unsigned char>(member));
  return params;
}

}  // namespace kelvor
