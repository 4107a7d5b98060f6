/*
 * Turns custom race days and car blueprints into lines of text that can be shared, and reads such
 * text back. ShareTextWriter gathers the lines and joins them; the pointer handed out belongs to
 * the writer and lasts until that writer is used again. Reading starts from a default record,
 * walks the text command by command through CommandScript, and puts the defaults back on a parse
 * error. The race day rejects a missing number and ends in Validate, while the blueprint skips
 * missing or out-of-range values and keeps the rest.
 */
#include "save/records/ShareableRecords.h"

#include "car/CarSlotID.h"
#include "core/CommandScript.h"
#include "core/String.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECarDataSource.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"

#include <cmath>

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// At most `size - 1` characters, always terminated.
void CopyText(char* out, size_t size, const char* text) {
    StrCpyTruncate(out, text, static_cast<int>(size));
}

// The position is the preset car's slot number. The first four names also serve as backup car
// modes 0 to 3 when a text is read, so their order is part of the format.
const char* const kPresetCarNames[5] = {"GRIP", "DRIFT", "DRAG", "SPEED", "BACKUP"};

} // namespace

// ---- writer

void ShareTextWriter::AddFormatted(const char* key, const char* value) {
    // Key and value together are cut to 98 characters before the line feed.
    std::string line = std::string(key) + ":\t" + value;
    // The key counts towards the limit: "RaceName" and its separator take 10 characters, which
    // leaves 88 for the name. With the line feed a line has at most 99.
    if (line.size() > 98) line.resize(98);
    mLines.push_back(line + "\n");
}

void ShareTextWriter::AddLine(const char* key, int32_t value, const char* format) {
    char text[100];
    // The format only chooses between hexadecimal and decimal; any text other than "0x%X" gives
    // decimal. A negative value in hexadecimal shows its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
    std::snprintf(text, sizeof(text), std::strcmp(format, "0x%X") == 0 ? "0x%X" : "%d", value);
    AddFormatted(key, text);
}

void ShareTextWriter::AddLine(const char* key, const char* value, const char* format) {
    // Only the plain and the quoted text forms exist; the line's own limit
    // cuts a long one.
    const std::string text = value != nullptr ? value : "";
    AddFormatted(key, (std::strcmp(format, "\"%s\"") == 0 ? "\"" + text + "\"" : text).c_str());
}

void ShareTextWriter::AddFloatLine(const char* key, float value, const char*) {
    char text[100];
    // The format argument is ignored and two decimals are written for every value, so 1.256 goes
    // out as 1.26.
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    AddFormatted(key, text);
}

void ShareTextWriter::AddRawLine(const char* text) {
    // The text is taken as it stands, with neither the 98-character cut nor an added line feed.
    // Long lines such as vinyl layers have to come this way to stay whole.
    mLines.emplace_back(text ? text : "");
}

void ShareTextWriter::Clear() {
    mLines.clear();
    mJoined.clear();
    // Gives the joined text's memory back as well, so a pointer from an earlier BuildText must not
    // be used after this.
    mJoined.shrink_to_fit();
}

const char* ShareTextWriter::BuildText() {
    // Built anew from the kept lines on each call, so calling twice gives the same text once and
    // not doubled.
    mJoined.clear();
    for (const std::string& line : mLines)
        mJoined += line;
    return mJoined.c_str();
}

// ---- shareable base

namespace Shareable {

void IShareable::SetTitle(const char* text) {
    // The size of the descriptor's own field sets the limit, here and in the three setters below;
    // a longer text is cut.
    CopyText(mDescriptor.title, sizeof(mDescriptor.title), text);
}

void IShareable::SetDescription(const char* text) {
    CopyText(mDescriptor.description, sizeof(mDescriptor.description), text);
}

void IShareable::SetNameText(const char* text) {
    CopyText(mDescriptor.nameText, sizeof(mDescriptor.nameText), text);
}

void IShareable::SetKeyText(const char* text) {
    CopyText(mDescriptor.keyText, sizeof(mDescriptor.keyText), text);
}

void IShareable::SetIdWords(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    mDescriptor.idWords[0] = a;
    mDescriptor.idWords[1] = b;
    mDescriptor.idWords[2] = c;
    mDescriptor.idWords[3] = d;
}

} // namespace Shareable

