// Which requests each port serves. The main server (port 12005) serves the
// remote engine sessions, the administration server (port 12006) the remote
// administration; both serve the session requests and a few information
// requests. Request 780 answers a callback message and is served only while
// one waits; 770 has a name but neither server serves it.
#pragma once

#include <cstdint>

namespace kelvor {

enum class TServerPort : uint8_t { Main, Admin };

inline constexpr int32_t KELVOR_MAIN_PORT = 12005;
inline constexpr int32_t KELVOR_ADMIN_PORT = 12006;

// True when the port's server knows the request code.
bool IsServedRequest(TServerPort Port, uint16_t Code);

// True for the requests of the main port that change nothing on the server
// but a cursor's position, and for the end of a cursor: after a reply was
// lost, sending one again is harmless. Any other request may have been
// carried out already and is never sent twice.
bool IsRepeatableRequest(uint16_t Code);

}  // namespace kelvor
