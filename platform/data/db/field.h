// TField: one column of a dataset as program code and data-aware controls see
// it. A field reads and writes its value through its dataset (GetFieldData /
// SetFieldData) in the engine's record form ("native" form: 8-bit text with a
// terminating zero, 16-bit booleans, dates as day numbers, times and
// timestamps in milliseconds, BCD in 34 bytes); date-time and BCD fields also
// have a "value" form (a day-count double, a currency amount) into which the
// dataset converts. The kinds of field (fieldkinds.h) turn those bytes into
// the typed accessors (AsString, AsInteger, ...) and the variant Value.
//
// TFields is a dataset's list of fields, in display order.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringTokenizer>
#include <QStringView>

#include "platform/data/core/component.h"
#include "platform/data/core/formattext.h"
#include "platform/data/core/variant.h"
#include "platform/data/db/dbtypes.h"

namespace kelvor::platform {

class TDataSet;
class TField;
class TStrings;

using TFieldNotifyEvent = std::function<void(TField& Sender)>;
using TFieldGetTextEvent = std::function<void(TField& Sender, QString& Text, bool DisplayText)>;
using TFieldSetTextEvent = std::function<void(TField& Sender, const QString& Text)>;

class TField : public TComponent {
 public:
  explicit TField(TComponent* AOwner);
  ~TField() override;

