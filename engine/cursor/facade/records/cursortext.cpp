// The full-text index: the table's text parameters, the keys of the words of
// text-indexed fields as records change, and the text search functions.
#include <algorithm>
#include <cstring>
#include <typeinfo>
#include <utility>

#include "cursor/base/recordbytes.h"
#include "cursor/facade/localcursor.h"
#include "cursor/fulltext/searchwords.h"
#include "cursor/fulltext/textkey.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/textwords.h"
#include "foundation/text/textlib.h"

namespace kelvor {

namespace {

// Compares neighbours only, which is enough because the order is transitive. Equal neighbours fail
// as well as reversed ones, so a passing list holds no duplicates. An empty list and a list of one
// text pass.
bool StrictlyAscending(const TLocaleStringList& List) {
  for (size_t i = 1; i < List.Count(); ++i)
    if (List.CompareLocaleListItems(i - 1, i) >= 0) return false;
  return true;
}

// The engine's defaults, and whether their stop words are strictly
// ascending under their own locale (they never change: asked once).
struct TEngineTextDefaults {
  TTextIndexParams Params;
  bool Ascending = false;
};

// The static is filled by the first call, and every later call returns the same object. Its
// address therefore stays fixed, and InAddedOrder and SetTextIndexParams rely on that when they
// recognise the default stop words by pointer.
const TEngineTextDefaults& EngineTextDefaults() {
  static const TEngineTextDefaults defaults = [] {
    TEngineTextDefaults made;
    GetDefaultTextIndexParams(made.Params.StopWords, made.Params.SpaceChars, made.Params.IncludeChars);
    made.Ascending = StrictlyAscending(made.Params.StopWords);
    return made;
  }();
  return defaults;
}

// Source holds its texts as adding them one by one to the empty Target would
// leave them: both plain lists sorted under one locale and one rule that
// keeps no equal texts, and Source strictly ascending under that locale.
bool InAddedOrder(const TLocaleStringList& Source, const TLocaleStringList& Target) {
  // The exact type is compared, not just the base class: a derived list could order or add its
  // texts in its own way, and a plain copy would then differ from adding them one by one.
  if (typeid(Source) != typeid(TLocaleStringList) || typeid(Target) != typeid(TLocaleStringList)) return false;
  if (!Source.Sorted() || !Target.Sorted() || Source.LocaleID() != Target.LocaleID()) return false;
  if (Source.Duplicates() != Target.Duplicates() || Source.Duplicates() == TDuplicates::dupAccept) return false;
  const TEngineTextDefaults& defaults = EngineTextDefaults();
  // The default words are recognised by address, so their stored answer stands in for a scan of
  // the whole list.
  if (&Source == &defaults.Params.StopWords) return defaults.Ascending;
  return StrictlyAscending(Source);
}

// The zero-terminated value of a string field.
std::string_view StringFieldText(const TFieldDefinition& Field, const uint8_t* RecordBuffer) {
  // The field's first byte is its null flag, so the text starts one byte later. strnlen stops at
  // DataSize, so a value that fills the field without a terminator is not read past its end. The
  // view points into the record buffer and is good only while that buffer lives unchanged.
  const char* text = reinterpret_cast<const char*>(RecordBuffer + Field.Offset + 1);
  return std::string_view(text, strnlen(text, Field.DataSize));
}

bool FieldIsNull(const TFieldDefinition& Field, const uint8_t* RecordBuffer) { return RecordBuffer[Field.Offset] == 0; }

std::string_view BytesText(const std::vector<uint8_t>& Bytes) {
  return std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size());
}

}  // namespace

// ---- Parameters ---------------------------------------------------------------------------

const TTextIndexParams& TLocalCursor::EngineDefaultTextParams() { return EngineTextDefaults().Params; }

// Loads the parameters on first use. SetTextIndexParams also sets the flag, so parameters set in
// memory are not overwritten here by those in the table. Without a table nothing is read and the
// flag stays false, so a later call tries again.
void TLocalCursor::GetTextIndexParams() {
  if (FTextParamsRead) return;
  ReadTextIndexParams();
}

