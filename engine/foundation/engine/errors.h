// Engine error codes with their constant names, the message of every code, and
// the names of the client/server request codes used in traces and logs.
//
// Every engine failure carries one of these 16-bit codes; routines that report
// a failure by their result instead of raising return the code negated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/base/codepage.h"

namespace kelvor {

// No error.
inline constexpr uint16_t KELVOR_NONE = 0;

// Navigation.
inline constexpr uint16_t KELVOR_BOF = 8705;
inline constexpr uint16_t KELVOR_EOF = 8706;
inline constexpr uint16_t KELVOR_KEYORRECDELETED = 8708;
inline constexpr uint16_t KELVOR_NOCURRREC = 8709;
inline constexpr uint16_t KELVOR_RECNOTFOUND = 8710;
inline constexpr uint16_t KELVOR_ENDOFBLOB = 8711;

// Corruption and input/output.
inline constexpr uint16_t KELVOR_HEADERCORRUPT = 8961;
inline constexpr uint16_t KELVOR_FILECORRUPT = 8962;
inline constexpr uint16_t KELVOR_MEMOCORRUPT = 8963;
inline constexpr uint16_t KELVOR_INDEXCORRUPT = 8965;
inline constexpr uint16_t KELVOR_READERR = 9217;
inline constexpr uint16_t KELVOR_WRITEERR = 9218;

// Limits.
inline constexpr uint16_t KELVOR_RECTOOBIG = 9477;
inline constexpr uint16_t KELVOR_TABLEFULL = 9479;
inline constexpr uint16_t KELVOR_DATABASEFULL = 9480;
inline constexpr uint16_t KELVOR_INTERNALLIMIT = 9482;
inline constexpr uint16_t KELVOR_INDEXLIMIT = 9487;
inline constexpr uint16_t KELVOR_FLDLIMIT = 9492;
inline constexpr uint16_t KELVOR_OPENBLOBLIMIT = 9494;
inline constexpr uint16_t KELVOR_BLOBLIMIT = 9498;

// Data and definition errors.
inline constexpr uint16_t KELVOR_KEYVIOL = 9729;
inline constexpr uint16_t KELVOR_MINVALERR = 9730;
inline constexpr uint16_t KELVOR_MAXVALERR = 9731;
inline constexpr uint16_t KELVOR_REQDERR = 9732;
inline constexpr uint16_t KELVOR_OUTOFRANGE = 9985;
inline constexpr uint16_t KELVOR_PRIMARYKEYREDEFINE = 9993;
inline constexpr uint16_t KELVOR_INVALIDBLOBOFFSET = 9998;
inline constexpr uint16_t KELVOR_INVALIDFLDTYPE = 10000;
inline constexpr uint16_t KELVOR_INVALIDVCHKSTRUCT = 10006;
inline constexpr uint16_t KELVOR_INDEXNAMEREQUIRED = 10010;
inline constexpr uint16_t KELVOR_INVALIDPASSWORD = 10015;
inline constexpr uint16_t KELVOR_INVALIDINDEXNAME = 10022;
inline constexpr uint16_t KELVOR_INVALIDIDXDESC = 10023;
inline constexpr uint16_t KELVOR_INVALIDKEY = 10026;
inline constexpr uint16_t KELVOR_INDEXEXISTS = 10027;
inline constexpr uint16_t KELVOR_INVALIDBLOBLEN = 10029;
inline constexpr uint16_t KELVOR_INVALIDBLOBHANDLE = 10030;
inline constexpr uint16_t KELVOR_TABLEOPEN = 10031;
inline constexpr uint16_t KELVOR_INVALIDFIELDNAME = 10038;
// A table name that breaks the name rule (empty, a folder, "..", a control
// character, too long).
inline constexpr uint16_t KELVOR_INVALIDTABLENAME = 10039;
inline constexpr uint16_t KELVOR_NOSUCHFILTER = 10050;
inline constexpr uint16_t KELVOR_INVALIDFILTER = 10051;

// Locks.
inline constexpr uint16_t KELVOR_LOCKREADLOCK = 10221;
inline constexpr uint16_t KELVOR_LOCKREADUNLOCK = 10222;
inline constexpr uint16_t KELVOR_LOCKWRITELOCK = 10223;
inline constexpr uint16_t KELVOR_LOCKWRITEUNLOCK = 10224;
inline constexpr uint16_t KELVOR_READLOCK = 10225;
inline constexpr uint16_t KELVOR_READUNLOCK = 10226;
inline constexpr uint16_t KELVOR_WRITELOCK = 10227;
inline constexpr uint16_t KELVOR_WRITEUNLOCK = 10228;
inline constexpr uint16_t KELVOR_TRANSLOCK = 10229;
inline constexpr uint16_t KELVOR_TRANSUNLOCK = 10230;
// The lock file's table list is damaged and others have the file open.
inline constexpr uint16_t KELVOR_LOCKFILECORRUPT = 10231;
inline constexpr uint16_t KELVOR_LOCKED = 10241;
inline constexpr uint16_t KELVOR_UNLOCKFAILED = 10242;
inline constexpr uint16_t KELVOR_NEEDEXCLACCESS = 10253;
inline constexpr uint16_t KELVOR_RECLOCKFAILED = 10258;

// Rights.
inline constexpr uint16_t KELVOR_NOTSUFFTABLERIGHTS = 10498;

// BLOBs.
inline constexpr uint16_t KELVOR_NOTABLOB = 10753;

// Operating system.
inline constexpr uint16_t KELVOR_OSENOENT = 11010;
inline constexpr uint16_t KELVOR_OSEMFILE = 11012;
inline constexpr uint16_t KELVOR_OSEACCES = 11013;
inline constexpr uint16_t KELVOR_OSEBADF = 11014;
inline constexpr uint16_t KELVOR_OSENOMEM = 11016;
inline constexpr uint16_t KELVOR_OSENODEV = 11023;
inline constexpr uint16_t KELVOR_OSENOTSAM = 11025;
inline constexpr uint16_t KELVOR_OSUNKNOWN = 11047;

// Client/server, import and export.
inline constexpr uint16_t KELVOR_REMOTECOMMLOST = 11276;
inline constexpr uint16_t KELVOR_REMOTEENCRYPTREQ = 11277;
inline constexpr uint16_t KELVOR_REMOTEUNKNOWN = 11279;
inline constexpr uint16_t KELVOR_REMOTECONNECT = 11280;
inline constexpr uint16_t KELVOR_REMOTENOLOGIN = 11281;
inline constexpr uint16_t KELVOR_REMOTEMAXCONNECT = 11282;
inline constexpr uint16_t KELVOR_REMOTEADDRESSBLOCK = 11283;
// A reply that carries a server callback instead of a result; no message.
inline constexpr uint16_t KELVOR_REMOTECALLBACK = 11284;
inline constexpr uint16_t KELVOR_REMOTECALLBACKERR = 11285;
inline constexpr uint16_t KELVOR_REMOTEVERSION = 11286;
inline constexpr uint16_t KELVOR_REMOTEINVLOGIN = 11287;
inline constexpr uint16_t KELVOR_REMOTENOTAUTH = 11288;
inline constexpr uint16_t KELVOR_REMOTENOTADMIN = 11289;
inline constexpr uint16_t KELVOR_REMOTEINVUSER = 11290;
inline constexpr uint16_t KELVOR_REMOTENOUSER = 11291;
inline constexpr uint16_t KELVOR_REMOTEDUPUSER = 11292;
inline constexpr uint16_t KELVOR_REMOTEINVDB = 11293;
inline constexpr uint16_t KELVOR_REMOTENODB = 11294;
inline constexpr uint16_t KELVOR_REMOTEDUPDB = 11295;
inline constexpr uint16_t KELVOR_REMOTEINVDBUSER = 11296;
inline constexpr uint16_t KELVOR_REMOTENODBUSER = 11297;
inline constexpr uint16_t KELVOR_REMOTEDUPDBUSER = 11298;

// Server procedure and scheduled event administration. These codes have no
// published constant name (TranslateErrorConstant gives empty text for them);
// the names below exist only so that code never spells the numbers.
inline constexpr uint16_t KELVOR_REMOTEINVPROC = 11299;
inline constexpr uint16_t KELVOR_REMOTENOPROC = 11300;
inline constexpr uint16_t KELVOR_REMOTEDUPPROC = 11301;
inline constexpr uint16_t KELVOR_REMOTEINVPROCUSER = 11302;
inline constexpr uint16_t KELVOR_REMOTENOPROCUSER = 11303;
inline constexpr uint16_t KELVOR_REMOTEDUPPROCUSER = 11304;
inline constexpr uint16_t KELVOR_REMOTEINVEVENT = 11305;
inline constexpr uint16_t KELVOR_REMOTENOEVENT = 11306;
inline constexpr uint16_t KELVOR_REMOTEDUPEVENT = 11307;

inline constexpr uint16_t KELVOR_REMOTEINVREQUEST = 11308;
inline constexpr uint16_t KELVOR_IMPORTERROR = 11309;
inline constexpr uint16_t KELVOR_EXPORTERROR = 11310;
inline constexpr uint16_t KELVOR_LOADSTREAMERROR = 11312;
inline constexpr uint16_t KELVOR_SAVESTREAMERROR = 11313;
inline constexpr uint16_t KELVOR_TRIGGERERROR = 11314;

// SQL.
inline constexpr uint16_t KELVOR_SQLPARSE = 11949;
inline constexpr uint16_t KELVOR_SQLEXEC = 11950;

// Version, signature and definitions.
inline constexpr uint16_t KELVOR_OLDVERSION = 12035;
inline constexpr uint16_t KELVOR_BADSIGNATURE = 12036;
inline constexpr uint16_t KELVOR_SEARCHCOLREQD = 12292;
inline constexpr uint16_t KELVOR_TABLEEXISTS = 13060;

// Compression.
inline constexpr uint16_t KELVOR_COMPRESS = 15001;
inline constexpr uint16_t KELVOR_UNCOMPRESS = 15002;

// Locale.
inline constexpr uint16_t KELVOR_CANNOTLOADLDDRV = 15878;

// Longest message text GetErrorString gives; longer texts are cut.
inline constexpr size_t MaxErrorStringLength = 254;

// The context of one engine error: the names of the objects involved, a free
// message, and the line and column of an SQL or filter error. Names a raising
// routine does not know stay empty. Filled in a chain:
//   engine.RaiseError(KELVOR_KEYVIOL, TErrorContext().WithIndex(index).WithTable(table));
struct TErrorContext {
  AnsiString RemoteName;
  AnsiString UserName;
  AnsiString DatabaseName;
  AnsiString TableName;
  AnsiString FieldName;
  AnsiString IndexName;
  AnsiString Message;
  AnsiString ProcedureName;
  AnsiString EventName;  // scheduled event
  int32_t Line = 0;
  int32_t Column = 0;

