#pragma once
// The sound-module loader's game-facing calls. A module image read from
// disc is placed where the caller's placement routine says (the bank loader
// hands back a bank slot or the block the image was read into), numbered
// and kept in the loaded-module list until it is unloaded. Unloading is
// queued on the audio core and completes at the audio thread's next frame;
// the owner polls UlmaIsModuleUnloaded before it frees the memory.
//
// This form places and numbers modules; it links nothing and runs no module
// code (no fix-ups, no imports, no classes, no instances).
//
// The loader works inside the audio core: every call needs the audio-core
// System (GetAudioSystem) and takes its lock.
#include <cstdint>

// Results.
constexpr int32_t kUlmaNotInitialised = -10; // load: no audio core
constexpr int32_t kUlmaNoBlock = -6;         // load: the placement routine gave nothing
constexpr int32_t kUlmaBadImage = -8;        // load: header or sizes outside the image
constexpr int32_t kUlmaNoSuchModule = -10;   // unload: no loaded module has the id
constexpr int32_t kUlmaUnloadNotInitialised = -4;

// Header words the loader reads and writes (byte offsets in the image).
constexpr uint32_t kUlmaHeaderBytes = 88;
constexpr uint32_t kUlmaAlignmentOffset = 20;
constexpr uint32_t kUlmaModuleSizeOffset = 24;
constexpr uint32_t kUlmaBankOffsetOffset = 32;
constexpr uint32_t kUlmaBankSizeOffset = 36;
constexpr uint32_t kUlmaModuleIdOffset = 60;
constexpr uint32_t kUlmaBankAddressOffset = 64;
constexpr uint32_t kUlmaUnloadedOffset = 68;
constexpr uint32_t kUlmaStreamPathOffset = 72;
constexpr uint32_t kUlmaStreamOffsetOffset = 76;

// Where the module goes: (image, bytes, alignment) → block, or null.
using UlmaPlacement = void* (*)(void* image, uint32_t bytes, uint32_t alignment);

// Loads the image of imageBytes bytes (its header tells the kept module size,
// the sample bank and the alignment). The module id is written into the
// image; when the placement block is not the image itself, the module and
// then its sample bank are copied into it. Returns the module id (1 and up),
// kUlmaNotInitialised, kUlmaNoBlock, or kUlmaBadImage when the header or a
// size it names lies outside the image (nothing is placed then).
int32_t UlmaLoadModule(void* image, uint32_t imageBytes, const char* streamPath, uint32_t streamOffset,
                       UlmaPlacement placement);
// Marks the module unloaded and queues its removal from the list on the
// audio core. 0, kUlmaNoSuchModule or kUlmaUnloadNotInitialised.
int32_t UlmaUnloadModule(int32_t id);
// True when there is no audio core or no loaded module has the id.
bool UlmaIsModuleUnloaded(int32_t id);
// The placed module of a loaded id, or null.
void* UlmaFindModule(int32_t id);

// The sub-mix the modules' reverb sends feed (a SubMix instance; null: none).
void UlmaSetReverbDestination(void* subMix);
void* UlmaGetReverbDestination();

// Forgets every module and restarts the id counter (tests).
void UlmaResetForTesting();
