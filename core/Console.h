#pragma once
// The console print routine: every diagnostic of the program goes through it.
// Printing is governed by an enable flag that is off unless a test or a
// debugging switch turns it on, so messages are silent by default.

// Prints a formatted message to the console (standard output) and the
// debugger output (standard error) when printing is enabled. The format is
// that of the printf engine (core/Format.h), extensions included; the
// compiler's printf format check is therefore not applied.
void ConsolePrintf(const char* format, ...);

void SetConsolePrintEnabled(bool enabled);
bool IsConsolePrintEnabled();

// Ends the program after an unrecoverable failure (exhausted memory, an
// impossible state): the message is written to standard error whatever the
// enable flag says, output is flushed and the process exits with status 3,
// running no further game code.
[[noreturn]] void FatalStop(const char* format, ...);
