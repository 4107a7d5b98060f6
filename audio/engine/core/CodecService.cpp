/*
 * Keeps the program-wide pointer to the current codec service.
 */
#include "audio/engine/core/CodecService.h"

namespace xj::audio::core {

namespace {

CodecService gNullService;
CodecService* gService = &gNullService;

} // namespace

CodecService& Codecs() {
    return *gService;
}

CodecService* InstallCodecService(CodecService* service) {
    // Null stands for the null service, so handing the result back restores it.
    CodecService* previous = gService == &gNullService ? nullptr : gService;
    gService = service ? service : &gNullService;
    return previous;
}

} // namespace xj::audio::core
