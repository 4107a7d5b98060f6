#include "save/records/ShareableRecords.h"

#include "core/CommandScript.h"
#include "frontend/dal/DALManager.h"

#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

// At most `size - 1` characters, always terminated.
void CopyText(char* out, size_t size, const char* text) {
    if (size == 0) return;
    size_t i = 0;
    for (; text && text[i] && i + 1 < size; ++i)
        out[i] = text[i];
    out[i] = 0;
}

const char* const kPresetCarNames[5] = {"GRIP", "DRIFT", "DRAG", "SPEED", "BACKUP"};

} // namespace

// ---- writer

void ShareTextWriter::AddFormatted(const char* key, const char* value) {
    // Key and value together are cut to 98 characters before the line feed.
    std::string line = std::string(key) + ":\t" + value;
    if (line.size() > 98) line.resize(98);
    mLines.push_back(line + "\n");
}

void ShareTextWriter::AddLine(const char* key, int32_t value, const char* format) {
    char text[100];
    std::snprintf(text, sizeof(text), std::strcmp(format, "0x%X") == 0 ? "0x%X" : "%d", value);
    AddFormatted(key, text);
}

void ShareTextWriter::AddLine(const char* key, const char* value, const char* format) {
    char text[100];
    // Only the plain and the quoted text forms exist.
    std::snprintf(text, sizeof(text), std::strcmp(format, "\"%s\"") == 0 ? "\"%s\"" : "%s",
                  value ? value : "");
    AddFormatted(key, text);
}

void ShareTextWriter::AddFloatLine(const char* key, float value, const char*) {
    char text[100];
    std::snprintf(text, sizeof(text), "%.2f", static_cast<double>(value));
    AddFormatted(key, text);
}

void ShareTextWriter::AddRawLine(const char* text) {
    mLines.emplace_back(text ? text : "");
}

void ShareTextWriter::Clear() {
    mLines.clear();
    mJoined.clear();
    mJoined.shrink_to_fit();
}

const char* ShareTextWriter::BuildText() {
    mJoined.clear();
    for (const std::string& line : mLines)
        mJoined += line;
    return mJoined.c_str();
}

// ---- shareable base

namespace Shareable {

void IShareable::SetTitle(const char* text) {
    CopyText(mDescriptor.title, sizeof(mDescriptor.title), text);
}

void IShareable::SetDescription(const char* text) {
    CopyText(mDescriptor.description, sizeof(mDescriptor.description), text);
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
    w.Clear();
    w.AddLine("Track", static_cast<int32_t>(GetTrack()), "0x%X");
    w.AddLine("Difficulty", GetDifficulty(), "%d");
    w.AddLine("RepairMarkers", GetRepairMarkers(), "%d");
    w.AddLine("CreatorID", static_cast<int32_t>(GetCreatorID()), "%d");
    w.AddLine("IsShared", GetIsShared() ? "Yes" : "No", "%s");
    w.AddLine("IsChallenge", IsChallenge() ? "Yes" : "No", "%s");
    w.AddLine("GUID", GetGUID()[0] ? GetGUID() : "<EMPTY>", "%s");
    const uint32_t mode = GetPlayMode();
    w.AddLine("PlayMode",
              mode == 1   ? "PLAY_MODE_SPLIT"
              : mode == 2 ? "PLAY_MODE_MULTIPLAYER"
                          : "PLAY_MODE_SOLO",
              "%s");
    w.AddLine("RaceName", GetRaceName(), "%s");
    w.AddLine("NumEvents", static_cast<int32_t>(GetNumEvents()), "%d");
    for (uint32_t i = 0; i < GetNumEvents() && i < kMaxEvents; ++i) {
        char event[64];
        const Gameplay::GHubEvent& e = GetEvent(static_cast<int>(i));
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
    if (backup >= 0 && backup <= 5 && kModes[backup]) w.AddLine("BackupCarMode", kModes[backup], "%s");
    const char* joined = w.BuildText();
    if (text) *text = joined;
    if (length) *length = static_cast<uint32_t>(std::strlen(joined) + 1);
    return true;
}

bool GHubRecordShareable::Reject() {
    static_cast<Gameplay::GHubRecord&>(*this) = Gameplay::GHubRecord();
    return false;
}

bool GHubRecordShareable::ReadText(const char* text, uint32_t length) {
    static_cast<Gameplay::GHubRecord&>(*this) = Gameplay::GHubRecord();
    if (!text) return false;
    CommandScript script;
    // A text from another player includes no file; any parse error rejects it.
    if (!script.CommandScriptFromText("CustomRaceDay", text, length, true) || script.HasError())
        return Reject();
    auto text_of = [&]() -> const char* {
        const char* v = script.GetNextArgumentIfAny();
        return v ? v : "";
    };
    auto int_of = [&](bool& ok) -> int32_t {
        if (!script.PeekNextArgument()) {
            ok = false;
            return 0;
        }
        return script.GetNextArgumentInt();
    };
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
            CopyText(mUserName, 31, text_of());
        } else if (strcasecmp(key, "NumEvents:") == 0) {
            const uint32_t n = static_cast<uint32_t>(int_of(ok));
            if (ok && n > kMaxEvents) return Reject();
            SetNumEvents(n);
        } else if (strcasecmp(key, "GUID:") == 0) {
            SetGUID(text_of());
        } else if (strcasecmp(key, "RaceName:") == 0) {
            SetRaceName(text_of());
        } else if (strcasecmp(key, "PlayMode:") == 0) {
            const char* mode = text_of();
            SetPlayMode(strcasecmp(mode, "PLAY_MODE_SPLIT") == 0         ? 1
                        : strcasecmp(mode, "PLAY_MODE_MULTIPLAYER") == 0 ? 2
                                                                         : 0);
        } else if (strcasecmp(key, "Event:") == 0) {
            const uint32_t index = static_cast<uint32_t>(int_of(ok));
            const uint32_t raceKey = static_cast<uint32_t>(int_of(ok));
            const int32_t laps = int_of(ok);
            if (!ok || index >= kMaxEvents) return Reject();
            SetEvent(static_cast<int>(index), raceKey, laps);
        } else if (strcasecmp(key, "PresetCar:") == 0) {
            const std::string mode = text_of();
            const uint32_t car = static_cast<uint32_t>(int_of(ok));
            int slot = 3; // any other mode text sets the SPEED car
            for (int i : {0, 1, 2, 4})
                if (strcasecmp(mode.c_str(), kPresetCarNames[i]) == 0) slot = i;
            SetPresetCar(slot, car);
        } else if (strcasecmp(key, "BackupCarMode:") == 0) {
            const char* mode = text_of();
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
    if (!DALManager::Get().GetString(12019, user, sizeof(user), -1, -1, -1)) user[0] = 0;
    user[sizeof(user) - 1] = 0;
    mWriter.AddLine("ZorvUserName", user, "%s");
    mWriter.AddLine("IsShared", GetIsShared() ? "Yes" : "No", "%s");
    mWriter.AddLine("NumEvents", static_cast<int32_t>(GetNumEvents()), "%d");
    CopyText(buffer, static_cast<size_t>(size - 1), mWriter.BuildText());
}
