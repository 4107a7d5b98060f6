// Saved-file bytes through the library's envelope and checksum checks, the
// header check and the container walk into a few records. The checksums are
// fixed up first so that the fuzzer reaches the container. What the records
// read depends on the file alone.
#include "save/MemcardSavable.h"
#include "save/MemcardSavableImpl.h"
#include "save/SaveFormat.h"
#include "save/device/BlockCrc.h"
#include "save/device/Ostrel.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace QZ::Memcard;

struct IntRecord : IMemcardSavable {
    IntRecord() : IMemcardSavable("FuzzInt", 0) {}
    void Save(int) override { WriteInt(value, 1); }
    bool Load(int) override {
        value = ReadInt(true);
        value += ReadInt(false);
        return true;
    }
    void SetDefaults(int) override { value = 0; }
    int32_t value = 0;
};

struct MixRecord : IMemcardSavable {
    MixRecord() : IMemcardSavable("FuzzMix", 0) {}
    void Save(int) override {
        WriteByte(b, 2);
        WriteFloat(f, 3);
        WriteBlock(block, sizeof(block), 4);
    }
    bool Load(int) override {
        b = ReadByte(true);
        f = ReadFloat(true);
        return ReadBlock(block, sizeof(block), true) && ReadBlock(block, 3, true);
    }
    void SetDefaults(int) override {}
    uint8_t b = 0;
    float f = 0;
    uint8_t block[21] = {};
};

IntRecord gInt;
MixRecord gMix;
IntRecord gInt2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < Ostrel::kEnvelopeSize) return 0;
    std::vector<uint8_t> file(data, data + size);
    Ostrel::SaveFileEnvelope env;
    std::memcpy(&env, file.data(), sizeof(env));
    const uint64_t body = size - Ostrel::kEnvelopeSize;
    // Fix up what an attacker can compute anyway: the total and the checksums.
    env.totalLength = static_cast<uint32_t>(size);
    if (uint64_t(env.headerLength) <= body && uint64_t(env.headerLength) + env.dataLength <= body) {
        env.headerCrc = Ostrel::BlockCrc(file.data() + 28, env.headerLength);
        env.dataCrc = Ostrel::BlockCrc(file.data() + 28 + env.headerLength, env.dataLength);
    }
    env.envelopeCrc = Ostrel::BlockCrc(&env, 24);
    if (!Ostrel::CheckEnvelope(env, size)) return 0;
    // The profile kind accepts only its own sizes.
    if (env.headerLength != kProfileHeaderSize || env.dataLength != kProfileDataSize) return 0;
    if (Ostrel::BlockCrc(file.data() + 28, env.headerLength) != env.headerCrc) return 0;

    uint32_t words[4];
    std::memcpy(words, file.data() + 28, sizeof(words));
    gMemcardLoadAborted = 0;
    if (!CheckHeader(words[2], static_cast<int32_t>(words[3]))) return 0;
    // The data block as the file object holds it: 16-byte aligned.
    std::vector<uint8_t> raw(kProfileDataSize + 15);
    uint8_t* block =
        reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(raw.data()) + 15) & ~uintptr_t(15));
    std::memcpy(block, file.data() + 28 + kProfileHeaderSize, kProfileDataSize);
    MemcardSavableImpl impl(kFileKindProfile);
    impl.Read(block, words[1]);
    const int verified = impl.Verify(block);
    // The records' values depend on the block alone: a second read of it
    // gives the same values and the same verdict.
    const int32_t first[2] = {gInt.value, gInt2.value};
    const uint8_t mixByte = gMix.b;
    const float mixFloat = gMix.f;
    uint8_t mixBlock[sizeof gMix.block];
    std::memcpy(mixBlock, gMix.block, sizeof mixBlock);
    const uint32_t aborted = gMemcardLoadAborted;
    gMemcardLoadAborted = 0;
    impl.Read(block, words[1]);
    if (gInt.value != first[0] || gInt2.value != first[1] || gMix.b != mixByte ||
        std::memcmp(&gMix.f, &mixFloat, sizeof mixFloat) != 0 ||
        std::memcmp(gMix.block, mixBlock, sizeof mixBlock) != 0 || gMemcardLoadAborted != aborted ||
        impl.Verify(block) != verified)
        std::abort();
    return 0;
}
