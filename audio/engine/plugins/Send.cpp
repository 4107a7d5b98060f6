/*
 * Mixes a voice's signal into a SubMix through a gain, converting between channel layouts on the
 * way. A connect event becomes a command that holds either a pointer or a copied name, and the
 * command's handler disconnects first and then connects. Process ramps from mPreviousGain to the
 * current gain within a frame and keeps the last scaled input samples in mResidual. SendDisconnect
 * converts these to the SubMix's layout, so it needs the old connection's channel count and must
 * run before a new connection replaces it.
 */
#include "audio/engine/plugins/Send.h"

#include "audio/engine/core/FrameContext.h"
#include "audio/engine/core/Kernels.h"
#include "core/Console.h"

#include <cstring>

namespace xj::audio::core {

namespace {

struct ConnectByPointerCommand {
    CommandHandler mHandler;
    Send* mInstance;
    SubMix* mSubMix;
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(void*) == 4, "the layout below holds 32-bit pointer slots");
static_assert(sizeof(ConnectByPointerCommand) == 12);
#endif

// Followed by the name and its terminating zero; the size is rounded up to
// a multiple of 4.
struct ConnectByNameCommand {
    CommandHandler mHandler;
    Send* mInstance;
    uint32_t mSize;
    char* Name() { return reinterpret_cast<char*>(this + 1); }
};
#if !defined(TARMAC_NATIVE)
static_assert(sizeof(ConnectByNameCommand) == 12);
#endif

// Limits a channel count to the size of the residual arrays, so that loops and conversions over
// them stay in bounds.
uint32_t Channels6(uint32_t channels) {
    return channels < kSubMixMaxResiduals ? channels : kSubMixMaxResiduals;
}

// Fades the Send's last values out of the SubMix, converted to the SubMix's
// layout.
void SendDisconnect(Send* s) {
    if (!s->mConnection.IsConnected()) {
        SubMix::Disconnect(&s->mConnection, nullptr);
        return;
    }
    float converted[kSubMixMaxResiduals] = {};
    float* destination[kSubMixMaxResiduals];
    const float* source[kSubMixMaxResiduals];
    for (uint32_t c = 0; c < kSubMixMaxResiduals; ++c) {
        destination[c] = &converted[c];
        source[c] = &s->mResidual[c];
    }
    // The residuals follow the Send's input channels, not the SubMix's, so they go through the
    // channel conversion as a frame of one sample. A 2-channel Send on a 6-channel SubMix turns
    // two values into six. The gain is 1 because Process has already scaled them.
    ConvertChannels(destination, source, 1.0f, Channels6(s->mConnection.mChannels),
                    Channels6(s->mInputChannels), 1);
    SubMix::Disconnect(&s->mConnection, converted);
    // Old values must not take part in the fade of a later connection that ends before Process has
    // run.
    for (float& r : s->mResidual)
        r = 0.0f;
}

uint32_t RunConnectByPointer(void* record) {
    auto* c = static_cast<ConnectByPointerCommand*>(record);
    SendDisconnect(c->mInstance);
    if (c->mSubMix) SubMix::Connect(&c->mInstance->mConnection, c->mSubMix);
    return sizeof(ConnectByPointerCommand);
}

uint32_t RunConnectByName(void* record) {
    auto* c = static_cast<ConnectByNameCommand*>(record);
    SendDisconnect(c->mInstance);
    // The name is looked up when the command runs, not when the event is sent, so a SubMix that
    // appears in between can be found. Without a match the Send stays disconnected, its old
    // connection being gone already.
    if (SubMix* target = SubMix::FindByName(c->Name())) SubMix::Connect(&c->mInstance->mConnection, target);
    return c->mSize;
}

void Shutdown(PlugIn* instance) {
    SendDisconnect(static_cast<Send*>(instance));
}

void HandleEvent(PlugIn* instance, int32_t eventIndex, void* parameters) {
    auto* s = static_cast<Send*>(instance);
    // A disconnect needs its parameter block too: it is a connect by pointer whose pSubMix is
    // null, not an event without parameters.
    if (!parameters) {
        ConsolePrintf("xj::audio::core::Send: event %d without its parameters\n", eventIndex);
        return;
    }
    if (eventIndex == Send::EVENT_CONNECTBYPOINTER) {
        const auto* p = static_cast<const Send::ConnectByPointerParams*>(parameters);
        auto* c = static_cast<ConnectByPointerCommand*>(
            CommandBuffer::Reserve(s->mSystem, sizeof(ConnectByPointerCommand)));
        if (!c) return;
        c->mHandler = RunConnectByPointer;
        c->mInstance = s;
        c->mSubMix = p->pSubMix;
        return;
    }
    // Every index other than EVENT_CONNECTBYPOINTER is read as a connect by name.
    const auto* p = static_cast<const Send::ConnectByNameParams*>(parameters);
    const char* name = p->pName ? p->pName : "";
    // SubMix names hold at most 63 characters; a longer name is looked up
    // by the part a SubMix would have kept.
    const uint32_t length = uint32_t(strnlen(name, kSubMixNameBytes - 1));
    // With 4-byte pointers, the name Master needs 12 + 6 + 1 = 19 bytes, rounded up to 20. The
    // memset below clears the 8 bytes after the record, so the 6 copied letters are followed by
    // their terminating zero.
    const uint32_t size = AlignUp(uint32_t(sizeof(ConnectByNameCommand)) + length + 1, 4);
    auto* c = static_cast<ConnectByNameCommand*>(CommandBuffer::Reserve(s->mSystem, size));
    if (!c) return;
    c->mHandler = RunConnectByName;
    c->mInstance = s;
    c->mSize = size;
    std::memset(c->Name(), 0, size - sizeof(ConnectByNameCommand));
    std::memcpy(c->Name(), name, length);
}

uint32_t NoTimerCycles(PlugIn*) {
    return 0;
}
void DestroyInPlace(PlugIn*, uint32_t) {}

const PlugInOperations kOperations = {Shutdown, HandleEvent, NoTimerCycles, DestroyInPlace};

uint32_t InstanceSize(const VoiceEntry*) {
    return sizeof(Send);
}

bool Create(PlugIn* instance, const void*) {
    auto* s = static_cast<Send*>(instance);
    s->mOperations = &kOperations;
    s->mParameters = s->mSlots;
    // The double is zeroed first; where it shares storage with the float, the reverse order would
    // wipe out the gain.
    s->mSlots[Send::ATTRIBUTE_SETGAIN].mDouble = 0.0;
    s->mSlots[Send::ATTRIBUTE_SETGAIN].mFloat = 1.0f;
    std::memset(&s->mConnection, 0, sizeof(s->mConnection));
    for (float& r : s->mResidual)
        r = 0.0f;
    s->mPreviousGain = 1.0f;
    s->mRampReset = 0;
    return true;
}

uint32_t Process(PlugIn* instance, FrameContext* context, bool firstFrame) {
    auto* s = static_cast<Send*>(instance);
    const float gain = s->mSlots[Send::ATTRIBUTE_SETGAIN].mFloat;
    // Making the old and new gain equal suppresses the ramp. Each unconnected frame sets
    // mRampReset, so if the gain moves from 1 to 0.25 in that time, the first mixed frame uses
    // 0.25 throughout instead of ramping down from 1.
    if (firstFrame || s->mRampReset) {
        s->mPreviousGain = gain;
        s->mRampReset = 0;
    }
    if (!s->mConnection.IsConnected()) {
        // The first frame after connecting starts at the gain of that time.
        s->mRampReset = 1;
        return 1;
    }
    const uint32_t targetChannels = s->mConnection.mChannels;
    const uint32_t sourceChannels = s->mInputChannels;
    float* destination[kMaxChannels];
    const float* source[kMaxChannels];
    for (uint32_t c = 0; c < targetChannels; ++c)
        destination[c] = s->mConnection.mBuffer + c * kFrameSamples;
    const BufferSet* input = context->GetInput();
    for (uint32_t c = 0; c < sourceChannels; ++c)
        source[c] = input->GetChannel(c);
    if (gain == s->mPreviousGain)
        MixChannels(destination, source, gain, targetChannels, sourceChannels, kFrameSamples);
    else
        MixChannelsRamped(destination, source, gain, s->mPreviousGain, targetChannels, sourceChannels,
                          kFrameSamples);
    s->mPreviousGain = gain;
    // The residuals are stored with the new gain, the one a ramp ends on, and in the input's
    // channel layout, for SendDisconnect to convert. Input channels beyond the array are mixed but
    // leave no residual.
    for (uint32_t c = 0; c < Channels6(sourceChannels); ++c)
        s->mResidual[c] = source[c][kFrameSamples - 1] * gain;
    return 1;
}

const int8_t kChannelConfiguration[] = {kChannelsAny, kChannelsSameAsInput, kChannelsEnd, kChannelsEnd};

const RangeRecord kRanges[] = {
    {0, RANGE_FLOAT, -100000.0, 100000.0, {0, 0}}, // ATTRIBUTE_SETGAIN
    {0, RANGE_POINTER, 0.0, 0.0, {0, 0}},          // EVENT_CONNECTBYPOINTER pSubMix
    {0, RANGE_TEXT, 0.0, 0.0, {0, 0}},             // EVENT_CONNECTBYNAME pName
};

const EventRecord kEvents[] = {{1, 0}, {1, 0}};

const ParameterHelp kParameterHelp[] = {
    {"ATTRIBUTE_SETGAIN", "Gain", "Gain applied to the signal added into the SubMix.", "linear", 1.0, 0.0,
     1.0, nullptr, 0},
    {"pSubMix", "Pointer to SubMix", "The SubMix to add into; null disconnects.", "N/A", 0.0, 0.0, 0.0,
     nullptr, 0},
    {"pName", "Name", "Name of the SubMix to add into; the mastering voice's SubMix is named \"Master\".",
     "N/A", 0.0, 0.0, 0.0, nullptr, 0},
};

const EventHelp kEventHelp[] = {
    {"EVENT_CONNECTBYPOINTER", "ConnectByPointerParams", "Connect by pointer",
     "Connects to a SubMix; a null pSubMix disconnects, and connecting while connected disconnects first."},
    {"EVENT_CONNECTBYNAME", "ConnectByNameParams", "Connect by name",
     "Connects to the SubMix of that name; connecting while connected disconnects first."},
};

const PlugInHelp kHelp = {
    "Adds the voice's signal, with a gain, into a SubMix, folding channels up or down between 1, 2, 4 and 6. "
    "The voice's own signal passes on unchanged.",
    kParameterHelp, 3, kEventHelp, 2};

// The last two MakeFlags arguments, 1 and 2, agree with the one attribute and the two events in
// the tables above.
PlugInDescriptor gDescriptor = {
    .mName = "Send",
    .mInstanceSize = InstanceSize,
    .mCreate = Create,
    .mRequestSamples = nullptr,
    .mProcess = Process,
    .mChannelConfiguration = kChannelConfiguration,
    .mRanges = kRanges,
    .mEvents = kEvents,
    .mReserved = 0,
    .mRegistryLink = nullptr,
    .mId = MakeFourCC('S', 'e', 'n', '0'),
    .mFlags = PlugInDescriptor::MakeFlags(PLUGINTYPE_STANDARD, 0, 1, 2),
    .mMapperMark = 0,
    .mPlayerMark = 0,
    .mRegistryIndex = 0,
    .mReserved2 = 0,
};

} // namespace

PlugInDescriptor* Send::GetDescriptor() {
    return &gDescriptor;
}

const PlugInHelp* Send::GetHelp() {
    return &kHelp;
}

} // namespace xj::audio::core
