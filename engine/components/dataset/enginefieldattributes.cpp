// Field descriptors to field-definition attributes.
#include "components/dataset/enginefieldattributes.h"

#include "components/base/fieldtypemap.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/tables/fielddefs.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

// Copies one engine field descriptor into a self-contained value, converting its texts to QString
// and its type through the shared type map.
TEngineFieldAttributes EngineFieldToFieldAttributes(const TFieldDefinition& Field) {
  TEngineFieldAttributes result;
  result.FieldNo = Field.FieldNum;
  result.Name = platform::FromAnsi(Field.FieldName.View());
  result.DataType = FieldTypeOfEngineType(Field.DataType, Field.SubType);
  // Switches on the engine type, not the mapped one, since it decides which descriptor member
  // carries the size: a string of Length 20 gives 20, a BCD field with 4 Decimals gives 4. Other
  // types keep the initial 0.
  switch (Field.DataType) {
    case fldString:
    case fldBytes:
    case fldVarBytes: result.Size = Field.Length; break;
    case fldBcd: result.Size = Field.Decimals; break;
    default: break;
  }
  result.Required = Field.Required != 0;
  result.Description = platform::FromAnsi(Field.Description.View());
  result.CharCase = Field.CharCase;
  result.Compression = Field.Compression;
  result.DefaultValue = platform::FromAnsi(Field.Default.View());
  result.MinValue = platform::FromAnsi(Field.Minimum.View());
  result.MaxValue = platform::FromAnsi(Field.Maximum.View());
  return result;
}

}  // namespace kelvor::components
