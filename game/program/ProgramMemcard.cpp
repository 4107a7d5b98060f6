#include "game/program/ProgramMemcard.h"

#include "audio/game/QZXSound.h"
#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "frontend/engine/framework/FEManager.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/screens/common/FEMemcardFolders.h"
#include "game/flow/Pause.h"
#include "game/main/Frame.h"
#include "game/main/GameMain.h"
#include "game/program/OldSaveSearch.h"
#include "gameplay/GRaceParameters.h"
#include "gameplay/GRaceStatus.h"
#include "gameplay/ShadowCarRecords.h"
#include "save/MemcardFiles.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/device/Ostrel.h"
#include "save/records/CareerRecords.h"
#include "save/records/ProfileRecords.h"
#include "save/screens/FEMemcardScreens.h"
#include "save/screens/MemcardCommands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace QZ::Memcard;

constexpr uint32_t kGameTitleKey = 0xFAB1E830;
constexpr DALDataId kEffectsVolume = 5015;

std::unique_ptr<PCMemcardManager> gManager;
FrameHook gFrontEndStep = nullptr;
std::vector<std::string> gResults;
// Why saves failed, one line each, for the summary after the results.
std::vector<std::string> gFailureLines;

const char* LanguageText(uint32_t key) {
    return LookupLanguageString(key);
}

bool LanguageTextExists(const char* name) {
    return IsLanguageStringPresent(StringHash(name));
}

bool MayPause() {
    return CanPauseGame();
}

// The memory-card layer's questions of the screen flows: a flow of a state
// type runs, and the deepest one is told of a memory-card flow.
bool IsStateTypeActive(int type) {
    FEManager* root = FEManager::Get();
    return root != nullptr && root->IsInStateOfType(type);
}

void NotifyDeepestScreen() {
    if (FEManager* root = FEManager::Get()) root->SendShowMemcardFlowToDeepestChild();
}

std::string gDocuments;
bool gRootFixed = false;
OldSaveFolders gOldSaveFolders; // the base folders; the names come with the language tables
platform::settings::ISettingsStore* gSettings = nullptr;

// The saves folder: the documents folder's game-title subfolder. The title
// comes with the language tables, which load after start-up: the folder is
// fixed once the title is known or the first operation starts.
void SettleRoot() {
    if (gRootFixed || !gManager || !gManager->GetLibrary()) return;
    const char* title = LookupLanguageString(kGameTitleKey);
    std::string root = gDocuments;
    // A title that is not one plain folder name keeps the documents folder.
    if (!root.empty() && title && *title) FEMemcardFolders::SaveFolderPath(gDocuments, title, root);
    if (title || gManager->GetCurrentFile()) {
        gRootFixed = true;
        OldSaveFolders folders = gOldSaveFolders;
        ReadOldSaveFolderNames(folders, LookupLanguageString(FEMemcardFolders::kOldSaveFolderText), gSettings,
                               GetSettingsKeyPath());
        gManager->SetOldSaveFolders(std::move(folders));
        gManager->Init(gManager->GetInterface(), FEMemcardFolders::LoadLocaleTexts(GetCurrentLanguageId()));
        // The profile's name default needs the language tables too.
        if (!CurrentProfileName()[0])
            if (UserProfile* profile = GetUserProfile(0))
                if (const char* name = LookupLanguageString(UserProfileSavable::kDefaultNameKey))
                    profile->SetName(name);
        if (!root.empty()) platform::fs::CreateFolders(root);
    }
    if (gManager->GetLibrary()->GetRoot() != root) {
        gManager->GetLibrary()->SetRoot(root);
        // A save stopped between writing its new copy and putting it in
        // place left that copy behind: the saves folder is tidied once it
        // is known, and each copy found is reported.
        if (gRootFixed && !root.empty())
            for (const Ostrel::InterruptedSave& save : gManager->GetLibrary()->RecoverInterruptedSaves())
                std::fprintf(stderr, "tarmac: memcard: %s\n", Ostrel::DescribeInterruptedSave(save).c_str());
    }
}

