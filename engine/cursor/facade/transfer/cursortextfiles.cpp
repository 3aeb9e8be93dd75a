// Text export and import: the cursor's visible records written to a
// delimited text file (one line per record, an optional header line of
// field names), and such a file read into the cursor's table. The value
// texts are in cursor/transfer/textvalues.h, the file's token loop in
// cursor/transfer/textimport.h.
#include <algorithm>
#include <vector>

#include "cursor/base/progresssteps.h"
#include "cursor/facade/localcursor.h"
#include "cursor/facade/transfer/cursortransfer.h"
#include "cursor/transfer/textimport.h"
#include "cursor/transfer/textvalues.h"
#include "foundation/base/fieldtypes.h"
#include "foundation/base/scopedrelease.h"
#include "foundation/database/datadirectory.h"
#include "foundation/database/datasession.h"
#include "foundation/engine/dataengine.h"
#include "foundation/files/judgedfile.h"
#include "foundation/os/folders.h"

namespace kelvor {

namespace {

// The caller's delimiter and decimal separator are 16-bit characters of
// which the low byte counts.
TTextFileFormats FormatsOf(uint16_t Delimiter, const AnsiString& DateFormat, const AnsiString& TimeFormat,
                           uint16_t DecSeparator) {
  // Only the low byte survives, with no check on the high one: 0x002C and 0x012C both give a
  // comma. The callers test the delimiter after this cut, so they judge the character that is
  // really used.
  return {static_cast<char>(Delimiter & 0xFF), DateFormat, TimeFormat,
          static_cast<char>(DecSeparator & 0xFF)};
}

// An export's output, written to the file whenever it would pass 64 KB.
class TExportOutput {
 public:
  static constexpr size_t kLimit = 65535;
  explicit TExportOutput(TJudgedFile& File) : FFile(File) { FPending.reserve(kLimit + 1); }
  void Add(const AnsiString& Text) {
    // The flush comes before the append, so a text is never split between two writes. With 65,000
    // bytes pending, a 600-byte line would make 65,600, so the 65,000 go out first and the line
    // starts the next block. A text longer than the limit is still held and written whole.
    if (FPending.size() + Text.size() > kLimit) Flush();
    FPending += Text;
  }
  // No destructor calls this, so whoever fills the output must flush it at the end, while the file
  // is still open; otherwise the last block is lost.
  void Flush() {
    if (!FPending.empty()) FFile.Write(FPending.data(), static_cast<int32_t>(FPending.size()));
    FPending.clear();
  }

