/*
 * Manages the arrays a script owns and copies one script into another. The setters release the old
 * array before storing a new one, and the destructor releases what is left. CopyFrom builds on
 * them, then either points the new tracks at the source's key lists or fills them with keys from
 * FEPool.
 */
#include "frontend/engine/fe/FEScript.h"

#include "frontend/engine/fe/FEPool.h"
#include "frontend/engine/fe/FEUtil.h"

#include <cstring>

uint32_t FEParamTypeSize(uint32_t type) {
    switch (type) {
    case FEParamType_Int:
    case FEParamType_Float:
        return 4;
    case FEParamType_Vector2:
        return 8;
    case FEParamType_Vector3:
        return 12;
    case FEParamType_Quaternion:
    case FEParamType_Color:
        return 16;
    default:
        return 0;
    }
}

void FEKeyTrack::CopyFields(const FEKeyTrack& from) {
    paramType = from.paramType;
    valueSize = from.valueSize;
    interpolation = from.interpolation;
    loopMode = from.loopMode;
    lengthAndOffset = from.lengthAndOffset;
    baseKey.time = from.baseKey.time;
    std::memcpy(baseKey.value, from.baseKey.value, sizeof baseKey.value);
}

FEScript::~FEScript() {
    delete[] tracks;
    delete[] events;
    delete[] name;
}

void FEScript::SetTrackCount(uint32_t count) {
    delete[] tracks;
    tracks = count != 0 ? new FEKeyTrack[count] : nullptr;
    trackCount = count;
}

void FEScript::SetEventCount(uint32_t count) {
    delete[] events;
    events = count != 0 ? new FEScriptEvent[count]() : nullptr;
    eventCount = count;
}

// The old name is freed before the text is read, so text must not point into this script's own
// name.
void FEScript::SetName(const char* text) {
    delete[] name;
    name = FEStrDup(text);
}

FEKeyTrack* FEScript::FindTrack(uint32_t wordOffset) const {
    for (uint32_t i = 0; i < trackCount; ++i)
        if (tracks[i].GetDataOffset() == wordOffset) return &tracks[i];
    return nullptr;
}

void FEScript::CopyFrom(const FEScript& source, bool shareKeys) {
    length = source.length;
    time = source.time;
    flags = source.flags;
    // A chain pointer is not carried over. Its id is kept instead, taken from the linked script
    // when there is one, so the copy can be linked later.
    chain = nullptr;
    chainId = source.chain != nullptr ? source.chain->id : source.chainId;
    id = source.id;
    SetName(source.name);
    // This frees the target's old tracks before the source's are read, so source must be a
    // different script.
    SetTrackCount(source.trackCount);
    for (uint32_t i = 0; i < trackCount; ++i) {
        const FEKeyTrack& from = source.tracks[i];
        FEKeyTrack& to = tracks[i];
        to.CopyFields(from);
        if (shareKeys) {
            to.keys.ReferTo(const_cast<FERefList*>(&from.keys));
            continue;
        }
        for (FEMinNode* n = from.keys.ResolveHead(); n != nullptr; n = n->next) {
            const auto* key = static_cast<const FEKeyNode*>(n);
            FEKeyNode* copy = FEPool::AllocKey();
            copy->time = key->time;
            std::memcpy(copy->value, key->value, sizeof copy->value);
            to.keys.Append(copy);
        }
    }
    SetEventCount(source.eventCount);
    // With no events both arrays may be null, and memcpy requires valid pointers even for a length
    // of zero.
    if (eventCount != 0) std::memcpy(events, source.events, eventCount * sizeof(FEScriptEvent));
}
