/*
 * Answers read requests by turning a game value, passed as selector a, into a label key or a
 * converted number. GetInt does the work: it picks a case by id, then looks a up in a constant
 * table, in a switch or through an attribute of a gameplay collection. GetString builds on GetInt,
 * fetching a label and copying its text out. The layer holds no state of its own and registers its
 * creator during static initialisation.
 */
#include "frontend/dal/DALLangHash.h"

#include "attrib/Database.h"
#include "frontend/dal/DALCommon.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALServices.h"
#include "gameplay/AttribRead.h"
#include "gameplay/GameplayClass.h"

#include <new>

namespace {

const DALSubLayerRegistration gRegistration(
    DALLangHash::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALLangHash; },
    DALSubLayerRegistration::kDefault);

constexpr uint32_t kNoLabel = 0x881F8EFA;

// Metric only when the options layer answers 1.
bool Metric() {
    return DALRead::Metric();
}

// labels is indexed by id - 4008: code 6010 asked through id 4009 gives 0x35840B40.
struct LocationLabels {
    int32_t code;
    uint32_t labels[3]; // 4008, 4009, 4010; 0 where the code has none
};
constexpr LocationLabels kLocations[] = {
    {6000, {0x420DC9B5, 0x85830DF2, 0xF2797681}},
    {6010, {0x420DCA19, 0x35840B40, 0xA6AEFF4F}},
    {6022, {0x420DCA1A, 0, 0}},
    {6030, {0x420DCA18, 0x358497A1, 0xA90427F0}},
    {6050, {0x420DC9D8, 0x8584B315, 0xF978F064}},
    {6071, {0x420DC9D4, 0x858426B4, 0xF723C7C3}},
    {6080, {0x420DC9F6, 0x35837EDF, 0xA459D6AE}},
    {6090, {0x420DC9F2, 0x85853F76, 0xFBCE1905}},
    {6100, {0x420DC9D0, 0x85839A53, 0xF4CE9F22}},
    {6111, {0x420DC98E, 0x8580DC6E, 0xE924D3FD}},
    {6131, {0x420DCA17, 0x3582F27E, 0xA204AE0D}},
    {6140, {0x420DC992, 0x858168CF, 0xEB79FC9E}},
    {6150, {0x420DC9B2, 0x85828191, 0xF0244DE0}},
    {6170, {0x420DC9AE, 0x8581F530, 0xEDCF253F}},
};

constexpr uint32_t kRewardKinds[12] = {0x43430727, 0xC9A64EFB, 0x443FAB5A, 0xAC122037,
                                       0x4342D430, 0x442E5F4F, 0xFFC2867C, 0xA9488CB8,
                                       0xBE4AC445, 0x443E1BC2, 0x00D841BA, 0x26C88E52};
constexpr uint32_t kRanks[7] = {0x14B2C044, 0x81A78F95, 0xE2E0B9D4, 0x151F9327,
                                0x8861EA53, 0x14B95469, 0x3EB1C0F1};
constexpr uint32_t kRaceKinds[8] = {0xBEDBCA48, 0xB857763C, 0xBFD86E7B, 0x9AC34778,
                                    0xBEDB9751, 0xBFC72270, 0xC49895DD, 0x97F9B3F9};
constexpr struct {
    int32_t code;
    uint32_t label;
} kItems[] = {{8, 0x7E3C2671},   {10, 0x45C28B68},  {72, 0xB5FA2E45},  {79, 0x7E3F720D},  {81, 0x077DAE2B},
              {84, 0x712E8201},  {85, 0x7E454DF0},  {91, 0xD9832241},  {95, 0x47392278},  {123, 0x1DAC719B},
              {124, 0x04CE5379}, {125, 0x081EE202}, {131, 0x48AB4ED7}, {144, 0x240945FA}, {146, 0x7E45ED77}};
constexpr uint32_t kStatusDefault = 0x67663FF4;
constexpr uint32_t kModes[5] = {0x7B6C67FA, 0x5E9C6E74, 0x93FCB458, 0x705F2CB4, 0x29B3EE27};

