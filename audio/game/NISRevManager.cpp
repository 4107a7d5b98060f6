#include "audio/game/NISRevManager.h"

#include "audio/game/QZXSound.h"
#include "audio/game/SoundServices.h"
#include "audio/game/car/CarAudio.h"
#include "core/Hash.h"
#include "core/MemoryPool.h"
#include "files/DataFileReport.h"
#include "files/bFile.h"
#include "game/hermes/Ports.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The main pool, from the top, 64-byte aligned.
constexpr unsigned kRevDataPoolFlags = 0x1040;

uint32_t ReadLittle32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SendRev(Hermes::PortKey port) {
    EngineRevMessage message;
    message.Send(port);
}

} // namespace

NIS_RevManager::NIS_RevManager() : mRevData(nullptr), mLoaded(0), mSecondBlock(nullptr), mWord(0) {
    ClearLists();
    sLive = this;
}

NIS_RevManager::~NIS_RevManager() {
    if (sLive == this) sLive = nullptr;
    if (mRevData) PoolFree(mRevData);
    mRevData = nullptr;
    std::free(mSecondBlock);
    mSecondBlock = nullptr;
    mWord = 0;
}

void NIS_RevManager::ClearLists() {
    for (ActorList& l : mLists)
        l = {0, nullptr};
}

void NIS_RevManager::FileName(const char* sceneName, char* out, uint32_t capacity) {
    std::snprintf(out, capacity, "sound\\NISRevData\\%s.bin", sceneName ? sceneName : "");
}

void NIS_RevManager::ActorName(int actor, char out[16]) {
    if (actor < kCarActors)
        std::snprintf(out, 16, "car%d", actor + 1);
    else
        std::snprintf(out, 16, "cop%d", actor - (kCarActors - 1));
}

void NIS_RevManager::LoadScene(const char* sceneName) {
    mLoaded = 0;
    char name[128];
    FileName(sceneName, name, sizeof name);
    if (sceneName == nullptr || !bFileExists(name)) return;
    int size = 0;
    auto* block = static_cast<uint8_t*>(bLoadFile(name, &size, kRevDataPoolFlags));
    // A file that cannot be read keeps what was loaded before.
    if (block == nullptr) return;
    if (mRevData) PoolFree(mRevData);
    mRevData = block;
    ClearLists();
    // The lists back to back: a count and count x 12 bytes each. The walk
    // stops at the first list that does not fit in the file; it and every
    // later list stay empty.
    const uint32_t bytes = size > 0 ? uint32_t(size) : 0u;
    uint32_t at = 0;
    bool whole = true;
    for (ActorList& l : mLists) {
        // The file may end after any whole list; not inside one.
        if (bytes - at < 4) {
            whole = bytes == at;
            break;
        }
        const uint32_t count = ReadLittle32(block + at);
        at += 4;
        if (count > (bytes - at) / kRecordBytes) {
            whole = false;
            break;
        }
        l.count = int32_t(count);
        l.records = count != 0 ? block + at : nullptr;
        at += count * kRecordBytes;
    }
    // A file that is empty, cut short or nothing but zero bytes is named
    // once; the cinematic's cars rev by what of it could be used.
    constexpr const char* kWithout = "the cinematic's engines go without it";
    if (bytes == 0)
        ReportDataFileFault(name, DataFileFault::Empty, nullptr, kWithout);
    else if (!whole)
        ReportDataFileFault(name, DataFileFault::Damaged, "a list runs past its end", kWithout);
    else if (IsBlankData(block, bytes))
        ReportDataFileFault(name, DataFileFault::Damaged, "it holds nothing but zero bytes", kWithout);
    mLoaded = 1;
}

void NIS_RevManager::FreeRevData() {
    if (mRevData) PoolFree(mRevData);
    mRevData = nullptr;
    // The lists pointed into the block.
    ClearLists();
}

void NIS_RevManager::RevsOff() {
    FreeRevData();
    SendRev(Hermes::Ports::kRevOff);
    mLoaded = 0;
}

void NIS_RevManager::EndScene() {
    RevsOff();
    SendRev(Hermes::Ports::kQRev);
}

void NIS_RevManager::MapActors(float) {
    AudioCinematicServices& cinematic = AudioService<AudioCinematicServices>();
    if (!cinematic.Exists() || !cinematic.HasCarActors() || !cinematic.IsPlaying()) return;
    for (unsigned i = 0; i < QZX_CarState::Count(); ++i)
        if (QZX_CarState* car = QZX_CarState::At(i)) car->nisActor = -1;
    // The actors' name hashes never change: made once.
    static const std::array<uint32_t, kActors> kActorHashes = [] {
        std::array<uint32_t, kActors> hashes{};
        for (int actor = 0; actor < kActors; ++actor) {
            char name[16];
            ActorName(actor, name);
            hashes[size_t(actor)] = HashString32(name);
        }
        return hashes;
    }();
    for (int actor = 0; actor < kActors; ++actor) {
        uint32_t worldId = 0;
        if (!cinematic.FindCarActor(kActorHashes[size_t(actor)], worldId)) continue;
        if (QZX_CarState* car = FindCarStateByKey(worldId)) car->nisActor = actor;
    }
}

void LoadCinematicRevData(const char* sceneName) {
    if (NIS_RevManager* m = NIS_RevManager::Get()) m->LoadScene(sceneName);
}

void EndCinematicRevs() {
    if (NIS_RevManager* m = NIS_RevManager::Get()) m->EndScene();
}