 private:
  TJudgedFile& FFile;
  AnsiString FPending;
};

}  // namespace

void TCursorTransfer::CheckTransferRights(bool Export) const {
  TDataSession& session = FCursor.DataSession();
  // Rights are asked for server sessions only; in other sessions the transfer goes on unchecked.
  if (!session.IsServer()) return;
  TDataDirectory& database = FCursor.DataDirectory();
  if (Export) {
    session.DoCheckRights(database, drRead);
    session.DoCheckRights(database, drCreate);
  } else {
    session.DoCheckRights(database, drInsert);
  }
}

void TCursorTransfer::RaiseTransferFileRefused(const AnsiString& Message, uint16_t ErrorCode) const {
  TDataDirectory& database = FCursor.DataDirectory();
  // On a server the message and the error code are dropped in favour of the plain not-authorized
  // error, so the remote side does not learn where a file name leads. The detailed text serves the
  // other sessions.
  if (FCursor.DataSession().IsServer()) FCursor.DataSession().RaiseNotAuthorized(database);
  database.DataEngine().RaiseError(ErrorCode, FCursor.ErrorContext().WithMessage(Message));
}

// Judges only the name as given, which costs no file access. A link with a harmless name passes
// here and is caught in OpenTransferFile.
void TCursorTransfer::CheckTransferFile(const AnsiString& FileName, uint16_t ErrorCode) const {
  if (FCursor.DataDirectory().IsEngineFile(FileName))
    RaiseTransferFileRefused("The file " + FileName + " is one of the database engine's own files", ErrorCode);
}

void TCursorTransfer::OpenTransferFile(TJudgedFile& File, bool Create, uint16_t ErrorCode) const {
  const TDataDirectory& database = FCursor.DataDirectory();
  // The folder rule needs both a server session and a database that is not in memory. In other
  // cases the test for the engine's own files is the only one the callback below makes.
  const bool confined = FCursor.DataSession().IsServer() && !database.InMemory();
  // The callback judges the path the name finally leads to, not the name itself. The engine's own
  // files are refused first, whether or not the transfer is confined to the folder.
  const bool opened = File.Open(Create, [&](const AnsiString& FinalPath) {
    if (database.IsEngineFile(FinalPath)) return false;
    return !confined || PathStaysInsideFolder(database.Directory(), FinalPath);
  });
  if (opened) return;
  const AnsiString& name = File.FileName();
  // Not a refusal of where the name leads (on a server too): the name itself cannot be used.
  if (File.Refusal() == TJudgedFile::TRefusal::NameTooLong)
    database.DataEngine().RaiseError(
        ErrorCode,
        FCursor.ErrorContext().WithMessage("The file name " + name + " is longer than the system allows"));
  // The target can be empty or the same as the name, and then the text speaks of the name alone.
  // Otherwise a name a.txt that leads to b.dat gives "The file a.txt leads to b.dat, which", and
  // the raises below complete the sentence.
  const AnsiString& target = File.RefusedPath();
  // The file refused, by the name given and, when it led elsewhere, by where.
  const AnsiString refused = target.empty() || target == name
                                 ? "The file " + name
                                 : "The file " + name + " leads to " + target + ", which";
  // Asked before the empty target, because this refusal has its own reason to report even when no
  // other path is known.
  if (File.Refusal() == TJudgedFile::TRefusal::SecondName)
    RaiseTransferFileRefused(
        refused + " has a second name (a hard link) and may be one of the database engine's own files",
        ErrorCode);
  if (target.empty())
    RaiseTransferFileRefused("The file " + name + " leads to no file that can be checked", ErrorCode);
  // A path outside the database's folder ends here too, but only on a server, where this text is
  // not used. For other sessions the wording fits, since an engine file is the callback's only
  // ground for refusal.
  RaiseTransferFileRefused(refused + " is one of the database engine's own files", ErrorCode);
}

// Checks rights, formats, file name and columns before it opens the file, because opening empties
// an existing one: a refused call must leave the old content alone. Returns the number of records
// written, header line not counted.
int32_t TCursorTransfer::ExportTable(const AnsiString& ExportToFile, uint16_t Delimiter,
                                     std::span<const TFieldDefinition> FieldDefinitions,
                                     const AnsiString& DateFormat, const AnsiString& TimeFormat,
                                     uint16_t DecSeparator, bool WriteHeaders) {
  TLocalCursor& table = FCursor;
  TDataEngine& engine = table.DataDirectory().DataEngine();
  const auto raise = [&](std::string_view Message, std::string_view FieldName = {}) {
    TErrorContext context = table.ErrorContext();
    AnsiString text(Message);
    if (!FieldName.empty()) text += " for the field '" + AnsiString(FieldName) + "'";
    engine.RaiseError(KELVOR_EXPORTERROR, context.WithMessage(text).WithField(FieldName));
  };
  CheckTransferRights(true);
  const TTextFileFormats formats = FormatsOf(Delimiter, DateFormat, TimeFormat, DecSeparator);
  if (FieldDefinitions.empty()) raise("No fields specified for export data");
  if (!IsUsableDelimiter(formats.Delimiter)) raise("Invalid delimiter for export data");
  // Numbers would be cut apart at their decimal separator when read back.
  if (formats.DecSeparator == formats.Delimiter)
    raise("Decimal separator equals the delimiter for export data");
  CheckTransferFile(ExportToFile, KELVOR_EXPORTERROR);
  // Holds the cursor's own definitions in the caller's order, so columns[i] and
  // FieldDefinitions[i] are the same field. The caller's entries supply just the name; type and
  // size come from the table.
  std::vector<const TFieldDefinition*> columns;
  for (const TFieldDefinition& wanted : FieldDefinitions)
    columns.push_back(&table.GetFieldDefinitionByName(wanted.FieldName.View()));

  TJudgedFile file(engine, ExportToFile);
  OpenTransferFile(file, true, KELVOR_EXPORTERROR);
  TExportOutput output(file);
  AnsiString line;
  if (WriteHeaders) {
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) line += formats.Delimiter;
      AppendExportValue(line, FieldDefinitions[i].FieldName.View(), false, formats.Delimiter);
    }
    line += "\r\n";
    output.Add(line);
  }

  TProgressSteps progress(table.Callbacks(), table.ProgressPercent(), true);
  const int32_t total = table.RecordCount();
  int32_t written = 0;
  std::vector<uint8_t> record(table.RecordSize());
  std::vector<uint8_t> value;
  AnsiString text;
  // The walk uses the cursor's own position and leaves it where the reading ended.
  table.SetToBegin();
  while (table.GetNextRecord(record.data()) == 0) {
    line.clear();
    for (size_t i = 0; i < columns.size(); ++i) {
      const TFieldDefinition& field = *columns[i];
      if (i > 0) line += formats.Delimiter;
      bool blank = false;
      // Without a destination this call only tells whether the field is blank; the value is
      // fetched further down, once a buffer of the right size exists.
      table.GetField(static_cast<uint16_t>(table.FieldPosition(field)), record.data(), nullptr, blank);
      // The delimiter is already in the line, so a skipped value leaves an empty column and later
      // ones keep their place: 7, NULL and 9 become 7,,9. A BLOB column is named in the header but
      // has no text in any line.
      if (blank || field.DataType == fldBlob) continue;
      // The buffer is shared by all fields, so it is sized and zeroed for each one; no bytes of
      // the field before can remain in it.
      value.assign(field.DataSize, 0);
      table.GetField(static_cast<uint16_t>(table.FieldPosition(field)), record.data(), value.data(), blank);
      // A value that cannot be written as text ends the export. Blocks flushed before that stay in
      // the file.
      if (!FieldValueToText(field, value.data(), formats, text))
        raise("Error exporting data value", field.FieldName.View());
      AppendExportValue(line, text, field.DataType == fldString, formats.Delimiter);
    }
    line += "\r\n";
    // The line is handed over whole, line end included, so each write to the file ends between two
    // records.
    output.Add(line);
    ++written;
    progress.Report(written, total);
  }
  // Writes the last, partly filled block; it must come before Close.
  output.Flush();
  file.Close();
  progress.Finish();
  return written;
}

