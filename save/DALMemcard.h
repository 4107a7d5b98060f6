#pragma once
// The memory-card data-access sub-layer: the save values the front end reads
// and sets through data ids 19000 to 19015 (career statistic 12, the files'
// states and search counts, the car-database checksum, the game version,
// whether the save device is busy, the manager's service step).
#include "frontend/dal/DALInterface.h"

class DALMemcard : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 19;
    static constexpr DALDataId kIdStat12 = 19000;
    static constexpr DALDataId kIdProfileNeedsNoAction = 19001;
    static constexpr DALDataId kIdProfileInSync = 19002;
    static constexpr DALDataId kIdCareerNeedsNoAction = 19003;
    static constexpr DALDataId kIdCareerInSync = 19004;
    static constexpr DALDataId kIdCareerDescription = 19005;
    static constexpr DALDataId kIdCareerEntryValue = 19006; // the career header's progression
    static constexpr DALDataId kIdProfileFound = 19007;
    static constexpr DALDataId kIdCareerFound = 19008;
    static constexpr DALDataId kIdCarDbChecksum = kDalIdCarDbChecksum;
    static constexpr DALDataId kIdGameVersion = 19010;
    static constexpr DALDataId kIdGameVersionValid = 19011;
    static constexpr DALDataId kIdDeviceBusy = 19012;
    static constexpr DALDataId kIdDeviceReady = 19013;
    static constexpr DALDataId kIdStatusByte = 19014;
    static constexpr DALDataId kIdServiceStep = 19015;

    DALMemcard() : DALInterface(kSubLayerIndex) {}

    // Memory-card support on, the manager present with its device ready, and
    // the front-end memory-card interface present.
    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool SetFloat(DALDataId id, float value, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    // 19000 career statistic 12; 19009 the checksum; 19015 the manager's
    // service step with the value as the frame time in milliseconds.
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    // 19005: the language text of the career header's hub key (the career
    // entry's summary title); false while the career file has no header.
    bool GetString(DALDataId id, char* out, int size, int a, int b, int c) override;
};

namespace QZ::Memcard {
class IMemcardFile;
// The file's loaded flag is set, memory-card support is off or the save
// device is not ready.
bool MemcardFileNeedsNoAction(const IMemcardFile* file);
} // namespace QZ::Memcard
