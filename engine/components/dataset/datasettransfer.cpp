// The engine dataset's side of the transfers through a cursor: delimited
// text import and export, and the table stream saved to and loaded from a
// stream. The file and stream layouts are the cursor's; here the field lists
// become field descriptors, texts cross to Windows-1252, progress goes to
// the dataset's events, and an open dataset follows what the cursor did.
#include <vector>

#include "components/dataset/kelvordataset.h"
#include "components/dataset/reportadapters.h"
#include "foundation/base/scopedrelease.h"
#include "platform/data/core/ansitext.h"

namespace kelvor::components {

namespace {

// A delimiter or decimal separator as the cursor takes it: one 8-bit character.
uint16_t AnsiChar(QChar Value) {
  const AnsiString text = platform::ToAnsi(QString(Value));
  return text.empty() ? 0 : static_cast<uint8_t>(text[0]);
}

// The cursor's visible fields in their order.
std::vector<TFieldDefinition> AllFieldDescriptors(const TDataCursor& Cursor) {
  std::vector<TFieldDefinition> descriptors;
  for (int32_t position = 1; position <= Cursor.FieldCount(); ++position) {
    const TFieldDefinition* field = Cursor.LogicalFieldDefinition(position);
    if (field != nullptr && field->Hidden == 0) descriptors.push_back(*field);
  }
  return descriptors;
}

}  // namespace

void TKELVORDataSet::FollowCursor(bool Resynchronize) {
  CursorPosChanged();
  UpdateCursorPos();
  if (Resynchronize) Resync({});
}

void TKELVORDataSet::ImportFromFile(TDataCursor& Cursor, const QString& FileToImport, QChar Delimiter,
                                    bool ReadHeaders, const platform::TStrings* FieldsToImport,
                                    const QString& DateFormat, const QString& TimeFormat, QChar DecSeparator) {
  if (Active()) CheckBrowseMode();
  // With ReadHeaders the file's first line names the columns.
  std::vector<TFieldDefinition> descriptors;
  if (!ReadHeaders) {
    if (FieldsToImport == nullptr || FieldsToImport->Count() == 0) {
      descriptors = AllFieldDescriptors(Cursor);
    } else {
      // A name the table lacks keeps an empty slot: its column is left out.
      descriptors.resize(static_cast<size_t>(FieldsToImport->Count()));
      for (int i = 0; i < FieldsToImport->Count(); ++i) {
        const AnsiString name = platform::ToAnsi((*FieldsToImport)[i]);
        if (Cursor.FieldExists(name)) descriptors[static_cast<size_t>(i)] = Cursor.GetFieldDefinitionByName(name);
      }
    }
  }
  const bool sendProgress = RouteProgress<&TKELVORDataSet::OnImportProgress>(Cursor, *this);
  TScopedRelease resync([this] {
    if (Active()) FollowCursor(true);
  });
  Cursor.ImportTable(platform::ToAnsi(FileToImport), AnsiChar(Delimiter), descriptors, platform::ToAnsi(DateFormat),
                     platform::ToAnsi(TimeFormat), AnsiChar(DecSeparator), ReadHeaders, sendProgress);
  resync.Release();
}

void TKELVORDataSet::ExportToFile(TDataCursor& Cursor, const QString& FileName, QChar Delimiter, bool WriteHeaders,
                                  const platform::TStrings* FieldsToExport, const QString& DateFormat,
                                  const QString& TimeFormat, QChar DecSeparator) {
  if (Active()) CheckBrowseMode();
  std::vector<TFieldDefinition> descriptors;
  if (FieldsToExport == nullptr || FieldsToExport->Count() == 0) {
    descriptors = AllFieldDescriptors(Cursor);
  } else {
    // Every named field must exist (KELVOR_OUTOFRANGE naming it).
    for (int i = 0; i < FieldsToExport->Count(); ++i)
      descriptors.push_back(Cursor.GetFieldDefinitionByName(platform::ToAnsi((*FieldsToExport)[i])));
  }
  const bool sendProgress = RouteProgress<&TKELVORDataSet::OnExportProgress>(Cursor, *this);
  TScopedRelease follow([this] {
    if (Active()) FollowCursor(false);
  });
  Cursor.ExportTable(platform::ToAnsi(FileName), AnsiChar(Delimiter), descriptors, platform::ToAnsi(DateFormat),
                     platform::ToAnsi(TimeFormat), AnsiChar(DecSeparator), WriteHeaders, sendProgress);
  follow.Release();
}

void TKELVORDataSet::LoadFromStreamCursor(TDataCursor& Cursor, platform::TStream& SourceStream) {
  if (Active()) CheckBrowseMode();
  const bool sendProgress = RouteProgress<&TKELVORDataSet::OnLoadFromStreamProgress>(Cursor, *this);
  const int64_t size = SourceStream.Size();
  std::vector<uint8_t> buffer(static_cast<size_t>(size));
  SourceStream.SetPosition(0);
  SourceStream.ReadBuffer(buffer.data(), size);
  // Records added before a fault stay: the dataset shows them either way.
  TScopedRelease resync([this] {
    if (Active()) FollowCursor(true);
  });
  Cursor.LoadFromStream(buffer, 0, sendProgress, false);
  resync.Release();
}

void TKELVORDataSet::SaveToStreamCursor(TDataCursor& Cursor, platform::TStream& DestStream) {
  if (Active()) CheckBrowseMode();
  const bool sendProgress = RouteProgress<&TKELVORDataSet::OnSaveToStreamProgress>(Cursor, *this);
  std::vector<uint8_t> buffer;
  Cursor.SaveToStream(buffer, 0, sendProgress);
  // The stream's old contents go.
  DestStream.SetSize(0);
  DestStream.SetPosition(0);
  DestStream.WriteBuffer(buffer.data(), static_cast<int64_t>(buffer.size()));
  if (Active()) FollowCursor(false);
}

}  // namespace kelvor::components