// Reads whether or not the parameters were read before, and clears the dirty mark at the end, so
// changes set in memory but not yet written are lost. GetTextIndexParams is the call that avoids
// this.
void TLocalCursor::ReadTextIndexParams() {
  if (FDataTable == nullptr) return;
  // The defaults go with the words, before anything below can fail.
  FTextParamsDefault = false;
  FTextParams.StopWords.SetLocaleID(FLocaleID);
  FTextParams.StopWords.Clear();
  // Under a writer's own write lock (a record change loading the words'
  // parameters) the chain is read as it stands: a read lock taken there
  // would give up part of the write range.
  const TDataTableLocks* entry = FDataTable->DataTableLocks();
  const bool writing = entry != nullptr && (entry->LockStates() & lsWriteLocked) != 0;
  // Notes whether the caller already has the table locked, for reading or writing. The unlock
  // below is armed only when it has not, so a lock held on entry is still held on return.
  const bool heldBefore = writing || HoldsReadLock();
  if (!writing) ReadLockTable();
  TScopedRelease readLock([this] { ReadUnlockTable(); }, !heldBefore);
  TTextParamChain(FAccess, FFreeChains).Read(FTextParams);
  readLock.Release();
  // Reached only when the read and the unlock went through. After a failure the flag is left
  // alone, so parameters that had not been read before are read again on next use.
  FTextParamsRead = true;
  FTextParamsDirty = false;
}

// Changes the parameters in memory only; WriteTextIndexParams puts them into the table. A null
// StopWords gives an empty list, so that no word is skipped.
void TLocalCursor::SetTextIndexParams(const TLocaleStringList* StopWords, const TCharSet& SpaceChars,
                                      const TCharSet& IncludeChars) {
  const TTextIndexParams& defaults = EngineDefaultTextParams();
  // The stop words are compared by address, not by content. A separate list with the same words
  // does not count as the defaults: it is taken over in full and FTextParamsDefault stays false.
  const bool defaultParams = StopWords == &defaults.StopWords && SpaceChars == defaults.SpaceChars &&
                             IncludeChars == defaults.IncludeChars;
  // The locale is part of the test because the words are sorted under it. After a change of
  // FLocaleID the default words must be put in again, even though their texts are the same.
  if (defaultParams && FTextParamsDefault && FTextParams.StopWords.LocaleID() == FLocaleID) {
    // Already so: only read and to be written as after a copy.
    FTextParamsRead = true;
    FTextParamsDirty = true;
    return;
  }
  // Cleared before the list is touched, so a failure halfway cannot leave a partly filled list
  // marked as the defaults, which the shortcut above would then accept.
  FTextParamsDefault = false;
  FTextParams.StopWords.SetLocaleID(FLocaleID);
  FTextParams.StopWords.Clear();
  if (StopWords != nullptr && InAddedOrder(*StopWords, FTextParams.StopWords)) {
    // Every result table takes the engine's default words: one copy, no
    // search for each word's place.
    FTextParams.StopWords = *StopWords;
    // The other branch adds the texts alone, without objects. Clearing the objects makes the
    // copied list equal to one filled that way.
    for (size_t i = 0; i < StopWords->Count(); ++i) FTextParams.StopWords.SetObject(i, nullptr);
  } else if (StopWords != nullptr) {
    // Here the source may be unsorted or hold duplicates, so the target list places each word
    // under its own locale and its own rule for equal texts.
    for (size_t i = 0; i < StopWords->Count(); ++i) FTextParams.StopWords.Add(StopWords->Strings(i));
  }
  FTextParams.SpaceChars = SpaceChars;
  FTextParams.IncludeChars = IncludeChars;
  // Set only now that the words and both character sets are in place, as the flag vouches for all
  // three.
  FTextParamsDefault = defaultParams;
  FTextParamsRead = true;
  FTextParamsDirty = true;
}