// ---- race day

bool GHubRecordShareable::WriteText(const char** text, uint32_t* length) {
    ShareTextWriter& w = mWriter;
    // The writer is shared with WriteSummary, so text handed out by either of them ends here.
    w.Clear();
    w.AddLine("Track", static_cast<int32_t>(GetTrack()), "0x%X");
    w.AddLine("Difficulty", GetDifficulty(), "%d");
    w.AddLine("RepairMarkers", GetRepairMarkers(), "%d");
    w.AddLine("CreatorID", static_cast<int32_t>(GetCreatorID()), "%d");
    w.AddLine("IsShared", GetIsShared() ? "Yes" : "No", "%s");
    w.AddLine("IsChallenge", IsChallenge() ? "Yes" : "No", "%s");
    // An empty GUID is written as a visible placeholder, so the key is followed by a value in
    // every case.
    w.AddLine("GUID", GetGUID()[0] ? GetGUID() : "<EMPTY>", "%s");
    const uint32_t mode = GetPlayMode();
    w.AddLine("PlayMode",
              mode == 1   ? "PLAY_MODE_SPLIT"
              : mode == 2 ? "PLAY_MODE_MULTIPLAYER"
                          : "PLAY_MODE_SOLO",
              "%s");
    w.AddLine("RaceName", GetRaceName(), "%s");
    w.AddLine("NumEvents", static_cast<int32_t>(GetNumEvents()), "%d");
    // Bounded by kMaxEvents as well as by the record's own count, so GetEvent is not asked for an
    // index beyond the limit.
    for (uint32_t i = 0; i < GetNumEvents() && i < kMaxEvents; ++i) {
        char event[64];
        const Gameplay::GHubEvent& e = GetEvent(static_cast<int>(i));
        // Index, race key and laps form one value with tabs between them: event 0 with key 0x1A2B
        // and 3 laps gives "0\t0x1A2B\t3". ReadText takes them as three arguments.
        std::snprintf(event, sizeof(event), "%d\t0x%X\t%d", static_cast<int>(i), e.raceKey,
                      static_cast<int>(e.laps));
        w.AddLine("Event", event, "%s");
    }
    for (int car = 0; car < 5; ++car) {
        char preset[64];
        std::snprintf(preset, sizeof(preset), "%s\t0x%X", kPresetCarNames[car], GetPresetCar(car));
        w.AddLine("PresetCar", preset, "%s");
    }
    const int32_t backup = GetBackupCarMode();
    static const char* const kModes[6] = {"GRIP", "DRIFT", "DRAG", "SPEED", nullptr, "INVALID"};
    // Mode 4 has no name and gets no line, as does a mode outside 0 to 5. Reading such a text
    // leaves the backup mode of a default record.
    if (backup >= 0 && backup <= 5 && kModes[backup]) w.AddLine("BackupCarMode", kModes[backup], "%s");
    const char* joined = w.BuildText();
    if (text) *text = joined;
    // The length includes the terminator, so it is one more than the number of characters.
    if (length) *length = static_cast<uint32_t>(std::strlen(joined) + 1);
    return true;
}

bool GHubRecordShareable::Reject() {
    // Only the GHubRecord base part is put back to its defaults; what the shareable adds to it is
    // left alone. The false result lets callers reject and return in one statement.
    static_cast<Gameplay::GHubRecord&>(*this) = Gameplay::GHubRecord();
    return false;
}

