/*
 * Links codec descriptors into a registry's singly linked list and hands the decoder functions out
 * behind the engine's CodecService interface. The service object holds no state: each call goes to
 * the static CodecList or Decoder function with the registry or decoder the caller passes, so one
 * instance serves all registries. InstallCodecLibrary has to run before anything reaches codecs
 * through the engine's service.
 */
#include "audio/codecs/CodecList.h"

#include "audio/codecs/Layer3Codecs.h"
#include "audio/codecs/ZavPcm.h"

namespace xj::audio::core {

namespace {

class CodecLibraryService final : public CodecService {
public:
    void RegisterBuiltInCodecs(CodecRegistry* list) override { core::RegisterBuiltInCodecs(list); }
    const CodecDescriptor* Find(const CodecRegistry* list, uint32_t id) override {
        return CodecList::Find(list, id);
    }
    const CodecDescriptor* RegisterUnlisted(CodecRegistry* list, uint32_t id) override {
        using Getter = CodecDescriptor* (*)();
        // These can be added on demand. An id outside this array gives null, even when the
        // registry already lists it, so call Find first for those.
        static const Getter kUnlisted[] = {GetP6B0Descriptor, GetP6L0Descriptor, GetL32PDescriptor,
                                           GetL32SDescriptor, GetMP30Descriptor};
        for (Getter get : kUnlisted)
            if (get()->mId == id) return CodecList::Register(list, get());
        return nullptr;
    }
    Decoder* CreateDecoder(CodecRegistry* list, const CodecDescriptor* codec, uint8_t channels,
                           uint8_t ringSize, System* owner) override {
        return Decoder::Create(list, codec, channels, ringSize, owner);
    }
    void DestroyDecoder(Decoder* decoder) override { Decoder::Destroy(decoder); }
    uint8_t AddBlock(Decoder* decoder, const void* data, uint32_t bytes, int32_t sampleCount,
                     uint8_t continuation, int32_t startOffset, const void* seekTable,
                     uint8_t extraFlag) override {
        return Decoder::AddBlock(decoder, data, bytes, sampleCount, continuation, startOffset, seekTable,
                                 extraFlag);
    }
    int32_t Read(Decoder* decoder, const BufferSet* output, int32_t count) override {
        return Decoder::Read(decoder, output, count);
    }
    int32_t SamplesLeft(const Decoder* decoder, uint8_t ringIndex) override {
        return Decoder::SamplesLeft(decoder, ringIndex);
    }
    uint32_t TotalSize(const Decoder* decoder) override { return decoder->mTotalSize; }
};

CodecLibraryService gService;

} // namespace

const CodecDescriptor* CodecList::Find(const CodecRegistry* list, uint32_t id) {
    if (!list) return nullptr;
    for (const CodecDescriptor* d = list->mHead; d; d = d->mNext)
        if (d->mId == id) return d;
    return nullptr;
}

CodecDescriptor* CodecList::Register(CodecRegistry* list, CodecDescriptor* codec) {
    if (!list || !codec) return nullptr;
    // This check also keeps the list sound: linking a descriptor that is already the head would
    // point its mNext at itself, and Find would never end.
    for (CodecDescriptor* d = list->mHead; d; d = d->mNext)
        if (d->mId == codec->mId) return d;
    codec->mNext = list->mHead;
    list->mHead = codec;
    // New entries go in front, so the tail is set once, by the first registration, and stays the
    // oldest entry.
    if (!list->mTail) list->mTail = codec;
    ++list->mCount;
    return codec;
}

void RegisterBuiltInCodecs(CodecRegistry* list) {
    // On an empty list the walk order becomes the reverse: QL30, QL31, Zav0, Zav1.
    CodecList::Register(list, GetZav1Descriptor());
    CodecList::Register(list, GetZav0Descriptor());
    CodecList::Register(list, GetQL31Descriptor());
    CodecList::Register(list, GetQL30Descriptor());
}

void InstallCodecLibrary() {
    InstallCodecService(&gService);
}

CodecService* GetCodecLibraryService() {
    return &gService;
}

} // namespace xj::audio::core
