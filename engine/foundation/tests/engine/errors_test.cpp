// Error codes, their constant names and messages, and the request names:
// every row of the published tables, and how values are filled in and cut.
#include "foundation/engine/errors.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "foundation/engine/requestcodes.h"

namespace kelvor {
namespace errors_test {
namespace {

// A record whose values are all different, so a message shows which value
// went into which placeholder.
TLastError DistinctRecord() {
  // Each field gets a value that differs from the others, so two swapped placeholders change the
  // text. Expected messages in kErrorCases quote these values literally: changing 'Tbl' or 1392
  // here means changing the rows that show them.
  TLastError record;
  // 1 is not one of the codes in kErrorCases. The code to format is passed to FormatErrorMessage
  // as an argument, so a lookup that used this field instead would give the wrong text for the
  // rows of the table.
  record.ErrorNumber = 1;
  // Shows up only in the KELVOR_OSUNKNOWN row, as "operating system error 1392". It is the one
  // numeric placeholder in the table that is not a position.
  record.OSErrorNumber = 1392;
  // No expected message contains 10054. It is set so that a formatter that picked the socket
  // number where the operating system number belongs would print a visibly wrong value.
  record.SocketErrorNumber = 10054;
  record.Context = TErrorContext()
                       .WithRemote("Srv")
                       .WithUser("Usr")
                       .WithDatabase("Db")
                       .WithTable("Tbl")
                       .WithField("Fld")
                       .WithIndex("Idx")
                       .WithMessage("Msg")
                       .WithProcedure("Proc")
                       .WithEvent("Evt")
                       .WithPosition(12, 34);
  return record;
}

// One row of the error table. The same code is held twice, once through the symbol and once as a
// plain number, so that a change to the value behind a symbol fails the test instead of passing
// along with it.
struct TErrorCase {
  // Takes its value from the KELVOR_ symbol, so it follows whatever the header defines.
  uint16_t Constant;
  // Written out as a number and used for the lookups. It does not move when the header changes,
  // which is what makes the comparison with Constant meaningful.
  uint16_t Code;
  const char* Name;  // empty: no published name
  // The finished text, not the template: the values of DistinctRecord already stand where the
  // placeholders were. Messages without placeholders, such as that of KELVOR_COMPRESS, must come
  // out the same whatever the record holds.
  const char* Message;
};

// Every code of the error table with its message filled from DistinctRecord.
const TErrorCase kErrorCases[] = {
    {KELVOR_BOF, 8705, "KELVOR_BOF",
     "Beginning of table 'Tbl' unexpectedly encountered"},
    {KELVOR_EOF, 8706, "KELVOR_EOF",
     "End of table 'Tbl' unexpectedly encountered"},
    {KELVOR_KEYORRECDELETED, 8708, "KELVOR_KEYORRECDELETED",
     "Record has been changed or deleted by another user, session, or table cursor in the table 'Tbl'"},
    {KELVOR_NOCURRREC, 8709, "KELVOR_NOCURRREC",
     "No current record in the table 'Tbl'"},
    {KELVOR_RECNOTFOUND, 8710, "KELVOR_RECNOTFOUND",
     "Record not found in the table 'Tbl'"},
    {KELVOR_ENDOFBLOB, 8711, "KELVOR_ENDOFBLOB",
     "End of BLOB field in the table 'Tbl' reached prematurely"},
    {KELVOR_HEADERCORRUPT, 8961, "KELVOR_HEADERCORRUPT",
     "Header information corrupt in the table 'Tbl'"},
    {KELVOR_FILECORRUPT, 8962, "KELVOR_FILECORRUPT",
     "Data record buffers corrupt in the table 'Tbl'"},
    {KELVOR_MEMOCORRUPT, 8963, "KELVOR_MEMOCORRUPT",
     "BLOB block buffers corrupt in the table 'Tbl'"},
    {KELVOR_INDEXCORRUPT, 8965, "KELVOR_INDEXCORRUPT",
     "Index page buffers corrupt in the table 'Tbl'"},
    {KELVOR_READERR, 9217, "KELVOR_READERR",
     "Error reading from the table or backup file 'Tbl'"},
    {KELVOR_WRITEERR, 9218, "KELVOR_WRITEERR",
     "Error writing to the table or backup file 'Tbl'"},
    {KELVOR_RECTOOBIG, 9477, "KELVOR_RECTOOBIG",
     "Maximum record size exceeded in the table 'Tbl'"},
    {KELVOR_TABLEFULL, 9479, "KELVOR_TABLEFULL",
     "The table 'Tbl' is full and cannot contain any more data"},
    {KELVOR_DATABASEFULL, 9480, "KELVOR_DATABASEFULL",
     "The database 'Db' is full and cannot contain any more tables"},
    {KELVOR_INTERNALLIMIT, 9482, "KELVOR_INTERNALLIMIT",
     "Too many filters defined for the table 'Tbl'"},
    {KELVOR_INDEXLIMIT, 9487, "KELVOR_INDEXLIMIT",
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table 'Tbl'"},
    {KELVOR_FLDLIMIT, 9492, "KELVOR_FLDLIMIT",
     "Maximum or minimum limits on number of fields exceeded in the table 'Tbl'"},
    {KELVOR_OPENBLOBLIMIT, 9494, "KELVOR_OPENBLOBLIMIT",
     "Too many BLOBs opened in the table 'Tbl'"},
    {KELVOR_BLOBLIMIT, 9498, "KELVOR_BLOBLIMIT",
     "Too many BLOB fields or invalid BLOB block size specified for the table 'Tbl'"},
    {KELVOR_KEYVIOL, 9729, "KELVOR_KEYVIOL",
     "Duplicate key found in the index 'Idx' of the table 'Tbl'"},
    {KELVOR_MINVALERR, 9730, "KELVOR_MINVALERR",
     "The value for the field 'Fld' in the table 'Tbl' is below the minimum allowable value"},
    {KELVOR_MAXVALERR, 9731, "KELVOR_MAXVALERR",
     "The value for the field 'Fld' in the table 'Tbl' is above the maximum allowable value"},
    {KELVOR_REQDERR, 9732, "KELVOR_REQDERR",
     "A value must be provided for the field 'Fld' in the table 'Tbl'"},
    {KELVOR_OUTOFRANGE, 9985, "KELVOR_OUTOFRANGE",
     "Invalid field number or name 'Fld' specified for the table 'Tbl'"},
    {KELVOR_PRIMARYKEYREDEFINE, 9993, "KELVOR_PRIMARYKEYREDEFINE",
     "A primary index is already defined for the table 'Tbl' and cannot be added again"},
    {KELVOR_INVALIDBLOBOFFSET, 9998, "KELVOR_INVALIDBLOBOFFSET",
     "Invalid BLOB offset into the table 'Tbl' specified"},
    {KELVOR_INVALIDFLDTYPE, 10000, "KELVOR_INVALIDFLDTYPE",
     "Invalid field definition specified for the field 'Fld' in the table 'Tbl'"},
    {KELVOR_INVALIDVCHKSTRUCT, 10006, "KELVOR_INVALIDVCHKSTRUCT",
     "Invalid default expression or min/max constraint specified for the field 'Fld' in the table 'Tbl'"},
    {KELVOR_INDEXNAMEREQUIRED, 10010, "KELVOR_INDEXNAMEREQUIRED",
     "The secondary index name is missing or not specified for the table 'Tbl'"},
    {KELVOR_INVALIDPASSWORD, 10015, "KELVOR_INVALIDPASSWORD",
     "Password provided for the table 'Tbl' is invalid"},
    {KELVOR_INVALIDINDEXNAME, 10022, "KELVOR_INVALIDINDEXNAME",
     "Invalid secondary index name 'Idx' specified for the table 'Tbl'"},
    {KELVOR_INVALIDIDXDESC, 10023, "KELVOR_INVALIDIDXDESC",
     "Invalid field number 'Fld' specified in the index 'Idx' for the table 'Tbl'"},
    {KELVOR_INVALIDKEY, 10026, "KELVOR_INVALIDKEY",
     "Invalid key size specified in the index 'Idx' for the table 'Tbl'"},
    {KELVOR_INDEXEXISTS, 10027, "KELVOR_INDEXEXISTS",
     "The secondary index 'Idx' already exists for the table 'Tbl'"},
    {KELVOR_INVALIDBLOBLEN, 10029, "KELVOR_INVALIDBLOBLEN",
     "Invalid BLOB length in the table 'Tbl'"},
    {KELVOR_INVALIDBLOBHANDLE, 10030, "KELVOR_INVALIDBLOBHANDLE",
     "Invalid BLOB handle for the table 'Tbl' specified"},
    {KELVOR_TABLEOPEN, 10031, "KELVOR_TABLEOPEN",
     "The table 'Tbl' is already in use"},
    {KELVOR_INVALIDFIELDNAME, 10038, "KELVOR_INVALIDFIELDNAME",
     "Invalid or duplicate field name 'Fld' specified for the table 'Tbl'"},
    {KELVOR_INVALIDTABLENAME, 10039, "KELVOR_INVALIDTABLENAME",
     "Invalid table name 'Tbl' specified for the database 'Db'"},
    {KELVOR_NOSUCHFILTER, 10050, "KELVOR_NOSUCHFILTER",
     "Invalid filter handle specified for the table 'Tbl'"},
    {KELVOR_INVALIDFILTER, 10051, "KELVOR_INVALIDFILTER",
     "Filter error for the table 'Tbl' - Msg at line 12, column 34"},
    {KELVOR_LOCKREADLOCK, 10221, "KELVOR_LOCKREADLOCK",
     "Cannot read lock the lock file for the database 'Db'"},
    {KELVOR_LOCKREADUNLOCK, 10222, "KELVOR_LOCKREADUNLOCK",
     "Cannot read unlock the lock file for the database 'Db'"},
    {KELVOR_LOCKWRITELOCK, 10223, "KELVOR_LOCKWRITELOCK",
     "Cannot write lock the lock file for the database 'Db'"},
    {KELVOR_LOCKWRITEUNLOCK, 10224, "KELVOR_LOCKWRITEUNLOCK",
     "Cannot write unlock the lock file for the database 'Db'"},
    {KELVOR_READLOCK, 10225, "KELVOR_READLOCK",
     "Cannot read lock the table 'Tbl'"},
    {KELVOR_READUNLOCK, 10226, "KELVOR_READUNLOCK",
     "Cannot read unlock the table 'Tbl'"},
    {KELVOR_WRITELOCK, 10227, "KELVOR_WRITELOCK",
     "Cannot write lock the table 'Tbl'"},
    {KELVOR_WRITEUNLOCK, 10228, "KELVOR_WRITEUNLOCK",
     "Cannot write unlock the table 'Tbl'"},
    {KELVOR_TRANSLOCK, 10229, "KELVOR_TRANSLOCK",
     "Transaction cannot lock the database 'Db'"},
    {KELVOR_TRANSUNLOCK, 10230, "KELVOR_TRANSUNLOCK",
     "Transaction cannot unlock the database 'Db'"},
    {KELVOR_LOCKFILECORRUPT, 10231, "KELVOR_LOCKFILECORRUPT",
     "The table list in the lock file of the database 'Db' is damaged and cannot be rebuilt while the database is in use"},
    {KELVOR_LOCKED, 10241, "KELVOR_LOCKED",
     "Cannot lock the table 'Tbl'"},
    {KELVOR_UNLOCKFAILED, 10242, "KELVOR_UNLOCKFAILED",
     "Cannot unlock the table or record in the table 'Tbl'"},
    {KELVOR_NEEDEXCLACCESS, 10253, "KELVOR_NEEDEXCLACCESS",
     "The table 'Tbl' must be opened exclusively"},
    {KELVOR_RECLOCKFAILED, 10258, "KELVOR_RECLOCKFAILED",
     "Cannot lock record in the table 'Tbl'"},
    {KELVOR_NOTSUFFTABLERIGHTS, 10498, "KELVOR_NOTSUFFTABLERIGHTS",
     "Insufficient rights to the table 'Tbl', a password is required"},
    {KELVOR_NOTABLOB, 10753, "KELVOR_NOTABLOB",
     "Invalid BLOB field 'Fld' specified for the table 'Tbl'"},
    {KELVOR_OSENOENT, 11010, "KELVOR_OSENOENT",
     "Table or backup file 'Tbl' does not exist"},
    {KELVOR_OSEMFILE, 11012, "KELVOR_OSEMFILE",
     "Too many operating system files open while attempting to open the table 'Tbl'"},
    {KELVOR_OSEACCES, 11013, "KELVOR_OSEACCES",
     "Access denied to table or backup file 'Tbl'"},
    {KELVOR_OSEBADF, 11014, "KELVOR_OSEBADF",
     "Invalid operating system file handle for the table 'Tbl'"},
    {KELVOR_OSENOMEM, 11016, "KELVOR_OSENOMEM",
     "There is insufficient operating system memory available for the current operation"},
    {KELVOR_OSENODEV, 11023, "KELVOR_OSENODEV",
     "Access denied to logical operating system device for the table 'Tbl'"},
    {KELVOR_OSENOTSAM, 11025, "KELVOR_OSENOTSAM",
     "The table or backup file 'Tbl' has been moved"},
    {KELVOR_OSUNKNOWN, 11047, "KELVOR_OSUNKNOWN",
     "An unknown operating system error 1392 occurred with the table or backup file 'Tbl'"},
    {KELVOR_REMOTECOMMLOST, 11276, "KELVOR_REMOTECOMMLOST",
     "The connection to the database server at 'Srv' has been lost"},
    {KELVOR_REMOTEENCRYPTREQ, 11277, "KELVOR_REMOTEENCRYPTREQ",
     "The database server at 'Srv' requires an encrypted connection"},
    {KELVOR_REMOTEUNKNOWN, 11279, "KELVOR_REMOTEUNKNOWN",
     "An unknown error ('Msg') occurred with the connection to the database server at 'Srv', please check the server log"},
    {KELVOR_REMOTECONNECT, 11280, "KELVOR_REMOTECONNECT",
     "A connection to the database server at 'Srv' cannot be established"},
    {KELVOR_REMOTENOLOGIN, 11281, "KELVOR_REMOTENOLOGIN",
     "A connection to the database server at 'Srv' cannot be established, the server is not accepting new logins"},
    {KELVOR_REMOTEMAXCONNECT, 11282, "KELVOR_REMOTEMAXCONNECT",
     "A connection to the database server at 'Srv' cannot be established, the maximum number of server or user connections has been reached"},
    {KELVOR_REMOTEADDRESSBLOCK, 11283, "KELVOR_REMOTEADDRESSBLOCK",
     "A connection to the database server at 'Srv' cannot be established, the client address is blocked"},
    {KELVOR_REMOTECALLBACKERR, 11285, "KELVOR_REMOTECALLBACKERR",
     "A server callback error occurred for the database server at 'Srv'"},
    {KELVOR_REMOTEVERSION, 11286, "KELVOR_REMOTEVERSION",
     "A call to the database server at 'Srv' failed, the client engine version does not match the server"},
    {KELVOR_REMOTEINVLOGIN, 11287, "KELVOR_REMOTEINVLOGIN",
     "A connection to the database server at 'Srv' cannot be established, the login information provided is invalid"},
    {KELVOR_REMOTENOTAUTH, 11288, "KELVOR_REMOTENOTAUTH",
     "The user 'Usr' is not authorized to perform this operation with the database 'Db' on the database server at 'Srv'"},
    {KELVOR_REMOTENOTADMIN, 11289, "KELVOR_REMOTENOTADMIN",
     "The user 'Usr' is not authorized to perform administration functions on the database server at 'Srv'"},
    {KELVOR_REMOTEINVUSER, 11290, "KELVOR_REMOTEINVUSER",
     "The user name is either invalid or blank"},
    {KELVOR_REMOTENOUSER, 11291, "KELVOR_REMOTENOUSER",
     "The user 'Usr' does not exist on the database server at 'Srv'"},
    {KELVOR_REMOTEDUPUSER, 11292, "KELVOR_REMOTEDUPUSER",
     "The user 'Usr' already exists on the database server at 'Srv'"},
    {KELVOR_REMOTEINVDB, 11293, "KELVOR_REMOTEINVDB",
     "The database name or directory is either invalid or blank"},
    {KELVOR_REMOTENODB, 11294, "KELVOR_REMOTENODB",
     "The database 'Db' does not exist on the database server at 'Srv'"},
    {KELVOR_REMOTEDUPDB, 11295, "KELVOR_REMOTEDUPDB",
     "The database 'Db' already exists on the database server at 'Srv'"},
    {KELVOR_REMOTEINVDBUSER, 11296, "KELVOR_REMOTEINVDBUSER",
     "The database user name is either invalid or blank"},
    {KELVOR_REMOTENODBUSER, 11297, "KELVOR_REMOTENODBUSER",
     "The database user 'Usr' does not exist for the database 'Db' on the database server at 'Srv'"},
    {KELVOR_REMOTEDUPDBUSER, 11298, "KELVOR_REMOTEDUPDBUSER",
     "The database user 'Usr' already exists for the database 'Db' on the database server at 'Srv'"},
    {KELVOR_REMOTEINVPROC, 11299, "",
     "The procedure name is either invalid or blank"},
    {KELVOR_REMOTENOPROC, 11300, "",
     "The procedure 'Proc' does not exist on the database server at 'Srv'"},
    {KELVOR_REMOTEDUPPROC, 11301, "",
     "The procedure 'Proc' already exists on the database server at 'Srv'"},
    {KELVOR_REMOTEINVPROCUSER, 11302, "",
     "The procedure user name is either invalid or blank"},
    {KELVOR_REMOTENOPROCUSER, 11303, "",
     "The procedure user 'Usr' does not exist for the procedure 'Proc' on the database server at 'Srv'"},
    {KELVOR_REMOTEDUPPROCUSER, 11304, "",
     "The procedure user 'Usr' already exists for the procedure 'Proc' on the database server at 'Srv'"},
    {KELVOR_REMOTEINVEVENT, 11305, "",
     "The event name is either invalid or blank"},
    {KELVOR_REMOTENOEVENT, 11306, "",
     "The event 'Evt' does not exist on the database server at 'Srv'"},
    {KELVOR_REMOTEDUPEVENT, 11307, "",
     "The event 'Evt' already exists on the database server at 'Srv'"},
    {KELVOR_REMOTEINVREQUEST, 11308, "KELVOR_REMOTEINVREQUEST",
     "An invalid or unknown request was made to the database server at 'Srv'"},
    {KELVOR_IMPORTERROR, 11309, "KELVOR_IMPORTERROR",
     "An error occurred during the import into the table 'Tbl' - Msg"},
    {KELVOR_EXPORTERROR, 11310, "KELVOR_EXPORTERROR",
     "An error occurred during the export from the table 'Tbl' - Msg"},
    {KELVOR_LOADSTREAMERROR, 11312, "KELVOR_LOADSTREAMERROR",
     "An error occurred during the loading of a stream into the table 'Tbl' - Msg"},
    {KELVOR_SAVESTREAMERROR, 11313, "KELVOR_SAVESTREAMERROR",
     "An error occurred during the saving of the table 'Tbl' to a stream - Msg"},
    {KELVOR_TRIGGERERROR, 11314, "KELVOR_TRIGGERERROR",
     "An error occurred during a trigger on the table 'Tbl' - Msg"},
    {KELVOR_SQLPARSE, 11949, "KELVOR_SQLPARSE",
     "SQL parsing error - Msg at line 12, column 34"},
    {KELVOR_SQLEXEC, 11950, "KELVOR_SQLEXEC",
     "SQL execution error - Msg"},
    {KELVOR_OLDVERSION, 12035, "KELVOR_OLDVERSION",
     "The table 'Tbl' is not the correct version"},
    {KELVOR_BADSIGNATURE, 12036, "KELVOR_BADSIGNATURE",
     "The table or backup file 'Tbl' is not valid"},
    {KELVOR_SEARCHCOLREQD, 12292, "KELVOR_SEARCHCOLREQD",
     "Invalid field 'Fld' specified for the index 'Idx' in the table 'Tbl'"},
    {KELVOR_TABLEEXISTS, 13060, "KELVOR_TABLEEXISTS",
     "The table 'Tbl' already exists"},
    {KELVOR_COMPRESS, 15001, "KELVOR_COMPRESS",
     "Error compressing data"},
    {KELVOR_UNCOMPRESS, 15002, "KELVOR_UNCOMPRESS",
     "Error uncompressing data"},
    {KELVOR_CANNOTLOADLDDRV, 15878, "KELVOR_CANNOTLOADLDDRV",
     "The locale support for the table 'Tbl' is not available or installed"},
};

// Walks the table once and checks three independent things for each row: the value of the symbol,
// the name found for the number, and the message built from the number and the record. A new error
// code needs a row in kErrorCases; without one, the sweep in CodesWithoutMessage fails as soon as
// the code has a message of its own.
TEST(ErrorTable, EveryCodeHasItsNameAndMessage) {
  // One record serves the whole loop. It is const, so formatting one row cannot alter the values
  // that the next row is compared against.
  const TLastError record = DistinctRecord();
  for (const TErrorCase& c : kErrorCases) {
    // Adds the code to any failure reported inside this pass. The checks below are EXPECT and not
    // ASSERT, so one wrong row does not hide the others, and the trace tells them apart.
    SCOPED_TRACE(c.Code);
    // Without this line a symbol with the wrong value would go unnoticed, because both lookups
    // below use the literal number and never the symbol.
    EXPECT_EQ(c.Constant, c.Code);
    // The name lookup depends on the number alone; the record plays no part in it.
    EXPECT_EQ(TranslateErrorConstant(c.Code), c.Name);
    // Passes the row's code next to a record whose ErrorNumber is 1, so the result shows that the
    // argument selects the message and the record only supplies the values. For 9729 the text must
    // carry both 'Idx' and 'Tbl', in that order.
    EXPECT_EQ(FormatErrorMessage(c.Code, record), c.Message);
  }
}

// The counterpart of the table test: it visits each 16-bit number that has no row and expects the
// general message. KELVOR_NONE and KELVOR_REMOTECALLBACK have a name but no message, so they have
// no row and are named separately here.
TEST(ErrorTable, CodesWithoutMessage) {
  const TLastError record = DistinctRecord();
  // The lambda is called on the spot, so the set can be filled in a loop and still be const
  // afterwards. It needs no capture because kErrorCases has static storage. Being a set, it also
  // gives the sweep a quick lookup for each of its 65536 steps.
  const std::set<uint16_t> listed = [] {
    std::set<uint16_t> codes;
    for (const TErrorCase& c : kErrorCases) codes.insert(c.Code);
    return codes;
  }();
  // Named codes without a message, and every code the table does not list.
  EXPECT_EQ(TranslateErrorConstant(KELVOR_NONE), "KELVOR_NONE");
  // Having a name does not imply having a message: this code must translate to its constant here
  // and still yield the general text in the sweep below.
  EXPECT_EQ(TranslateErrorConstant(KELVOR_REMOTECALLBACK), "KELVOR_REMOTECALLBACK");
  // The number is pinned here because the code has no row in kErrorCases, where the rows go from
  // 11283 straight to 11285.
  EXPECT_EQ(KELVOR_REMOTECALLBACK, 11284);
  // The counter is wider than the codes on purpose. A uint16_t would wrap from 65535 back to 0 and
  // stay below or equal to 0xFFFF forever, so the loop would not end. With uint32_t it stops after
  // 65536 passes, and the casts below lose nothing.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    // Listed codes have messages of their own, which the table test compares, so they would fail
    // the check for the general text.
    if (listed.count(static_cast<uint16_t>(code)) != 0) continue;
    // ASSERT ends the test at the first wrong code. With EXPECT, a broken fallback could report
    // tens of thousands of failures. The streamed number tells which code it was, as there is no
    // trace in this loop. The record is fully filled, so this also shows that the fallback text
    // uses none of its values.
    ASSERT_EQ(FormatErrorMessage(static_cast<uint16_t>(code), record), "An unknown error occurred") << code;
    // These two were checked above to have names. Any further code that gets a name but no message
    // must be added to this condition, or the sweep stops at it.
    if (code != KELVOR_NONE && code != KELVOR_REMOTECALLBACK) {
      ASSERT_EQ(TranslateErrorConstant(static_cast<uint16_t>(code)), "") << code;
    }
  }
}

// Formatting must also work with a record that nobody filled in. Missing strings leave a gap and
// missing numbers read as 0; neither leads to the general message or to an exception.
TEST(ErrorTable, MessagesNeedOnlyTheirOwnValues) {
  // Default construction has to leave the strings empty and the line and column at 0, since the
  // expected texts below rely on it.
  const TLastError empty;
  // This message has no placeholder, so an empty record gives the same text as the filled one does
  // in the table test.
  EXPECT_EQ(FormatErrorMessage(KELVOR_OSENOMEM, empty),
            "There is insufficient operating system memory available for the current operation");
  // The quotes belong to the template and not to the value, so they remain around nothing.
  EXPECT_EQ(FormatErrorMessage(KELVOR_BOF, empty), "Beginning of table '' unexpectedly encountered");
  // The two spaces after the dash are intended: one stands before the placeholder of the message
  // and one after it, and the empty value between them adds nothing.
  EXPECT_EQ(FormatErrorMessage(KELVOR_SQLPARSE, empty), "SQL parsing error -  at line 0, column 0");
}

// The number fields accept negative values, but the text shows their 32 bits read as unsigned.
// Each expected number is therefore the field plus 4294967296 when the field is negative. A
// formatter that printed a sign, or that widened the value to 64 bits first, would fail here.
TEST(ErrorTable, NumbersAreShownUnsigned) {
  TLastError record;
  // -1 has all 32 bits set, so it reads as 4294967296 - 1 = 4294967295.
  record.OSErrorNumber = -1;
  // -2 becomes 4294967296 - 2 = 4294967294. INT32_MIN is the edge case: its magnitude does not fit
  // in an int32_t, but read as unsigned it is exactly 2147483648.
  record.Context = TErrorContext().WithMessage("m").WithPosition(-2, INT32_MIN);
  // Line and column go through the same conversion, and the order stays line first, column second.
  EXPECT_EQ(FormatErrorMessage(KELVOR_SQLPARSE, record),
            "SQL parsing error - m at line 4294967294, column 2147483648");
  // Covers the remaining numeric placeholder, which comes from the record itself and not from its
  // context. No table was set, so the quotes at the end are empty.
  EXPECT_EQ(FormatErrorMessage(KELVOR_OSUNKNOWN, record),
            "An unknown operating system error 4294967295 occurred with the table or backup file ''");
}

// Values are data, not format text. A percent sign in a name must reach the message unchanged, so
// an inserted value must not be scanned again for placeholders.
TEST(ErrorTable, NamesAreInsertedVerbatim) {
  TLastError record;
  // The names are chosen to break a second formatting pass: %s and %u would ask for arguments that
  // do not exist, the last % has no specifier after it, and %% would shrink to a single %.
  record.Context = TErrorContext().WithTable("a%sb%u%").WithIndex("%%");
  // The message shows the index before the table, although the context was given the table first:
  // the template decides the order, not the calls. Both percent signs of the index name must
  // survive.
  EXPECT_EQ(FormatErrorMessage(KELVOR_KEYVIOL, record),
            "Duplicate key found in the index '%%' of the table 'a%sb%u%'");
}

// Checks the limit from both sides: a message of exactly 254 characters stays whole, and a longer
// one loses its end. The limit applies to the finished message, not to the single value put into
// it.
TEST(ErrorTable, LongMessagesAreCutAt254Characters) {
  TLastError record;
  // Prefix and suffix are the fixed parts of the KELVOR_BOF message around the table name, quotes
  // included. They are 20 and 26 characters long, and the lengths used below are computed from
  // them, so they must match the real template.
  const std::string prefix = "Beginning of table '";
  const std::string suffix = "' unexpectedly encountered";
  // 254 - 20 - 26 leaves 208 characters for the name, which brings the finished message to exactly
  // the limit.
  record.Context.TableName = std::string(254 - prefix.size() - suffix.size(), 'x');
  // The u suffix keeps the comparison between unsigned values, as size() returns an unsigned type.
  EXPECT_EQ(FormatErrorMessage(KELVOR_BOF, record).size(), 254u);
  // The length alone would not show a lost character at the end made up for elsewhere, so the
  // whole text is compared, including its last word.
  EXPECT_EQ(FormatErrorMessage(KELVOR_BOF, record), prefix + record.Context.TableName + suffix);

  // With 300 characters in the name the full message would have 20 + 300 + 26 = 346 characters, 92
  // too many. The name alone is already over the limit.
  record.Context.TableName = std::string(300, 'y');
  const AnsiString text = FormatErrorMessage(KELVOR_BOF, record);
  // Only the first 254 characters remain: the prefix of 20 and 234 of the 300 letters. The closing
  // quote and the rest of the sentence are gone, and no mark such as dots shows that the text was
  // cut.
  EXPECT_EQ(text, prefix + std::string(254 - prefix.size(), 'y'));
}

// The request counterpart of TErrorCase, with the number again held both through its symbol and as
// a literal. It has no message, since only names are looked up for requests.
struct TRequestCase {
  uint16_t Constant;
  // The literal number that the name lookup receives. It stays put if the symbol in the header
  // changes, so the mismatch is caught.
  uint16_t Code;
  const char* Name;
};

// Rows are in ascending order, mostly in steps of ten, with some codes placed between, such as 131
// to 133 after 130. Numbers that are skipped, for example 460, 840 and 1260, count as unknown, and
// the sweep in the test below expects no name for them. A request that gains a name therefore
// needs a row here too.
const TRequestCase kRequestCases[] = {
    {REQUEST_CONNECTPARAMS, 0, "REQUEST_CONNECTPARAMS"},
    {REQUEST_PING, 1, "REQUEST_PING"},
    {REQUEST_RECONNECT, 10, "REQUEST_RECONNECT"},
    {REQUEST_LOGIN, 20, "REQUEST_LOGIN"},
    {REQUEST_LOGOUT, 30, "REQUEST_LOGOUT"},
    {REQUEST_SESSIONPARAMS, 40, "REQUEST_SESSIONPARAMS"},
    {REQUEST_DELALLMEMTABLES, 41, "REQUEST_DELALLMEMTABLES"},
    {REQUEST_GETTABLENAMES, 50, "REQUEST_GETTABLENAMES"},
    {REQUEST_OPENDATADIR, 60, "REQUEST_OPENDATADIR"},
    {REQUEST_CLOSEDATADIR, 70, "REQUEST_CLOSEDATADIR"},
    {REQUEST_ADDPASSWORD, 80, "REQUEST_ADDPASSWORD"},
    {REQUEST_DELPASSWORD, 90, "REQUEST_DELPASSWORD"},
    {REQUEST_DELALLPASSWORDS, 100, "REQUEST_DELALLPASSWORDS"},
    {REQUEST_STARTTRANS, 110, "REQUEST_STARTTRANS"},
    {REQUEST_COMMITTRANS, 120, "REQUEST_COMMITTRANS"},
    {REQUEST_ROLLBACKTRANS, 130, "REQUEST_ROLLBACKTRANS"},
    {REQUEST_BACKUP, 131, "REQUEST_BACKUP"},
    {REQUEST_BACKUPINFO, 132, "REQUEST_BACKUPINFO"},
    {REQUEST_RESTORE, 133, "REQUEST_RESTORE"},
    {REQUEST_CREATECURSOR, 140, "REQUEST_CREATECURSOR"},
    {REQUEST_OPENCURSOR, 150, "REQUEST_OPENCURSOR"},
    {REQUEST_CLOSECURSOR, 160, "REQUEST_CLOSECURSOR"},
    {REQUEST_FREECURSOR, 170, "REQUEST_FREECURSOR"},
    {REQUEST_SETINDEXNAME, 180, "REQUEST_SETINDEXNAME"},
    {REQUEST_SETTOBEGIN, 190, "REQUEST_SETTOBEGIN"},
    {REQUEST_SETTOEND, 200, "REQUEST_SETTOEND"},
    {REQUEST_SETTORECNO, 210, "REQUEST_SETTORECNO"},
    {REQUEST_SETTOCURSOR, 220, "REQUEST_SETTOCURSOR"},
    {REQUEST_GETCURRECORD, 230, "REQUEST_GETCURRECORD"},
    {REQUEST_CLONECURRECORD, 240, "REQUEST_CLONECURRECORD"},
    {REQUEST_GETNEXTRECORD, 250, "REQUEST_GETNEXTRECORD"},
    {REQUEST_GETPRIORRECORD, 260, "REQUEST_GETPRIORRECORD"},
    {REQUEST_APPENDRECORD, 270, "REQUEST_APPENDRECORD"},
    {REQUEST_MODIFYRECORD, 280, "REQUEST_MODIFYRECORD"},
    {REQUEST_DELETERECORD, 290, "REQUEST_DELETERECORD"},
    {REQUEST_CANCELRECORD, 300, "REQUEST_CANCELRECORD"},
    {REQUEST_FLUSHBUFFERS, 310, "REQUEST_FLUSHBUFFERS"},
    {REQUEST_FLUSHOSBUFFERS, 320, "REQUEST_FLUSHOSBUFFERS"},
    {REQUEST_REFRESH, 330, "REQUEST_REFRESH"},
    {REQUEST_SETTOBOOKMARK, 340, "REQUEST_SETTOBOOKMARK"},
    {REQUEST_FIND, 350, "REQUEST_FIND"},
    {REQUEST_LOCATE, 360, "REQUEST_LOCATE"},
    {REQUEST_SETRANGE, 370, "REQUEST_SETRANGE"},
    {REQUEST_RESETRANGE, 380, "REQUEST_RESETRANGE"},
    {REQUEST_LOCKTABLE, 390, "REQUEST_LOCKTABLE"},
    {REQUEST_UNLOCKTABLE, 400, "REQUEST_UNLOCKTABLE"},
    {REQUEST_UNLOCKRECORD, 410, "REQUEST_UNLOCKRECORD"},
    {REQUEST_LOCKSEMAPHORE, 420, "REQUEST_LOCKSEMAPHORE"},
    {REQUEST_UNLOCKSEMAPHORE, 430, "REQUEST_UNLOCKSEMAPHORE"},
    {REQUEST_GETDATAHEADER, 440, "REQUEST_GETDATAHEADER"},
    {REQUEST_TABLEEXISTS, 450, "REQUEST_TABLEEXISTS"},
    {REQUEST_TABLESIZE, 451, "REQUEST_TABLESIZE"},
    {REQUEST_CREATETABLE, 470, "REQUEST_CREATETABLE"},
    {REQUEST_ALTERTABLE, 480, "REQUEST_ALTERTABLE"},
    {REQUEST_REPAIRTABLE, 490, "REQUEST_REPAIRTABLE"},
    {REQUEST_UPGRADETABLE, 500, "REQUEST_UPGRADETABLE"},
    {REQUEST_EMPTYTABLE, 510, "REQUEST_EMPTYTABLE"},
    {REQUEST_DELETETABLE, 520, "REQUEST_DELETETABLE"},
    {REQUEST_RENAMETABLE, 530, "REQUEST_RENAMETABLE"},
    {REQUEST_OPTIMIZETABLE, 540, "REQUEST_OPTIMIZETABLE"},
    {REQUEST_COPYTABLE, 550, "REQUEST_COPYTABLE"},
    {REQUEST_IMPORTTABLE, 560, "REQUEST_IMPORTTABLE"},
    {REQUEST_EXPORTTABLE, 570, "REQUEST_EXPORTTABLE"},
    {REQUEST_LOADFROMSTREAM, 580, "REQUEST_LOADFROMSTREAM"},
    {REQUEST_SAVETOSTREAM, 590, "REQUEST_SAVETOSTREAM"},
    {REQUEST_ADDPRIMARYINDEX, 600, "REQUEST_ADDPRIMARYINDEX"},
    {REQUEST_ADDSECONDARYINDEX, 610, "REQUEST_ADDSECONDARYINDEX"},
    {REQUEST_DELETEINDEX, 620, "REQUEST_DELETEINDEX"},
    {REQUEST_DELETEALLINDEXES, 630, "REQUEST_DELETEALLINDEXES"},
    {REQUEST_OPENBLOB, 640, "REQUEST_OPENBLOB"},
    {REQUEST_FREEBLOB, 650, "REQUEST_FREEBLOB"},
    {REQUEST_FREEALLBLOBS, 660, "REQUEST_FREEALLBLOBS"},
    {REQUEST_GETBLOB, 670, "REQUEST_GETBLOB"},
    {REQUEST_PUTBLOB, 680, "REQUEST_PUTBLOB"},
    {REQUEST_TRUNCATEBLOB, 690, "REQUEST_TRUNCATEBLOB"},
    {REQUEST_GETBLOBSIZE, 700, "REQUEST_GETBLOBSIZE"},
    {REQUEST_TEXTINDEXPARAMS, 710, "REQUEST_TEXTINDEXPARAMS"},
    {REQUEST_ADDEXPRFILTER, 720, "REQUEST_ADDEXPRFILTER"},
    {REQUEST_ADDCALLBACKFILTER, 730, "REQUEST_ADDCALLBACKFILTER"},
    {REQUEST_DROPFILTER, 740, "REQUEST_DROPFILTER"},
    {REQUEST_ACTIVATEFILTER, 750, "REQUEST_ACTIVATEFILTER"},
    {REQUEST_DEACTIVATEFILTER, 760, "REQUEST_DEACTIVATEFILTER"},
    {REQUEST_GETFILTEROPTIMIZELEVEL, 770, "REQUEST_GETFILTEROPTIMIZELEVEL"},
    {REQUEST_CALLBACKRESPONSE, 780, "REQUEST_CALLBACKRESPONSE"},
    {REQUEST_CREATESTMT, 790, "REQUEST_CREATESTMT"},
    {REQUEST_PREPARESTMT, 800, "REQUEST_PREPARESTMT"},
    {REQUEST_EXECUTESTMT, 810, "REQUEST_EXECUTESTMT"},
    {REQUEST_FREESTMT, 820, "REQUEST_FREESTMT"},
    {REQUEST_SAVERESULT, 830, "REQUEST_SAVERESULT"},
    {REQUEST_GETUSERNAMES, 850, "REQUEST_GETUSERNAMES"},
    {REQUEST_ADDUSER, 860, "REQUEST_ADDUSER"},
    {REQUEST_MODIFYUSER, 870, "REQUEST_MODIFYUSER"},
    {REQUEST_DELETEUSER, 880, "REQUEST_DELETEUSER"},
    {REQUEST_GETUSER, 890, "REQUEST_GETUSER"},
    {REQUEST_GETDBNAMES, 900, "REQUEST_GETDBNAMES"},
    {REQUEST_GETPROCNAMES, 901, "REQUEST_GETPROCNAMES"},
    {REQUEST_ADDDB, 910, "REQUEST_ADDDB"},
    {REQUEST_ADDPROC, 911, "REQUEST_ADDPROC"},
    {REQUEST_MODIFYDB, 920, "REQUEST_MODIFYDB"},
    {REQUEST_MODIFYPROC, 921, "REQUEST_MODIFYPROC"},
    {REQUEST_DELETEDB, 930, "REQUEST_DELETEDB"},
    {REQUEST_DELETEPROC, 931, "REQUEST_DELETEPROC"},
    {REQUEST_GETDB, 940, "REQUEST_GETDB"},
    {REQUEST_GETPROC, 941, "REQUEST_GETPROC"},
    {REQUEST_GETDBUSERNAMES, 950, "REQUEST_GETDBUSERNAMES"},
    {REQUEST_GETPROCUSERNAMES, 951, "REQUEST_GETPROCUSERNAMES"},
    {REQUEST_ADDDBUSER, 960, "REQUEST_ADDDBUSER"},
    {REQUEST_ADDPROCUSER, 961, "REQUEST_ADDPROCUSER"},
    {REQUEST_MODIFYDBUSER, 970, "REQUEST_MODIFYDBUSER"},
    {REQUEST_MODIFYPROCUSER, 971, "REQUEST_MODIFYPROCUSER"},
    {REQUEST_DELETEDBUSER, 980, "REQUEST_DELETEDBUSER"},
    {REQUEST_DELETEPROCUSER, 981, "REQUEST_DELETEPROCUSER"},
    {REQUEST_GETDBUSER, 990, "REQUEST_GETDBUSER"},
    {REQUEST_GETPROCUSER, 991, "REQUEST_GETPROCUSER"},
    {REQUEST_GETEVENTNAMES, 1000, "REQUEST_GETEVENTNAMES"},
    {REQUEST_ADDEVENT, 1010, "REQUEST_ADDEVENT"},
    {REQUEST_MODIFYEVENT, 1020, "REQUEST_MODIFYEVENT"},
    {REQUEST_DELETEEVENT, 1030, "REQUEST_DELETEEVENT"},
    {REQUEST_GETEVENT, 1040, "REQUEST_GETEVENT"},
    {REQUEST_MODIFYCONFIG, 1050, "REQUEST_MODIFYCONFIG"},
    {REQUEST_GETCONFIG, 1060, "REQUEST_GETCONFIG"},
    {REQUEST_GETLOGCOUNT, 1070, "REQUEST_GETLOGCOUNT"},
    {REQUEST_GETLOGRECORD, 1080, "REQUEST_GETLOGRECORD"},
    {REQUEST_GETSERVERNAME, 1090, "REQUEST_GETSERVERNAME"},
    {REQUEST_GETSERVERDESC, 1100, "REQUEST_GETSERVERDESC"},
    {REQUEST_STARTSERVER, 1110, "REQUEST_STARTSERVER"},
    {REQUEST_STOPSERVER, 1120, "REQUEST_STOPSERVER"},
    {REQUEST_GETUPTIME, 1130, "REQUEST_GETUPTIME"},
    {REQUEST_GETMEMORYUSAGE, 1140, "REQUEST_GETMEMORYUSAGE"},
    {REQUEST_GETMAINPORT, 1150, "REQUEST_GETMAINPORT"},
    {REQUEST_GETADMINPORT, 1160, "REQUEST_GETADMINPORT"},
    {REQUEST_GETMAINADDRESS, 1170, "REQUEST_GETMAINADDRESS"},
    {REQUEST_GETMAINTHREADCACHESIZE, 1171, "REQUEST_GETMAINTHREADCACHESIZE"},
    {REQUEST_GETADMINADDRESS, 1180, "REQUEST_GETADMINADDRESS"},
    {REQUEST_GETADMINTHREADCACHESIZE, 1181, "REQUEST_GETADMINTHREADCACHESIZE"},
    {REQUEST_GETSESSIONS, 1190, "REQUEST_GETSESSIONS"},
    {REQUEST_GETCONNECTEDSESSIONS, 1200, "REQUEST_GETCONNECTEDSESSIONS"},
    {REQUEST_GETSESSIONINFO, 1210, "REQUEST_GETSESSIONINFO"},
    {REQUEST_DISCONNECTSESSION, 1220, "REQUEST_DISCONNECTSESSION"},
    {REQUEST_REMOVESESSION, 1230, "REQUEST_REMOVESESSION"},
    {REQUEST_GETDATETIME, 1240, "REQUEST_GETDATETIME"},
    {REQUEST_GETUTCDATETIME, 1250, "REQUEST_GETUTCDATETIME"},
    {REQUEST_PROCEDURE, 1251, "REQUEST_PROCEDURE"},
    {REQUEST_READNEXTRECORDBLOCK, 1270, "REQUEST_READNEXTRECORDBLOCK"},
    {REQUEST_READPRIORRECORDBLOCK, 1280, "REQUEST_READPRIORRECORDBLOCK"},
    {REQUEST_READFIRSTRECORDBLOCK, 1290, "REQUEST_READFIRSTRECORDBLOCK"},
    {REQUEST_READLASTRECORDBLOCK, 1300, "REQUEST_READLASTRECORDBLOCK"},
    {REQUEST_READABSOLUTERECORDBLOCK, 1310, "REQUEST_READABSOLUTERECORDBLOCK"},
    {REQUEST_READBOOKMARKRECORDBLOCK, 1320, "REQUEST_READBOOKMARKRECORDBLOCK"},
    {REQUEST_REFRESHRECORDBLOCK, 1330, "REQUEST_REFRESHRECORDBLOCK"},
    {REQUEST_ADDRECORDBLOCK, 1340, "REQUEST_ADDRECORDBLOCK"},
    {REQUEST_UPDATERECORDBLOCK, 1350, "REQUEST_UPDATERECORDBLOCK"},
    {REQUEST_DELETERECORDBLOCK, 1360, "REQUEST_DELETERECORDBLOCK"},
};

// Checks the names in both directions: each row must translate to its name, and each 16-bit number
// without a row must translate to an empty string. The second part catches names that are returned
// for numbers nobody listed.
TEST(RequestNames, EveryRequestCodeHasItsName) {
  // Filled by the first loop and read by the second, so the order of the two loops matters: with
  // an empty set the sweep would fail at code 0, which is REQUEST_CONNECTPARAMS.
  std::set<uint16_t> listed;
  for (const TRequestCase& c : kRequestCases) {
    // Names the row in each failure of this pass, since the checks below go on after a mismatch.
    SCOPED_TRACE(c.Code);
    // Ties the symbol to its number; the lookup on the next line uses only the number and would
    // not notice a changed symbol.
    EXPECT_EQ(c.Constant, c.Code);
    EXPECT_EQ(TranslateRequestConstant(c.Code), c.Name);
    // Recorded whether or not the checks above passed, so a row with a wrong name is reported once
    // here and not a second time by the sweep.
    listed.insert(c.Code);
  }
  // The 32-bit counter can step past 0xFFFF and end the loop, which a 16-bit one could not.
  for (uint32_t code = 0; code <= 0xFFFF; ++code) {
    if (listed.count(static_cast<uint16_t>(code)) == 0) {
      // Stops at the first unexpected name and prints its code, so a faulty fallback does not
      // flood the output with one failure for each unlisted number.
      ASSERT_EQ(TranslateRequestConstant(static_cast<uint16_t>(code)), "") << code;
    }
  }
}

}  // namespace
}  // namespace errors_test
}  // namespace kelvor
