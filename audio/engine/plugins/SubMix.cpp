/*
 * Sums the signals of other voices in a per-instance buffer and passes the total on once per
 * frame. Create allocates the zeroed buffer and queues a command; once that command has run, the
 * instance is in a global list that FindByName walks. Connect gives a contributor's node the
 * buffer pointer and channel count, Process empties the buffer into the frame, and Disconnect
 * leaves behind last values that the next Process fades out. Nodes keep raw copies of the buffer
 * pointer, so Shutdown has to break the connections before it frees the buffer.
 */
#include "audio/engine/plugins/SubMix.h"

#include "audio/engine/core/FrameContext.h"
#include "core/Console.h"

#include <cstring>

namespace xj::audio::core {

namespace {

constexpr const char* kBufferName = "xj::audio::core::SubMix::mpSubMixBuffer";

// The registered SubMix instances, newest first, and the cursor of the
// search by name. Audio thread only.
SubMix* gSubMixHead = nullptr;
SubMix* gSubMixCursor = nullptr;

struct RegisterCommand {
    CommandHandler mHandler;
    SubMix* mInstance;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(RegisterCommand) == 8);
#endif

// Pushes the instance on the front of the list. The return value is the size of the record, the
// same size that Create reserved.
uint32_t RunRegister(void* record) {
    SubMix* s = static_cast<RegisterCommand*>(record)->mInstance;
    s->mRegistryPrev = nullptr;
    s->mRegistryNext = gSubMixHead;
    if (gSubMixHead) gSubMixHead->mRegistryPrev = s;
    gSubMixHead = s;
    s->mRegistered = 1;
    return sizeof(RegisterCommand);
}

void Unregister(SubMix* s) {
    // Moves the cursor off the instance before its links are cleared, so that it does not keep
    // pointing at a SubMix that is going away.
    if (gSubMixCursor == s) gSubMixCursor = s->mRegistryNext;
    if (s->mRegistryPrev)
        s->mRegistryPrev->mRegistryNext = s->mRegistryNext;
    else
        gSubMixHead = s->mRegistryNext;
    if (s->mRegistryNext) s->mRegistryNext->mRegistryPrev = s->mRegistryPrev;
    s->mRegistryNext = s->mRegistryPrev = nullptr;
    s->mRegistered = 0;
}

void Shutdown(PlugIn* instance) {
    auto* s = static_cast<SubMix*>(instance);
    // Contributors are left disconnected and silent, with no fade.
    while (s->mConnections)
        SubMix::Disconnect(s->mConnections, nullptr);
    // An instance whose command has not run yet has two null links. Unregister would then set
    // gSubMixHead to null and lose the whole list.
    if (s->mRegistered) Unregister(s);
    if (s->mBuffer) {
        s->mSystem->Free(s->mBuffer);
        s->mBuffer = nullptr;
    }
}

void HandleNoEvent(PlugIn*, int32_t, void*) {}
uint32_t NoTimerCycles(PlugIn*) {
    return 0;
}
void DestroyInPlace(PlugIn*, uint32_t) {}

const PlugInOperations kOperations = {Shutdown, HandleNoEvent, NoTimerCycles, DestroyInPlace};

// The size does not depend on the voice entry, because the channel samples live in a separate
// block allocated by Create.
uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(SubMix);
}

bool Create(PlugIn* instance, const void* creationParameters) {
    auto* s = static_cast<SubMix*>(instance);
    s->mOperations = &kOperations;
    s->mBuffer = nullptr;
    s->mConnections = nullptr;
    s->mRegistryNext = s->mRegistryPrev = nullptr;
    s->mRegistered = 0;
    s->mResidualPending = 0;
    for (float& r : s->mResidual)
        r = 0.0f;
    // Names longer than the field holds are cut to 63 characters.
    s->mName[0] = '\0';
    const auto* params = static_cast<const SubMixParams*>(creationParameters);
    if (params && params->pName) {
        const size_t length = strnlen(params->pName, kSubMixNameBytes);
        if (length >= kSubMixNameBytes)
            ConsolePrintf("xj::audio::core::SubMix: name \"%.63s...\" cut to %u characters\n", params->pName,
                          kSubMixNameBytes - 1);
        // A name of 63 characters is kept whole with its terminator at index 63; one of 64 or more
        // keeps its first 63.
        const size_t kept = length < kSubMixNameBytes ? length : kSubMixNameBytes - 1;
        std::memcpy(s->mName, params->pName, kept);
        s->mName[kept] = '\0';
    }

    // For 6 channels of 256 samples this is 6 * 256 * 4 = 6144 bytes.
    const uint32_t bytes = uint32_t(s->mOutputChannels) * kFrameSamples * sizeof(float);
    s->mBuffer = static_cast<float*>(s->mSystem->Allocate(bytes, kBufferName, 128));
    if (!s->mBuffer) return false;
    std::memset(s->mBuffer, 0, bytes);

    // Found by name once this has run on the audio thread. When a later
    // plug-in of the voice fails, the voice takes the queued command back.
    auto* command =
        static_cast<RegisterCommand*>(CommandBuffer::Reserve(s->mSystem, sizeof(RegisterCommand)));
    // The command is reserved as the last step that can fail, so a false return from here never
    // leaves one queued for this instance.
    if (!command) return false;
    command->mHandler = RunRegister;
    command->mInstance = s;
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool) {
    auto* s = static_cast<SubMix*>(instance);
    BufferSet* out = context->GetOutput();
    context->SwapBuffers();
    const uint32_t channels = s->mOutputChannels;
    for (uint32_t c = 0; c < channels; ++c)
        std::memcpy(out->GetChannel(c), s->mBuffer + c * kFrameSamples, kFrameSamples * sizeof(float));
    // Adds a linear ramp to the output, not to the bin. The weights run from 16/17 down to 1/17,
    // so a residual of 0.34 adds 0.32 to the first sample and 0.02 to the sixteenth, and no step
    // is left at the end.
    if (s->mResidualPending) {
        const uint32_t faded = channels < kSubMixMaxResiduals ? channels : kSubMixMaxResiduals;
        for (uint32_t c = 0; c < faded; ++c) {
            float* samples = out->GetChannel(c);
            for (uint32_t k = 0; k < kResidualFadeSamples; ++k)
                samples[k] += s->mResidual[c] * float(kResidualFadeSamples - k) / 17.0f;
        }
        // The residuals are cleared because Disconnect adds to them; old values would otherwise be
        // faded again with the next contributor that leaves.
        for (float& r : s->mResidual)
            r = 0.0f;
        s->mResidualPending = 0;
    }
    // Must follow the copy above. Whatever is added from here on belongs to the next call.
    std::memset(s->mBuffer, 0, size_t(channels) * kFrameSamples * sizeof(float));
    return 1;
}

const int8_t kChannelConfiguration[] = {0, kChannelsAny, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_TEXT, 0.0, 0.0, {0, 0}}, // pName
};

