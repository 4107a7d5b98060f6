#pragma once
// The System's codec list: descriptors found by four-character id, the
// first registration of an id winning. The built-in codecs are 'Zav1',
// 'Zav0', 'QL31' and 'QL30'; 'P6B0', 'P6L0', 'L32P', 'L32S' and 'MP30' are
// complete descriptors that nothing registers, so their ids are found only
// when a caller registers them.
#include "audio/codecs/Decoder.h"

#include <cstdint>

namespace xj::audio::core {

class CodecList {
public:
    // Walks the list from the most recently registered; null when absent.
    static const CodecDescriptor* Find(const CodecRegistry* list, uint32_t id);
    // Links the descriptor in front and returns it; when the id is listed
    // already, returns the listed one and changes nothing.
    static CodecDescriptor* Register(CodecRegistry* list, CodecDescriptor* codec);
};

// Registers the built-in codecs ('Zav1', 'Zav0', 'QL31', then 'QL30'), each
// only when its id is not listed yet.
void RegisterBuiltInCodecs(CodecRegistry* list);

// Installs the codec library as the engine's codec service (done once by
// the program at start-up, before the System registers its built-ins).
void InstallCodecLibrary();
// The codec library's service, for tests that install it for a scope.
CodecService* GetCodecLibraryService();

} // namespace xj::audio::core
