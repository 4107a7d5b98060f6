#pragma once
// The console print routine: every diagnostic of the program goes through it.
// Printing is governed by an enable flag that is off unless a test or a
// debugging switch turns it on, so messages are silent by default.

#include <string>

// Prints a formatted message to the console (standard output) and the
// debugger output (standard error) when printing is enabled. The format is
// that of the printf engine (core/Format.h), extensions included; the
// compiler's printf format check is therefore not applied.
void ConsolePrintf(const char* format, ...);

void SetConsolePrintEnabled(bool enabled);
bool IsConsolePrintEnabled();

// Keeping what the routine is given, printed or not (a debugging switch that
// shows the detail of a failure under its one-line message). While on, the
// newest kConsoleCaptureLimit bytes are kept; clearing forgets them.
constexpr unsigned kConsoleCaptureLimit = 16384;
void SetConsoleCapture(bool on);
void ClearConsoleCapture();
std::string ConsoleCaptured();

// Ends the program after an unrecoverable failure (exhausted memory, an
// impossible state): the message is written to standard error whatever the
// enable flag says, output is flushed and the process exits with status 3,
// running no further game code.
[[noreturn]] void FatalStop(const char* format, ...);