// ---- Import ------------------------------------------------------------------------------------------

namespace {

// Builds the cursor's records from the values the import reads.
class TCursorImportTarget final : public TTextImportTarget {
 public:
  TCursorImportTarget(TLocalCursor& Cursor, const TTextFileFormats& Formats, TProgressSteps& Progress)
      : FCursor(Cursor), FFormats(Formats), FProgress(Progress), FRecord(Cursor.RecordSize()) {
    // The buffer must be a blank record before the first PutValue; AddRecord and RestartRecord
    // bring it back to that state for later ones.
    FCursor.InitRecord(FRecord.data());
  }
  // Also covers an import that stops with an error while a record is half built.
  ~TCursorImportTarget() { FCursor.ReleaseRecordBlobs(FRecord.data(), false); }

  // A column named by the caller (an empty name skips it).
  void AddColumn(const TFieldDefinition& Wanted) {
    // A skipped column still takes a place in the list, because columns are matched by position:
    // with A, an empty name and C, the file's second column is dropped and the third goes to C.
    FColumns.push_back(
        Wanted.FieldName.Length == 0 ? nullptr : &FCursor.GetFieldDefinitionByName(Wanted.FieldName.View()));
  }
  void NameColumn(int32_t Column, const AnsiString& Name) override {
    // Columns not named so far are filled with null and therefore skipped: naming column 3 in an
    // empty list makes four entries, the first three null.
    if (FColumns.size() <= static_cast<size_t>(Column))
      FColumns.resize(static_cast<size_t>(Column) + 1, nullptr);
    FColumns[static_cast<size_t>(Column)] = &FCursor.GetFieldDefinitionByName(Name);
  }
  bool PutValue(int32_t Column, const AnsiString& Text) override {
    const TFieldDefinition* field =
        static_cast<size_t>(Column) < FColumns.size() ? FColumns[static_cast<size_t>(Column)] : nullptr;
    // True means the text is dealt with, not that it was stored: values of skipped columns, and of
    // those past the end of the list, are dropped without an error.
    if (field == nullptr) return true;
    const auto position = static_cast<uint16_t>(FCursor.FieldPosition(*field));
    // The text of a BLOB column is ignored and the field is put without data, which matches the
    // export's empty column.
    if (field->DataType == fldBlob) {
      FCursor.PutField(position, FRecord.data(), nullptr);
      return true;
    }
    // False reports text that does not convert to the field's type; the record is left as it was.
    if (!TextToFieldValue(*field, Text, FFormats, FValue)) return false;
    FCursor.PutField(position, FRecord.data(), FValue.data());
    return true;
  }
  void AddRecord() override {
    // The filter is not refreshed for each record; ImportTable refreshes the cursor once for the
    // whole import.
    FCursor.AppendRecord(FRecord.data(), {.RefreshFilter = false});
    // Without a blank start, a field the next line does not supply would keep this record's value.
    FCursor.InitRecord(FRecord.data());
  }
  void RestartRecord() override { FCursor.InitRecord(FRecord.data()); }
  void Progress(int64_t BytesRead, int64_t FileSize) override { FProgress.Report(BytesRead, FileSize); }
  int32_t ColumnCount() const { return static_cast<int32_t>(FColumns.size()); }

