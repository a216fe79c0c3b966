#pragma once
// SIGTERM and SIGINT end the program the way closing its window does: the event loop returns,
// the application library is stopped (the profile's lock and socket removed) and the process
// ends with status 0. The signal handler only writes a byte to a pipe; the quit runs on the main
// thread when its event loop reads it. POSIX only; elsewhere nothing is installed.

namespace QuitOnSignal {

// Installs the handlers; call once the application object exists.
void install();
// True once one of the signals arrived (also while start-up still runs, before the event loop).
bool requested();

} // namespace QuitOnSignal
