// The one item behaviour beyond plain data: naming a "*" column.
#include "sql/model/queryitems.h"

namespace kelvor {

void TResultField::SetFieldName(const AnsiString& Value) {
  if (Value == FFieldName) return;
  FFieldName = Value;
  if (ResultName.empty() && Value == "*") ResultName = AnsiString("*");
}

}  // namespace kelvor
