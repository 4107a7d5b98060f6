/*
 * Supplies the leaderboard screens with race days, titles, headers and player details from the
 * game's own data. Build walks the map's tiers once, leaving the hub keys in the race days and the
 * hub names in mNames, and the event methods then take an index into such a race day. Titles come
 * from the names the last Build kept, so it has to run first, while headers are read afresh from
 * the hub. One object answers both the race-day and the player service.
 */
#include "online/play/screens/OnlineLeaderboard.h"

#include "frontend/dal/DALHub.h"
#include "frontend/dal/DALManager.h"
#include "gameplay/GHub.h"
#include "gameplay/GKelmorathGame.h"
#include "gameplay/GRaceDayRecord.h"
#include "online/play/ContentTransfers.h"
#include "online/play/screens/FeOnlineUserPopup.h"
#include "online/play/screens/GameMessenger.h"
#include "online/service/User.h"

#include <cstring>

namespace {
constexpr int kLeaderboardPopupMode = 3;
constexpr int kCustomRaceDayKind = 8;
constexpr int kDalTrackName = 4008;
using DALHubCommands::GetMapHubs;
using DALHubCommands::MapHubEntry;
using DALHubCommands::MapHubEventLine;
using DALHubCommands::MapTierEntry;
} // namespace

void GameLeaderboard::Build(std::vector<LBRaceDay>& days, bool allTiers) {
    // Both results are emptied before the query, so a failed one leaves no race days and no names
    // from an earlier build.
    days.clear();
    mNames.clear();
    GetMapHubs map(allTiers);
    if (!map.Execute()) return;
    for (const MapTierEntry& tier : map.mTiers) {
        LBRaceDay day;
        day.hubKey = tier.leadHub;
        for (const MapHubEntry& hub : tier.hubs) {
            std::vector<uint32_t> races;
            for (const MapHubEventLine& event : hub.events)
                races.push_back(event.eventKey);
            // Pushed together with the hub's key, even when the hub has no events: index i must
            // mean the same hub in day.events and day.hubs.
            day.events.push_back(std::move(races));
            day.hubs.push_back(hub.key);
            mNames[hub.key] = hub.nameHash;
        }
        days.push_back(std::move(day));
    }
}

bool GameLeaderboard::EventPasses(const LBRaceDay& day, int event) {
    return event >= 0 && size_t(event) < day.hubs.size() && day.hubs[size_t(event)] != 0;
}

uint32_t GameLeaderboard::EventTitle(const LBRaceDay& day, int event) {
    if (event < 0 || size_t(event) >= day.hubs.size()) return 0;
    const auto it = mNames.find(day.hubs[size_t(event)]);
    return it != mNames.end() ? it->second : 0;
}

LeaderboardRaceDays::Header GameLeaderboard::EventHeader(const LBRaceDay& day, int event) {
    Header header;
    if (event < 0 || size_t(event) >= day.hubs.size()) return header;
    const uint32_t key = day.hubs[size_t(event)];
    GKelmorathGame* game = GKelmorathGame::Get();
    const GHub* hub = game != nullptr ? game->FindHub(key) : nullptr;
    if (hub == nullptr) return header;
    // A custom race day is titled by its record's name and track and returns here, so its
    // organisation stays at the header's default.
    DALHubCommands::GetHubIsType custom(key, kCustomRaceDayKind);
    if (custom.Execute() && custom.mResult) {
        Gameplay::GHubRecord record;
        hub->GetHubRecord(record);
        header.custom = true;
        header.name = record.GetRaceName();
        // Starts at 0 so the header gets a defined value even if the lookup writes nothing.
        int track = 0;
        DALManager::Get().GetInt(kDalTrackName, &track, int(record.GetTrack()), -1, -1);
        header.track = uint32_t(track);
        return header;
    }
    DALHubCommands::GetHubOrgName organisation(key);
    if (organisation.Execute()) header.organisation = organisation.mText;
    return header;
}

const char* GameLeaderboard::OwnName() {
    const Zorv::User* user = ContentTransfer::LoggedInUser();
    return user != nullptr ? user->name : "";
}

bool GameLeaderboard::HasMessenger() {
    return GameMessenger::Get() != nullptr;
}

FEStateManager* GameLeaderboard::MakeUserPopup(FEStateManager* parent, const char* name, uint64_t owner) {
    GameMessenger* messenger = GameMessenger::Get();
    if (messenger == nullptr || name == nullptr || name[0] == '\0') return nullptr;
    MessengerUserInfo user = messenger->FindUserInfoByName(name);
    if (user.name[0] == '\0') {
        // Unknown to the messenger: the row's name and id, known by id.
        user = MessengerUserInfo{};
        // The record was cleared just above and one byte less than the field is copied, so a
        // longer name is cut and still ends in a zero.
        std::strncpy(user.name, name, sizeof(user.name) - 1);
        std::strncpy(user.displayName, name, sizeof(user.displayName) - 1);
        user.userId = owner;
        user.actions = MessengerActions::kHasPlayed;
    }
    return new GameUserPopupFlow(parent, kLeaderboardPopupMode, user);
}

void InstallOnlineLeaderboard() {
    // Static because both services are handed its address and use it after this function has
    // returned.
    static GameLeaderboard board;
    LeaderboardRaceDaysService::Install(&board);
    LeaderboardPlayersService::Install(&board);
}