// Does nothing unless parameters are waiting to be written. The flush comes before the lock is
// given up, so the change is passed on while the table is still held. The dirty mark is cleared
// last: if the write, the flush or the unlock fails, the next call writes again.
void TLocalCursor::WriteTextIndexParams() {
  if (!FTextParamsDirty || FDataTable == nullptr) return;
  WriteLockTable();
  TScopedRelease writeLock([this] { WriteUnlockTable(); });
  TTextParamChain(FAccess, FFreeChains).Write(FTextParams);
  FlushBuffers({.ForceFlush = false, .ForceIndexHeader = true});
  writeLock.Release();
  FTextParamsDirty = false;
}

bool TLocalCursor::FieldIsTextIndexed(uint16_t FieldNum) const {
  if (FDataTable == nullptr || FieldNum == 0) return false;
  const TIndexDefinition& text = std::as_const(FDataTable->IndexFile()).GetIndexDefinition(kTextIndexSlot);
  // A zero ends the list of key fields, and a full list has no zero, hence both limits. With key
  // fields 3, 5, 0 the loop tests 3 and 5 and stops. This is also why field number 0 is refused
  // above.
  for (int32_t i = 0; i < kMaxKeyFields && text.KeyFields[i] != 0; ++i)
    if (text.KeyFields[i] == FieldNum) return true;
  return false;
}

// ---- Words --------------------------------------------------------------------------------

void TLocalCursor::BuildTextWordList(const AnsiString& FieldName, std::string_view Text,
                                     TLocaleStringList& WordList, bool Occurrences, bool PartialWords) {
  // Must come first, as the character sets passed below are part of the parameters. Callers that
  // look up FTextParams.StopWords afterwards also depend on this call to have loaded them.
  GetTextIndexParams();
  WordList.SetLocaleID(FLocaleID);
  BuildWordList(FDataDirectory.DataEngine().Hooks(), ProperTableName(), FieldName, Text, WordList,
                FTextParams.SpaceChars, FTextParams.IncludeChars, Occurrences, PartialWords);
}

// Splits a field's value into words after the engine's text filter has run on it. Adding,
// removing, changing and checking keys all come through here, so that the keys sought for a value
// are built the same way as those stored for it.
void TLocalCursor::FieldWordList(const AnsiString& FieldName, std::string_view Value,
                                 TLocaleStringList& WordList) {
  const TTextIndexFilterResult filtered =
      FDataDirectory.DataEngine().Hooks().TextIndexFilter(ProperTableName(), FieldName, Value);
  BuildTextWordList(FieldName, filtered.Text(), WordList, false, false);
}

// ---- Keys of one field value ------------------------------------------------------------------

template <class TWork>
bool TLocalCursor::ForEachWordKey(uint16_t FieldNum, const TLocaleStringList& Words, int32_t RecordID,
                                  bool SkipStopWords, TWork&& Work) {
  // One buffer serves all the words and is overwritten for the next one, so Work must use the key
  // before it returns and not keep the pointer. The stop words are not loaded here: the list has
  // to come from FieldWordList, which does that.
  TKeyBuffer key{};
  size_t found = 0;
  for (size_t i = 0; i < Words.Count(); ++i) {
    if (SkipStopWords && FTextParams.StopWords.Find(Words.Strings(i), found)) continue;
    MakeTextKey(FieldNum, Words.Strings(i), RecordID, FLocaleID, key.data());
    // A false from Work ends the walk and becomes the result, which lets CheckFieldTextKeys stop
    // at the first missing key. The adding and removing callers return true throughout.
    if (!Work(key.data())) return false;
  }
  return true;
}

void TLocalCursor::AddFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName,
                                    int32_t RecordNumber, int32_t RecordID, std::string_view Value) {
  TLocaleStringList words;
  FieldWordList(FieldName, Value, words);
  ForEachWordKey(FieldNum, words, RecordID, true, [&](const uint8_t* Key) {
    AssertMayChangeTree();
    Text.AddKey(Key, RecordNumber);
    return true;
  });
}

void TLocalCursor::RemoveFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName,
                                       int32_t RecordID, std::string_view Value) {
  TLocaleStringList words;
  FieldWordList(FieldName, Value, words);
  // Stop words have no keys: their lookups simply find nothing.
  ForEachWordKey(FieldNum, words, RecordID, false, [&](const uint8_t* Key) {
    // A key that is not in the tree is passed over, so removing the words of a value that was
    // never indexed, or removing them twice, changes nothing.
    if (!Text.HasKey(Key)) return true;
    AssertMayChangeTree();
    Text.RemoveKey(Key);
    return true;
  });
}

