// Byte-array fields and BLOB fields (plain, memo, graphic).
#include <cstring>

#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/dataset.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::platform {

// --- Byte arrays ----------------------------------------------------------------

TBinaryField::TBinaryField(TComponent* AOwner, TFieldType Type) : TField(AOwner) {
  SetDataType(Type);
  // A new byte-array field starts at 16 bytes; TBlobField sets no size in its constructor.
  SetSize(16);
}

TBytesField::TBytesField(TComponent* AOwner) : TBinaryField(AOwner, TFieldType::ftBytes) {}
TVarBytesField::TVarBytesField(TComponent* AOwner) : TBinaryField(AOwner, TFieldType::ftVarBytes) {}

void TBinaryField::CheckTypeSize(int Value) const {
  // A byte array needs at least one byte, whereas the BLOB fields accept 0 as well.
  if (Value < 1) DatabaseError(SInvalidFieldSize);
}

// The buffer is allocated at full DataSize() before GetData fills it. A field with a value
// therefore gives DataSize() bytes, trailing zeros included, and a Null field gives an empty
// array.
QByteArray TBinaryField::AsBytes() const {
  QByteArray buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return QByteArray();
  return buffer;
}

void TBinaryField::SetAsBytes(const QByteArray& Value) {
  // Has to precede the copy, which would otherwise write past the end of the buffer.
  if (Value.size() > DataSize()) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  // Shorter values are padded with zeros: at a DataSize() of 16, three bytes are followed by 13
  // zeros. An empty value stores a buffer of zeros rather than Null.
  QByteArray buffer(DataSize(), '\0');
  std::memcpy(buffer.data(), Value.constData(), static_cast<size_t>(Value.size()));
  SetData(buffer.constData());
}

QString TBinaryField::AsString() const { return BytesToQString(AsBytes()); }
void TBinaryField::SetAsString(const QString& Value) { SetAsBytes(QStringToBytes(Value)); }

// Calls GetData itself instead of AsBytes, because AsBytes returns an empty array for Null and the
// difference would be lost.
TVariant TBinaryField::GetAsVariant() const {
  QByteArray buffer(DataSize(), '\0');
  if (!GetData(buffer.data())) return TVariant::Null();
  return TVariant(buffer);
}

// The variant must be bytes, text or Empty; AsBytes raises for numbers and Null.
void TBinaryField::SetVarValue(const TVariant& Value) { SetAsBytes(Value.AsBytes()); }

// --- BLOBs -------------------------------------------------------------------------

TBlobField::TBlobField(TComponent* AOwner) : TBlobField(AOwner, TFieldType::ftBlob) {}

TBlobField::TBlobField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

TMemoField::TMemoField(TComponent* AOwner) : TBlobField(AOwner, TFieldType::ftMemo) {}
TGraphicField::TGraphicField(TComponent* AOwner) : TBlobField(AOwner, TFieldType::ftGraphic) {}

void TBlobField::CheckTypeSize(int Value) const {
  if (Value < 0) DatabaseError(SInvalidFieldSize);
}

namespace {

// Shared by the readers and writers of a BLOB. The cast is needed because const readers such as
// BlobSize call it too, while CreateBlobStream takes a non-const field. The callers own the stream
// and check it for null, treating that as no data.
std::unique_ptr<TStream> OpenBlob(const TBlobField& Field, TBlobStreamMode Mode) {
  TDataSet* ds = Field.DataSet();
  if (ds == nullptr) DatabaseErrorFmt(SDataSetMissing, {Field.DisplayName()});
  return ds->CreateBlobStream(const_cast<TBlobField*>(&Field), Mode);
}

}  // namespace

int64_t TBlobField::BlobSize() const {
  const std::unique_ptr<TStream> stream = OpenBlob(*this, TBlobStreamMode::bmRead);
  return stream ? stream->Size() : 0;
}

bool TBlobField::IsNull() const {
  // Once the field is modified its content decides: zero bytes count as Null. Until then the base
  // class answers.
  if (FModified) return BlobSize() == 0;
  return TField::IsNull();
}

QByteArray TBlobField::AsBytes() const {
  TDataSet* ds = DataSet();
  if (ds == nullptr) DatabaseErrorFmt(SDataSetMissing, {DisplayName()});
  // Unmodified data of a numbered field is fetched directly from the dataset. A modified field
  // must go through the stream so that the pending content is read, and so does a field whose
  // number is not above 0.
  if (FieldNo() > 0 && !FModified) {
    QByteArray bytes;
    ds->GetBlobFieldData(FieldNo(), bytes);
    return bytes;
  }
  const std::unique_ptr<TStream> stream = OpenBlob(*this, TBlobStreamMode::bmRead);
  return stream ? stream->ReadAll() : QByteArray();
}

void TBlobField::SetAsBytes(const QByteArray& Value) {
  const std::unique_ptr<TStream> stream = OpenBlob(*this, TBlobStreamMode::bmWrite);
  if (stream) stream->WriteBuffer(Value.constData(), Value.size());
}

QString TBlobField::AsString() const { return BytesToQString(AsBytes()); }
void TBlobField::SetAsString(const QString& Value) { SetAsBytes(QStringToBytes(Value)); }

void TBlobField::LoadFromStream(TStream& Stream) {
  const std::unique_ptr<TStream> blob = OpenBlob(*this, TBlobStreamMode::bmWrite);
  if (blob) blob->CopyFrom(Stream, 0);
}