bool GHubRecordShareable::ReadText(const char* text, uint32_t length) {
    // Cleared first, so keys missing from the text leave default values and nothing of the record
    // held before.
    static_cast<Gameplay::GHubRecord&>(*this) = Gameplay::GHubRecord();
    if (!text) return false;
    CommandScript script;
    // A text from another player includes no file; any parse error rejects it.
    if (!script.CommandScriptFromText("CustomRaceDay", text, length, true) || script.HasError())
        return Reject();
    // A missing text argument counts as empty text and, unlike a missing number, does not reject
    // the race day.
    auto text_of = [&]() -> const char* {
        const char* v = script.GetNextArgumentIfAny();
        return v ? v : "";
    };
    // Reports a missing number through ok and returns 0. A setter may still run with that 0, but
    // the check at the end of the loop then rejects the whole record.
    auto int_of = [&](bool& ok) -> int32_t {
        if (!script.PeekNextArgument()) {
            ok = false;
            return 0;
        }
        return script.GetNextArgumentInt();
    };
    // The command still has its colon, which is why the keys below are spelled with one. A key
    // that matches none of them changes nothing.
    for (const char* key = script.GetNextCommand(); key; key = script.GetNextCommand()) {
        bool ok = true;
        if (strcasecmp(key, "Track:") == 0) {
            SetTrack(static_cast<uint32_t>(int_of(ok)));
        } else if (strcasecmp(key, "CreatorID:") == 0) {
            const int32_t id = int_of(ok);
            SetCreatorID(static_cast<uint32_t>(id));
            mCreatorId = id;
        } else if (strcasecmp(key, "Difficulty:") == 0) {
            SetDifficulty(int_of(ok));
        } else if (strcasecmp(key, "RepairMarkers:") == 0) {
            SetRepairMarkers(int_of(ok));
        } else if (strcasecmp(key, "IsShared:") == 0) {
            SetIsShared(static_cast<uint32_t>(int_of(ok)));
        } else if (strcasecmp(key, "IsChallenge:") == 0) {
            SetIsChallenge(int_of(ok) != 0);
        } else if (strcasecmp(key, "ZorvUserName:") == 0) {
            // The limit of 31 includes the terminator, so at most 30 characters of the name are
            // kept.
            CopyText(mUserName, 31, text_of());
        } else if (strcasecmp(key, "NumEvents:") == 0) {
            const uint32_t n = static_cast<uint32_t>(int_of(ok));
            // Tested before the count is stored. As the value is unsigned, -1 arrives as
            // 4294967295 and is rejected too.
            if (ok && n > kMaxEvents) return Reject();
            SetNumEvents(n);
        } else if (strcasecmp(key, "GUID:") == 0) {
            SetGUID(text_of());
        } else if (strcasecmp(key, "RaceName:") == 0) {
            SetRaceName(text_of());
        } else if (strcasecmp(key, "PlayMode:") == 0) {
            const char* mode = text_of();
            // The reverse of the mapping in WriteText; an unknown or missing mode becomes 0, solo
            // play.
            SetPlayMode(strcasecmp(mode, "PLAY_MODE_SPLIT") == 0         ? 1
                        : strcasecmp(mode, "PLAY_MODE_MULTIPLAYER") == 0 ? 2
                                                                         : 0);
        } else if (strcasecmp(key, "Event:") == 0) {
            const uint32_t index = static_cast<uint32_t>(int_of(ok));
            const uint32_t raceKey = static_cast<uint32_t>(int_of(ok));
            const int32_t laps = int_of(ok);
            // Rejected before SetEvent because the index selects the slot to fill. A negative
            // index has become a large unsigned number, so one comparison covers both ends.
            if (!ok || index >= kMaxEvents) return Reject();
            SetEvent(static_cast<int>(index), raceKey, laps);
        } else if (strcasecmp(key, "PresetCar:") == 0) {
            // Copied into a string because the next call moves the script on to the car number,
            // and the name is still needed after that.
            const std::string mode = text_of();
            const uint32_t car = static_cast<uint32_t>(int_of(ok));
            int slot = 3; // any other mode text sets the SPEED car
            for (int i : {0, 1, 2, 4})
                if (strcasecmp(mode.c_str(), kPresetCarNames[i]) == 0) slot = i;
            SetPresetCar(slot, car);
        } else if (strcasecmp(key, "BackupCarMode:") == 0) {
            const char* mode = text_of();
            // Starts at 5, the number WriteText spells "INVALID", and keeps it unless one of the
            // first four names matches. "DRAG" gives 2.
            int32_t value = 5;
            for (int i = 0; i < 4; ++i)
                if (strcasecmp(mode, kPresetCarNames[i]) == 0) value = i;
            SetBackupCarMode(value);
        }
        // A value that is missing or not a number is a parse error.
        if (!ok || script.HasError()) return Reject();
    }
    return Validate(false);
}

bool GHubRecordShareable::ReadAndCheck(const char* text, uint32_t length) {
    // The result is not used: Validate(true) decides on whatever the record holds by now, which
    // after a rejected text is a default record.
    ReadText(text, length);
    return Validate(true);
}

