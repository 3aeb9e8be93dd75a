// Date, time and timestamp fields: their value form is a day-count double;
// the dataset converts it to and from the engine's record form.
#include "platform/data/core/ansitext.h"
#include "platform/data/core/exceptions.h"
#include "platform/data/core/texts.h"
#include "platform/data/db/fieldkinds.h"

namespace kelvor::platform {

TDateTimeField::TDateTimeField(TComponent* AOwner) : TDateTimeField(AOwner, TFieldType::ftDateTime) {}

// The date and time classes differ from the timestamp only in this type, which selects the parser
// and the default format below.
TDateTimeField::TDateTimeField(TComponent* AOwner, TFieldType Type) : TField(AOwner) { SetDataType(Type); }

TDateField::TDateField(TComponent* AOwner) : TDateTimeField(AOwner, TFieldType::ftDate) {}
TTimeField::TTimeField(TComponent* AOwner) : TDateTimeField(AOwner, TFieldType::ftTime) {}

void TDateTimeField::SetDisplayFormat(const QString& Value) {
  if (Value == FDisplayFormat) return;
  FDisplayFormat = Value;
  PropertyChanged(false);
}

// A null field reads as 0, which is also a valid value; GetAsVariant keeps the two apart.
double TDateTimeField::AsDateTime() const {
  double v = 0;
  return GetData(&v, false) ? v : 0;
}

// SetAsString and SetVarValue also end here, so the range check covers them too.
void TDateTimeField::SetAsDateTime(double Value) {
  if (!IsValidDateTime(Value)) DatabaseErrorFmt(SFieldValueError, {DisplayName()});
  SetData(&Value, false);
}

// Passing false leaves FDisplayFormat out, so the text depends only on the type and the format
// settings.
QString TDateTimeField::AsString() const {
  QString text;
  GetText(text, false);
  return text;
}

// Blank text means null, not an error. Other text must parse as the field's own type, or a
// conversion error naming the text is raised before the field changes.
void TDateTimeField::SetAsString(const QString& Value) {
  if (Value.trimmed().isEmpty()) {
    Clear();
    return;
  }
  double v = 0;
  switch (DataType()) {
    case TFieldType::ftDate:
      if (!TryStrToDate(Value, v)) ConvertErrorFmt(SInvalidDate, {Value});
      break;
    case TFieldType::ftTime:
      if (!TryStrToTime(Value, v)) ConvertErrorFmt(SInvalidTime, {Value});
      break;
    default:
      if (!TryStrToDateTime(Value, v)) ConvertErrorFmt(SInvalidDateTime, {Value});
      break;
  }
  SetAsDateTime(v);
}

void TDateTimeField::GetText(QString& Text, bool DisplayText) const {
  double v = 0;
  if (!GetData(&v, false)) {
    Text.clear();
    return;
  }
  // The display format wins only for display text. Otherwise dates use the short date format,
  // times the long time format, and the rest the general format "c". A value that cannot be
  // formatted gives empty text, as null does.
  QString format;
  if (DisplayText && !FDisplayFormat.isEmpty()) format = FDisplayFormat;
  else if (DataType() == TFieldType::ftDate) format = FromAnsi(FormatSettings().ShortDateFormat);
  else if (DataType() == TFieldType::ftTime) format = FromAnsi(FormatSettings().LongTimeFormat);
  else format = QStringLiteral("c");
  if (!TryFormatDateTime(format, v, Text)) Text.clear();
}

TVariant TDateTimeField::GetAsVariant() const {
  double v = 0;
  if (!GetData(&v, false)) return TVariant::Null();
  return TVariant::FromDateTime(v);
}

void TDateTimeField::SetVarValue(const TVariant& Value) { SetAsDateTime(Value.AsDateTime()); }

}  // namespace kelvor::platform
