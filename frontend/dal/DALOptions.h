#pragma once
// The options sub-layer (ids 5000-5136): the player's options in the user
// profile's options block, the renderer's video options and a few
// process-wide words, converted between their stored form and the form the
// screens use (percent texts, wrapped list steps, localised labels). Every
// call but GetDefaultInt needs a user profile.
#include "ai/AIVehicleHumanServices.h"
#include "frontend/dal/DALInterface.h"
#include "frontend/dal/DALOptionsRecord.h"

#include <string>
#include <vector>

class DALOptions : public DALInterface {
public:
    static constexpr int kSubLayerIndex = 5;

    ~DALOptions() override;

    bool IsAvailable(DALDataId id, int a, int b, int c) override;
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override;
    bool SetFloat(DALDataId id, float value, int a, int b, int c) override;
    bool AddFloat(DALDataId id, float delta, int a, int b, int c) override;
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override;
    bool SetInt(DALDataId id, int value, int a, int b, int c) override;
    bool AddInt(DALDataId id, int delta, int a, int b, int c) override;
    bool GetString(DALDataId id, char* buffer, int size, int a, int b, int c) override;
    bool GetDefaultInt(DALDataId id, int* out, int a, int b, int c) override;
    bool GetDefaultFloat(DALDataId id, float* out, int a, int b, int c) override;
};

// The process-wide words of the options.
namespace DALOptionWords {
int32_t GetAudioOutputMode();    // 5066
int32_t GetJukeboxTrack();       // 5075
int32_t GetPerformanceLevel();   // 5079: 0, 1, 2, or 4 for custom
int32_t GetPendingDisplayMode(); // 5080: -1 until first read
int32_t GetConfirmedDisplayMode();
float GetForceFeedbackStrength(); // 5006's copy for the input layer
bool GetHudFlag5045();            // 5045's copy
bool CameraChanged();             // raised by 5038's step
void ClearCameraChanged();
// Back to the start-up values (tests).
void Reset();
} // namespace DALOptionWords

// A choice of an option list: its localised label and its value.
struct FETreeOptionItem {
    std::string mName;
    float mValue = 0.0f;
};

// Restore defaults over the options a screen shows: each id whose integer
// default answers is written with its default (5047 with 1), each whose
// float default answers with that; the others keep their values.
void RestoreOptionDefaults(const DALDataId* ids, int count);

namespace DALOptionsCommands {

// The choices of an option id; empty for an id without a list.
class GetOptionList : public DLCommandObject {
public:
    explicit GetOptionList(DALDataId id) : mId(id) {}
    bool Execute() override;
    DALDataId mId;
    std::vector<FETreeOptionItem> mItems;
};

// value x 100 with the localised percent format, cut to size.
class GetPercentOptionString : public DLCommandObject {
public:
    GetPercentOptionString(float value, char* buffer, int size)
        : mValue(value), mBuffer(buffer), mSize(size) {}
    bool Execute() override;
    float mValue;
    char* mBuffer;
    int mSize;
};

class GetOptionRange : public DLCommandObject {
public:
    bool Execute() override;
    float mMinimum = 0.0f;
    float mMaximum = 0.0f;
    float mStep = 0.0f;
};

// Pending and confirmed display mode = the renderer's current mode.
class SetupPCOptions : public DLCommandObject {
public:
    bool Execute() override;
};

class ConfirmPCOptions : public DLCommandObject {
public:
    explicit ConfirmPCOptions(bool apply) : mApply(apply) {}
    bool Execute() override;
    bool mApply;
};

// The reads of a player's settings record (null: the answers without one).
class SettingsCommand : public DLCommandObject {
public:
    explicit SettingsCommand(const PlayerSettings* settings) : mSettings(settings) {}
    const PlayerSettings* mSettings;
    int mResult = 0;
};
class GetTransmission : public SettingsCommand {
public:
    using SettingsCommand::SettingsCommand;
    bool Execute() override;
};
class GetCameraType : public SettingsCommand {
public:
    using SettingsCommand::SettingsCommand;
    bool Execute() override;
};
class GetTractionControl : public SettingsCommand {
public:
    using SettingsCommand::SettingsCommand;
    bool Execute() override;
};
class GetElectronicControl : public SettingsCommand {
public:
    using SettingsCommand::SettingsCommand;
    bool Execute() override;
};
class GetABSBreaks : public SettingsCommand {
public:
    using SettingsCommand::SettingsCommand;
    bool Execute() override;
};

// Built by the demo dialog; its work is nothing.
class SetDriverAids : public DLCommandObject {
public:
    bool Execute() override { return true; }
    int mTransmission = 0;
    int mTraction = 0;
    int mStability = 0;
    int mAntiLock = 0;
};

} // namespace DALOptionsCommands

// The human driver's reads of the player's settings record, through the
// commands above; the camera step is option 5038's.
class DALHumanDriverData final : public HumanDriverData {
public:
    bool GetOption(Option option, const PlayerSettings& settings, int32_t& out) override;
    uint32_t GetControlConfigKey(const PlayerSettings& settings, int context, bool forceDefault) override;
    void NextCameraView(PlayerSettings& settings) override;
    bool UsesDefaultControls(const IPlayer& player) override;
};
DALHumanDriverData& TheDALHumanDriverData();

// The camera view of a race type's discipline as the settings record
// stores it: 0-5 5117, 6-14 5103, 16-21 5112, 23-31 5108; -1 otherwise.
int CameraAidForRaceType(int raceType);
// The race type of the running race; -1 without one.
int CurrentRaceType();
