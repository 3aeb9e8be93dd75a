// The error table (code, constant name, message template, the context values
// the template names) and the request name table, with their lookups.
#include "foundation/engine/errors.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "foundation/engine/requestcodes.h"

namespace kelvor {
namespace {

// A context value of the last-error record that a message template names.
enum class TErrorValue : uint8_t {
  // This is the first enumerator and so has the value zero, which is what an aggregate fills unset
  // array elements with. A row written with "{}" or with fewer than four values is therefore
  // terminated without spelling evNone out; moving this enumerator would break those rows.
  evNone,  // ends a row's value list
  // From here to evEvent the values are texts, filled in for "%s" and looked up by NameValue in
  // the error's context.
  evRemote,
  evUser,
  evDatabase,
  evTable,
  evField,
  evIndex,
  // Free text from the raising code, used where the fixed template cannot say enough, as in "SQL
  // execution error - %s". It is inserted as it stands.
  evMessage,
  evProcedure,
  evEvent,
  // From here on the values are numbers, filled in for "%u". A further number kind has to be added
  // to IsNumberValue and NumberValue as well, otherwise it is treated as a text and NameValue's
  // default returns the event name for it.
  evLine,
  evColumn,
  // Unlike the other values, this one is read from the record itself and not from its context.
  evOSError,
};
using V = TErrorValue;

// Draws the line between "%u" and "%s" values. The compile-time check and FormatErrorMessage both
// ask this function, so the placeholder kind that was checked is also the kind that gets
// formatted.
constexpr bool IsNumberValue(TErrorValue Value) {
  return Value == V::evLine || Value == V::evColumn || Value == V::evOSError;
}

// One error code with what is needed to name it and to build its message. The views point at
// string literals, so they stay valid for the life of the process and can be handed to callers
// without copying.
struct TErrorRow {
  uint16_t Code;
  // A lookup of such a row by TranslateErrorConstant gives the same empty view as a code that has
  // no row at all.
  std::string_view Name;      // empty: the code has no published name
  // FormatErrorMessage then falls back to its general text. KELVOR_NONE and KELVOR_REMOTECALLBACK
  // are such rows; they are kept so that their names can still be looked up.
  std::string_view Template;  // empty: the code has no message
  // A row that uses all four slots has no evNone at its end: KELVOR_INVALIDFILTER lists table,
  // message, line and column. Code that walks the list must therefore also stop at the array's
  // size. A template with five placeholders needs a larger array.
  std::array<TErrorValue, 4> Values;  // in template order, evNone-terminated
};

// Supplies the first two members of a row, the code and its spelling, from one token, so that the
// published name cannot drift away from the constant. Rows without a published name write the code
// and an empty string by hand instead.
#define NAMED(constant) constant, #constant

// Sorted by code. Each "%s" takes a name, each "%u" a number, in order.
constexpr TErrorRow kErrorTable[] = {
    {NAMED(KELVOR_NONE), "", {}},
    {NAMED(KELVOR_BOF),
     "Beginning of table '%s' unexpectedly encountered",
     {V::evTable}},
    {NAMED(KELVOR_EOF),
     "End of table '%s' unexpectedly encountered",
     {V::evTable}},
    {NAMED(KELVOR_KEYORRECDELETED),
     "Record has been changed or deleted by another user, session, or table cursor in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_NOCURRREC),
     "No current record in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_RECNOTFOUND),
     "Record not found in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_ENDOFBLOB),
     "End of BLOB field in the table '%s' reached prematurely",
     {V::evTable}},
    {NAMED(KELVOR_HEADERCORRUPT),
     "Header information corrupt in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_FILECORRUPT),
     "Data record buffers corrupt in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_MEMOCORRUPT),
     "BLOB block buffers corrupt in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_INDEXCORRUPT),
     "Index page buffers corrupt in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_READERR),
     "Error reading from the table or backup file '%s'",
     {V::evTable}},
    {NAMED(KELVOR_WRITEERR),
     "Error writing to the table or backup file '%s'",
     {V::evTable}},
    {NAMED(KELVOR_RECTOOBIG),
     "Maximum record size exceeded in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_TABLEFULL),
     "The table '%s' is full and cannot contain any more data",
     {V::evTable}},
    {NAMED(KELVOR_DATABASEFULL),
     "The database '%s' is full and cannot contain any more tables",
     {V::evDatabase}},
    {NAMED(KELVOR_INTERNALLIMIT),
     "Too many filters defined for the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_INDEXLIMIT),
     "Maximum or minimum limits on the index page size, the number of indexes, or the number of fields in an index exceeded in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_FLDLIMIT),
     "Maximum or minimum limits on number of fields exceeded in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_OPENBLOBLIMIT),
     "Too many BLOBs opened in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_BLOBLIMIT),
     "Too many BLOB fields or invalid BLOB block size specified for the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_KEYVIOL),
     "Duplicate key found in the index '%s' of the table '%s'",
     {V::evIndex, V::evTable}},
    {NAMED(KELVOR_MINVALERR),
     "The value for the field '%s' in the table '%s' is below the minimum allowable value",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_MAXVALERR),
     "The value for the field '%s' in the table '%s' is above the maximum allowable value",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_REQDERR),
     "A value must be provided for the field '%s' in the table '%s'",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_OUTOFRANGE),
     "Invalid field number or name '%s' specified for the table '%s'",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_PRIMARYKEYREDEFINE),
     "A primary index is already defined for the table '%s' and cannot be added again",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDBLOBOFFSET),
     "Invalid BLOB offset into the table '%s' specified",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDFLDTYPE),
     "Invalid field definition specified for the field '%s' in the table '%s'",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_INVALIDVCHKSTRUCT),
     "Invalid default expression or min/max constraint specified for the field '%s' in the table '%s'",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_INDEXNAMEREQUIRED),
     "The secondary index name is missing or not specified for the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDPASSWORD),
     "Password provided for the table '%s' is invalid",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDINDEXNAME),
     "Invalid secondary index name '%s' specified for the table '%s'",
     {V::evIndex, V::evTable}},
    {NAMED(KELVOR_INVALIDIDXDESC),
     "Invalid field number '%s' specified in the index '%s' for the table '%s'",
     {V::evField, V::evIndex, V::evTable}},
    {NAMED(KELVOR_INVALIDKEY),
     "Invalid key size specified in the index '%s' for the table '%s'",
     {V::evIndex, V::evTable}},
    {NAMED(KELVOR_INDEXEXISTS),
     "The secondary index '%s' already exists for the table '%s'",
     {V::evIndex, V::evTable}},
    {NAMED(KELVOR_INVALIDBLOBLEN),
     "Invalid BLOB length in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDBLOBHANDLE),
     "Invalid BLOB handle for the table '%s' specified",
     {V::evTable}},
    {NAMED(KELVOR_TABLEOPEN),
     "The table '%s' is already in use",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDFIELDNAME),
     "Invalid or duplicate field name '%s' specified for the table '%s'",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_INVALIDTABLENAME),
     "Invalid table name '%s' specified for the database '%s'",
     {V::evTable, V::evDatabase}},
    {NAMED(KELVOR_NOSUCHFILTER),
     "Invalid filter handle specified for the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_INVALIDFILTER),
     "Filter error for the table '%s' - %s at line %u, column %u",
     {V::evTable, V::evMessage, V::evLine, V::evColumn}},
    {NAMED(KELVOR_LOCKREADLOCK),
     "Cannot read lock the lock file for the database '%s'",
     {V::evDatabase}},
    {NAMED(KELVOR_LOCKREADUNLOCK),
     "Cannot read unlock the lock file for the database '%s'",
     {V::evDatabase}},
    {NAMED(KELVOR_LOCKWRITELOCK),
     "Cannot write lock the lock file for the database '%s'",
     {V::evDatabase}},
    {NAMED(KELVOR_LOCKWRITEUNLOCK),
     "Cannot write unlock the lock file for the database '%s'",
     {V::evDatabase}},
    {NAMED(KELVOR_READLOCK),
     "Cannot read lock the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_READUNLOCK),
     "Cannot read unlock the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_WRITELOCK),
     "Cannot write lock the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_WRITEUNLOCK),
     "Cannot write unlock the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_TRANSLOCK),
     "Transaction cannot lock the database '%s'",
     {V::evDatabase}},
    {NAMED(KELVOR_TRANSUNLOCK),
     "Transaction cannot unlock the database '%s'",
     {V::evDatabase}},
    {NAMED(KELVOR_LOCKFILECORRUPT),
     "The table list in the lock file of the database '%s' is damaged and cannot be rebuilt while the database is in use",
     {V::evDatabase}},
    {NAMED(KELVOR_LOCKED),
     "Cannot lock the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_UNLOCKFAILED),
     "Cannot unlock the table or record in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_NEEDEXCLACCESS),
     "The table '%s' must be opened exclusively",
     {V::evTable}},
    {NAMED(KELVOR_RECLOCKFAILED),
     "Cannot lock record in the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_NOTSUFFTABLERIGHTS),
     "Insufficient rights to the table '%s', a password is required",
     {V::evTable}},
    {NAMED(KELVOR_NOTABLOB),
     "Invalid BLOB field '%s' specified for the table '%s'",
     {V::evField, V::evTable}},
    {NAMED(KELVOR_OSENOENT),
     "Table or backup file '%s' does not exist",
     {V::evTable}},
    {NAMED(KELVOR_OSEMFILE),
     "Too many operating system files open while attempting to open the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_OSEACCES),
     "Access denied to table or backup file '%s'",
     {V::evTable}},
    {NAMED(KELVOR_OSEBADF),
     "Invalid operating system file handle for the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_OSENOMEM),
     "There is insufficient operating system memory available for the current operation",
     {}},
    {NAMED(KELVOR_OSENODEV),
     "Access denied to logical operating system device for the table '%s'",
     {V::evTable}},
    {NAMED(KELVOR_OSENOTSAM),
     "The table or backup file '%s' has been moved",
     {V::evTable}},
    {NAMED(KELVOR_OSUNKNOWN),
     "An unknown operating system error %u occurred with the table or backup file '%s'",
     {V::evOSError, V::evTable}},
    {NAMED(KELVOR_REMOTECOMMLOST),
     "The connection to the database server at '%s' has been lost",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTEENCRYPTREQ),
     "The database server at '%s' requires an encrypted connection",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTEUNKNOWN),
     "An unknown error ('%s') occurred with the connection to the database server at '%s', please check the server log",
     {V::evMessage, V::evRemote}},
    {NAMED(KELVOR_REMOTECONNECT),
     "A connection to the database server at '%s' cannot be established",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTENOLOGIN),
     "A connection to the database server at '%s' cannot be established, the server is not accepting new logins",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTEMAXCONNECT),
     "A connection to the database server at '%s' cannot be established, the maximum number of server or user connections has been reached",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTEADDRESSBLOCK),
     "A connection to the database server at '%s' cannot be established, the client address is blocked",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTECALLBACK), "", {}},
    {NAMED(KELVOR_REMOTECALLBACKERR),
     "A server callback error occurred for the database server at '%s'",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTEVERSION),
     "A call to the database server at '%s' failed, the client engine version does not match the server",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTEINVLOGIN),
     "A connection to the database server at '%s' cannot be established, the login information provided is invalid",
     {V::evRemote}},
    {NAMED(KELVOR_REMOTENOTAUTH),
     "The user '%s' is not authorized to perform this operation with the database '%s' on the database server at '%s'",
     {V::evUser, V::evDatabase, V::evRemote}},
    {NAMED(KELVOR_REMOTENOTADMIN),
     "The user '%s' is not authorized to perform administration functions on the database server at '%s'",
     {V::evUser, V::evRemote}},
    {NAMED(KELVOR_REMOTEINVUSER),
     "The user name is either invalid or blank",
     {}},
    {NAMED(KELVOR_REMOTENOUSER),
     "The user '%s' does not exist on the database server at '%s'",
     {V::evUser, V::evRemote}},
    {NAMED(KELVOR_REMOTEDUPUSER),
     "The user '%s' already exists on the database server at '%s'",
     {V::evUser, V::evRemote}},
    {NAMED(KELVOR_REMOTEINVDB),
     "The database name or directory is either invalid or blank",
     {}},
    {NAMED(KELVOR_REMOTENODB),
     "The database '%s' does not exist on the database server at '%s'",
     {V::evDatabase, V::evRemote}},
    {NAMED(KELVOR_REMOTEDUPDB),
     "The database '%s' already exists on the database server at '%s'",
     {V::evDatabase, V::evRemote}},
    {NAMED(KELVOR_REMOTEINVDBUSER),
     "The database user name is either invalid or blank",
     {}},
    {NAMED(KELVOR_REMOTENODBUSER),
     "The database user '%s' does not exist for the database '%s' on the database server at '%s'",
     {V::evUser, V::evDatabase, V::evRemote}},
    {NAMED(KELVOR_REMOTEDUPDBUSER),
     "The database user '%s' already exists for the database '%s' on the database server at '%s'",
     {V::evUser, V::evDatabase, V::evRemote}},
    {KELVOR_REMOTEINVPROC, "",
     "The procedure name is either invalid or blank",
     {}},
    {KELVOR_REMOTENOPROC, "",
     "The procedure '%s' does not exist on the database server at '%s'",
     {V::evProcedure, V::evRemote}},
    {KELVOR_REMOTEDUPPROC, "",
     "The procedure '%s' already exists on the database server at '%s'",
     {V::evProcedure, V::evRemote}},
    {KELVOR_REMOTEINVPROCUSER, "",
     "The procedure user name is either invalid or blank",
     {}},
    {KELVOR_REMOTENOPROCUSER, "",
     "The procedure user '%s' does not exist for the procedure '%s' on the database server at '%s'",
     {V::evUser, V::evProcedure, V::evRemote}},
    {KELVOR_REMOTEDUPPROCUSER, "",
     "The procedure user '%s' already exists for the procedure '%s' on the database server at '%s'",
     {V::evUser, V::evProcedure, V::evRemote}},
    {KELVOR_REMOTEINVEVENT, "",
     "The event name is either invalid or blank",
     {}},
    {KELVOR_REMOTENOEVENT, "",
     "The event '%s' does not exist on the database server at '%s'",
     {V::evEvent, V::evRemote}},
    {KELVOR_REMOTEDUPEVENT, "",
     "The event '%s' already exists on the database server at '%s'",
     {V::evEvent, V::evRemote}},
    {NAMED(KELVOR_REMOTEINVREQUEST),
     "An invalid or unknown request was made to the database server at '%s'",
     {V::evRemote}},
    {NAMED(KELVOR_IMPORTERROR),
     "An error occurred during the import into the table '%s' - %s",
     {V::evTable, V::evMessage}},
    {NAMED(KELVOR_EXPORTERROR),
     "An error occurred during the export from the table '%s' - %s",
     {V::evTable, V::evMessage}},
    {NAMED(KELVOR_LOADSTREAMERROR),
     "An error occurred during the loading of a stream into the table '%s' - %s",
     {V::evTable, V::evMessage}},
    {NAMED(KELVOR_SAVESTREAMERROR),
     "An error occurred during the saving of the table '%s' to a stream - %s",
     {V::evTable, V::evMessage}},
    {NAMED(KELVOR_TRIGGERERROR),
     "An error occurred during a trigger on the table '%s' - %s",
     {V::evTable, V::evMessage}},
    {NAMED(KELVOR_SQLPARSE),
     "SQL parsing error - %s at line %u, column %u",
     {V::evMessage, V::evLine, V::evColumn}},
    {NAMED(KELVOR_SQLEXEC),
     "SQL execution error - %s",
     {V::evMessage}},
    {NAMED(KELVOR_OLDVERSION),
     "The table '%s' is not the correct version",
     {V::evTable}},
    {NAMED(KELVOR_BADSIGNATURE),
     "The table or backup file '%s' is not valid",
     {V::evTable}},
    {NAMED(KELVOR_SEARCHCOLREQD),
     "Invalid field '%s' specified for the index '%s' in the table '%s'",
     {V::evField, V::evIndex, V::evTable}},
    {NAMED(KELVOR_TABLEEXISTS),
     "The table '%s' already exists",
     {V::evTable}},
    {NAMED(KELVOR_COMPRESS),
     "Error compressing data",
     {}},
    {NAMED(KELVOR_UNCOMPRESS),
     "Error uncompressing data",
     {}},
    {NAMED(KELVOR_CANNOTLOADLDDRV),
     "The locale support for the table '%s' is not available or installed",
     {V::evTable}},
};

