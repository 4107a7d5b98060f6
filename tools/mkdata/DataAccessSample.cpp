#include "tools/mkdata/DataAccessSample.h"

#include "attrib/Key.h"
#include "attrib/Types.h"
#include "camera/CameraSettings.h"
#include "camera/writers/CameraSettingsWriter.h"
#include "car/FEBlueprintRide.h"
#include "frontend/dal/DALVehicle.h"
#include "frontend/dal/DALVehicleCommands.h"

namespace SampleData {

namespace {

constexpr uint32_t kFrontEndClass = Attrib::StringToKey("frontend");
constexpr uint32_t kFrontEndMode = 0x0DE009BE;  // int32: the car's race mode
constexpr uint32_t kFrontEndStock = 0xFBCF1A48; // bool: listed as a stock car
constexpr uint32_t kPriceWord = 16;             // word 4 of the layout
constexpr int32_t kDefaultCarPrice = 25000;
constexpr uint32_t kCameraSetClass = 0xA5B543B7;
constexpr uint32_t kCameraRecordClass = 0x82DB3963;
// Byte 60: the view is available; the rest is the driving camera's tuning.
constexpr uint32_t kCameraRecordSize = CameraSettingsData::kLayoutSize;
// The view records of a camera set: views 0 and 2 to 8, then view 5 of a
// two-player race; view 1 is the set's own record, which the set's layout
// also names first.
constexpr uint32_t kViewAttributes[9] = {0x7EC95311, 0x7C16918B, 0xFF75EFD9, 0xF882A69B, 0xF8E4CDD5,
                                         0x0EFD238F, 0xFBAB2C4C, 0xF02EC178, 0x85B50860};
// The sample car offers the chase views 0 to 3; the rest are not available.
constexpr uint8_t kViewAvailable[9] = {1, 1, 1, 0, 0, 0, 0, 0, 0};
// The point of view each record tunes.
constexpr int kRecordPov[9] = {0, 2, 3, 4, 5, 6, 7, 8, 5};

uint32_t Type(const char* name) {
    return Attrib::StringToKey(name);
}

} // namespace

void AddDataAccessRecords(Attrib::VaultWriter& w) {
    // The front end's car attributes and the default preset car's own
    // collection: grip, not a stock car, and its price.
    w.Define(kFrontEndClass, kFrontEndMode, Type("QZ::Reflection::Int32"), 4);
    w.Define(kFrontEndClass, kFrontEndStock, Type("QZ::Reflection::Bool"), 1);
    const uint32_t carFrontEnd = DALCarAttributes::kDefaultPreset;
    w.AddCollection(kFrontEndClass, carFrontEnd);
    w.Set(kFrontEndClass, carFrontEnd, kFrontEndMode, int32_t(0));
    w.Set(kFrontEndClass, carFrontEnd, kFrontEndStock, uint8_t(0));
    w.SetLayout(kFrontEndClass, carFrontEnd, kPriceWord, kDefaultCarPrice);

    // The default preset ride: the sample car at level 0, raced in grip.
    const uint32_t P = FEBlueprintRide::kPresetRideClassKey;
    w.AddClass(P, 0);
    w.Define(P, FEBlueprintRide::kPresetCarNameKey, Type("QZ::Reflection::Text"), 4);
    w.Define(P, DALCarAttributes::kPresetMode, Type("QZ::Reflection::Int32"), 4);
    w.Define(P, DALCarAttributes::kPresetLevel, Type("QZ::Reflection::Int32"), 4);
    w.AddCollection(P, DALCarAttributes::kDefaultPreset);
    w.SetText(P, DALCarAttributes::kDefaultPreset, FEBlueprintRide::kPresetCarNameKey, "SAMPLE_CAR");
    w.Set(P, DALCarAttributes::kDefaultPreset, DALCarAttributes::kPresetMode, int32_t(0));
    w.Set(P, DALCarAttributes::kDefaultPreset, DALCarAttributes::kPresetLevel, int32_t(0));

    // The sample car's camera set (keyed by its render collection's name)
    // and its view records.
    w.AddClass(kCameraSetClass, sizeof(Attrib::RefSpec));
    for (uint32_t key : kViewAttributes)
        w.Define(kCameraSetClass, key, Type("GCollectionKey"), 4);
    const uint32_t set = Attrib::HashString("SAMPLE_CAR");
    w.AddCollection(kCameraSetClass, set);
    w.AddClass(kCameraRecordClass, kCameraRecordSize);
    CameraWriters::DefineCameraSettings(w);
    for (int i = 0; i < 9; ++i) {
        const uint32_t record = Attrib::StringToKey("SAMPLE_CAR.camera") + uint32_t(i);
        w.AddCollection(kCameraRecordClass, record);
        CameraWriters::SetPovValues(w, record, CameraWriters::SamplePov(kRecordPov[i]));
        w.SetLayout(kCameraRecordClass, record, 60, kViewAvailable[i]);
        w.Set(kCameraSetClass, set, kViewAttributes[i], record);
    }
    w.AddCollection(kCameraRecordClass, set); // view 1: the set's own record
    CameraWriters::SetPovValues(w, set, CameraWriters::SamplePov(1));
    w.SetLayout(kCameraRecordClass, set, 60, uint8_t(1));
    w.SetLayout(kCameraSetClass, set, 0, Attrib::RefSpec(kCameraRecordClass, set));
    // A car that names no camera set of its own gets the near chase camera.
    const uint32_t defaultKey = Attrib::StringToKey("default");
    w.AddCollection(kCameraRecordClass, defaultKey);
    CameraWriters::SetPovValues(w, defaultKey, CameraWriters::SamplePov(2));
    CameraWriters::WriteSampleBehaviours(w);
    CameraWriters::WriteTracksideCameraSettings(w);
}

void AddDataAccessRaceRecords(Attrib::VaultWriter& w, uint32_t gameplayClass, uint32_t raceRoot) {
    w.Define(gameplayClass, DALVehicle::kNitrousRaceAttribute, Type("QZ::Reflection::Bool"), 1);
    w.Set(gameplayClass, raceRoot, DALVehicle::kNitrousRaceAttribute, uint8_t(1));
}

} // namespace SampleData
