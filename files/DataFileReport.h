#pragma once
// How the player hears of a data file the game cannot use: one line on the
// program's error stream per file and run, naming the file as the game names
// it ("SOUND\Engine\ENG_TESTCAR.trk"), what was wrong with it and what the
// game does without it. Start-up files whose loss stops the game are named by
// start-up's own message (game/main); every other loader that refuses a file,
// or finds it empty, reports it here, so that damage is never taken in
// silence and no file is named twice (a race loaded again, a second reader of
// the same file).
//
// Any thread may report.
#include <cstddef>
#include <string>

enum class DataFileFault { Empty, Damaged };

// "warning: cannot load X: the file is empty; <consequence>" or
// "warning: cannot load X: the file is damaged (<detail>); <consequence>";
// the detail and its brackets are left out when it is null or empty.
std::string DataFileWarning(const char* gamePath, DataFileFault fault, const char* detail,
                            const char* consequence);

// True the first time it is asked for a file (its name compared without
// regard to case or to the kind of slash); false for every later call. A
// reporter of its own (the sound system's) asks before it prints its line.
bool ClaimDataFileReport(const char* gamePath);
// Whether a line about the file has been claimed in this run.
bool WasDataFileReported(const char* gamePath);

// Claims the file and hands the line to the installed sink; false (and
// nothing printed) when the file was named already.
bool ReportDataFile(const char* gamePath, const std::string& line);
// ReportDataFile with the text of DataFileWarning.
bool ReportDataFileFault(const char* gamePath, DataFileFault fault, const char* detail,
                         const char* consequence);

// Empty, or nothing but zero bytes: no data file of the game is stored so.
bool IsBlankData(const void* data, size_t size);

// A text data file read whole: true when it can be used. Empty, or holding a
// zero byte (no text of the game does), it is named once with the
// consequence and false is returned.
bool CheckTextDataFile(const char* gamePath, const void* text, size_t size, const char* consequence);

// Where the lines go; the program writes each to its error stream. None by
// default: the line only goes to the console print routine. Returns the sink
// that was installed before.
using DataFileReportSink = void (*)(const char* line);
DataFileReportSink SetDataFileReportSink(DataFileReportSink sink);

// Forgets which files were named (for tests).
void ForgetDataFileReports();