void GHubRecordShareable::WriteSummary(char* buffer, int size) {
    if (!buffer || size < 2) return;
    mWriter.Clear();
    mWriter.AddLine("Track", static_cast<int32_t>(GetTrack()), "0x%X");
    mWriter.AddLine("Difficulty", GetDifficulty(), "%d");
    mWriter.AddLine("RepairMarkers", GetRepairMarkers(), "%d");
    char user[32] = {};
    // If the data layer has no name to give, the line is still written with an empty one.
    if (!DALManager::Get().GetString(12019, user, sizeof(user), -1, -1, -1)) user[0] = 0;
    user[sizeof(user) - 1] = 0;
    mWriter.AddLine("ZorvUserName", user, "%s");
    mWriter.AddLine("IsShared", GetIsShared() ? "Yes" : "No", "%s");
    mWriter.AddLine("NumEvents", static_cast<int32_t>(GetNumEvents()), "%d");
    // Passing size - 1 leaves the last byte of the buffer untouched: with a size of 256 up to 254
    // characters and a terminator are written.
    CopyText(buffer, static_cast<size_t>(size - 1), mWriter.BuildText());
}

// ---- blueprint

const FEBlueprint* BlueprintShareable::ChosenBlueprint(int32_t* vehicleKey) const {
    // kNoSlot is both the mark for no choice and the upper bound, so slots 0 to kNoSlot - 1 pass
    // and can index mBlueprints.
    if (mCarHandle == 0 || mSlot < 0 || mSlot >= kNoSlot) return nullptr;
    FEPlayerCarDB* db = GetPlayerCarDB();
    FEPlayerCarEntry* car = db ? db->FindCarByHandle(static_cast<int32_t>(mCarHandle)) : nullptr;
    FECustomizationRecord* record = car ? car->GetCustomization() : nullptr;
    if (!record) return nullptr;
    // Filled in only on success; on the null returns the caller's value stays as it was.
    if (vehicleKey) *vehicleKey = static_cast<int32_t>(car->mVehicleKey);
    return &record->mBlueprints[mSlot];
}

bool BlueprintShareable::WriteText(const char** text, uint32_t* length) {
    int32_t vehicleKey = 0;
    const FEBlueprint* chosen = ChosenBlueprint(&vehicleKey);
    // Without a chosen blueprint neither output is written, so callers have to look at the result
    // first.
    if (!chosen) return false;
    const FEBlueprint copy = *chosen;
    const char* joined = WriteBlueprintText(copy, vehicleKey, length);
    if (text) *text = joined;
    return true;
}

namespace {

int16_t Get16(const uint8_t* bytes, int at) {
    int16_t v;
    // Copied bytewise because a layer is handled as plain bytes, where a cast pointer could break
    // alignment or aliasing rules.
    std::memcpy(&v, bytes + at, 2);
    return v;
}

void Put16(uint8_t* bytes, int at, int32_t v) {
    // Keeps the low 16 bits, so 65535 is stored as the same pattern as -1.
    const int16_t w = static_cast<int16_t>(v);
    std::memcpy(bytes + at, &w, 2);
}

// A layer line: nine fixed values, then each colour group.
std::string LayerLine(const char* key, int index, const uint8_t* layer, int colours) {
    char text[160];
    // Byte 9 holds two values: the upper seven bits and, in the lowest bit, a flag. 43 is written
    // as 21 in the sixth place and 1 in the ninth. The upper part comes before bytes 7 and 8, an
    // order readLayer depends on.
    std::snprintf(text, sizeof(text), "%s: %d, %d, %d, %d, %d, %d, %d, %d, %d, ", key, index, Get16(layer, 0),
                  Get16(layer, 2), Get16(layer, 4), layer[6], layer[9] >> 1, layer[7], layer[8],
                  layer[9] & 1);
    std::string line = text;
    for (int g = 0; g < colours; ++g) {
        // Each colour group takes four bytes from offset 10: a 16-bit value and two single bytes.
        // Group 3 of a vinyl layer thus lies at 22, 24 and 25.
        std::snprintf(text, sizeof(text), "%d, %d, %d, ", Get16(layer, 10 + 4 * g), layer[12 + 4 * g],
                      layer[13 + 4 * g]);
        line += text;
    }
    return line + "\n";
}

} // namespace

