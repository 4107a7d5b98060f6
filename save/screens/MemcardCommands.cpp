/*
 * Ties the front end's service hooks to the memory-card manager and the career's markers. The
 * language and hub-map hooks wrap their calls in commands run through DALManager, while the reward
 * hooks call the marker functions directly. InstallMemcardFrontEndServices hands one lasting
 * object of each to its service, and must run before the services can reach this code.
 */
#include "save/screens/MemcardCommands.h"

#include "frontend/dal/DALManager.h"
#include "frontend/dal/FECareer.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/career/FEHubMap.h"
#include "frontend/screens/career/FEHubRewards.h"
#include "frontend/screens/common/FEMemcardFolders.h"
#include "save/MemcardManager.h"
#include "save/QRVMemcardInterface.h"
#include "save/records/CareerRecords.h"

namespace DALMemcardCommands {

bool LoadMemcardLanguage::Execute() {
    QZ::Memcard::MemcardManager* manager = QZ::Memcard::MemcardManager::Get();
    if (manager == nullptr) return false;
    // Initialises the manager again on the interface it already holds, with the new language's
    // texts.
    manager->Init(manager->GetInterface(), FEMemcardFolders::LoadLocaleTexts(mLanguage));
    return true;
}

bool SetDoNotDafaultData::Execute() {
    QZ::Memcard::MemcardManager* manager = QZ::Memcard::MemcardManager::Get();
    if (manager == nullptr) return false;
    manager->SetDoNotDefault(mFlag);
    return true;
}

} // namespace DALMemcardCommands

namespace QZ::Memcard {
namespace {

class MemcardLanguageCommand final : public MemcardLanguage {
public:
    void LoadMemcardLanguage(int32_t id) override {
        DALMemcardCommands::LoadMemcardLanguage command(id);
        DALManager::Get().ExecuteCommand(&command, -1);
    }
};

class HubMapSaveHooks final : public FEHubMapSaveHooks {
public:
    void SetDoNotDefaultData(bool flag) override {
        DALMemcardCommands::SetDoNotDafaultData command(flag);
        DALManager::Get().ExecuteCommand(&command, -1);
    }
};

// The hub's rewards through the career's marker system; the hub facts stay
// those of the base.
class HubMarkerRewards final : public FEHubRewardHooks {
public:
    void RedeemMarker(uint32_t type, uint32_t value, uint32_t extra, int kind) override {
        // The qualified name is needed: a plain RedeemMarker would find this method and call
        // itself without end.
        QZ::Memcard::RedeemMarker(int32_t(type), int32_t(value), extra, kind);
    }
    void ClearPendingRewards(int kind) override {
        // The base does its own clearing even when there is no marker manager.
        FEHubRewardHooks::ClearPendingRewards(kind);
        if (FEMarkerManager* markers = GetFEMarkerManager()) markers->ClearMarkerParts(kind);
    }
    bool FindPartOffer(int kind, uint32_t part, uint32_t& first, uint32_t& partId) override {
        const FEMarkerManager* markers = GetFEMarkerManager();
        FEMarkerManager::Reward words{};
        // On failure first and partId are left untouched, so a caller may rely on them only after
        // true.
        if (markers == nullptr || !markers->FindMarkerPart(kind, part, &words)) return false;
        first = words.words[0];
        partId = words.words[1];
        return true;
    }
};

} // namespace

void InstallMemcardFrontEndServices() {
    // Static because the services are given the objects' addresses, which must stay valid after
    // this call.
    static MemcardLanguageCommand language;
    static HubMapSaveHooks hubMap;
    static HubMarkerRewards rewards;
    MemcardLanguageService::Install(&language);
    FEHubMapSaveHooksService::Install(&hubMap);
    FEHubRewardHooksService::Install(&rewards);
    InstallCareerMarkerRewards();
}

} // namespace QZ::Memcard
