#pragma once
// Ctrl-C (SIGINT) and SIGTERM ask the program to stop: they never end it
// outright, so it leaves through its own shut-down whenever they come.
//
// The watch blocks both signals in the calling thread, and so in every thread
// started after it, and starts one thread that takes them as they come. No
// handler ever interrupts a thread of the game: the signals are read as data.
// Start it first thing in main, before any other thread exists.
namespace platform::sys {

// Starts the watch (once; later calls do nothing). False when its thread
// cannot be started; the signals then keep their default action.
bool StartStopSignalWatch();
// The first stop signal taken (SIGINT or SIGTERM), 0 before any. Later ones
// change nothing.
int StopSignalReceived();
// A function the watch calls, on its own thread, when it takes the first stop
// signal (at once when one has already come): the place to wake a thread that
// waits for something else, such as a message for a minimised window. Null
// removes it; once this returns, no call of the
// listener it replaces is under way.
void SetStopSignalListener(void (*listener)());
// The exit status of a program that a stop signal ended: 128 + its number
// (130 for SIGINT, 143 for SIGTERM).
int StopSignalExitStatus(int signal);

// A write to a connection whose other end has gone (the X server, a socket,
// the sound server) fails with EPIPE, which its writer reports, instead of
// ending the program by SIGPIPE. Process-wide; call it first thing in main.
void IgnoreBrokenPipes();

} // namespace platform::sys
