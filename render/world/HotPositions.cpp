/*
 * Saves the vehicle's place to a track's text file and puts it back on request.
 * ServiceHotPositions acts on the two request words of the DebugWorld, converting between
 * simulation and render axes. A save reads the file, replaces one record in memory and writes all
 * records again, while a load takes a single record. Both go through ReadHotPositions, whose -1
 * for a damaged file stops a save before it writes.
 */
#include "render/world/HotPositions.h"

#include "core/Angle16.h"
#include "core/CommandScript.h"
#include "core/MemoryPool.h"
#include "files/bFile.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace render {
namespace {

void NoReport(void*, const char*) {}

// Takes null as a failure, so a missing argument can be passed straight in; infinities and
// not-a-number values are refused as well.
bool Number(const char* text, float& out) {
    return text != nullptr && CommandScript::ParseFloat(text, &out) && std::isfinite(out);
}

} // namespace

std::string HotPositionFileName(const char* track) {
    if (track == nullptr || *track == '\0' || std::strchr(track, '\\') != nullptr ||
        std::strchr(track, '/') != nullptr || std::strstr(track, "..") != nullptr)
        return {};
    return std::string("TRACKS\\HotPosition") + track + ".HOT";
}

int ReadHotPositions(const char* fileName, HotPosition* records, int n) {
    for (int i = 0; i < n; ++i)
        records[i] = HotPosition{};
    if (fileName == nullptr || !bFileExists(fileName)) return 0;
    int size = 0;
    void* data = bLoadFile(fileName, &size, 0);
    if (data == nullptr) return 0;
    CommandScript script;
    script.SetErrorCallback(&NoReport, nullptr);
    const bool tokenised =
        script.CommandScriptFromText(fileName, static_cast<const char*>(data), uint32_t(size), true);
    // Freed before the result is tested, so the failure path gives the buffer back too.
    PoolFree(data);
    if (!tokenised) return -1;
    int count = 0;
    bool damaged = false;
    while (count < n && script.FindCommand("HOTPOSITION:") != nullptr) {
        HotPosition& r = records[count];
        for (float& v : r.position)
            damaged |= !Number(script.GetNextArgumentIfAny(), v);
        const char* angle = script.GetNextArgumentIfAny(); // "Angle"
        const char* heading = script.GetNextArgumentIfAny();
        if (angle == nullptr || heading == nullptr) damaged = true;
        if (damaged) break;
        // Hexadecimal after "0x", else decimal.
        if (!std::isdigit(static_cast<unsigned char>(heading[0]))) {
            damaged = true;
            break;
        }
        // "0x4000" gives 16384, a quarter turn. The digit test above has already refused signs and
        // words.
        r.heading = uint16_t(CommandScript::ParseInt(heading));
        // Optional: a line that ends after the heading keeps speed 0 from the fill at the top.
        if (script.GetNextArgumentIfAny() != nullptr) { // "Speed"
            if (!Number(script.GetNextArgumentIfAny(), r.speed)) {
                damaged = true;
                break;
            }
        }
        ++count;
    }
    // Good records read before the bad line are wiped as well, so the caller is not left with part
    // of a file.
    if (damaged) {
        for (int i = 0; i < n; ++i)
            records[i] = HotPosition{};
        return -1;
    }
    return count;
}

bool WriteHotPositions(const char* fileName, const HotPosition* records, int n) {
    bFile* file = bOpen(fileName, kFileModeWrite);
    if (file == nullptr) return false;
    std::string text = "//\r\n// HotPosition - ";
    text += fileName;
    text += "\r\n//\r\n\r\n";
    for (int i = 0; i < n; ++i) {
        char line[160];
        const HotPosition& r = records[i];
        // Two decimals, so a position or speed reads back rounded to 0.01.
        std::snprintf(line, sizeof line, "HOTPOSITION: %8.2f,%8.2f,%8.2f  Angle = 0x%04x  Speed = %.2f\r\n",
                      double(r.position[0]), double(r.position[1]), double(r.position[2]),
                      unsigned(r.heading), double(r.speed));
        text += line;
    }
    const bool written = bWrite(file, text.data(), int(text.size())) == int(text.size());
    bClose(file);
    return written;
}

bool SaveHotPosition(const char* track, int slot, const HotPosition& record) {
    const std::string name = HotPositionFileName(track);
    if (name.empty() || slot < 1) return false;
    if (slot > kMaxHotPositions) slot = kMaxHotPositions;
    HotPosition records[kMaxHotPositions];
    int count = ReadHotPositions(name.c_str(), records, kMaxHotPositions);
    if (count < 0) return false;
    // Saving slot 4 into a file of two records makes the count 4, with record 3 written as zeros.
    if (count < slot) count = slot;
    records[slot - 1] = record;
    return WriteHotPositions(name.c_str(), records, count);
}

bool LoadHotPosition(const char* track, int slot, HotPosition& out) {
    const std::string name = HotPositionFileName(track);
    if (name.empty() || slot < 1 || slot > kMaxHotPositions) return false;
    HotPosition records[kMaxHotPositions];
    // One comparison covers a missing file (0), a damaged one (-1) and one with too few records.
    if (ReadHotPositions(name.c_str(), records, kMaxHotPositions) < slot) return false;
    out = records[slot - 1];
    return true;
}

namespace {
DebugWorld* gDebugWorld = nullptr;
} // namespace

// Later calls return the same object and leave its enabled byte alone.
DebugWorld* CreateDebugWorld() {
    static DebugWorld debug;
    if (gDebugWorld == nullptr) {
        gDebugWorld = &debug;
        debug.enabled = 1;
    }
    return gDebugWorld;
}

DebugWorld* TheDebugWorld() {
    return gDebugWorld;
}

void ServiceHotPositions(DebugWorld& debug, const char* track) {
    HotPositionVehicle& vehicle = HotPositionVehicleService::Get();
    Vector3 position, forward;
    float speed = 0;
    // The request stays set while there is no vehicle. Saving comes before loading, so when both
    // words name one slot, the load gets what was just saved.
    if (debug.saveSlot != 0 && vehicle.Current(position, forward, speed)) {
        if (debug.saveSlot > kMaxHotPositions) debug.saveSlot = kMaxHotPositions;
        HotPosition record{};
        const bVector3 at = SimToRenderAxes(position);
        const bVector3 ahead = SimToRenderAxes(forward);
        record.position[0] = at.x, record.position[1] = at.y, record.position[2] = at.z;
        // Only x and y go into the heading, so a slope is lost and a load faces the vehicle along
        // the level.
        record.heading = ATan2Angle16(ahead.x, ahead.y);
        record.speed = speed;
        SaveHotPosition(track, debug.saveSlot, record);
        debug.saveSlot = 0;
    }
    if (debug.loadSlot != 0 && vehicle.Current(position, forward, speed)) {
        HotPosition record;
        if (LoadHotPosition(track, debug.loadSlot, record)) {
            float sine, cosine;
            SinCosAngle16(record.heading, sine, cosine);
            vehicle.Place(RenderToSimAxes(record.position[0], record.position[1], record.position[2]),
                          RenderToSimAxes(cosine, sine, 0.0f), record.speed);
        }
        debug.loadSlot = 0;
    }
}

} // namespace render