// The front end's step, then one step of the save device.
void FrontEndThenMemcard(const FrameContext& frame) {
    if (gFrontEndStep) gFrontEndStep(frame);
    if (!gManager) return;
    SettleRoot();
    const uint32_t ms = frame.frameTimeMs16 >> 16;
    gManager->Update(ms);
}

// Notes the outcome of every operation the manager reports to the game.
class NotingManager final : public PCMemcardManager {
public:
    void OnSaveDone(const char* entryName) override {
        Note("save", entryName, 1, 0);
        MemcardManager::OnSaveDone(entryName);
    }
    void OnLoadDone(const char* entryName) override {
        Note("load", entryName, 1, 0);
        MemcardManager::OnLoadDone(entryName);
    }
    void OnFailed(int32_t result, int32_t code) override {
        IMemcardFile* file = GetCurrentFile();
        const char* entry = file ? file->EntryName() : "";
        Note("fail", entry, result, code);
        // A save the disk refused says where and why, at once and in the
        // summary.
        const Ostrel::Instance* library = GetLibrary();
        if (library != nullptr && library->LastSaveFailure().reason != Ostrel::SaveFailure::kNone) {
            const std::string line = std::string("tarmac: memcard: the save ") + entry +
                                     " failed: " + Ostrel::DescribeSaveFailure(library->LastSaveFailure());
            std::fprintf(stderr, "%s\n", line.c_str());
            gFailureLines.push_back(line);
        }
        MemcardManager::OnFailed(result, code);
    }

private:
    static void Note(const char* what, const char* entry, int result, int code) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s %s %d %d", what, entry ? entry : "", result, code);
        gResults.push_back(line);
    }
};

// The ghost of the running race: named after its event id, saved from the
// kept best recording, loaded into the one loaded shadow.
const char* RaceEventId() {
    GRaceStatus* status = GRaceStatus::Get();
    GRaceParameters* race = status ? status->GetRaceParameters() : nullptr;
    return race ? race->GetEventID() : nullptr;
}

// The ghost screen's test: the record holder can take a ghost for the
// current race (data id 3045) and a best recording is kept.
bool ShadowSavable() {
    ShadowCarRecords* records = ShadowCarRecords::Get();
    int ready = 0;
    return records && DALManager::Get().GetInt(3045, &ready, -1, -1, -1) && ready != 0 &&
           records->GetBestData() != nullptr;
}

bool PrepareShadow(int32_t* opponent, char* text64, const uint8_t** recording) {
    ShadowCarRecords* records = ShadowCarRecords::Get();
    const GhostRecording* best = records ? records->GetBestData() : nullptr;
    if (!best || !ShadowCarRecords::IsRecordingAllowed()) return false;
    int value = 0;
    if (DALManager::Get().GetInt(18002, &value, -1, -1, -1)) *opponent = value;
    if (!DALManager::Get().GetString(2038, text64, 64, -1, -1, -1)) text64[0] = 0;
    text64[63] = 0;
    *recording = reinterpret_cast<const uint8_t*>(best);
    return true;
}

void TakeShadow(const uint8_t* data, uint32_t size) {
    ShadowCarRecords* records = ShadowCarRecords::Get();
    if (!records) return;
    records->ResizeShadows(1);
    // A recording that fails its own check is not taken.
    records->SetShadowData(data, size, 0);
}

void HandAudioOutputMode(int32_t value) {
    if (QZXSound* sound = QZXSound::Get()) sound->SetOutputMode(value);
}

void ClearShadows() {
    if (ShadowCarRecords* records = ShadowCarRecords::Get()) records->ClearShadows();
}

} // namespace

