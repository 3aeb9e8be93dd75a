// Waiting for the signal that asks a server program to stop (SIGINT from a
// terminal, SIGTERM from the system): the program's main thread blocks here
// while its worker threads serve.
#pragma once

namespace kelvor {

// Blocks the stop signals in the calling thread and in every thread it makes
// from now on, so that only WaitForStopSignal receives them. Call before the
// first thread is made.
void BlockStopSignals();
// Waits for a stop signal; returns its number.
int WaitForStopSignal();

}  // namespace kelvor
