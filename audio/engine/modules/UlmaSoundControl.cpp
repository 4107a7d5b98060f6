/*
 * Drives one voice per sound control through the states stopped (0), playing (1) and paused (2). A
 * change of requested state starts, resumes, pauses or releases the voice; while it plays, each
 * step sends changed parameters and copies the voice's status into the control's outputs. Starting
 * a sound picks an entry from the sound table, locates its sample in the module's bank and asks
 * the current voice factory for a voice. Parameters and outputs sit directly behind the control
 * struct, so its parameter count and output flags determine where everything is.
 */
#include "audio/engine/modules/UlmaSoundControl.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Null selects the built-in factory. Nothing here frees a factory that was set.
UlmaVoiceFactory* gFactory = nullptr;

// Rows by channel count 0-6, six angles each.
constexpr uint16_t kChannelOffsets[7][6] = {
    {256, 256, 256, 256, 256, 256},        {0, 256, 256, 256, 256, 256},
    {57344, 8192, 256, 256, 256, 256},     {256, 256, 256, 256, 256, 256},
    {57344, 8192, 40960, 24576, 256, 256}, {256, 256, 256, 256, 256, 256},
    {57344, 0, 8192, 40960, 24576, 0},
};

// A parameter is sent to the voice only when current differs from applied, the value last sent.
struct Parameter {
    uint32_t type; // low byte
    int32_t applied;
    int32_t current;
};
// The size is part of the record layout: Outputs skips 12 bytes per parameter, so 3 parameters put
// the outputs 36 bytes behind the struct.
static_assert(sizeof(Parameter) == 12);

uint8_t* Tail(UlmaSoundControl* c) {
    return reinterpret_cast<uint8_t*>(c) + sizeof(UlmaSoundControl);
}
Parameter* ParameterAt(UlmaSoundControl* c, uint32_t i) {
    return reinterpret_cast<Parameter*>(Tail(c) + sizeof(Parameter) * i);
}
int32_t* Outputs(UlmaSoundControl* c) {
    return reinterpret_cast<int32_t*>(Tail(c) + sizeof(Parameter) * c->parameterCount);
}
// The two position words exist only when their flag is set, so the eight status words move forward
// to take their place otherwise.
int32_t* StatusOutputs(UlmaSoundControl* c) {
    return Outputs(c) + (c->hasPositionOutputs != 0 ? 2 : 0);
}

void ClearPositionOutputs(UlmaSoundControl* c) {
    if (c->hasPositionOutputs != 0) std::memset(Outputs(c), 0, 8);
}
void ClearOutputs(UlmaSoundControl* c) {
    ClearPositionOutputs(c);
    if (c->hasStatusOutputs != 0) std::memset(StatusOutputs(c), 0, 32);
}

// A null voice is how the rest of the code knows that nothing is sounding, so the pointer is
// cleared along with the release.
void ReleaseVoice(UlmaSoundControl* c) {
    if (c->voice != nullptr) c->voice->Release();
    c->voice = nullptr;
}

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return std::max(lo, std::min(hi, v));
}

// Each type has its own limits: some are held to 0 to 65535, others to 0 to 32767, and type 3 goes
// to panning together with the whole offset table. Remaining types up to 136 pass unchanged, and
// higher ones are ignored.
void Apply(UlmaVoice* voice, uint32_t type, int32_t value) {
    switch (type) {
    case 0:
    case 6:
    case 7:
        voice->SetParameter(type, Clamp(value, 0, 65535));
        break;
    case 3:
        voice->SetPanning(value, &kChannelOffsets[0][0]);
        break;
    case 2:
    case 5:
    case 8:
        voice->SetParameter(type, Clamp(value, 0, 32767));
        break;
    default:
        if (type <= 136) voice->SetParameter(type, value);
        break;
    }
}

template <typename T> T HeaderWord(const void* module, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(module) + at, 4);
    if constexpr (std::is_pointer_v<T>)
        return reinterpret_cast<T>(static_cast<uintptr_t>(v));
    else
        return static_cast<T>(v);
}

