// Definitions to engine descriptors and back.
#include "components/defs/descriptors.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "components/base/fieldtypemap.h"
#include "components/base/texts.h"
#include "cursor/facade/datacursor.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/database/datatable.h"
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/numbertext.h"
#include "platform/data/core/updatescope.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/field.h"

namespace kelvor::components {

using platform::TFieldType;
using platform::TIndexOption;

namespace {

// KeyFieldNumber and KeyFieldName both test the two pseudo-field names before they look at the
// definitions, so an index key written as "recordid" becomes kRecordIDFieldNum and reads back as
// "RecordID".
const QString kRecordIDName = QStringLiteral("RecordID");
const QString kRecordHashName = QStringLiteral("RecordHash");

// T must be a plain record, since memset overwrites every byte of it, padding included. The
// builders below rely on this and set only what can differ from zero.
template <class T>
T Zeroed() {
  T value;
  std::memset(&value, 0, sizeof value);
  return value;
}

// Find raises for an unknown name, so its result is dereferenced without a test. The number is
// whatever FieldNo holds at the moment, which is why BuildTableDescriptors numbers the fields
// before it builds an index.
uint16_t KeyFieldNumber(const QString& Name, const TKELVORFieldDefs& FieldDefs) {
  if (Name.compare(kRecordIDName, Qt::CaseInsensitive) == 0) return kRecordIDFieldNum;
  if (Name.compare(kRecordHashName, Qt::CaseInsensitive) == 0) return kRecordHashFieldNum;
  return static_cast<uint16_t>(FieldDefs.Find(Name)->FieldNo());
}

// The reverse of KeyFieldNumber. A number that no definition accounts for gives an empty string
// instead of an error, and KeyFieldNames drops it.
QString KeyFieldName(uint16_t Number, const TKELVORFieldDefs& FieldDefs) {
  if (Number == kRecordIDFieldNum) return kRecordIDName;
  if (Number == kRecordHashFieldNum) return kRecordHashName;
  // Definitions read from a table carry their field numbers, which a hidden
  // field left out of the list keeps apart from the positions.
  bool numbered = false;
  // With definitions numbered 1 and 3 because field 2 is hidden, number 3 finds the second
  // definition here. Number 2 finds none but leaves numbered set, so the positional rule below
  // cannot answer with the name of field 3.
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    if (FieldDefs.Items(i)->FieldNo() == Number) return FieldDefs.Items(i)->Name();
    numbered = numbered || FieldDefs.Items(i)->FieldNo() != 0;
  }
  // Position counts only while no definition has a number: with three unnumbered definitions,
  // number 2 gives Items(1) and number 4 gives an empty string.
  if (numbered || Number == 0 || Number > FieldDefs.Count()) return QString();
  return FieldDefs.Items(Number - 1)->Name();
}

}  // namespace

// ---- Definitions to descriptors -------------------------------------------------------------

TFieldDefinition BuildFieldDescriptor(const TKELVORFieldDef& Def, uint16_t FieldNum) {
  auto field = Zeroed<TFieldDefinition>();
  field.FieldNum = FieldNum;
  field.FieldName.Set(platform::ToAnsi(Def.Name()));
  const TEngineFieldType type = EngineTypeOfFieldType(Def.DataType());
  field.DataType = type.DataType;
  field.SubType = type.SubType;
  // Types not listed keep the Length and Decimals of 0 that Zeroed gave them.
  switch (Def.DataType()) {
    case TFieldType::ftString:
    case TFieldType::ftBytes:
    case TFieldType::ftVarBytes:
    case TFieldType::ftFixedChar:
    case TFieldType::ftWideString: field.Length = static_cast<uint16_t>(Def.Size()); break;
    // The length of a GUID written as text: 32 hex digits, 4 hyphens and 2 braces. Def.Size() is
    // not consulted.
    case TFieldType::ftGuid: field.Length = 38; break;
    case TFieldType::ftBCD: field.Decimals = static_cast<uint8_t>(Def.Size()); break;
    default: break;
  }
  field.Required = Def.Required() ? 1 : 0;
  field.CharCase = Def.CharCase();
  field.Minimum.Set(platform::ToAnsi(Def.MinValue()));
  field.Maximum.Set(platform::ToAnsi(Def.MaxValue()));
  field.Default.Set(platform::ToAnsi(Def.DefaultValue()));
  field.Description.Set(platform::ToAnsi(Def.Description()));
  field.Compression = Def.Compression();
  return field;
}

// The values are matched to TIndexDescription by position, so a member added or moved there has to
// be added or moved here too.
TIndexDescription DescriptionOf(const TKELVORIndexDef& Def) {
  return {Def.Name(), Def.Fields(), Def.Options(), Def.DescFields(), Def.Compression(), Def.NoKeyStatistics()};
}

