// The client's call of a server procedure.
#include "foundation/database/remoteprocedure.h"

#include "foundation/database/datasession.h"
#include "foundation/database/paramlist.h"
#include "foundation/database/remotelink.h"
#include "foundation/engine/dataengine.h"
#include "foundation/engine/errors.h"
#include "foundation/engine/requestcodes.h"

namespace kelvor {

// Carries one procedure call to the server as a single request: the parameter block is checked,
// packed behind the procedure's name and exchanged, and the reply is unpacked from the same
// request object.
void CallRemoteProcedure(TDataSession& Session, const AnsiString& ProcedureName, uint16_t ParamCount,
                         std::span<const TFieldDefinition* const> ParamDefinitions, const uint8_t* ParamBuffer,
                         TWireParamList& Result) {
  Result = TWireParamList();
  if (!Session.IsRemote()) return;
  // An empty text means the block can be sent. RaiseError does not return, so a block with a
  // problem never reaches PackParameterBlock.
  if (const AnsiString problem = CheckParameterBlock(ParamCount, ParamDefinitions, ParamBuffer); !problem.empty())
    Session.DataEngine().RaiseError(KELVOR_REMOTEINVREQUEST, TErrorContext()
                                                                 .WithRemote(Session.GetRemoteLocation())
                                                                 .WithProcedure(ProcedureName)
                                                                 .WithMessage(problem));
  TRemoteRequest request(Session, REQUEST_PROCEDURE);
  request.PutString(ProcedureName);
  PackParameterBlock(request, ParamCount, ParamDefinitions, ParamBuffer);
  request.Exchange();
  // Reached only when Exchange did not raise; after a refusal the caller keeps the empty list
  // assigned at the start.
  Result.Unpack(request);
}

}  // namespace kelvor