// A request code and its name. The code member is called Code, as in TErrorRow, because
// IsStrictlySorted and FindRow are templates that reach it by that name in both tables.
struct TRequestRow {
  uint16_t Code;
  std::string_view Name;
};

// Sorted by code.
constexpr TRequestRow kRequestTable[] = {
    {NAMED(REQUEST_CONNECTPARAMS)},
    {NAMED(REQUEST_PING)},
    {NAMED(REQUEST_RECONNECT)},
    {NAMED(REQUEST_LOGIN)},
    {NAMED(REQUEST_LOGOUT)},
    {NAMED(REQUEST_SESSIONPARAMS)},
    {NAMED(REQUEST_DELALLMEMTABLES)},
    {NAMED(REQUEST_GETTABLENAMES)},
    {NAMED(REQUEST_OPENDATADIR)},
    {NAMED(REQUEST_CLOSEDATADIR)},
    {NAMED(REQUEST_ADDPASSWORD)},
    {NAMED(REQUEST_DELPASSWORD)},
    {NAMED(REQUEST_DELALLPASSWORDS)},
    {NAMED(REQUEST_STARTTRANS)},
    {NAMED(REQUEST_COMMITTRANS)},
    {NAMED(REQUEST_ROLLBACKTRANS)},
    {NAMED(REQUEST_BACKUP)},
    {NAMED(REQUEST_BACKUPINFO)},
    {NAMED(REQUEST_RESTORE)},
    {NAMED(REQUEST_CREATECURSOR)},
    {NAMED(REQUEST_OPENCURSOR)},
    {NAMED(REQUEST_CLOSECURSOR)},
    {NAMED(REQUEST_FREECURSOR)},
    {NAMED(REQUEST_SETINDEXNAME)},
    {NAMED(REQUEST_SETTOBEGIN)},
    {NAMED(REQUEST_SETTOEND)},
    {NAMED(REQUEST_SETTORECNO)},
    {NAMED(REQUEST_SETTOCURSOR)},
    {NAMED(REQUEST_GETCURRECORD)},
    {NAMED(REQUEST_CLONECURRECORD)},
    {NAMED(REQUEST_GETNEXTRECORD)},
    {NAMED(REQUEST_GETPRIORRECORD)},
    {NAMED(REQUEST_APPENDRECORD)},
    {NAMED(REQUEST_MODIFYRECORD)},
    {NAMED(REQUEST_DELETERECORD)},
    {NAMED(REQUEST_CANCELRECORD)},
    {NAMED(REQUEST_FLUSHBUFFERS)},
    {NAMED(REQUEST_FLUSHOSBUFFERS)},
    {NAMED(REQUEST_REFRESH)},
    {NAMED(REQUEST_SETTOBOOKMARK)},
    {NAMED(REQUEST_FIND)},
    {NAMED(REQUEST_LOCATE)},
    {NAMED(REQUEST_SETRANGE)},
    {NAMED(REQUEST_RESETRANGE)},
    {NAMED(REQUEST_LOCKTABLE)},
    {NAMED(REQUEST_UNLOCKTABLE)},
    {NAMED(REQUEST_UNLOCKRECORD)},
    {NAMED(REQUEST_LOCKSEMAPHORE)},
    {NAMED(REQUEST_UNLOCKSEMAPHORE)},
    {NAMED(REQUEST_GETDATAHEADER)},
    {NAMED(REQUEST_TABLEEXISTS)},
    {NAMED(REQUEST_TABLESIZE)},
    {NAMED(REQUEST_CREATETABLE)},
    {NAMED(REQUEST_ALTERTABLE)},
    {NAMED(REQUEST_REPAIRTABLE)},
    {NAMED(REQUEST_UPGRADETABLE)},
    {NAMED(REQUEST_EMPTYTABLE)},
    {NAMED(REQUEST_DELETETABLE)},
    {NAMED(REQUEST_RENAMETABLE)},
    {NAMED(REQUEST_OPTIMIZETABLE)},
    {NAMED(REQUEST_COPYTABLE)},
    {NAMED(REQUEST_IMPORTTABLE)},
    {NAMED(REQUEST_EXPORTTABLE)},
    {NAMED(REQUEST_LOADFROMSTREAM)},
    {NAMED(REQUEST_SAVETOSTREAM)},
    {NAMED(REQUEST_ADDPRIMARYINDEX)},
    {NAMED(REQUEST_ADDSECONDARYINDEX)},
    {NAMED(REQUEST_DELETEINDEX)},
    {NAMED(REQUEST_DELETEALLINDEXES)},
    {NAMED(REQUEST_OPENBLOB)},
    {NAMED(REQUEST_FREEBLOB)},
    {NAMED(REQUEST_FREEALLBLOBS)},
    {NAMED(REQUEST_GETBLOB)},
    {NAMED(REQUEST_PUTBLOB)},
    {NAMED(REQUEST_TRUNCATEBLOB)},
    {NAMED(REQUEST_GETBLOBSIZE)},
    {NAMED(REQUEST_TEXTINDEXPARAMS)},
    {NAMED(REQUEST_ADDEXPRFILTER)},
    {NAMED(REQUEST_ADDCALLBACKFILTER)},
    {NAMED(REQUEST_DROPFILTER)},
    {NAMED(REQUEST_ACTIVATEFILTER)},
    {NAMED(REQUEST_DEACTIVATEFILTER)},
    {NAMED(REQUEST_GETFILTEROPTIMIZELEVEL)},
    {NAMED(REQUEST_CALLBACKRESPONSE)},
    {NAMED(REQUEST_CREATESTMT)},
    {NAMED(REQUEST_PREPARESTMT)},
    {NAMED(REQUEST_EXECUTESTMT)},
    {NAMED(REQUEST_FREESTMT)},
    {NAMED(REQUEST_SAVERESULT)},
    {NAMED(REQUEST_GETUSERNAMES)},
    {NAMED(REQUEST_ADDUSER)},
    {NAMED(REQUEST_MODIFYUSER)},
    {NAMED(REQUEST_DELETEUSER)},
    {NAMED(REQUEST_GETUSER)},
    {NAMED(REQUEST_GETDBNAMES)},
    {NAMED(REQUEST_GETPROCNAMES)},
    {NAMED(REQUEST_ADDDB)},
    {NAMED(REQUEST_ADDPROC)},
    {NAMED(REQUEST_MODIFYDB)},
    {NAMED(REQUEST_MODIFYPROC)},
    {NAMED(REQUEST_DELETEDB)},
    {NAMED(REQUEST_DELETEPROC)},
    {NAMED(REQUEST_GETDB)},
    {NAMED(REQUEST_GETPROC)},
    {NAMED(REQUEST_GETDBUSERNAMES)},
    {NAMED(REQUEST_GETPROCUSERNAMES)},
    {NAMED(REQUEST_ADDDBUSER)},
    {NAMED(REQUEST_ADDPROCUSER)},
    {NAMED(REQUEST_MODIFYDBUSER)},
    {NAMED(REQUEST_MODIFYPROCUSER)},
    {NAMED(REQUEST_DELETEDBUSER)},
    {NAMED(REQUEST_DELETEPROCUSER)},
    {NAMED(REQUEST_GETDBUSER)},
    {NAMED(REQUEST_GETPROCUSER)},
    {NAMED(REQUEST_GETEVENTNAMES)},
    {NAMED(REQUEST_ADDEVENT)},
    {NAMED(REQUEST_MODIFYEVENT)},
    {NAMED(REQUEST_DELETEEVENT)},
    {NAMED(REQUEST_GETEVENT)},
    {NAMED(REQUEST_MODIFYCONFIG)},
    {NAMED(REQUEST_GETCONFIG)},
    {NAMED(REQUEST_GETLOGCOUNT)},
    {NAMED(REQUEST_GETLOGRECORD)},
    {NAMED(REQUEST_GETSERVERNAME)},
    {NAMED(REQUEST_GETSERVERDESC)},
    {NAMED(REQUEST_STARTSERVER)},
    {NAMED(REQUEST_STOPSERVER)},
    {NAMED(REQUEST_GETUPTIME)},
    {NAMED(REQUEST_GETMEMORYUSAGE)},
    {NAMED(REQUEST_GETMAINPORT)},
    {NAMED(REQUEST_GETADMINPORT)},
    {NAMED(REQUEST_GETMAINADDRESS)},
    {NAMED(REQUEST_GETMAINTHREADCACHESIZE)},
    {NAMED(REQUEST_GETADMINADDRESS)},
    {NAMED(REQUEST_GETADMINTHREADCACHESIZE)},
    {NAMED(REQUEST_GETSESSIONS)},
    {NAMED(REQUEST_GETCONNECTEDSESSIONS)},
    {NAMED(REQUEST_GETSESSIONINFO)},
    {NAMED(REQUEST_DISCONNECTSESSION)},
    {NAMED(REQUEST_REMOVESESSION)},
    {NAMED(REQUEST_GETDATETIME)},
    {NAMED(REQUEST_GETUTCDATETIME)},
    {NAMED(REQUEST_PROCEDURE)},
    {NAMED(REQUEST_READNEXTRECORDBLOCK)},
    {NAMED(REQUEST_READPRIORRECORDBLOCK)},
    {NAMED(REQUEST_READFIRSTRECORDBLOCK)},
    {NAMED(REQUEST_READLASTRECORDBLOCK)},
    {NAMED(REQUEST_READABSOLUTERECORDBLOCK)},
    {NAMED(REQUEST_READBOOKMARKRECORDBLOCK)},
    {NAMED(REQUEST_REFRESHRECORDBLOCK)},
    {NAMED(REQUEST_ADDRECORDBLOCK)},
    {NAMED(REQUEST_UPDATERECORDBLOCK)},
    {NAMED(REQUEST_DELETERECORDBLOCK)},
};