TIndexDefinition BuildIndexDescriptor(const TIndexDescription& Index, const TKELVORFieldDefs& FieldDefs) {
  auto index = Zeroed<TIndexDefinition>();
  index.IndexName.Set(platform::ToAnsi(Index.Name));
  // ixPrimary has no flag in the descriptor. The slot alone tells a primary index, so
  // IndexDefFromDescriptor has to be told through its Primary argument.
  index.KeyDescending = Index.Options.Contains(TIndexOption::ixDescending) ? 1 : 0;
  index.KeyCaseInsensitive = Index.Options.Contains(TIndexOption::ixCaseInsensitive) ? 1 : 0;
  index.KeyUnique = Index.Options.Contains(TIndexOption::ixUnique) ? 1 : 0;
  const std::vector<QString> names = platform::SplitFieldNames(Index.Fields);
  // This must come before the loop that fills KeyFields, which has room for kMaxKeyFields numbers
  // only.
  if (names.size() > static_cast<size_t>(kMaxKeyFields))
    platform::DatabaseErrorFmt(QString::fromUtf8(STooManyIndexFields),
                               {Index.Name, platform::IntToStr(static_cast<int64_t>(names.size())),
                                platform::IntToStr(kMaxKeyFields)},
                               FieldDefs.DataSet());
  for (size_t i = 0; i < names.size(); ++i) index.KeyFields[i] = KeyFieldNumber(names[i], FieldDefs);
  index.KeyFieldCount = static_cast<uint8_t>(names.size());
  // Names are compared by field number. With Fields "Name;City" numbered 2 and 5, DescFields
  // "City" gives 5 and marks position 1. A field that exists but is not in the key marks nothing;
  // an unknown one raises in KeyFieldNumber.
  for (const QString& name : platform::SplitFieldNames(Index.DescFields)) {
    const uint16_t number = KeyFieldNumber(name, FieldDefs);
    for (size_t i = 0; i < names.size(); ++i)
      if (index.KeyFields[i] == number) index.KeyDescendingFields[i] = 1;
  }
  index.KeyCompressionType = static_cast<uint8_t>(Index.Compression);
  index.NoKeyStatistics = Index.NoKeyStatistics ? 1 : 0;
  return index;
}

void BuildTableDescriptors(TKELVORFieldDefs& FieldDefs, const TKELVORIndexDefs& IndexDefs,
                           const QString& TextIndexFields, TFieldNumbering Numbering, TTableCreateParams& Params) {
  // Field numbers first: the index keys refer to them.
  int next = 0;
  // The highest number must be known before any is handed out. FieldNos 1, 4, 0, 0 give next = 4,
  // so the new fields become 5 and 6 and no existing number is used twice.
  if (Numbering == TFieldNumbering::fnKeepExisting)
    for (int i = 0; i < FieldDefs.Count(); ++i) next = std::max(next, FieldDefs.Items(i)->FieldNo());
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    TKELVORFieldDef& def = *FieldDefs.Items(i);
    if (Numbering == TFieldNumbering::fnByPosition) def.SetFieldNo(i + 1);
    else if (def.FieldNo() == 0) def.SetFieldNo(++next);
  }
  Params.FieldDefinitions.clear();
  Params.FieldDefinitions.reserve(static_cast<size_t>(FieldDefs.Count()));
  for (int i = 0; i < FieldDefs.Count(); ++i) {
    const TKELVORFieldDef& def = *FieldDefs.Items(i);
    // The descriptors stand in the order of the definitions, but each carries its FieldNo, which
    // after a restructure may differ from its position.
    Params.FieldDefinitions.push_back(BuildFieldDescriptor(def, static_cast<uint16_t>(def.FieldNo())));
  }

  // The primary definition leads, the others follow in their order.
  std::vector<const TKELVORIndexDef*> order;
  // The primary definition may stand anywhere in the list, so it is held apart here and put in
  // front once the loop is done.
  const TKELVORIndexDef* primary = nullptr;
  for (int i = 0; i < IndexDefs.Count(); ++i) {
    const TKELVORIndexDef* def = IndexDefs.Items(i);
    if (!def->Options().Contains(TIndexOption::ixPrimary)) {
      order.push_back(def);
      continue;
    }
    if (primary != nullptr) platform::DatabaseError(QString::fromUtf8(SOnlyOnePrimaryIndex), IndexDefs.DataSet());
    primary = def;
  }
  if (primary != nullptr) order.insert(order.begin(), primary);

  // All slots start zeroed, so a slot that gets no index below has a KeyFieldCount of 0.
  Params.IndexDefinitions.assign(kIndexSlotCount, Zeroed<TIndexDefinition>());
  // Three definitions with a primary among them take slots 0 to 2 and give an IndexCount of 2;
  // without a primary they take slots 1 to 3 and give 3.
  const size_t firstSlot = primary != nullptr ? kPrimaryIndexSlot : kPrimaryIndexSlot + 1;
  // The bound on the slot keeps a long list from running into the full-text slot.
  for (size_t i = 0; i < order.size() && firstSlot + i <= kMaxSecondaryIndexes; ++i)
    Params.IndexDefinitions[firstSlot + i] = BuildIndexDescriptor(DescriptionOf(*order[i]), FieldDefs);
  Params.IndexCount = static_cast<int32_t>(order.size()) - (primary != nullptr ? 1 : 0);
  // The full-text fields pass through the same builder, so an unknown name or too many fields
  // raise here as for any other index.
  Params.IndexDefinitions[kTextIndexSlot] = BuildIndexDescriptor(
      {platform::FromAnsi(kTextIndexName), TextIndexFields, {}, QString(), TIndexCompression::icFull, true},
      FieldDefs);
}

