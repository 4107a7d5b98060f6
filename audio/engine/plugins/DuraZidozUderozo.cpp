/*
 * Describes a plug-in that leaves the frame alone: processing reads neither the instance nor the
 * context and reports success, so the signal goes on as it came. Nothing here mutes anything or
 * watches the player's music.
 */
#include "audio/engine/plugins/DuraZidozUderozo.h"

#include "audio/engine/core/Voice.h"

namespace xj::audio::core {

namespace {

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(DuraZidozUderozo);
}

// Has nothing to set up, since the class adds no fields and Process reads none.
bool Create(PlugIn*, const void*) {
    return true;
}

// The buffers are not swapped, so the unwritten output set does not become the signal.
uint32_t Process(PlugIn*, FrameContext*, bool) {
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};

const PlugInHelp kHelp = {
    .mDescription =
        "Passes the voice's signal through unchanged. Drop it into chains that should fall silent "
        "while the player's own music plays.",
    .mParameters = nullptr,
    .mParameterCount = 0,
    .mEvents = nullptr,
    .mEventCount = 0,
};

// Null ranges go with having no parameters.
PlugInDescriptor gDescriptor = {
    .mName = "DuraZidozUderozo",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = nullptr,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('U', 'm', 'a', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* DuraZidozUderozo::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* DuraZidozUderozo::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
