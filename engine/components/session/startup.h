// The component layer's start-up: before a program's main runs, one engine
// component and one session component named "Default" are created (neither
// has an owner), so a program that places no component still has an engine
// and a default session. At the program's end the default engine component
// is freed; when it is the last, the engine stops, every session (the
// "Default" one included) is freed and the engine object goes.
#pragma once

namespace kelvor::components {

class TKELVOREngine;
class TKELVORSession;

// The start-up's engine component and session; nullptr once the layer has
// shut down.
TKELVOREngine* GetDefaultEngine();
TKELVORSession* GetDefaultSession();

}  // namespace kelvor::components
