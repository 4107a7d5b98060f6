// The program's entry, built into the program's tests under another name, so
// that a test runs the program exactly as it is wired.
#define main TarmacProgramEntry
#include "game/program/ProgramEntry.cpp"