// Replaces the keys of one value by those of another and tells whether the tree changed. With the
// same record ID, going from "red blue" to "blue green" takes blue out of both lists, removes the
// key of red and adds the key of green, provided none is a stop word. With a new record ID no word
// is taken out, since the ID is part of the key, and all keys are replaced.
bool TLocalCursor::ChangeFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName,
                                       std::string_view OldValue, std::string_view NewValue,
                                       int32_t RecordNumber, int32_t OldRecordID, int32_t NewRecordID) {
  TLocaleStringList newWords;
  TLocaleStringList oldWords;
  FieldWordList(FieldName, NewValue, newWords);
  FieldWordList(FieldName, OldValue, oldWords);
  if (OldRecordID == NewRecordID) {
    // Words in both keep their keys untouched, when their keys are the same
    // bytes: the locale may take two spellings for one word, whose keys
    // still differ.
    TKeyBuffer oldKey{};
    TKeyBuffer newKey{};
    // Runs from the end, so deleting an old word does not move those still to be visited. The test
    // before the decrement ends the loop at zero without the unsigned index wrapping.
    for (size_t i = oldWords.Count(); i-- > 0;) {
      size_t at = 0;
      // A word missing from the new value stays in oldWords, and its key is removed below.
      if (!newWords.Find(oldWords.Strings(i), at)) continue;
      MakeTextKey(FieldNum, oldWords.Strings(i), OldRecordID, FLocaleID, oldKey.data());
      MakeTextKey(FieldNum, newWords.Strings(at), NewRecordID, FLocaleID, newKey.data());
      if (std::memcmp(oldKey.data(), newKey.data(), kTextIndexKeySize) != 0) continue;
      newWords.Delete(at);
      oldWords.Delete(i);
    }
  }
  // Old keys go before new ones are added. If both lists should yield the same key, it is then in
  // the tree at the end; the other order would lose it.
  bool changed = false;
  // The old words' keys carry the old record ID.
  ForEachWordKey(FieldNum, oldWords, OldRecordID, true, [&](const uint8_t* Key) {
    if (Text.HasKey(Key)) {
      AssertMayChangeTree();
      Text.RemoveKey(Key);
      changed = true;
    }
    return true;
  });
  ForEachWordKey(FieldNum, newWords, NewRecordID, true, [&](const uint8_t* Key) {
    AssertMayChangeTree();
    Text.AddKey(Key, RecordNumber);
    changed = true;
    return true;
  });
  return changed;
}

// True when each word that is not a stop word has its key, tied to this record number. A value
// without words passes. Keys left over from words no longer in the value are not noticed.
bool TLocalCursor::CheckFieldTextKeys(TSlotTree& Text, uint16_t FieldNum, const AnsiString& FieldName,
                                      int32_t RecordNumber, int32_t RecordID, std::string_view Value) {
  TLocaleStringList words;
  FieldWordList(FieldName, Value, words);
  return ForEachWordKey(FieldNum, words, RecordID, true,
                        [&](const uint8_t* Key) { return Text.HasKeyForRecord(Key, RecordNumber); });
}

// ---- Keys of whole records ------------------------------------------------------------------

AnsiString TLocalCursor::StoredMemoText(const TFieldDefinition& Field, const uint8_t* RecordBuffer) {
  // A null memo gives an empty text without opening a BLOB.
  if (FieldIsNull(Field, RecordBuffer)) return {};
  // The value is opened on a copy of the record, which then holds the handle.
  std::vector<uint8_t> copy(RecordBuffer, RecordBuffer + PhysicalRecordSize());
  int32_t size = 0;
  OpenBlob(Field.FieldNum, copy.data(), bmRead, size, {.UsePhysicalFields = true, .SystemBlob = true});
  AnsiString text;
  // Armed only once the BLOB is open. If making room for the text or reading it fails, the handle
  // held in the copy is released. Done disarms it before FreeBlob closes the BLOB in the normal
  // way, so it is not released twice.
  TUndoOnError undo([&] { ReleaseRecordBlobs(copy.data(), true); });
  text.resize(static_cast<size_t>(size));
  int32_t actual = 0;
  if (size > 0) GetBlob(Field.FieldNum, copy.data(), 0, text.data(), size, actual, true);
  // The text was sized for the whole value and is cut to the bytes really read. For an empty memo
  // no read takes place, and actual stays 0.
  text.resize(static_cast<size_t>(actual));
  undo.Done();
  FreeBlob(Field.FieldNum, copy.data(), {.UsePhysicalFields = true, .SystemBlob = true});
  return text;
}