  TErrorContext& WithRemote(std::string_view Name) { RemoteName = Name; return *this; }
  TErrorContext& WithUser(std::string_view Name) { UserName = Name; return *this; }
  TErrorContext& WithDatabase(std::string_view Name) { DatabaseName = Name; return *this; }
  TErrorContext& WithTable(std::string_view Name) { TableName = Name; return *this; }
  TErrorContext& WithField(std::string_view Name) { FieldName = Name; return *this; }
  TErrorContext& WithIndex(std::string_view Name) { IndexName = Name; return *this; }
  TErrorContext& WithMessage(std::string_view Text) { Message = Text; return *this; }
  TErrorContext& WithProcedure(std::string_view Name) { ProcedureName = Name; return *this; }
  TErrorContext& WithEvent(std::string_view Name) { EventName = Name; return *this; }
  TErrorContext& WithPosition(int32_t ALine, int32_t AColumn) {
    Line = ALine;
    Column = AColumn;
    return *this;
  }
};

// The engine's last-error record: the code and context of the latest raise,
// with the operating-system and socket error numbers that were pending then.
struct TLastError {
  uint16_t ErrorNumber = 0;
  int32_t OSErrorNumber = 0;
  int32_t SocketErrorNumber = 0;
  TErrorContext Context;
};

// The message of `ErrorCode`, its template filled from `Record`, cut to
// MaxErrorStringLength characters; "An unknown error occurred" for a code
// without a message. Names are inserted verbatim (a '%' in a name is text).
AnsiString FormatErrorMessage(uint16_t ErrorCode, const TLastError& Record);

// The constant name of an error code ("KELVOR_KEYVIOL"); empty for a code
// without a published name.
std::string_view TranslateErrorConstant(uint16_t Value);

// The constant name of a client/server request code ("REQUEST_PING"); empty
// for an unknown code.
std::string_view TranslateRequestConstant(uint16_t Value);

}  // namespace kelvor