  // --- Identity ---
  TDataSet* DataSet() const { return FDataSet; }
  // Moves the field to ADataSet's field list; both datasets must be closed.
  void SetDataSet(TDataSet* ADataSet);
  const QString& FieldName() const { return FFieldName; }
  void SetFieldName(const QString& Value);
  // The dataset's number for a data field (1, 2, ...); 0 for calculated fields.
  int FieldNo() const { return FFieldNo; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  bool Calculated() const { return FFieldKind == TFieldKind::fkCalculated; }
  bool Lookup() const { return FFieldKind == TFieldKind::fkLookup; }
  TFieldType DataType() const { return FDataType; }
  // The type within the kind (ftFixedChar for a text field, ftFmtMemo for a
  // memo); set by the definition that makes the field.
  void SetDataType(TFieldType Value) { FDataType = Value; }
  int Size() const { return FSize; }
  void SetSize(int Value);
  // Bytes of the value in native form.
  virtual int DataSize() const { return 0; }
  // Where a calculated or lookup field's slot starts in the calculated area.
  int Offset() const { return FOffset; }
  int Index() const;
  void SetIndex(int Value);
  virtual bool IsBlob() const { return false; }
  bool IsIndexField() const;

  // --- Presentation and rules ---
  QString DisplayLabel() const { return FDisplayLabel.isEmpty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(const QString& Value);
  QString DisplayName() const { return DisplayLabel(); }
  int DisplayWidth() const { return FDisplayWidth >= 0 ? FDisplayWidth : DefaultDisplayWidth(); }
  void SetDisplayWidth(int Value);
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  const QString& Origin() const { return FOrigin; }
  void SetOrigin(const QString& Value) { FOrigin = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value);
  // Whether the value can be changed now (field, state and dataset allow it).
  bool CanModify() const;

  // --- Lookup fields: the value of LookupResultField in the record of
  // LookupDataSet whose LookupKeyFields equal this dataset's KeyFields. ---
  TDataSet* LookupDataSet() const { return FLookupDataSet; }
  void SetLookupDataSet(TDataSet* Value);
  const QString& KeyFields() const { return FKeyFields; }
  void SetKeyFields(const QString& Value);
  // KeyFields split into its names (blanks around them removed), once as it
  // is set: a record's every field write asks whether it changed a key.
  const std::vector<QString>& KeyFieldNames() const { return FKeyFieldNames; }
  const QString& LookupKeyFields() const { return FLookupKeyFields; }
  void SetLookupKeyFields(const QString& Value);
  const QString& LookupResultField() const { return FLookupResultField; }
  void SetLookupResultField(const QString& Value);

  // --- Values. Getters of a NULL field give 0, False, the empty text, day 0;
  // a kind without a conversion raises "Zugriff auf Feld '%s' als Typ %s
  // nicht möglich". ---
  virtual bool IsNull() const;
  void Clear();
  virtual QString AsString() const;
  virtual void SetAsString(const QString& Value);
  virtual int32_t AsInteger() const;
  virtual void SetAsInteger(int32_t Value);
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t Value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency Value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual double AsDateTime() const;
  virtual void SetAsDateTime(double Value);
  virtual QByteArray AsBytes() const;
  virtual void SetAsBytes(const QByteArray& Value);
  // Null for a NULL field; Null or Empty clear it.
  TVariant Value() const;
  void SetValue(const TVariant& Value);
  // The value before the edit, the value stored now, and the new value.
  TVariant OldValue() const;
  TVariant CurValue() const;
  TVariant NewValue() const;
  void SetNewValue(const TVariant& Value);
  // The text to edit and the text to show; OnGetText and OnSetText replace them.
  // SetText takes what a person typed: a text the field cannot hold whole
  // (too long, or with characters its code page lacks) is refused, never cut.
  QString Text() const;
  void SetText(const QString& Value);
  QString DisplayText() const;

  // --- Raw access ---
  // Copies the value into Buffer (DataSize bytes; nullptr only asks whether it
  // is not NULL); false for NULL.
  bool GetData(void* Buffer, bool NativeFormat = true) const;
  // Writes the value from Buffer (nullptr: NULL) through the dataset.
  void SetData(const void* Buffer, bool NativeFormat = true);
  // Runs OnValidate with Buffer (native form) as the value the field shows.
  void Validate(const void* Buffer);
  void FocusControl();
  // Drops buffers held for the current record (a BLOB field's pending value).
  virtual void FreeBuffers() {}

  TFieldNotifyEvent OnChange;
  TFieldNotifyEvent OnValidate;
  TFieldGetTextEvent OnGetText;
  TFieldSetTextEvent OnSetText;

 protected:
  virtual void CheckTypeSize(int Value) const;
  virtual int DefaultDisplayWidth() const { return 10; }
  virtual void GetText(QString& Text, bool DisplayText) const;
  // Raises when the field cannot hold Text whole (SetText's check); a kind
  // of field that holds any text leaves it.
  virtual void CheckText(const QString& Text) const;
  virtual TVariant GetAsVariant() const;
  // Writes a value that is neither Null nor Empty.
  virtual void SetVarValue(const TVariant& Value);
  [[noreturn]] void AccessError(const char* TypeName) const;
  [[noreturn]] void RangeError(const QString& Value, const QString& Min, const QString& Max) const;
  // Tells the dataset that a property shown by controls changed.
  void PropertyChanged(bool LayoutAffected);
  void CheckInactive();
  void Notification(TComponent* AComponent, TOperation Operation) override;

 private:
  friend class TDataSet;
  friend class TFields;
  friend class TFieldDef;
  // Computes a lookup field's value into the calculated area.
  void CalcLookupValue();

  TDataSet* FDataSet = nullptr;
  QString FFieldName;
  int FFieldNo = 0;
  TFieldKind FFieldKind = TFieldKind::fkData;
  TFieldType FDataType = TFieldType::ftUnknown;
  int FSize = 0;
  int FOffset = 0;
  QString FDisplayLabel;
  int FDisplayWidth = -1;
  TAlignment FAlignment = TAlignment::taLeftJustify;
  bool FVisible = true;
  QString FOrigin;
  bool FRequired = false;
  bool FReadOnly = false;
  TDataSet* FLookupDataSet = nullptr;
  QString FKeyFields;
  std::vector<QString> FKeyFieldNames;
  QString FLookupKeyFields;
  QString FLookupResultField;
  // While OnValidate runs: the value being validated (native form).
  const void* FValueBuffer = nullptr;
  bool FValidating = false;
};

// A dataset's fields in display order. The list owns nothing: fields belong
// to their owner component, and a dataset deletes its fields when it goes.
class TFields {
 public:
  explicit TFields(TDataSet* ADataSet) : FDataSet(ADataSet) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  TDataSet* DataSet() const { return FDataSet; }
  int Count() const { return static_cast<int>(FList.size()); }
  // Raises "Feldindex außerhalb des gültigen Bereichs" outside 0..Count-1.
  TField* Fields(int Index) const;
  TField* operator[](int Index) const { return Fields(Index); }
  // Names compare without letter case.
  TField* FindField(const QString& FieldName) const;
  TField* FieldByName(const QString& FieldName) const;  // "Das Feld '%s' wurde nicht gefunden"
  TField* FieldByNumber(int FieldNo) const;
  int IndexOf(const TField* Field) const;
  // "Feldname fehlt" for an empty name, "Doppelter Feldname '%s'" for a taken one.
  void CheckFieldName(const QString& FieldName) const;
  void GetFieldNames(TStrings& List) const;
  auto begin() const { return FList.begin(); }
  auto end() const { return FList.end(); }

 private:
  friend class TField;
  friend class TDataSet;
  void Add(TField* Field);
  void Remove(TField* Field);
  void Move(TField* Field, int NewIndex);
  // Deletes every field (the dataset is going).
  void DeleteAll();

  TDataSet* FDataSet;
  std::vector<TField*> FList;
};

// Each field name of a ";"-separated list, blanks around it removed and
// empty names left out, handed to Visit as a view into the list (no copy).
template <class TVisit>
void ForEachFieldName(QStringView FieldNames, TVisit&& Visit) {
  for (QStringView part : FieldNames.tokenize(u';')) {
    part = part.trimmed();
    if (!part.isEmpty()) Visit(part);
  }
}

// The field names of a ";"-separated list, blanks around each name removed.
std::vector<QString> SplitFieldNames(const QString& FieldNames);

}  // namespace kelvor::platform
