// A server procedure called from a remote session (request 1251): the
// procedure's name and the caller's parameter block go out as a parameter
// list, the procedure's results come back as one. The server runs only the
// procedures the session's user was granted; its refusal is raised as the
// engine error it sent.
#pragma once

#include <cstdint>
#include <span>

#include "foundation/base/codepage.h"
#include "foundation/tables/fielddefs.h"

namespace kelvor {

class TDataSession;
class TWireParamList;

// Result is emptied first; on a session that is not remote nothing is sent
// and it stays empty. A block that cannot be sent (see CheckParameterBlock)
// is refused with KELVOR_REMOTEINVREQUEST before anything goes out.
void CallRemoteProcedure(TDataSession& Session, const AnsiString& ProcedureName, uint16_t ParamCount,
                         std::span<const TFieldDefinition* const> ParamDefinitions, const uint8_t* ParamBuffer,
                         TWireParamList& Result);

}  // namespace kelvor