const char* BlueprintShareable::WriteBlueprintText(const FEBlueprint& bp, int32_t vehicleKey,
                                                   uint32_t* length) {
    ShareTextWriter& w = mWriter;
    w.Clear();
    char text[160];
    w.AddLine("KEY", vehicleKey, "%d");
    w.AddLine("BODYKITTYPE", static_cast<int32_t>(bp.mBodyKitType), "%d");
    w.AddLine("BODYKITNUMBER", static_cast<int32_t>(bp.mBodyKitNumber), "%d");
    char guid[FEBlueprint::kGuidTextSize] = {};
    bp.GetGuidText(guid, sizeof(guid));
    w.AddLine("GUID", guid, "%s");
    w.AddLine("CREATORID", static_cast<int32_t>(bp.mCreatorId), "%d");
    char name[FEBlueprint::kNameSize + 1] = {};
    // Copied into a buffer one byte longer, so a name that fills its whole field still ends in a
    // terminator.
    std::memcpy(name, bp.mName, FEBlueprint::kNameSize);
    char quoted[128];
    std::snprintf(quoted, sizeof(quoted), "\"%s\"", name);
    w.AddLine("CREATORNAME", quoted, "%s");
    w.AddLine("SHARENUM", bp.mShareNumber, "%d");
    std::string parts = "PARTS: ";
    for (int slot = 0; slot < FEBlueprint::kNumPartSlots; ++slot) {
        const char* slotName = GetCarSlotNameFromID(slot);
        // Slots are written by name and mapped back by name on reading. The id is printed as
        // signed 16-bit, so 65535 appears as -1, and the reader's cast to uint16_t restores it.
        std::snprintf(text, sizeof(text), "%s,%d,", slotName ? slotName : "",
                      static_cast<int16_t>(bp.mPartIds[slot]));
        parts += text;
    }
    w.AddRawLine(parts.c_str());
    for (int zone = 0; zone < FEBlueprint::kNumMorphZones; ++zone)
        for (int slider = 0; slider < FEBlueprint::kNumMorphValues; ++slider) {
            // The stored byte is written as a fraction of 100, so 57 becomes 0.570000.
            std::snprintf(text, sizeof(text), "%s: %d,%d,%f\n", "MORPHSMITH", zone, slider,
                          static_cast<double>(bp.mMorphsmith[zone][slider]) / 100.0);
            w.AddRawLine(text);
        }
    std::string line = "PAINTS_VALID: ";
    for (uint8_t v : bp.mPaintValid)
        line += std::to_string(v) + ", ";
    w.AddRawLine((line + "\n").c_str());
    for (int i = 0; i < FEBlueprint::kNumPaints; ++i) {
        const FEBlueprintPaint& p = bp.mPaints[i];
        std::snprintf(text, sizeof(text), "PAINT: %d, %d, %d, %f, %f\n", i, p.mGroupPart, p.mSwatchPart,
                      static_cast<double>(p.mFirst), static_cast<double>(p.mSecond));
        w.AddRawLine(text);
    }
    w.AddLine("BLUEPRINTTYPE", static_cast<int32_t>(bp.mBlueprintType), "%d");
    // Two decimals are kept, so a ride drop of 0.127 comes back as 0.13.
    w.AddFloatLine("RIDEDROP", bp.mRideDrop, "%.2f");
    w.AddLine("VINYL_MIRROR_BITS", static_cast<int32_t>(bp.mVinylMirrorBits), "%d");
    const int vinyls = bp.GetVinylLayerCount();
    // The count has to stand ahead of the layer lines: ReadText drops a layer whose index is not
    // below the count it has read so far. The decals below follow the same rule.
    w.AddLine("NUM_VINYL_LAYERS", vinyls, "%d");
    for (int i = 0; i < vinyls; ++i)
        w.AddRawLine(
            LayerLine("VINYL_LAYER", i, reinterpret_cast<const uint8_t*>(&bp.mVinylLayers[i]), 4).c_str());
    w.AddLine("DECAL_MIRROR_BITS", static_cast<int32_t>(bp.mDecalMirrorBits), "%d");
    const int decals = bp.GetDecalLayerCount();
    w.AddLine("NUM_DECAL_LAYERS", decals, "%d");
    for (int i = 0; i < decals; ++i)
        w.AddRawLine(
            LayerLine("DECAL_LAYER", i, reinterpret_cast<const uint8_t*>(&bp.mDecalLayers[i]), 1).c_str());
    for (int i = 0; i < FEBlueprint::kNumTuningValues; ++i) {
        std::snprintf(text, sizeof(text), "TUNING: %d, %f\n", i, static_cast<double>(bp.mTuning[i]));
        w.AddRawLine(text);
    }
    line = "BASEMAT: ";
    for (uint8_t v : bp.mBaseMaterial)
        line += std::to_string(v) + ", ";
    w.AddRawLine((line + "\n").c_str());
    const char* joined = w.BuildText();
    if (length) *length = static_cast<uint32_t>(std::strlen(joined) + 1);
    return joined;
}