// Calls Work(field number, field name, value) for every value of a field
// TextKey lists: a string field's value unless it is null; a memo's changed
// BLOB buffers (new or old content) or its stored value.
template <class TWork>
void TLocalCursor::ForEachTextValue(const TKeyDefinition& TextKey, const uint8_t* RecordBuffer,
                                    TMemoSource Memos, TWork&& Work) {
  for (int32_t i = 0; i < TextKey.KeyFieldCount; ++i) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(TextKey.KeyFields[i]);
    // Only string and BLOB fields have words here; a key field without a definition or of another
    // type is passed over.
    if (field == nullptr || (field->DataType != fldString && field->DataType != fldBlob)) continue;
    const AnsiString name = field->FieldName.Get();
    if (field->DataType == fldString) {
      if (!FieldIsNull(*field, RecordBuffer)) Work(field->FieldNum, name, StringFieldText(*field, RecordBuffer));
    } else if (Memos == TMemoSource::Stored) {
      // The text is a temporary that lives until this call returns, so Work must not keep the
      // view. A null memo still reaches Work, with an empty text, whereas a null string field does
      // not.
      Work(field->FieldNum, name, std::string_view(StoredMemoText(*field, RecordBuffer)));
    } else {
      for (int32_t b = 0; b < FBlobs.Buffers().Count(); ++b) {
        const TBlobBuffer& buffer = FBlobs.Buffers().At(b);
        // A memo that was not changed has no dirty buffer, so Work is not called for it and its
        // keys are left alone.
        if (!buffer.IsDirty() || buffer.FieldNum() != field->FieldNum) continue;
        Work(field->FieldNum, name,
             Memos == TMemoSource::OldBuffers
                 ? BytesText(buffer.OldBuffer())
                 : std::string_view(reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Size())));
      }
    }
  }
}

// Memo texts are taken from the dirty BLOB buffers, not from the table, so this must run while
// those buffers still hold the new content. RebuildRecordTextWords is the counterpart for memos
// already stored.
void TLocalCursor::AddRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber) {
  if (!HasTextIndexFields()) return;
  TSlotTree& text = TextUpkeepTree();
  const int32_t recordID = GetRecordID(RecordBuffer);
  ForEachTextValue(text.Key(), RecordBuffer, TMemoSource::NewBuffers,
                   [&](uint16_t FieldNum, const AnsiString& Name, std::string_view Value) {
                     AddFieldTextKeys(text, KeyFieldNumber(FieldNum), Name, RecordNumber, recordID, Value);
                   });
}