#undef NAMED

// Compile-time checks of the tables: sorted without duplicates, and every
// template's placeholders agree in number and kind with its value list.
template <typename Row, size_t N>
constexpr bool IsStrictlySorted(const Row (&Rows)[N]) {
  // Starts at the second row and compares it with the one before. Using ">=" rejects equal
  // neighbours as well as falling ones: codes 3, 5, 5 fail at the last pair. In a sorted table
  // duplicates are always neighbours, so this finds them all.
  for (size_t i = 1; i < N; ++i)
    if (Rows[i - 1].Code >= Rows[i].Code) return false;
  // A table with a single row gets here without a comparison and counts as sorted.
  return true;
}

// Walks one template in the same way FormatErrorMessage does, using up one value for each
// placeholder, and fails on the first disagreement. For KELVOR_OSUNKNOWN the "%u" meets evOSError
// and the "%s" meets evTable, after which the next slot is evNone and the row passes.
constexpr bool TemplateMatchesValues(const TErrorRow& Row) {
  // Index of the next unused value, which is also the number of placeholders seen so far.
  size_t next = 0;
  const std::string_view text = Row.Template;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    // Refuses a "%" that is the last character, which has no kind letter, and a placeholder beyond
    // the fourth. Both tests must come before the reads below, which would otherwise index past
    // the text or the array.
    if (i + 1 >= text.size() || next >= Row.Values.size()) return false;
    const TErrorValue value = Row.Values[next++];
    // The template has more placeholders than the row has values.
    if (value == V::evNone) return false;
    // Moves on to the kind letter, so the loop's own step continues after the whole placeholder
    // and does not look at the letter again.
    const char kind = text[++i];
    // A kind mismatch is refused in both directions, because the formatter goes by the value and
    // not by the letter: without this test a "%s" paired with evLine would print a number
    // unnoticed.
    if (kind == 's' && IsNumberValue(value)) return false;
    if (kind == 'u' && !IsNumberValue(value)) return false;
    // Only the two plain forms are known. This also rules out "%%", so a template has no way to
    // show a literal percent sign, and widths such as "%5u" are refused too.
    if (kind != 's' && kind != 'u') return false;
  }
  // The reverse case: no value may be left over once the text ends. The size test comes first
  // because a row with four placeholders leaves next at 4, one past the last slot, where reading
  // Values would be out of bounds.
  return next == Row.Values.size() || Row.Values[next] == V::evNone;
}