bool BlueprintShareable::ReadText(const char* text, uint32_t length) {
    mBlueprint = FEBlueprint();
    if (!text) return false;
    CommandScript script;
    if (!script.CommandScriptFromText("CustomRaceDay", text, length, true) || script.HasError()) {
        mBlueprint = FEBlueprint();
        return false;
    }
    FEBlueprint& bp = mBlueprint;
    // Each value is read only while a value follows its key.
    auto has = [&]() { return script.PeekNextArgument() != nullptr; };
    // Returns false and leaves out untouched if no value follows, so the caller keeps its default
    // and reading goes on.
    auto readInt = [&](int32_t& out) {
        if (!has()) return false;
        out = script.GetNextArgumentInt();
        return true;
    };
    auto readFloat = [&](float& out) {
        if (!has()) return false;
        out = script.GetNextArgumentFloat();
        return true;
    };
    auto readLayer = [&](uint8_t* layer, int colours) {
        int32_t v[9] = {};
        for (int i = 0; i < 8; ++i)
            if (!readInt(v[i])) return;
        Put16(layer, 0, v[0]);
        Put16(layer, 2, v[1]);
        Put16(layer, 4, v[2]);
        layer[6] = static_cast<uint8_t>(v[3]);
        // Puts byte 9 together again in two steps, each sparing the other's bits: 21 shifted left
        // gives 42, and the flag 1 added below makes 43.
        layer[9] = static_cast<uint8_t>((layer[9] & 1) | (v[4] << 1));
        layer[7] = static_cast<uint8_t>(v[5]);
        layer[8] = static_cast<uint8_t>(v[6]);
        layer[9] = static_cast<uint8_t>((layer[9] & 0xFE) | (v[7] & 1));
        for (int g = 0; g < colours; ++g) {
            int32_t part, first, second;
            if (!readInt(part)) return;
            Put16(layer, 10 + 4 * g, part);
            if (!readInt(first)) return;
            layer[12 + 4 * g] = static_cast<uint8_t>(first);
            if (!readInt(second)) return;
            layer[13 + 4 * g] = static_cast<uint8_t>(second);
        }
    };
    for (const char* command = script.GetNextCommand(); command; command = script.GetNextCommand()) {
        std::string key(command);
        // Dropped here, so the names and key lengths compared below are those without it.
        if (!key.empty()) key.pop_back(); // the colon
        const char* k = key.c_str();
        int32_t i = 0;
        float f = 0;
        if (strcasecmp(k, "BODYKITTYPE") == 0) {
            if (readInt(i)) bp.mBodyKitType = static_cast<uint32_t>(i);
        } else if (strcasecmp(k, "BODYKITNUMBER") == 0) {
            if (readInt(i)) bp.mBodyKitNumber = static_cast<uint32_t>(i);
        } else if (strcasecmp(k, "GUID") == 0) {
            // Only a text of exactly twenty hexadecimal digits is taken.
            if (const char* guid = script.GetNextArgumentIfAny()) bp.SetGuidFromText(guid);
        } else if (strcasecmp(k, "KEY") == 0) {
            if (readInt(i)) {
                // The car key is kept in any case, but the blueprint's type changes only if the
                // data source returns a type other than 0 for it.
                mCarKey = i;
                if (const uint32_t type = GetFECarDataSource().GetCarTypeKey(static_cast<uint32_t>(i)))
                    bp.mCarTypeKey = type;
            }
        } else if (strcasecmp(k, "PARTS") == 0) {
            // Takes name and id pairs until the slots or the arguments run out. A name without an
            // id ends the list.
            for (int pair = 0; pair < FEBlueprint::kNumPartSlots && has(); ++pair) {
                const std::string slotName = script.GetNextArgumentIfAny();
                if (!readInt(i)) break;
                const int slot = GetCarSlotIDFromName(slotName.c_str());
                // An unknown slot name or the no-part mark skips just this pair, so the slot keeps
                // its value from the fresh blueprint.
                if (slot < 0 || static_cast<uint16_t>(i) == FEBlueprint::kNoPart) continue;
                bp.SetPartId(slot, static_cast<uint16_t>(i));
            }
        } else if (strcasecmp(k, "MORPHSMITH") == 0) {
            int32_t zone = 0, slider = 0;
            // Zone and slider are checked before they index the table, and only fractions from 0
            // to 1 are taken, which gives bytes 0 to 100. The small amount added before rounding
            // down makes up for a product that falls just short, such as 56.99999 for 57.
            if (readInt(zone) && readInt(slider) && readFloat(f) && zone >= 0 &&
                zone < FEBlueprint::kNumMorphZones && slider >= 0 && slider < FEBlueprint::kNumMorphValues &&
                f >= 0.0f && f <= 1.0f)
                // A byte written as byte / 100 reads back to the same byte.
                bp.mMorphsmith[zone][slider] = static_cast<uint8_t>(std::floor(f * 100.0f + 0.001f));
        } else if (strcasecmp(k, "PAINTS_VALID") == 0 || strcasecmp(k, "BASEMAT") == 0) {
            uint8_t* bytes = strcasecmp(k, "BASEMAT") == 0 ? bp.mBaseMaterial : bp.mPaintValid;
            for (int n = 0; n < FEBlueprint::kNumPaints && readInt(i); ++n)
                bytes[n] = static_cast<uint8_t>(i);
        } else if (strcasecmp(k, "PAINT") == 0) {
            int32_t index = 0, group = 0, swatch = 0;
            float first = 0, second = 0;
            // The index is checked before the entry is touched. After that each field is taken on
            // its own, so a short line sets the first fields and leaves the others.
            if (readInt(index) && index >= 0 && index < FEBlueprint::kNumPaints) {
                FEBlueprintPaint& p = bp.mPaints[index];
                if (readInt(group)) p.mGroupPart = static_cast<uint16_t>(group);
                if (readInt(swatch)) p.mSwatchPart = static_cast<uint16_t>(swatch);
                if (readFloat(first)) p.mFirst = first;
                if (readFloat(second)) p.mSecond = second;
            }
        } else if (strcasecmp(k, "BLUEPRINTTYPE") == 0) {
            // The unsigned comparison sends negative types to 0 together with those above the
            // maximum.
            if (readInt(i))
                bp.mBlueprintType = static_cast<uint32_t>(i) > FEBlueprint::kMaxBlueprintType ? 0 : i;
        } else if (strcasecmp(k, "RIDEDROP") == 0) {
            if (readFloat(f)) bp.mRideDrop = f;
        } else if (strcasecmp(k, "VINYL_MIRROR_BITS") == 0) {
            if (readInt(i)) bp.mVinylMirrorBits = static_cast<uint32_t>(i);
        } else if (strcasecmp(k, "DECAL_MIRROR_BITS") == 0) {
            if (readInt(i)) bp.mDecalMirrorBits = static_cast<uint32_t>(i);
        } else if (strcasecmp(k, "NUM_VINYL_LAYERS") == 0 || strcasecmp(k, "NUM_DECAL_LAYERS") == 0) {
            // A full blueprint has twenty layers: 0 to 20 are taken.
            uint32_t& count = k[4] == 'V' || k[4] == 'v' ? bp.mNumVinylLayers : bp.mNumDecalLayers;
            // A count out of range becomes 0, not the maximum, so all layer lines of that kind
            // that follow are then passed over. The fifth character, after "NUM_", tells vinyl
            // from decal.
            if (readInt(i))
                count = static_cast<uint32_t>(i) > FEBlueprint::kMaxLayers ? 0 : static_cast<uint32_t>(i);
        } else if (strcasecmp(k, "VINYL_LAYER") == 0 || strcasecmp(k, "DECAL_LAYER") == 0) {
            const bool vinyl = k[0] == 'V' || k[0] == 'v';
            const uint32_t count = vinyl ? bp.mNumVinylLayers : bp.mNumDecalLayers;
            // The index must lie within the array and below the count already read. A vinyl layer
            // carries four colour groups and a decal layer one.
            if (readInt(i) && i >= 0 && i < FEBlueprint::kMaxLayers && static_cast<uint32_t>(i) < count)
                readLayer(vinyl ? reinterpret_cast<uint8_t*>(&bp.mVinylLayers[i])
                                : reinterpret_cast<uint8_t*>(&bp.mDecalLayers[i]),
                          vinyl ? 4 : 1);
        } else if (strcasecmp(k, "TUNING") == 0) {
            // The order of the conditions matters: the index is read and checked first, and only
            // then is the value taken and stored.
            if (readInt(i) && i >= 0 && i < FEBlueprint::kNumTuningValues && readFloat(f)) bp.mTuning[i] = f;
        } else if (strcasecmp(k, "CREATORID") == 0) {
            if (readInt(i)) bp.mCreatorId = static_cast<uint32_t>(i);
        } else if (strcasecmp(k, "CREATORNAME") == 0) {
            if (const char* name = script.GetNextArgumentIfAny()) {
                // Clears the whole field first, so no bytes of an earlier name remain behind a
                // shorter one.
                std::memset(bp.mName, 0, sizeof(bp.mName));
                CopyText(bp.mName, sizeof(bp.mName), name);
                // A second copy kept outside the blueprint, cut to its own size and not to that of
                // the blueprint's field.
                CopyText(mCreatorName, sizeof(mCreatorName), name);
            }
        } else if (strcasecmp(k, "SHARENUM") == 0) {
            if (readInt(i)) bp.mShareNumber = i;
        } else if (key.size() == 9 && strncasecmp(k, "STAT", 4) == 0 && k[4] >= '1' && k[4] <= '3') {
            const int n = k[4] - '1';
            if (strcasecmp(k + 5, "BAR") == 0 && readFloat(f)) mStatBars[n] = f;
        } else if (key.size() == 10 && strncasecmp(k, "STAT", 4) == 0 && k[4] >= '1' && k[4] <= '3') {
            const int n = k[4] - '1';
            if (strcasecmp(k + 5, "LEVEL") == 0 && readInt(i)) mStatLevels[n] = i;
        } else if (key.size() == 11 && strncasecmp(k, "STAT", 4) == 0 && k[4] >= '1' && k[4] <= '3') {
            const int n = k[4] - '1';
            if (strcasecmp(k + 5, "HEADER") == 0 && readInt(i)) mStatHeaders[n] = i;
        }
        // Checked after every command, so a value that is not a number discards the whole
        // blueprint and not just its own field.
        if (script.HasError()) {
            mBlueprint = FEBlueprint();
            return false;
        }
    }
    return true;
}

void BlueprintShareable::WriteSummary(char* buffer, int size) {
    const FEBlueprint* chosen = ChosenBlueprint(nullptr);
    // Returns without writing to the buffer, so the caller must not count on it holding an empty
    // text.
    if (!buffer || size < 2 || !chosen) return;
    // This is the writer that WriteText uses, so a summary ends the life of the text it handed
    // out.
    mWriter.Clear();
    char name[FEBlueprint::kNameSize + 1] = {};
    std::memcpy(name, chosen->mName, FEBlueprint::kNameSize);
    char quoted[128];
    std::snprintf(quoted, sizeof(quoted), "\"%s\"", name);
    mWriter.AddLine("CREATORNAME", quoted, "%s");
    mWriter.AddLine("SHARENUM", chosen->mShareNumber, "%d");
    mWriter.AddLine("BLUEPRINTTYPE", static_cast<int32_t>(chosen->mBlueprintType), "%d");
    CopyText(buffer, static_cast<size_t>(size - 1), mWriter.BuildText());
}