// The status label of codes -1 to 11 (0 and 5-8 share the default).
uint32_t StatusLabel(int code) {
    switch (code) {
    case -1:
        return 0x28A074A1;
    case 1:
        return 0x9BB828F9;
    case 2:
        return 0x95243169;
    case 3:
        return 0xCFD91C44;
    case 4:
        return 0xECF626BE;
    case 9:
        return 0x60040940;
    case 10:
        return 0x7F5085DD;
    case 11:
        return 0xB1CCF770;
    // Codes outside the range land here as well; GetInt still writes this label for them but
    // answers false.
    default:
        return kStatusDefault;
    }
}

// Labels above 0x7FFFFFFF come out as negative ints; the bits are kept, so a reader casts back to
// uint32_t as GetString does.
bool Answer(int* out, uint32_t label) {
    *out = int(label);
    return true;
}

} // namespace

bool DALLangHash::GetInt(DALDataId id, int* out, int a, int, int) {
    if (out == nullptr || !IsAvailable(id, -1, -1, -1)) return false;
    switch (id) {
    case 4000:
        return Answer(out, Metric() ? 0x6127965B : 0x61279EDD);
    case 4001:
        return Answer(out, 0x81D35275);
    case 4002:
        return Answer(out, Metric() ? 0xA33BBF05 : 0x0AB39F12);
    case 4003:
        return Answer(out, Metric() ? 0x0AB39FAA : 0x81D9E4F1);
    case 4004:
        return Answer(out, kNoLabel);
    case 4005:
        // Out of range writes kNoLabel and answers false, so a caller that ignores the result
        // still holds a defined key. Kinds count from 1, hence a - 1 below.
        if (a < 1 || a > 12) {
            *out = int(kNoLabel);
            return false;
        }
        return Answer(out, kRewardKinds[a - 1]);
    case 4006:
        return true;
    case 4007:
        if (a < 0 || a > 6) return false;
        return Answer(out, kRanks[a]);
    case 4008:
    case 4009:
    case 4010: {
        // Here a is the key of a gameplay collection, its bits reinterpreted as unsigned.
        const Attrib::Collection* collection = Attrib::FindCollection(kGameplayClassKey, uint32_t(a));
        if (collection == nullptr) return false;
        const Attrib::Instance instance(collection);
        const int32_t code = GameplayAttrib::Read<int32_t>(&instance, kLocationAttribute);
        // A code missing from the table, or a zero label such as 6022 under id 4009, still answers
        // true with *out unchanged, so the caller should preset it.
        for (const LocationLabels& l : kLocations) {
            if (l.code != code) continue;
            const uint32_t label = l.labels[id - 4008];
            if (label != 0) *out = int(label);
            return true;
        }
        return true;
    }
    // For a = 100 the answer is 100 in metric and 328 otherwise, from 328.084.
    case 4011:
        // The distance is a whole number of metres; feet are truncated.
        *out = Metric() ? a : DALTruncate(float(a) * 3.28084f);
        return true;
    // Metres per second to km/h or mph: a = 10 gives 22 in imperial, from 22.3699.
    case 4012:
        *out = DALTruncate(float(a) * (Metric() ? 3.6f : 2.23699f));
        return true;
    case 4013:
        if (a < 1 || a > 8) {
            *out = 0;
            return false;
        }
        return Answer(out, kRaceKinds[a - 1]);
    case 4014:
        for (const auto& item : kItems)
            if (item.code == a) return Answer(out, item.label);
        *out = 0;
        return false;
    case 4015:
        *out = int(StatusLabel(a));
        // The label is written before the range test, so a = 12 gives the default label together
        // with false.
        return a >= -1 && a <= 11;
    case 4016:
        if (a < 0 || a > 4) {
            *out = int(kModes[0]);
            return false;
        }
        return Answer(out, kModes[a]);
    default:
        return false;
    }
}

bool DALLangHash::GetString(DALDataId id, char* buffer, int size, int, int, int) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, -1, -1, -1)) return false;
    switch (id) {
    case 4000: {
        int label = 0;
        // The label comes from the same case of GetInt, so the text follows the same unit choice
        // as the key.
        if (!GetInt(4000, &label, -1, -1, -1)) return false;
        DALCopyText(buffer, size, uint32_t(label));
        return true;
    }
    case 4017:
        // The buffer is emptied even though the answer is false, so it holds a valid string
        // afterwards.
        buffer[0] = '\0';
        return false;
    default:
        return false;
    }
}