 private:
  TLocalCursor& FCursor;
  const TTextFileFormats& FFormats;
  TProgressSteps& FProgress;
  std::vector<uint8_t> FRecord;
  std::vector<uint8_t> FValue;
  std::vector<const TFieldDefinition*> FColumns;
};

}  // namespace

// Adds the file's records to the cursor's table and returns the number the import loop reports.
// With ReadHeaders the file's first line names the columns and FieldDefinitions is not used.
int32_t TCursorTransfer::ImportTable(const AnsiString& FileToImport, uint16_t Delimiter,
                                     std::span<const TFieldDefinition> FieldDefinitions,
                                     const AnsiString& DateFormat, const AnsiString& TimeFormat,
                                     uint16_t DecSeparator, bool ReadHeaders) {
  TLocalCursor& table = FCursor;
  TDataEngine& engine = table.DataDirectory().DataEngine();
  CheckTransferRights(false);
  const TTextFileFormats formats = FormatsOf(Delimiter, DateFormat, TimeFormat, DecSeparator);
  if (!IsUsableDelimiter(formats.Delimiter)) {
    engine.RaiseError(KELVOR_IMPORTERROR,
                      TErrorContext(table.ErrorContext()).WithMessage("Invalid delimiter in import data"));
  }
  CheckTransferFile(FileToImport, KELVOR_IMPORTERROR);
  // The cursor shows what was added, also after an error.
  TScopedRelease refresh([&] { table.ForceRefresh(); });
  // Declared after the refresh guard and before the target, so an error unwinds in the needed
  // order: the half-built record's BLOBs are released, the file goes, and the cursor is refreshed
  // last.
  TJudgedFile file(engine, FileToImport);
  OpenTransferFile(file, false, KELVOR_IMPORTERROR);
  TImportParser parser(&table);
  parser.SetFieldDelimiter(formats.Delimiter);
  parser.SetErrorCode(KELVOR_IMPORTERROR);
  parser.SetErrorTableName(table.ProperTableName());
  parser.SetErrorDBName(table.ProperDataDirectoryName());
  parser.SetErrorContext("import data");
  TProgressSteps progress(table.Callbacks(), table.ProgressPercent(), true);
  // The target keeps references to the formats and the progress steps, so both must be declared
  // before it and outlive it.
  TCursorImportTarget target(table, formats, progress);
  if (!ReadHeaders) {
    for (const TFieldDefinition& wanted : FieldDefinitions) target.AddColumn(wanted);
  }
  // With a header line the expected column count is passed as 0, since the columns are known only
  // once that line has been read.
  const int32_t imported =
      TTextFileImport(file, parser, target, ReadHeaders ? 0 : target.ColumnCount(), ReadHeaders).Run();
  file.Close();
  refresh.Release();
  progress.Finish();
  return imported;
}

}  // namespace kelvor