// Applies the check to the whole error table. A row with an empty template passes only if its
// value list is empty too, since its first slot must then be evNone.
constexpr bool AllTemplatesMatch() {
  for (const TErrorRow& row : kErrorTable)
    if (!TemplateMatchesValues(row)) return false;
  // Reached only when no row was refused. A failure says just that some row is wrong, not which
  // one, so look first at the rows changed last.
  return true;
}

// FindRow does a binary search and would miss existing codes in an unsorted table, so a row in the
// wrong place stops the build here. A new row goes where its numeric code belongs, not next to the
// rows with a similar subject.
static_assert(IsStrictlySorted(kErrorTable));
// The same rule for the request names, which are searched by the same function.
static_assert(IsStrictlySorted(kRequestTable));
// FormatErrorMessage relies on this assertion: it reads a value and skips a kind letter for each
// "%" without any bounds check of its own.
static_assert(AllTemplatesMatch());

// Finds the row with exactly this code by binary search, or gives nullptr. The result points into
// one of the constant tables, so it needs no freeing and does not expire. The array is taken by
// reference so that its length N is deduced and cannot be passed wrongly.
template <typename Row, size_t N>
const Row* FindRow(const Row (&Rows)[N], uint16_t ACode) {
  // One past the last row. It is the end of the search range and also the answer when every code
  // in the table is smaller, so it must not be read through.
  const Row* end = Rows + N;
  // Gives the first row whose code is not less than ACode. The comparison takes a row on the left
  // and a bare code on the right, so no dummy row has to be built for the search.
  const Row* row = std::lower_bound(Rows, end, ACode,
                                    [](const Row& R, uint16_t C) { return R.Code < C; });
  // The row found may belong to a higher code, hence the equality test. With codes 3, 5 and 9,
  // looking for 4 lands on 5 and gives nullptr, while looking for 10 lands on end, which the first
  // test catches before row is dereferenced.
  return row != end && row->Code == ACode ? row : nullptr;
}

