#pragma once
// The memory-card system in the program: the saved records registered, the
// three file objects, the front end's memory-card interface and the manager
// over the save device on the saves folder, the manager driven every frame
// after the front end, the memory-card flows in the front end's flow table,
// and the line of the memory-card results a run had ("--summary").
#include "platform/Backends.h"

#include <string>

// `documents` (the "--documents" folder) when given, else the user's
// documents folder; the saves folder is its game-title subfolder (the folder
// itself while the language tables name no title). A remembered online
// password is kept in the backends' settings store.
void InstallMemcard(const std::string& documents, const platform::Backends& backends);
// Whether the saves folder holds a saved profile (a profile entry's folder
// with its file), as the memory-card library names them.
bool SavedProfileExists();
// "tarmac: memcard save career CAREER_01 1 0, ...; profile NAME; in sync 1 1",
// then "tarmac: memcard garage N cars" (the car database's cars in use).
std::string FormatMemcardSummary();