// Brings the keys from the old record to the new one, field by field, and tells whether any key
// changed. Strings are compared between the two record buffers; a memo's old and new texts both
// come from its dirty buffer.
bool TLocalCursor::UpdateRecordTextWords(const uint8_t* NewRecordBuffer, const uint8_t* OldRecordBuffer,
                                         int32_t RecordNumber) {
  if (!HasTextIndexFields()) return false;
  TSlotTree& text = TextUpkeepTree();
  const TKeyDefinition& textKey = text.Key();
  const int32_t newID = GetRecordID(NewRecordBuffer);
  const int32_t oldID = GetRecordID(OldRecordBuffer);
  bool changed = false;
  for (int32_t i = 0; i < textKey.KeyFieldCount; ++i) {
    const TFieldDefinition* field = GetPhysicalFieldDefinition(textKey.KeyFields[i]);
    if (field == nullptr || (field->DataType != fldString && field->DataType != fldBlob)) continue;
    const AnsiString name = field->FieldName.Get();
    if (field->DataType == fldString) {
      const bool newNull = FieldIsNull(*field, NewRecordBuffer);
      const bool oldNull = FieldIsNull(*field, OldRecordBuffer);
      if (newNull && oldNull) continue;
      // Null counts as empty text. A field going from null to "red" therefore only gains keys, and
      // one going from "red" to null only loses them.
      const std::string_view newText = newNull ? std::string_view() : StringFieldText(*field, NewRecordBuffer);
      const std::string_view oldText = oldNull ? std::string_view() : StringFieldText(*field, OldRecordBuffer);
      // The call is the condition itself, so it runs for every field. Joining it to changed with a
      // logical or would skip the remaining fields after the first change.
      if (ChangeFieldTextKeys(text, field->FieldNum, name, oldText, newText, RecordNumber, oldID, newID))
        changed = true;
      continue;
    }
    for (int32_t b = 0; b < FBlobs.Buffers().Count(); ++b) {
      const TBlobBuffer& buffer = FBlobs.Buffers().At(b);
      if (!buffer.IsDirty() || buffer.FieldNum() != field->FieldNum) continue;
      const std::string_view value(reinterpret_cast<const char*>(buffer.Data()), static_cast<size_t>(buffer.Size()));
      if (ChangeFieldTextKeys(text, field->FieldNum, name, BytesText(buffer.OldBuffer()), value, RecordNumber,
                              oldID, newID))
        changed = true;
    }
  }
  return changed;
}

// For memos this removes the words they had before the change, taken from the old content of the
// dirty buffers. RemoveStoredRecordTextWords reads the memos from the table instead.
void TLocalCursor::RemoveRecordTextWords(const uint8_t* RecordBuffer) {
  if (!HasTextIndexFields()) return;
  TSlotTree& text = TextUpkeepTree();
  const int32_t recordID = GetRecordID(RecordBuffer);
  ForEachTextValue(text.Key(), RecordBuffer, TMemoSource::OldBuffers,
                   [&](uint16_t FieldNum, const AnsiString& Name, std::string_view Value) {
                     RemoveFieldTextKeys(text, FieldNum, Name, recordID, Value);
                   });
}

// Opens the memos through the record, so it has to run while their stored values can still be
// read.
void TLocalCursor::RemoveStoredRecordTextWords(const uint8_t* RecordBuffer) {
  if (!HasTextIndexFields()) return;
  TSlotTree& text = TextUpkeepTree();
  const int32_t recordID = GetRecordID(RecordBuffer);
  ForEachTextValue(text.Key(), RecordBuffer, TMemoSource::Stored,
                   [&](uint16_t FieldNum, const AnsiString& Name, std::string_view Value) {
                     RemoveFieldTextKeys(text, FieldNum, Name, recordID, Value);
                   });
}

// A table without text-indexed fields passes. Memos are read from the table, so the check is
// against stored values and not open changes.
bool TLocalCursor::VerifyRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber) {
  if (!HasTextIndexFields()) return true;
  TSlotTree& text = TextUpkeepTree();
  const int32_t recordID = GetRecordID(RecordBuffer);
  bool complete = true;
  ForEachTextValue(text.Key(), RecordBuffer, TMemoSource::Stored,
                   [&](uint16_t FieldNum, const AnsiString& Name, std::string_view Value) {
                     // After the first missing key the remaining values are no longer checked, and
                     // the result stays false. ForEachTextValue still walks on and reads the
                     // remaining memos.
                     if (complete) complete = CheckFieldTextKeys(text, FieldNum, Name, RecordNumber, recordID, Value);
                   });
  return complete;
}

// Only adds keys, with memo texts taken from the table. It does not look for keys the record
// already has.
void TLocalCursor::RebuildRecordTextWords(const uint8_t* RecordBuffer, int32_t RecordNumber) {
  if (!HasTextIndexFields()) return;
  TSlotTree& text = TextUpkeepTree();
  const int32_t recordID = GetRecordID(RecordBuffer);
  ForEachTextValue(text.Key(), RecordBuffer, TMemoSource::Stored,
                   [&](uint16_t FieldNum, const AnsiString& Name, std::string_view Value) {
                     AddFieldTextKeys(text, FieldNum, Name, RecordNumber, recordID, Value);
                   });
}