const ParameterHelp kParameterHelp[] = {
    {"pName", "Name", "Identifies the SubMix uniquely; needed only for connection by name.", "N/A", 0.0, 0.0,
     0.0, nullptr, 0},
};

const PlugInHelp kHelp = {
    "A mix bin: other voices add into it through Send and Route plug-ins, and every frame it passes the sum "
    "on "
    "to the rest of its voice. It outputs 1, 2, 4 or 6 channels. The mastering voice's SubMix is named "
    "\"Master\".",
    kParameterHelp, 1, nullptr, 0};

PlugInDescriptor gDescriptor = {
    .mName = "SubMix",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = nullptr,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('S', 'u', 'b', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 1, 0, 0),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* SubMix::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* SubMix::GetHelp() {
    return &kHelp;
}

// The node must not be in a list already, as its old links are overwritten without unlinking. The
// copied pointer stays valid because the buffer is set once in Create and released in Shutdown
// only after the nodes are disconnected.
void SubMix::Connect(SubMixConnection* node, SubMix* target) {
    node->mTarget = target;
    node->mBuffer = target->mBuffer;
    node->mChannels = target->mOutputChannels;
    node->mPrev = nullptr;
    node->mNext = target->mConnections;
    if (target->mConnections) target->mConnections->mPrev = node;
    target->mConnections = node;
}

void SubMix::Disconnect(SubMixConnection* node, const float* residuals) {
    SubMix* target = node->mTarget;
    // A node that is already disconnected has a null target, so a repeated call does nothing.
    if (!target) return;
    if (node->mPrev)
        node->mPrev->mNext = node->mNext;
    else
        target->mConnections = node->mNext;
    if (node->mNext) node->mNext->mPrev = node->mPrev;
    node->mNext = node->mPrev = nullptr;
    if (residuals) {
        target->mResidualPending = 1;
        // The residuals array must hold at least this many values: the target's channel count, at
        // most 6. Values from several contributors leaving before the next Process add up and
        // share one fade.
        const uint32_t channels =
            target->mOutputChannels < kSubMixMaxResiduals ? target->mOutputChannels : kSubMixMaxResiduals;
        for (uint32_t c = 0; c < channels; ++c)
            target->mResidual[c] += residuals[c];
    }
    node->mTarget = nullptr;
    node->mBuffer = nullptr;
    node->mChannels = 0;
}

// Restarts from the newest instance on each call. A name cut by Create is still found by its full
// text, since only the first 63 characters are compared.
SubMix* SubMix::FindByName(const char* name) {
    for (gSubMixCursor = gSubMixHead; gSubMixCursor; gSubMixCursor = gSubMixCursor->mRegistryNext)
        if (std::strncmp(gSubMixCursor->mName, name, kSubMixNameBytes - 1) == 0) return gSubMixCursor;
    return nullptr;
}

} // namespace xj::audio::core
