#pragma once
// The sample data folder: every file the program loads today, made from this
// project's own small content, the same bytes on every run. tarmac-mkdata
// writes it; the end-to-end checks run the program on it and the data-folder
// fuzz target mutates its files.
//
// Each package that adds a loader of a data file adds that file's record
// here, written with the package's own writer, so the program runs further on
// the sample.
#include <cstdint>
#include <string>
#include <vector>

namespace SampleData {

struct File {
    std::string gamePath; // as the program asks for it: "GLOBAL\GLOBAL.BUN"
    std::vector<uint8_t> bytes;
};

// The files in the order they are written.
std::vector<File> Build();

// The streaming texture pack of the pictures the screens load on demand,
// which the front end opens at its start: the maps' backings and the race
// preview.
std::vector<uint8_t> DynamicTexturesPack();

// The path below the data folder that a game path names: backslashes become
// slashes ("GLOBAL/GLOBAL.BUN").
std::string NativePath(const std::string& gamePath);

// Writes every file below `folder`, making the folder and its sub-folders
// when missing; each file is written beside its place and then renamed into
// it, so a run that stops half-way leaves no half-written file. Files of the
// folder that are not sample files are left alone. False with the reason
// (naming the file) in `error`.
bool Write(const std::string& folder, std::string& error);

} // namespace SampleData
