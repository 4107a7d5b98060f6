/*
 * Holds the fixed table that gives each announcer event its sound-object lookup record, and beside
 * it a parallel array of handles that starts out unresolved. Both arrays use the same index, the
 * AnnouncerEvent value, so whoever resolves an event reads the record at an index and stores the
 * result in the handle at that index. A static initialiser puts the handles in their unresolved
 * state before main runs, and the same reset can be called again later to drop what was resolved.
 */
#include "audio/speech/soundai/SpeechEvents.h"

namespace Speech {

namespace {

// The position in this table is the event's number, so the order must match the AnnouncerEvent
// values: CountDown_ is the thirtieth entry and kCountDown is 29. Inserting or removing an entry
// shifts the ones after it, and the enum and kAnnouncerEventCount have to change with it. Too many
// entries fail to compile, but too few leave zeroed records at the end without an error.
constexpr VriskLookupRecord kEvents[kAnnouncerEventCount] = {
    {"Hub_Aa_", kAnnouncerModuleId, 0x46D3},        {"Hub_Ab", kAnnouncerModuleId, 0x1F6D},
    {"Hub_Ba_", kAnnouncerModuleId, 0x3910},        {"Hub_Bc", kAnnouncerModuleId, 0x5999},
    {"Hub_Ca_", kAnnouncerModuleId, 0x06FF},        {"Hub_Cc1", kAnnouncerModuleId, 0x17AC},
    {"Hub_Cc2", kAnnouncerModuleId, 0x5384},        {"Hub_Cc3", kAnnouncerModuleId, 0x2F9D},
    {"Hub_Cd", kAnnouncerModuleId, 0x6B05},         {"Hub_ConsecLoss", kAnnouncerModuleId, 0x6374},
    {"Hub_ConsecWin", kAnnouncerModuleId, 0x6133},  {"Hub_CrrProg", kAnnouncerModuleId, 0x448A},
    {"Hub_DamgAa1", kAnnouncerModuleId, 0x4113},    {"Hub_DamgAa2", kAnnouncerModuleId, 0x053B},
    {"Hub_DamgAa3", kAnnouncerModuleId, 0x7922},    {"Hub_DamgAb_", kAnnouncerModuleId, 0x3975},
    {"Hub_E_", kAnnouncerModuleId, 0x602A},         {"Hub_EliteInvt", kAnnouncerModuleId, 0x6850},
    {"Hub_EntCrash", kAnnouncerModuleId, 0x7D55},   {"Hub_EntDefeat", kAnnouncerModuleId, 0x2835},
    {"Hub_EntLose", kAnnouncerModuleId, 0x26A7},    {"Hub_Exit_", kAnnouncerModuleId, 0x6216},
    {"Hub_Int_", kAnnouncerModuleId, 0x295F},       {"Hub_Kings_", kAnnouncerModuleId, 0x5797},
    {"Hub_NO", kAnnouncerModuleId, 0x0349},         {"Hub_Pnk", kAnnouncerModuleId, 0x3BB9},
    {"Hub_Prog_", kAnnouncerModuleId, 0x0B74},      {"Hub_SDH_", kAnnouncerModuleId, 0x057C},
    {"Hub_SDInvite", kAnnouncerModuleId, 0x7B76},   {"CountDown_", kAnnouncerModuleId, 0x25DF},
    {"DragBurn_", kAnnouncerModuleId, 0x1261},      {"DragTree_", kAnnouncerModuleId, 0x327D},
    {"Pre_Aa", kAnnouncerModuleId, 0x74AC},         {"Pre_Ab", kAnnouncerModuleId, 0x1AAD},
    {"Pre_Ba", kAnnouncerModuleId, 0x363A},         {"Pre_Bb", kAnnouncerModuleId, 0x3358},
    {"Pre_Ca", kAnnouncerModuleId, 0x6171},         {"Pre_Cb", kAnnouncerModuleId, 0x2E24},
    {"Pre_Da", kAnnouncerModuleId, 0x36A8},         {"Pre_Db", kAnnouncerModuleId, 0x52D5},
    {"Pre_Ea", kAnnouncerModuleId, 0x6B63},         {"Pre_Eb", kAnnouncerModuleId, 0x4110},
    {"Pre_Fa", kAnnouncerModuleId, 0x4765},         {"Pre_Fb", kAnnouncerModuleId, 0x01F4},
    {"Pre_Ga", kAnnouncerModuleId, 0x3842},         {"Pre_Gb", kAnnouncerModuleId, 0x34DB},
    {"Pre_Ha", kAnnouncerModuleId, 0x4733},         {"Pre_HandiA_", kAnnouncerModuleId, 0x24F1},
    {"Pre_HandiB_", kAnnouncerModuleId, 0x3E41},    {"Pre_Hb", kAnnouncerModuleId, 0x3815},
    {"Pre_KingA", kAnnouncerModuleId, 0x5E75},      {"Pre_KingB", kAnnouncerModuleId, 0x32D4},
    {"Pre_M_Aa", kAnnouncerModuleId, 0x3CA8},       {"Pre_M_Ab", kAnnouncerModuleId, 0x338E},
    {"Pst_DisqA", kAnnouncerModuleId, 0x7E94},      {"Pst_DisqB", kAnnouncerModuleId, 0x3533},
    {"Pst_DisqC", kAnnouncerModuleId, 0x67A1},      {"Pst_DragTrnyA", kAnnouncerModuleId, 0x7726},
    {"Pst_DragTrnyB", kAnnouncerModuleId, 0x4564},  {"Pst_DriftTrnyA", kAnnouncerModuleId, 0x7306},
    {"Pst_DriftTrnyB", kAnnouncerModuleId, 0x0830}, {"Pst_Ext", kAnnouncerModuleId, 0x421B},
    {"Pst_NextRound", kAnnouncerModuleId, 0x1818},  {"Pst_Wheelie", kAnnouncerModuleId, 0x4D30},
    {"Pst_Winner", kAnnouncerModuleId, 0x3FE4},     {"Pst_Woohoo", kAnnouncerModuleId, 0x355D},
    {"Pst_Qaul", kAnnouncerModuleId, 0x1991},       {"Pst_Rec", kAnnouncerModuleId, 0x16BC},
    {"Pst_Wd", kAnnouncerModuleId, 0x294E},         {"Pst_Wdg", kAnnouncerModuleId, 0x2629},
    {"Pst_WG", kAnnouncerModuleId, 0x6528},         {"Df_Crnr", kAnnouncerModuleId, 0x1263},
    {"Df_Done", kAnnouncerModuleId, 0x6CB0},        {"Dfs_Clip", kAnnouncerModuleId, 0x2656},
    {"Dft_Lost", kAnnouncerModuleId, 0x2B67},       {"Dft_Clip", kAnnouncerModuleId, 0x6798},
    {"Dft_Off", kAnnouncerModuleId, 0x4833},        {"Dft_Touch", kAnnouncerModuleId, 0x60A1},
    {"Dg_Disq", kAnnouncerModuleId, 0x3FB3},        {"Dg_OffLine", kAnnouncerModuleId, 0x5AEB},
    {"Dg_Prog", kAnnouncerModuleId, 0x7F2D},        {"Dg_Wheelie", kAnnouncerModuleId, 0x4366},
    {"Gp_Filler", kAnnouncerModuleId, 0x5E67},      {"Gp_LpC", kAnnouncerModuleId, 0x0104},
    {"Gp_Prog", kAnnouncerModuleId, 0x79FE},        {"In_Spin", kAnnouncerModuleId, 0x7848},
    {"In_Start", kAnnouncerModuleId, 0x1435},       {"In_Idle", kAnnouncerModuleId, 0x70F7},
    {"In_CrA", kAnnouncerModuleId, 0x6C07},         {"In_CrB", kAnnouncerModuleId, 0x0988},
    {"In_CrR", kAnnouncerModuleId, 0x66CC},
};

// Handles are changed in place through the reference that AnnouncerEventHandle returns, so every
// caller sees the same state.
VriskHandle gHandles[kAnnouncerEventCount];

// Constructed after gHandles because it is defined below it in the same file. Static initialisers
// in other files have no such order, so they can't rely on the handles being reset yet.
struct InitHandles {
    InitHandles() { ResetAnnouncerEventHandles(); }
} gInitHandles;

} // namespace

// An index outside 0..90 answers the record of event 0, so -1 and 91 both give Hub_Aa_. The
// reference points into the constant table and stays valid for the whole run.
const VriskLookupRecord& AnnouncerEventLookup(int index) {
    return kEvents[index >= 0 && index < kAnnouncerEventCount ? index : 0];
}

// The same fallback as the lookup, but this reference can be written: storing through an
// out-of-range index changes the handle of event 0.
VriskHandle& AnnouncerEventHandle(int index) {
    return gHandles[index >= 0 && index < kAnnouncerEventCount ? index : 0];
}

// The pair of a null pointer and -3 is the unresolved state. Handles fetched earlier by reference
// change too, while copies keep their old values.
void ResetAnnouncerEventHandles() {
    for (VriskHandle& h : gHandles)
        h = {nullptr, -3};
}

} // namespace Speech
