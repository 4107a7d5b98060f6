#pragma once
// The announcer's speech events: 91 names with their sound-object lookup
// records (module 0x54E8) and handles, unresolved at start-up and resolved
// by the game speech module when its sound-object module is registered.
#include "audio/engine/modules/Vrisk.h"

#include <cstdint>

namespace Speech {

constexpr uint16_t kAnnouncerModuleId = 0x54E8;
constexpr int kAnnouncerEventCount = 91;

enum AnnouncerEvent : int {
    kHubAa = 0,
    kCountDown = 29,
    kDragBurn = 30,
    kDragTree = 31,
    kPreMAa = 52,
    kPreMAb = 53,
    kPstDisqA = 54,
    kPstDisqB = 55,
    kPstDisqC = 56,
    kPstDragTrnyA = 57,
    kPstDragTrnyB = 58,
    kPstDriftTrnyA = 59,
    kPstDriftTrnyB = 60,
    kPstExt = 61,
    kPstWheelie = 63,
    kPstWinner = 64,
    kPstWoohoo = 65,
    kPstRec = 67,
    kPstWd = 68,
    kPstWdg = 69,
    kPstWG = 70,
    kDfCrnr = 71,
    kDfDone = 72,
    kDfsClip = 73,
    kDftLost = 74,
    kDftOff = 76,
    kDgDisq = 78,
    kDgOffLine = 79,
    kDgProg = 80,
    kDgWheelie = 81,
    kGpFiller = 82,
    kGpLpC = 83,
    kGpProg = 84,
    kInSpin = 85,
    kInStart = 86,
    kInIdle = 87,
    kInCrA = 88,
    kInCrB = 89,
};

const VriskLookupRecord& AnnouncerEventLookup(int index);
VriskHandle& AnnouncerEventHandle(int index);
// Puts every handle back to unresolved.
void ResetAnnouncerEventHandles();

} // namespace Speech