void TBlobField::SaveToStream(TStream& Stream) const {
  const QByteArray bytes = AsBytes();
  Stream.WriteBuffer(bytes.constData(), bytes.size());
}

void TBlobField::LoadFromFile(const QString& FileName) {
  // The file is opened before LoadFromStream opens the BLOB for writing, so if opening it raises,
  // the field is untouched.
  TFileStream file(FileName, TFileMode::fmOpenRead);
  LoadFromStream(file);
}

void TBlobField::SaveToFile(const QString& FileName) const {
  TFileStream file(FileName, TFileMode::fmCreate);
  SaveToStream(file);
}

void TBlobField::FreeBuffers() {
  // Acts only on a modified field. With the flag cleared, AsBytes and IsNull take their unmodified
  // path again.
  if (!FModified) return;
  if (DataSet() != nullptr) DataSet()->CloseBlob(this);
  FModified = false;
}

// Shows a placeholder instead of the data, with the letter case telling whether there is any:
// "(Blob)" for Null and "(BLOB)" for content, "(Graphic)" and "(GRAPHIC)" for pictures.
void TBlobField::GetText(QString& Text, bool) const {
  const QString kind = DataType() == TFieldType::ftGraphic ? QStringLiteral("Graphic") : QStringLiteral("Blob");
  Text = QLatin1Char('(') + (IsNull() ? kind : kind.toUpper()) + QLatin1Char(')');
}

// Gives a byte-array variant even when there are no bytes; unlike TBinaryField, it does not
// produce Null.
TVariant TBlobField::GetAsVariant() const { return TVariant(AsBytes()); }

void TBlobField::SetVarValue(const TVariant& Value) { SetAsBytes(Value.AsBytes()); }

QString TMemoField::AsString() const {
  const QByteArray bytes = AsBytes();
  // Memo text ends at the first zero byte: the bytes a, b, 0, c read as "ab". AsBytes still
  // returns all four, while GetText and GetAsVariant build on this method and see the short text.
  const qsizetype end = bytes.indexOf('\0');
  return BytesToQString(end >= 0 ? bytes.left(end) : bytes);
}

void TMemoField::SetAsString(const QString& Value) { SetAsBytes(QStringToBytes(Value)); }

void TMemoField::GetText(QString& Text, bool) const { Text = AsString(); }

void TMemoField::CheckText(const QString& Text) const { CheckAnsiText(*this, Text); }

// Gives a UTF-16 string, where the base class would give bytes.
TVariant TMemoField::GetAsVariant() const { return TVariant(AsString()); }

// Going through AsString lets a memo accept numbers, dates and booleans, so 12 is stored as "12";
// the base class would raise for them. Null and arrays raise here.
void TMemoField::SetVarValue(const TVariant& Value) { SetAsString(Value.AsString()); }

// --- Kinds by type -------------------------------------------------------------------

namespace {

// Turns a constructor, whose address cannot be taken, into an ordinary function, so that
// DefaultFieldClass can return a pointer to it for each field class.
template <class T>
TField* Make(TComponent* Owner) {
  return new T(Owner);
}

}  // namespace

TFieldClass DefaultFieldClass(TFieldType Type) {
  switch (Type) {
    case TFieldType::ftString:
    case TFieldType::ftFixedChar: return &Make<TStringField>;
    case TFieldType::ftWideString: return &Make<TWideStringField>;
    case TFieldType::ftGuid: return &Make<TGuidField>;
    case TFieldType::ftSmallint: return &Make<TSmallintField>;
    case TFieldType::ftInteger: return &Make<TIntegerField>;
    case TFieldType::ftWord: return &Make<TWordField>;
    case TFieldType::ftAutoInc: return &Make<TAutoIncField>;
    case TFieldType::ftLargeint: return &Make<TLargeintField>;
    case TFieldType::ftBoolean: return &Make<TBooleanField>;
    case TFieldType::ftFloat: return &Make<TFloatField>;
    case TFieldType::ftCurrency: return &Make<TCurrencyField>;
    case TFieldType::ftBCD: return &Make<TBCDField>;
    case TFieldType::ftDate: return &Make<TDateField>;
    case TFieldType::ftTime: return &Make<TTimeField>;
    case TFieldType::ftDateTime: return &Make<TDateTimeField>;
    case TFieldType::ftBytes: return &Make<TBytesField>;
    case TFieldType::ftVarBytes: return &Make<TVarBytesField>;
    // These five types share one class, whose one-argument constructor sets ftBlob. A field made
    // for ftOraBlob therefore starts as ftBlob until its type is set again.
    case TFieldType::ftBlob:
    case TFieldType::ftParadoxOle:
    case TFieldType::ftDBaseOle:
    case TFieldType::ftTypedBinary:
    case TFieldType::ftOraBlob: return &Make<TBlobField>;
    // Likewise, a field made for any of these three types starts as ftMemo.
    case TFieldType::ftMemo:
    case TFieldType::ftFmtMemo:
    case TFieldType::ftOraClob: return &Make<TMemoField>;
    case TFieldType::ftGraphic: return &Make<TGraphicField>;
    // Types without a field class give a null pointer, so the result must be tested before it is
    // called.
    default: return nullptr;
  }
}

}  // namespace kelvor::platform
