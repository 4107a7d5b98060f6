#include "gameplay/GManager.h"

#include <cstring>

GManager& GManager::Get() {
    static GManager manager;
    return manager;
}

void GManager::WriteSaveBlock(void* buffer, uint32_t size) const {
    if (!buffer || size != kSaveBlockSize) return;
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t head[4] = {kSaveBlockMagic, kSaveBlockVersion, kStateSize, 0};
    std::memcpy(out, head, sizeof(head));
    std::memcpy(out + kHeadSize, mSaved, kStateSize);
}

bool GManager::ReadSaveBlock(const void* buffer, uint32_t size) {
    if (!buffer || size != kSaveBlockSize) return false;
    const auto* in = static_cast<const uint8_t*>(buffer);
    uint32_t head[4];
    std::memcpy(head, in, sizeof(head));
    if (head[0] != kSaveBlockMagic || head[1] != kSaveBlockVersion || head[2] != kStateSize) return false;
    std::memcpy(mSaved, in + kHeadSize, kStateSize);
    return true;
}

void GManager::ResetState() {
    mRunCounter = 0;
}

void ResetGameplaySaveState() {
    std::memset(GManager::Get().mSaved, 0, GManager::kStateSize);
}