void StartSound(UlmaSoundControl* c) {
    const auto* table = static_cast<const uint8_t*>(c->soundTable);
    int32_t count = 0;
    if (table != nullptr) std::memcpy(&count, table, 4);
    if (count <= 0) {
        ClearOutputs(c);
        return;
    }
    // An out-of-range selection plays the first or last entry instead of failing.
    const int32_t index = Clamp(c->selectedSound, 0, count - 1);
    UlmaSoundEntry entry;
    std::memcpy(&entry, table + 4 + sizeof(UlmaSoundEntry) * uint32_t(index), sizeof entry);
    // An entry with sample -1 is silent.
    if (entry.sample == -1) {
        ClearOutputs(c);
        return;
    }
    // The sample number and its offset must lie inside the module's bank.
    const auto* bank = HeaderWord<const uint8_t*>(c->module, kUlmaBankAddressOffset);
    // A missing bank counts as size 0, so the test below rejects it before anything is read
    // through the pointer.
    const uint32_t bankSize = bank != nullptr ? HeaderWord<uint32_t>(c->module, kUlmaBankSizeOffset) : 0;
    const uint32_t slot = 12 + 4 * uint32_t(uint16_t(entry.sample));
    // The size is tested against 4 first, because the unsigned subtraction would otherwise wrap to
    // a huge limit. Sample 3 has its offset word at byte 24.
    if (entry.sample < 0 || bankSize < 4 || slot > bankSize - 4) {
        ClearOutputs(c);
        return;
    }
    const uint8_t* at = bank + slot;
    // Offsets in the bank are big-endian: bytes 0, 1, 2, 0 give 66048.
    const uint32_t offset = uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
    if (offset >= bankSize) {
        ClearOutputs(c);
        return;
    }
    uint16_t angles[6];
    for (int i = 0; i < 5; ++i)
        angles[i] = uint16_t(entry.pans[i] << 8);
    angles[5] = uint16_t((entry.streamOffset & 0xFF) << 8);
    UlmaVoiceFactory* factory = UlmaCurrentVoiceFactory();
    UlmaVoice* voice = nullptr;
    if (factory != nullptr)
        voice = factory->CreateVoice(
            bank + offset, entry.priority, angles, HeaderWord<const char*>(c->module, kUlmaStreamPathOffset),
            HeaderWord<uint32_t>(c->module, kUlmaStreamOffsetOffset) + entry.streamOffset);
    if (voice == nullptr) {
        ReleaseVoice(c);
        ClearOutputs(c);
        return;
    }
    c->voice = voice;
    // A new voice has received nothing yet, so every parameter is sent whether or not it matches
    // applied.
    for (uint32_t i = 0; i < c->parameterCount; ++i) {
        Parameter* p = ParameterAt(c, i);
        Apply(voice, p->type & 0xFF, p->current);
        p->applied = p->current;
    }
}

// Needs a voice. Returns 1 while it sounds, or 0 once it has ended and been released.
int32_t UpdateSound(UlmaSoundControl* c) {
    for (uint32_t i = 0; i < c->parameterCount; ++i) {
        Parameter* p = ParameterAt(c, i);
        if (p->current == p->applied) continue;
        Apply(c->voice, p->type & 0xFF, p->current);
        p->applied = p->current;
    }
    uint32_t status[11];
    c->voice->GetStatus(11, status);
    // Word 0 is zero when the voice has finished. Words 1 and 2 are the position outputs and words
    // 3 to 10 the status outputs. At the end only the position is cleared, so the last status
    // stays readable.
    if (status[0] == 0) {
        ReleaseVoice(c);
        ClearPositionOutputs(c);
        return 0;
    }
    if (c->hasPositionOutputs != 0) {
        Outputs(c)[0] = int32_t(status[1]);
        Outputs(c)[1] = int32_t(status[2]);
    }
    if (c->hasStatusOutputs != 0) std::memcpy(StatusOutputs(c), status + 3, 32);
    return 1;
}

} // namespace

void UlmaSetVoiceFactory(UlmaVoiceFactory* factory) {
    gFactory = factory;
}

UlmaVoiceFactory* UlmaCurrentVoiceFactory() {
    return gFactory != nullptr ? gFactory : UlmaBuiltInVoiceFactory();
}

// The current factory forgets its descriptors before it is dropped. The built-in one is then
// cleared as well, unless it was the current one and has already been done.
void UlmaResetVoiceFactory() {
    UlmaVoiceFactory* current = UlmaCurrentVoiceFactory();
    current->ForgetDescriptors();
    if (current != UlmaBuiltInVoiceFactory()) {
        gFactory = nullptr;
        UlmaBuiltInVoiceFactory()->ForgetDescriptors();
    }
}

// Counts above 6 use row 0.
const uint16_t* UlmaChannelOffsets(uint32_t channels) {
    return kChannelOffsets[channels <= 6 ? channels : 0];
}

int32_t UlmaStepSoundControl(UlmaSoundControl* c) {
    const int32_t a = Clamp(c->requestedState, 0, 2);
    const uint8_t b = c->currentState;
    // Voice actions happen only on a change of state, so a sound that ends while 1 is still
    // requested does not restart by itself.
    if (a != b) {
        if (a == 0) {
            ReleaseVoice(c);
            ClearPositionOutputs(c);
        } else if (a == 1) {
            // Going from playing to paused and back with no voice left means the sound has already
            // ended, so it is not started again. Going from stopped to paused and then to playing
            // does start it, since the state before the pause was 0.
            if (c->voice != nullptr)
                c->voice->Resume();
            else if (!(b == 2 && c->previousState == 1))
                StartSound(c);
        } else if (c->voice != nullptr) {
            c->voice->Pause();
        }
        c->previousState = b;
        c->currentState = uint8_t(a);
    }
    int32_t result = a;
    // This also runs on the step that starts the sound, so the outputs are filled at once. Without
    // a voice the result is 0 whatever state was requested.
    if (a == 1 && c->voice != nullptr) result = UpdateSound(c);
    return c->voice == nullptr ? 0 : result;
}