// ---- Descriptors to definitions --------------------------------------------------------------

QString KeyFieldNames(const TIndexDefinition& Descriptor, const TKELVORFieldDefs& FieldDefs, bool DescendingOnly) {
  QStringList names;
  // The count comes from the descriptor, so it is limited to the size of the KeyFields array
  // before it is used as a bound.
  const int count = std::min<int>(Descriptor.KeyFieldCount, kMaxKeyFields);
  for (int i = 0; i < count; ++i) {
    if (DescendingOnly && Descriptor.KeyDescendingFields[i] == 0) continue;
    const QString name = KeyFieldName(Descriptor.KeyFields[i], FieldDefs);
    if (!name.isEmpty()) names.push_back(name);
  }
  return names.join(QLatin1Char(';'));
}

TKELVORIndexDef* IndexDefFromDescriptor(const TIndexDefinition& Descriptor, bool Primary,
                                        const TKELVORFieldDefs& FieldDefs, TKELVORIndexDefs& IndexDefs) {
  platform::TIndexOptions options;
  if (Primary) options.Include(TIndexOption::ixPrimary);
  if (Descriptor.KeyDescending != 0) options.Include(TIndexOption::ixDescending);
  if (Descriptor.KeyCaseInsensitive != 0) options.Include(TIndexOption::ixCaseInsensitive);
  if (Descriptor.KeyUnique != 0) options.Include(TIndexOption::ixUnique);
  platform::TUpdateScope<platform::TCollection> update(IndexDefs);
  TKELVORIndexDef* def = IndexDefs.AddIndexDef();
  def->SetName(platform::FromAnsi(Descriptor.IndexName.View()));
  def->SetFields(KeyFieldNames(Descriptor, FieldDefs, false));
  def->SetDescFields(KeyFieldNames(Descriptor, FieldDefs, true));
  def->SetOptions(options);
  // A byte above kcBoth is lowered to kcBoth before the cast.
  def->SetCompression(static_cast<TIndexCompression>(std::min<uint8_t>(Descriptor.KeyCompressionType, kcBoth)));
  def->SetNoKeyStatistics(Descriptor.NoKeyStatistics != 0);
  return def;
}

void LoadFieldDefs(const TDataCursor& Cursor, TKELVORFieldDefs& FieldDefs) {
  platform::TUpdateScope<platform::TCollection> update(FieldDefs);
  FieldDefs.Clear();
  for (int32_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition& field = Cursor.GetFieldDefinitionByPos(position);
    if (field.Hidden != 0) continue;
    const TEngineFieldAttributes attributes = EngineFieldToFieldAttributes(field);
    // Fields skipped here and above leave gaps in the FieldNos of the list, which KeyFieldName
    // allows for when it names the index keys.
    if (attributes.DataType == TFieldType::ftUnknown) continue;
    const bool required = attributes.Required && attributes.DataType != TFieldType::ftAutoInc;
    FieldDefs.Add(attributes.FieldNo, attributes.Name, attributes.DataType, attributes.Size, required,
                  attributes.Details);
  }
}

// FieldDefs must already be loaded from the same cursor, as the key fields get their names from
// it.
void LoadIndexDefs(const TDataCursor& Cursor, const TKELVORFieldDefs& FieldDefs, TKELVORIndexDefs& IndexDefs) {
  platform::TUpdateScope<platform::TCollection> update(IndexDefs);
  IndexDefs.Clear();
  // IndexCount leaves out the primary index, so a count of 2 reads slots 0, 1 and 2, and a count
  // of 0 still reads slot 0.
  const int32_t last = std::clamp<int32_t>(Cursor.IndexCount(), 0, kMaxSecondaryIndexes);
  for (int32_t slot = kPrimaryIndexSlot; slot <= last; ++slot)
    IndexDefFromDescriptor(Cursor.GetIndexDefinition(static_cast<uint8_t>(slot)), slot == kPrimaryIndexSlot,
                           FieldDefs, IndexDefs);
}

QString TextIndexFieldsOf(const TDataCursor& Cursor, const TKELVORFieldDefs& FieldDefs) {
  return KeyFieldNames(Cursor.GetIndexDefinition(kTextIndexSlot), FieldDefs, false);
}

}  // namespace kelvor::components
