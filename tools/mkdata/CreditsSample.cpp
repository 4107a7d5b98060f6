/*
 * Makes the credits roll's two parts: a bundle record with a package of one text template, and a
 * text file with the lines of the credits. The template stays clear until one of its four roll
 * scripts gives it a colour and moves it; they share one path and timing and differ only in name
 * and colour. The two Add functions share no state, so either may run first.
 */
#include "tools/mkdata/CreditsSample.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include <string>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;
using FEWriters::PutRecord;
using FEWriters::U32s;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kString = 2, kTextSet = 0x2, kCentred = 0x1 | 0x4;
constexpr uint32_t kTemplate = 0xE6093486u;
constexpr uint32_t kSpawnAllowed = 0xE6E946B8u, kLineDone = 0x29161540u;
constexpr uint32_t kToGameSide = 0xFFFFFFFFu;
constexpr uint32_t kPosition = 7; // the parameter's word offset
constexpr uint32_t kRollTime = 6000, kNextLineTime = 450;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kHeaderColour = 0xFFFFB428u;

// A line rises from below the canvas to above it; part way up the next may
// start, and at the top the line is done.
Bytes Roll(const char* name, uint32_t colour) {
    // The path is 520 units long, from 260 to -260. At an even pace a line has climbed 520 * 450 /
    // 6000 = 39 units when kSpawnAllowed goes out, so kNextLineTime sets the closest spacing of
    // two lines.
    FEWriters::TrackSpec rise{4, 12, 1, 0, {{0, {0, 260, 5}}, {kRollTime, {0, -260, 5}}}, kPosition};
    return FEWriters::Script(name, kRollTime, 0, {FEWriters::ColourTrack(colour), rise},
                             {kSpawnAllowed, kToGameSide, kNextLineTime, kLineDone, kToGameSide, kRollTime});
}

Bytes CreditsPackage() {
    FEWriters::PackageSpec spec;
    spec.name = "Credits.fng";
    spec.fileName = "Credits.fng";
    spec.types = {{1, 84}, {kString, 68}, {5, 68}};
    spec.resources = {"FONTS\\BODY.FFN", "FRONTEND\\FE_WHITE.TGA"};
    FEWriters::ObjectSpec line;
    PutRecord(&line.definition, "Ot", U32s({kString}));
    Bytes op = U32s({1, kTemplate, kTextSet});
    FEWriters::PutU16(&op, 0);
    PutRecord(&line.definition, "OP", op);
    FEWriters::ObjectParams p;
    p.colour = 0; // the template itself stays clear
    // The resting place equals the roll's first key (0, 260, 5), so a script starts without a
    // jump.
    p.position[1] = 260;
    p.position[2] = 5;
    p.size[0] = p.size[1] = 2;
    // 68 is also the size given for kString in spec.types; change both together.
    PutRecord(&line.definition, "SA", FEWriters::ParamBlock(p, 68));
    PutRecord(&line.definition, "Sj", U32s({kCentred}));
    PutRecord(&line.definition, "Sb", U32s({128}));
    line.scripts.push_back(FEWriters::Script("INIT", 0, 0, {FEWriters::ColourTrack(0)}));
    line.scripts.push_back(Roll("ROLLCREDIT", kWhite));
    line.scripts.push_back(Roll("ROLLCREDIT_HEADER", kHeaderColour));
    line.scripts.push_back(Roll("ROLLCREDIT_ENDGAME", kWhite));
    line.scripts.push_back(Roll("ROLLCREDIT_ENDGAME_HEADER", kHeaderColour));
    spec.objects.push_back(line);
    return FEWriters::BuildPackage(spec);
}

// Little-endian 16-bit text with its byte-order mark.
std::vector<uint8_t> WideFile(const std::string& text) {
    std::vector<uint8_t> bytes = {0xFF, 0xFE};
    // Each char becomes one 16-bit unit with a zero high byte, which is right for plain ASCII
    // only: a UTF-8 sequence would come out as several wrong characters.
    for (char c : text) {
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(0);
    }
    return bytes;
}

} // namespace

void AddCreditsPackage(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(CreditsPackage()));
}

void AddCreditsFile(std::vector<File>& files) {
    files.push_back(
        {"CREDITS\\NA_ENGLISH.TXT",
         WideFile("#TARMAC\r\nA street-racing sample of its own making\r\n\r\n#Engine^Everyone who "
                  "built it\r\n#Thanks^For playing\r\n")});
}

} // namespace SampleData
