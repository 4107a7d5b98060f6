/*
 * Finds and plays the interface sound for an event type, using the sound set on top of a stack.
 * PlayEventSound asks GetEventSound for a name hash in the set's attribute collection, turns it
 * into an index through the sound list, and passes that to the sound service. PlayFESoundByName
 * enters the same path at the list lookup with a hashed name. One global stack is shared through
 * Get, which answers null before Create and after Destroy.
 */
#include "frontend/engine/text/FESoundSets.h"

#include "frontend/engine/fe/FEUtil.h"

#include "attrib/Database.h"
#include "attrib/Instance.h"
#include "core/Hash.h"

#include <cstring>

namespace {

// Indexed by event type. Types 7 and 8 have no key because GetEventSound reads them from the
// collection's layout, and entry 0 is unused since types start at 1.
constexpr uint32_t kEventKeys[33] = {
    0,          0xAFEF797D, 0x16E42CAB, 0xE48ACF0D, 0xEC201E44, 0xF554C4B9, 0x55F90382,
    0,          0,          0x8E351ADA, 0x936D4500, 0x423AE82F, 0x4E7D0080, 0x2B6DBA45,
    0x414E5C69, 0xBAF0C94B, 0x4079D450, 0xF4B4A069, 0x1618F017, 0x3C5B27BE, 0x6115967E,
    0x3BE016ED, 0xB720A721, 0xD2164AE9, 0xF639B17F, 0xE228053E, 0xE0E72846, 0xEB369C8A,
    0x64D16A7E, 0x01ECFA6E, 0x4FF30D68, 0xDFCCEAD3, 0xCB5513B0,
};

FESoundSetStack* gStack = nullptr;

// The sound set's collection, else the class's "default" collection.
const Attrib::Collection* BindFESoundSet(uint32_t key) {
    const uint32_t cls = FESoundSetClassKey();
    const Attrib::Collection* c = Attrib::FindCollection(cls, key);
    return c != nullptr ? c : Attrib::FindCollection(cls, kFESoundSetDefault);
}

// A word of the collection's layout, 0 when the layout is shorter.
uint32_t LayoutWord(const Attrib::Collection* collection, uint32_t word) {
    const Attrib::Class* cls = collection->GetClass();
    const auto* layout = static_cast<const unsigned char*>(collection->GetLayout());
    // Word 1 needs a layout of at least 8 bytes.
    if (layout == nullptr || cls == nullptr || cls->GetLayoutSize() < (word + 1) * 4) return 0;
    uint32_t v;
    std::memcpy(&v, layout + word * 4, 4);
    return v;
}

// The attribute exists and its elements hold at least size bytes.
bool HoldsElement(const Attrib::Attribute& attribute, uint32_t size) {
    // The validity test must come first, as the size is read through mNode.
    return attribute.IsValid() && attribute.mNode->mDefinition->mElementSize >= size;
}

} // namespace

uint32_t FESoundSetClassKey() {
    static const uint32_t key = Attrib::StringToKey("fe_sound_set");
    return key;
}

uint32_t FESoundSetAttributeKey(int type) {
    return type >= 1 && type <= 32 ? kEventKeys[type] : 0;
}

void FESoundSetStack::Push(uint32_t collectionKey) {
    // A push onto a full stack is dropped and leaves the top as it was.
    if (mTop + 1 >= kDepth) return;
    mKeys[++mTop] = collectionKey;
}

void FESoundSetStack::Pop() {
    if (mTop >= 0) --mTop;
}

uint32_t FESoundSetStack::GetEventSound(int type) const {
    // The default key on top means silence, whereas a key with no collection of its own falls back
    // to the default collection's sounds.
    if (mTop < 0 || mTop >= kDepth || mKeys[mTop] == kFESoundSetDefault) return 0;
    if (type < 1 || type > 32) return 0;
    const Attrib::Collection* collection = BindFESoundSet(mKeys[mTop]);
    if (collection == nullptr) return 0;
    if (type == 7) return LayoutWord(collection, 1);
    if (type == 8) return LayoutWord(collection, 0);
    const Attrib::Instance instance(collection);
    const Attrib::Attribute attribute = instance.Get(kEventKeys[type]);
    if (!HoldsElement(attribute, 4)) return 0;
    const void* value = attribute.GetElementPointer(0);
    if (value == nullptr) return 0;
    uint32_t hash;
    std::memcpy(&hash, value, 4);
    return hash;
}

void FESoundSetStack::PlayEventSound(int type) const {
    const uint32_t sound = GetEventSound(type);
    // These values all mean that the event has no sound, so the list is not searched.
    if (sound == 0 || sound == 0xFFFFFFFFu || sound == kFESoundNone) return;
    const int index = FindFESoundIndex(sound);
    if (index != -1) FEUISoundService::Get().PlayUISound(index);
}

FESoundSetStack* FESoundSetStack::Get() {
    return gStack;
}

FESoundSetStack* FESoundSetStack::Create() {
    if (gStack == nullptr) gStack = new FESoundSetStack();
    return gStack;
}

void FESoundSetStack::Destroy() {
    delete gStack;
    gStack = nullptr;
}

int FindFESoundIndex(uint32_t nameHash) {
    const Attrib::Collection* list = BindFESoundSet(kFESoundList);
    if (list == nullptr) return -1;
    const Attrib::Instance instance(list);
    const Attrib::Attribute entries = instance.Get(kFESoundListEntries);
    // The fallback may have bound the default collection, so the entries must be checked before
    // they are read as FESoundListEntry.
    if (!HoldsElement(entries, sizeof(FESoundListEntry))) return -1;
    const uint32_t count = entries.GetLength();
    for (uint32_t i = 0; i < count; ++i) {
        const void* p = entries.GetElementPointer(i);
        if (p == nullptr) break;
        FESoundListEntry entry;
        std::memcpy(&entry, p, sizeof(entry));
        // The first match wins if a hash is listed twice.
        if (entry.nameHash == nameHash) return entry.index;
    }
    return -1;
}

// Answers 0 once the sound is handed to the service, -1 when the name is not in the list.
int PlayFESoundByName(const char* name) {
    const int index = FindFESoundIndex(FEHashString(name));
    if (index == -1) return -1;
    FEUISoundService::Get().PlayUISound(index);
    return 0;
}