// Picks the context text for a value. The result refers to a member of Context and is not a copy,
// so it may be used only while that context lives; FormatErrorMessage appends it at once.
const AnsiString& NameValue(TErrorValue Value, const TErrorContext& Context) {
  switch (Value) {
    case V::evRemote: return Context.RemoteName;
    case V::evUser: return Context.UserName;
    case V::evDatabase: return Context.DatabaseName;
    case V::evTable: return Context.TableName;
    case V::evField: return Context.FieldName;
    case V::evIndex: return Context.IndexName;
    case V::evMessage: return Context.Message;
    case V::evProcedure: return Context.ProcedureName;
    // Meant for evEvent. Number kinds and evNone would end up here as well, so the caller has to
    // sort those out first: FormatErrorMessage asks IsNumberValue, and the table checks keep
    // evNone away from placeholders.
    default: return Context.EventName;
  }
}

// Numbers are shown unsigned, as the original 32-bit values.
uint32_t NumberValue(TErrorValue Value, const TLastError& Record) {
  // Handles only the kinds IsNumberValue accepts. The casts wrap a negative number modulo 2^32, so
  // a stored -1 is shown as 4294967295.
  switch (Value) {
    case V::evLine: return static_cast<uint32_t>(Record.Context.Line);
    case V::evColumn: return static_cast<uint32_t>(Record.Context.Column);
    // This is evOSError. TErrorRecord::Raise fills the number from what the thread noted
    // beforehand, so a KELVOR_OSUNKNOWN raised with nothing noted reads "error 0".
    default: return static_cast<uint32_t>(Record.OSErrorNumber);
  }
}

