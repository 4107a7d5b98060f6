/*
 * Reads scene containers into CAnimSceneData records and keeps a list of those loaded. Loading
 * walks the chunks in order, with each header starting a scene that the following entity and event
 * chunks join. Records reach the shared list only after the whole container passes, so a refused
 * one adds nothing. Headers and entities point into chunk memory, which must stay in place until
 * unloading removes them.
 */
#include "anim/cinematics/SceneData.h"

#include "anim/scene/AnimEntity.h"

#include <algorithm>
#include <cstring>

namespace NIS {

namespace {

std::vector<CAnimSceneData*> gSceneData; // load order

bool Terminated(const char* text, uint32_t size) {
    return std::memchr(text, 0, size) != nullptr;
}

const char* gLastRefusal = "";

} // namespace

int LoadSceneChunks(ChunkHeader* container) {
    // Setting the container bit before comparing accepts the id with or without it.
    if ((container->id | kChunkContainerBit) != kSceneDataContainer) return 0;
    std::vector<CAnimSceneData*> made;
    CAnimSceneData* current = nullptr;
    const char* why = nullptr;
    ChunkWalker walker(container);
    while (why == nullptr) {
        ChunkHeader* c = walker.Next();
        if (c == nullptr) break;
        if (c->id != kSceneHeaderChunk && c->id != kSceneEntityChunk && c->id != kSceneEventChunk) continue;
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!AlignedPayload(c, &data, &size)) {
            why = "a scene chunk is shorter than its alignment";
            break;
        }
        if (c->id == kSceneHeaderChunk) {
            if (size < kSceneHeaderMinSize) {
                why = "a scene header is too short";
                break;
            }
            auto* h = reinterpret_cast<SceneHeader*>(data);
            if (!Terminated(h->trackPrefix, kTrackPrefixSize)) {
                why = "a scene's track-name prefix is unterminated";
                break;
            }
            // Offset 44 is where the overlay name starts, and the search runs to the chunk's end.
            // A 64-byte header gives 20 bytes: the 16-byte name and the tail.
            if (!Terminated(h->overlayName, size - 44)) {
                why = "a scene's overlay name is unterminated";
                break;
            }
            current = new CAnimSceneData();
            current->container = container;
            current->header = h;
            made.push_back(current);
        } else if (current == nullptr) {
            continue; // before the first header: ignored
        } else if (c->id == kSceneEntityChunk) {
            if (size < sizeof(AnimEntityDescription)) {
                why = "a scene entity description is too short";
                break;
            }
            uint32_t kind;
            std::memcpy(&kind, data, 4);
            current->entities.push_back(SceneEntityRecord{kind, data, size});
        } else {
            if (size < 10) {
                why = "a scene event is too short";
                break;
            }
            SceneEvent e{};
            std::memcpy(&e.ownerKey, data, 4);
            std::memcpy(&e.a, data + 4, 2);
            std::memcpy(&e.b, data + 6, 2);
            std::memcpy(&e.c, data + 8, 2);
            // Inserting after equal values of b keeps their chunk order: a new 5 in 5, 5, 9 lands
            // just before the 9.
            auto at = std::upper_bound(current->events.begin(), current->events.end(), e,
                                       [](const SceneEvent& x, const SceneEvent& y) { return x.b < y.b; });
            current->events.insert(at, e);
        }
    }
    // The walker returns null both at the end and on damage, so the two are told apart here.
    if (why == nullptr && walker.Failed()) why = "a chunk of the scene container is damaged";
    if (why != nullptr) {
        gLastRefusal = why;
        // These records are not in gSceneData yet, so deleting them is the entire clean-up.
        for (CAnimSceneData* d : made)
            delete d;
        return 0;
    }
    for (CAnimSceneData* d : made) {
        // The header's pointer slot names its own tail (32-bit data).
        d->header->selfPointer = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&d->header->tail));
        gSceneData.push_back(d);
    }
    return 1;
}

int UnloadSceneChunks(ChunkHeader* container) {
    if ((container->id | kChunkContainerBit) != kSceneDataContainer) return 0;
    for (auto it = gSceneData.begin(); it != gSceneData.end();) {
        // A container may hold several scenes, so all its records are removed. Pointers obtained
        // from FindSceneData for them are dangling afterwards.
        if ((*it)->container == container) {
            delete *it;
            it = gSceneData.erase(it);
        } else {
            ++it;
        }
    }
    return 1;
}

// With duplicate keys the earliest load wins; unloading it exposes the next one.
CAnimSceneData* FindSceneData(uint32_t key) {
    for (CAnimSceneData* d : gSceneData)
        if (d->header->key == key) return d;
    return nullptr;
}

const char* LastSceneDataRefusal() {
    // A later successful load does not clear the reason.
    return gLastRefusal;
}

int LoadedSceneDataCount() {
    return static_cast<int>(gSceneData.size());
}

namespace {
const ChunkLoader gSceneDataLoader(kSceneDataContainer, LoadSceneChunks, UnloadSceneChunks);
} // namespace

} // namespace NIS