// For example, fields numbered 1, 2 and 4 stand at positions 1, 2 and 3. Field 4 has its keys
// under 4 in normal use and under 3 while the structure is altered. A number not found in the data
// file is returned as it is.
uint16_t TLocalCursor::KeyFieldNumber(uint16_t FieldNum) const {
  if (!FAlteringStructure) return FieldNum;
  // While the structure is altered, keys name the field's position in the
  // new structure.
  TDataFile& data = FDataTable->DataFile();
  for (uint16_t position = 1; position <= data.FieldCount(); ++position) {
    const TFieldDefinition* field = data.GetFieldDefinitionByPos(position);
    if (field != nullptr && field->FieldNum == FieldNum) return position;
  }
  return FieldNum;
}

// The key fields are filled from the front, so a zero in the first place means that there are
// none. The methods for whole records ask this before they fetch the text tree.
bool TLocalCursor::HasTextIndexFields() const {
  return FDataTable != nullptr &&
         std::as_const(FDataTable->IndexFile()).GetIndexDefinition(kTextIndexSlot).KeyFields[0] != 0;
}

// ---- Text search ------------------------------------------------------------------------------

bool TLocalCursor::TextSearch(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                              std::string_view Value) {
  (void)FieldNum;
  // All the search words must occur in the value, in whatever order. Searching "red blue" finds
  // "blue and red" but not "red". A search text without words, or with stop words only, matches
  // any value. The text filter runs on the value alone, not on the search text.
  const AnsiString name(FieldName);
  TLocaleStringList searchWords;
  BuildTextWordList(name, SearchText, searchWords, false, true);
  TLocaleStringList valueWords;
  FieldWordList(name, Value, valueWords);
  size_t found = 0;
  for (size_t i = 0; i < searchWords.Count(); ++i) {
    const AnsiString& word = searchWords.Strings(i);
    // Tested before the stop words, so a prefix is not dropped for resembling one: some word of
    // the value has to begin with it.
    if (IsPrefixWord(word)) {
      if (CountPrefixMatches(valueWords, word, false) == 0) return false;
      continue;
    }
    // Stop words have no keys in the index, so they are ignored here as well; otherwise they would
    // be required by this search while the index knows nothing of them.
    if (FTextParams.StopWords.Find(word, found)) continue;
    if (!valueWords.Find(word, found)) return false;
  }
  return true;
}

int32_t TLocalCursor::TextOccurs(uint16_t FieldNum, std::string_view FieldName, std::string_view SearchText,
                                 std::string_view Value) {
  (void)FieldNum;
  // Adds up how often the search words occur in the value. Searching "red blue" in "red red blue"
  // gives 2 + 1 = 3, if neither is a stop word. Unlike in TextSearch, a missing word does not end
  // the count: "red green" gives 2 for the same value.
  const AnsiString name(FieldName);
  TLocaleStringList searchWords;
  BuildTextWordList(name, SearchText, searchWords, false, true);
  TLocaleStringList valueWords;
  const TTextIndexFilterResult filtered =
      FDataDirectory.DataEngine().Hooks().TextIndexFilter(ProperTableName(), name, Value);
  // FieldWordList is not used for the value because it asks for words without occurrences, and the
  // counts are needed below.
  BuildTextWordList(name, filtered.Text(), valueWords, true, false);
  int64_t total = 0;
  size_t found = 0;
  for (size_t i = 0; i < searchWords.Count(); ++i) {
    const AnsiString& word = searchWords.Strings(i);
    if (IsPrefixWord(word)) {
      total += CountPrefixMatches(valueWords, word, true);
      continue;
    }
    if (FTextParams.StopWords.Find(word, found)) continue;
    if (valueWords.Find(word, found)) total += WordListNumber(valueWords, found);
  }
  // Summed in 64 bits and capped at INT32_MAX, so a very large count does not turn negative in the
  // 32-bit result.
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

}  // namespace kelvor