void AppendNumber(AnsiString& Out, uint32_t Number) {
  // The largest 32-bit value, 4294967295, has 10 digits, so 16 characters are enough for any input
  // and the conversion's error code need not be tested.
  char digits[16];
  // std::to_chars ignores the locale, so no digit grouping gets into the message. It writes no
  // terminating zero either; result.ptr marks where the digits end.
  const auto result = std::to_chars(digits, digits + sizeof digits, Number);
  Out.append(digits, result.ptr);
}

}  // namespace

// Builds the message by copying the code's template and replacing its placeholders in order.
// KELVOR_KEYVIOL with index "ByName" and table "orders" gives "Duplicate key found in the index
// 'ByName' of the table 'orders'". The row is chosen by ErrorCode alone; Record supplies only the
// values, and its own ErrorNumber is not read.
AnsiString FormatErrorMessage(uint16_t ErrorCode, const TLastError& Record) {
  const TErrorRow* row = FindRow(kErrorTable, ErrorCode);
  // A code without a row and a row without a template get the same text, so an unlisted code does
  // not make the formatting itself fail.
  if (row == nullptr || row->Template.empty()) return "An unknown error occurred";
  AnsiString out;
  // Index of the value for the next placeholder; it moves forward only when a "%" is met.
  size_t next = 0;
  const std::string_view text = row->Template;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only the template is scanned, never the text already put out. A table name that contains
    // "%s" is therefore shown literally and uses up no value.
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // The table checks guarantee a value of the right kind for each placeholder.
    const TErrorValue value = row->Values[next++];
    // Steps over the kind letter, which is not looked at here: the value's own kind decides how it
    // is shown.
    ++i;
    // An empty name is not treated specially and leaves the template's quotes around nothing, as
    // in "table ''".
    if (IsNumberValue(value))
      AppendNumber(out, NumberValue(value, Record));
    else
      out += NameValue(value, Record.Context);
  }
  // Cuts from the end, so the leading words of the template survive a long name or message. The
  // size test is needed because resize alone would lengthen a shorter message with zero
  // characters.
  if (out.size() > MaxErrorStringLength) out.resize(MaxErrorStringLength);
  return out;
}

// Gives the constant's spelling as a view of a literal, which the caller may keep. An empty result
// means either that the code is not listed or that its row has no published name, as with
// KELVOR_REMOTENOPROC; the two cannot be told apart here.
std::string_view TranslateErrorConstant(uint16_t Value) {
  const TErrorRow* row = FindRow(kErrorTable, Value);
  return row != nullptr ? row->Name : std::string_view();
}

// Works like TranslateErrorConstant, but on the request table. All rows there are named, so an
// empty result means just one thing: the code is not in the table.
std::string_view TranslateRequestConstant(uint16_t Value) {
  const TRequestRow* row = FindRow(kRequestTable, Value);
  return row != nullptr ? row->Name : std::string_view();
}

}  // namespace kelvor