void InstallMemcard(const std::string& documents, const platform::Backends& backends) {
    const platform::fs::Folders& folders = backends.folders;
    SetOnlineLoginStore(backends.settings);
    RegisterProfileRecords();
    RegisterCareerRecords();
    SetCareerTextExists(&LanguageTextExists);
    MemcardFrontEndHooks hooks;
    hooks.localizedText = &LanguageText;
    hooks.profileName = &CurrentProfileName;
    hooks.careerName = &CurrentCareerName;
    hooks.mayPauseNow = &MayPause;
    hooks.isStateTypeActive = &IsStateTypeActive;
    hooks.notifyDeepestScreen = &NotifyDeepestScreen;
    hooks.packedToWide = &PackedToUSC2;
    QRVMemcardInterface::SetHooks(hooks);
    MemcardFileSet files = CreateMemcardFiles();
    auto* iface =
        new QRVMemcardInterface(std::move(files.profile), std::move(files.career), std::move(files.ghost));
    gManager = std::make_unique<NotingManager>();
    gManager->Init(iface, {});
    gDocuments = documents;
    if (gDocuments.empty()) {
        const platform::fs::Status st = folders.Get(platform::fs::FolderKind::Documents, true, gDocuments);
        if (!st.Ok()) gDocuments.clear();
    }
    // Old saves are looked for in the documents folder and the local data
    // folder.
    gSettings = backends.settings;
    gOldSaveFolders = OldSaveFolders{};
    gOldSaveFolders.documents = gDocuments;
    if (!folders.Get(platform::fs::FolderKind::LocalData, true, gOldSaveFolders.localData).Ok())
        gOldSaveFolders.localData.clear();
    gRootFixed = false;
    SettleRoot();
    MemcardGameHooks game;
    game.currentRaceEventId = &RaceEventId;
    game.shadowSavable = &ShadowSavable;
    game.prepareShadow = &PrepareShadow;
    game.takeShadow = &TakeShadow;
    game.clearShadows = &ClearShadows;
    game.audioOutputMode = &HandAudioOutputMode;
    SetMemcardGameHooks(game);
    InstallMemcardFlows();
    InstallMemcardFrontEndServices();
    gFrontEndStep = SetFrameHook(FrameStep::FrontEnd, &FrontEndThenMemcard);
}

bool SavedProfileExists() {
    // The saves folder is settled (and a save stopped before its rename
    // tidied) before it is looked in: a profile whose whole copy was left
    // under its new name is one that is saved.
    SettleRoot();
    std::string root = gDocuments;
    const char* title = LookupLanguageString(kGameTitleKey);
    if (root.empty()) return false;
    if (title && *title) FEMemcardFolders::SaveFolderPath(gDocuments, title, root);
    const std::string prefix = "ALIAS_"; // the profile's entries (MemcardProfile::Prefix)
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.compare(0, prefix.size(), prefix) != 0 || !it->is_directory(ec)) continue;
        if (std::filesystem::is_regular_file(it->path() / name, ec)) return true;
    }
    return false;
}

std::string FormatMemcardSummary() {
    std::string line = "tarmac: memcard";
    if (gResults.empty()) line += " nothing";
    for (size_t i = 0; i < gResults.size(); ++i)
        line += (i ? ", " : " ") + gResults[i];
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    line += std::string("; profile ") + CurrentProfileName();
    const bool profileSync = iface && iface->GetProfileFile() && iface->GetProfileFile()->IsInSync();
    const bool careerSync = iface && iface->GetCareerFile() && iface->GetCareerFile()->IsInSync();
    line += std::string("; in sync ") + (profileSync ? "1" : "0") + " " + (careerSync ? "1" : "0");
    // The garage the career holds at the end: a second line, so that the
    // line above keeps its form.
    int cars = 0;
    if (const FEPlayerCarDB* db = GetPlayerCarDB())
        for (const FEPlayerCarEntry& e : db->mEntries)
            cars += e.InUse() ? 1 : 0;
    line += "\ntarmac: memcard garage " + std::to_string(cars) + " cars";
    for (const std::string& failure : gFailureLines)
        line += "\n" + failure;
    // The profile's first audio option (the effects' volume) as it stands at
    // the end: what a saved and loaded profile brings back.
    float effects = 0.0f;
    if (DALManager::Get().GetFloat(kEffectsVolume, &effects, -1, -1, -1)) {
        char text[64];
        std::snprintf(text, sizeof text, "\ntarmac: memcard options effects volume %.2f", double(effects));
        line += text;
    }
    return line;
}
