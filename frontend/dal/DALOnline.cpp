/*
 * Serves the online data ids and carries out the online, matchmaking and photo commands. Data
 * comes mainly from three places: the saved account record, the play service behind Online(), and
 * the ranking requests object that knows the logged-in user. Record fields are readable without a
 * login, whereas several hub values answer 0 outside an online race. Commands check their
 * preconditions, call the play service and leave results in their own fields. The record, login
 * token and stored value are shared by the whole process, so every instance of the layer sees the
 * same ones.
 */
#include "frontend/dal/DALOnline.h"

#include "core/Format.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOpponent.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/FEPlayerCarDB.h"
#include "frontend/dal/UserProfile.h"
#include "gameplay/GOpponent.h"
#include "gameplay/GOpponentManager.h"
#include "online/play/stats/OnlineRankingRequests.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const DALSubLayerRegistration gRegistration(
    DALOnline::kSubLayerIndex, []() -> DALInterface* { return new (std::nothrow) DALOnline; },
    DALSubLayerRegistration::kDefault);

int32_t gStoredValue = 0;

DALOnlinePlay& Online() {
    return DALOnlinePlayService::Get();
}

bool LoggedIn() {
    return OnlineRankingRequestsService::Get().IsLoggedIn();
}

// The length of a text read from outside, at most n characters.
int BoundedLength(const char* text, int n) {
    int length = 0;
    while (text != nullptr && length < n && text[length] != '\0')
        ++length;
    return length;
}

// A field copied into the caller's buffer: the field may lack its
// terminator (a damaged save), so it is read only within its size.
bool CopyField(char* buffer, int size, const char* field, int fieldSize) {
    // Room for kNameSize characters and a terminator, so fieldSize must not exceed kNameSize. The
    // terminated copy is needed because DALCopyString is given no source length.
    char text[OnlineUserProfile::kNameSize + 1];
    const int length = BoundedLength(field, fieldSize);
    std::memcpy(text, field, size_t(length));
    text[length] = '\0';
    const bool copied = DALCopyString(buffer, size, text);
    // The password passes through here: no copy stays behind.
    std::memset(text, 0, sizeof(text));
    return copied;
}

// The caller's text into a field, always terminated within it.
void SetField(char* field, int fieldSize, const char* text, int size) {
    // Zeroing the whole field supplies the terminator and removes the tail of a longer old value.
    // As this happens before the copy, text must not point into field.
    std::memset(field, 0, size_t(fieldSize));
    // size limits the copy only when positive: in a field of 16, size 5 stores "abcde" of
    // "abcdefgh", while size 0 allows 15 characters.
    const int limit = size > 0 ? std::min(size, fieldSize - 1) : fieldSize - 1;
    std::memcpy(field, text, size_t(BoundedLength(text, limit)));
}

bool RaceActive() {
    return Online().IsOnlineRaceActive();
}

bool SamePersona(const char* a, const char* b) {
    // Two missing names do not match, so a hub without a persona name has no host and no player
    // marked as me.
    return a != nullptr && b != nullptr &&
           std::strncmp(a, b, DALOnlineCommands::PlayerInfoForHub::kNameSize) == 0;
}

} // namespace

// --- the saved account record ------------------------------------------------

void OnlineUserProfile::Reset() {
    std::memset(mAccountName, 0, sizeof(mAccountName));
    std::memset(mPassword, 0, sizeof(mPassword));
    std::memset(mShortText, 0, sizeof(mShortText));
    std::memset(mText, 0, sizeof(mText));
    mFlag1 = mRememberAccount = mFlag2 = mFlag3 = 0;
    mFirstTime = 1;
}

namespace {
char gLoginToken[kLoginTokenSize] = {};
RememberedLoginKeeper gLoginKeeper = nullptr;
} // namespace

const char* GetRememberedLoginToken() {
    return gLoginToken;
}

void SetRememberedLoginToken(const char* token) {
    // The old token is wiped before the new one is read, so token must not be the pointer from
    // GetRememberedLoginToken. Null leaves the token empty; a long one is cut to kLoginTokenSize -
    // 1 characters.
    std::memset(gLoginToken, 0, sizeof(gLoginToken));
    if (token != nullptr) std::memcpy(gLoginToken, token, size_t(BoundedLength(token, kLoginTokenSize - 1)));
    // Called after the buffer is updated, and also on clearing, so the keeper can read the new
    // token through GetRememberedLoginToken.
    if (gLoginKeeper != nullptr) gLoginKeeper();
}

RememberedLoginKeeper SetRememberedLoginKeeper(RememberedLoginKeeper keeper) {
    const RememberedLoginKeeper previous = gLoginKeeper;
    gLoginKeeper = keeper;
    return previous;
}

OnlineUserProfile& GetOnlineUserProfile() {
    // The lambda runs once, at first use, so no reader sees a record that has not been reset.
    static OnlineUserProfile profile = [] {
        OnlineUserProfile p;
        p.Reset();
        return p;
    }();
    return profile;
}

// --- the sub-layer -----------------------------------------------------------

float OnlineHubSecondsLeft() {
    DALOnlinePlay& online = Online();
    if (!online.IsOnlineRaceActive()) return DALOnline::kIdleHubSeconds;
    float delta = 0.0f;
    if (!online.ClockDelta(delta)) delta = 0.0f;
    // 25 seconds with a delta of 1.5 gives 23.5; 1 second with the same delta gives 0, not -0.5.
    const float left = online.HubSecondsLeft() - delta;
    return left > 0.0f ? left : 0.0f;
}

uint32_t OnlineNoticeText(int index) {
    static constexpr uint32_t kNotices[12] = {0x1A014D25, 0x2D37DBAA, 0x403ECFD1, 0x371A67E6,
                                              0xE87941EF, 0x28AC6CE4, 0x66F6457E, 0x5A2B3C05,
                                              0x4E2DE705, 0xA900F925, 0xC323D734, 0x994144F0};
    // An index outside 0 to 11 gets the same text as index 9.
    return index >= 0 && index <= 11 ? kNotices[index] : 0xA900F925;
}

void DALOnline::ResetStoredValue() {
    gStoredValue = 0;
}

bool DALOnline::ResetAccount() {
    GetOnlineUserProfile().Reset();
    SetRememberedLoginToken("");
    return true;
}

bool DALOnline::GetFloat(DALDataId id, float* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c) || id != 12008) return false;
    *out = OnlineHubSecondsLeft();
    return true;
}

bool DALOnline::GetInt(DALDataId id, int* out, int a, int b, int c) {
    if (out == nullptr || !IsAvailable(id, a, b, c)) return false;
    const OnlineUserProfile& p = GetOnlineUserProfile();
    DALOnlinePlay& online = Online();
    // Outside a race 12007, 12009, 12012, 12013 and 12016 succeed with 0, while 12014 refuses and
    // leaves *out alone.
    switch (id) {
    case 12000:
        *out = p.mRememberAccount;
        return true;
    case 12001:
        *out = p.mFlag2;
        return true;
    case 12002:
        *out = p.mFlag3;
        return true;
    case 12003:
        *out = p.mFlag1;
        return true;
    case 12004:
        *out = p.mFirstTime;
        return true;
    case 12005:
        if (!LoggedIn()) return false;
        *out = int(OnlineRankingRequestsService::Get().CurrentUser().id);
        return true;
    case 12006:
        return true;
    case 12007:
        *out = RaceActive() ? online.GameValue() : 0;
        return true;
    case 12009:
        *out = RaceActive() && online.HubQuery(1) ? 1 : 0;
        return true;
    case 12010:
        *out = online.HasOnlineHub() && online.HubQuery(2) ? 1 : 0;
        return true;
    // Reads 1 with no race, so code waiting for a ready hub is not held up outside one.
    case 12011:
        *out = !RaceActive() || online.HubReady() ? 1 : 0;
        return true;
    case 12012:
        *out = RaceActive() && online.HubQuery(3) ? 1 : 0;
        return true;
    case 12013: {
        const bool host =
            online.HubGameQuery() &&
            SamePersona(online.HubPersonaName(), OnlineRankingRequestsService::Get().CurrentUser().name);
        *out = RaceActive() && host ? 1 : 0;
        return true;
    }
    case 12014:
        if (!RaceActive()) return false;
        *out = online.PlayerCount();
        return true;
    case 12016:
        *out = RaceActive() && online.HubFlag() ? 1 : 0;
        return true;
    case 12022:
        *out = gStoredValue;
        return true;
    case 12023:
        *out = online.HasActiveGame() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool DALOnline::SetInt(DALDataId id, int value, int a, int b, int c) {
    if (!IsAvailable(id, a, b, c)) return false;
    OnlineUserProfile& p = GetOnlineUserProfile();
    // Record flags are stored as 0 or 1, so a value of 5 reads back as 1; 12022 keeps the value as
    // given.
    const uint8_t flag = value != 0 ? 1 : 0;
    switch (id) {
    case 12000:
        p.mRememberAccount = flag;
        return true;
    case 12001:
        p.mFlag2 = flag;
        return true;
    case 12002:
        p.mFlag3 = flag;
        return true;
    case 12003:
        p.mFlag1 = flag;
        // The flag is kept even when logged out; presence goes out only with a login, and is set
        // before it is published.
        if (LoggedIn()) {
            Online().SetPresence(flag != 0 ? 1 : 2);
            Online().PublishPresence(2);
        }
        return true;
    case 12004:
        p.mFirstTime = flag;
        return true;
    case 12022:
        gStoredValue = value;
        return true;
    default:
        return false;
    }
}

bool DALOnline::GetString(DALDataId id, char* buffer, int size, int a, int b, int c) {
    if (buffer == nullptr || size <= 0 || !IsAvailable(id, a, b, c)) return false;
    const OnlineUserProfile& p = GetOnlineUserProfile();
    switch (id) {
    case 12015: {
        const char* name = Online().HubPersonaName();
        if (name == nullptr) return false;
        return CopyField(buffer, size, name, OnlineUserProfile::kNameSize);
    }
    case 12017:
        return CopyField(buffer, size, p.mAccountName, OnlineUserProfile::kNameSize);
    case 12018:
        return CopyField(buffer, size, p.mPassword, OnlineUserProfile::kPasswordSize);
    case 12019: {
        // A local copy keeps the name array alive while CopyField reads it. An empty name answers
        // false rather than an empty text.
        const Zorv::User user = OnlineRankingRequestsService::Get().CurrentUser();
        if (user.name[0] == '\0') return false;
        return CopyField(buffer, size, user.name, int(sizeof(user.name)));
    }
    case 12020:
        return CopyField(buffer, size, p.mShortText, OnlineUserProfile::kShortTextSize);
    case 12021:
        return CopyField(buffer, size, p.mText, OnlineUserProfile::kTextSize);
    default:
        return false;
    }
}

bool DALOnline::SetString(DALDataId id, const char* text, int size, int a, int b, int c) {
    // Null text is refused, while an empty text clears the field. Ids 12015 and 12019 can be read
    // but not set.
    if (!IsAvailable(id, a, b, c) || text == nullptr) return false;
    OnlineUserProfile& p = GetOnlineUserProfile();
    switch (id) {
    case 12017:
        SetField(p.mAccountName, OnlineUserProfile::kNameSize, text, size);
        return true;
    case 12018:
        SetField(p.mPassword, OnlineUserProfile::kPasswordSize, text, size);
        return true;
    case 12020:
        SetField(p.mShortText, OnlineUserProfile::kShortTextSize, text, size);
        return true;
    case 12021:
        SetField(p.mText, OnlineUserProfile::kTextSize, text, size);
        return true;
    default:
        return false;
    }
}

bool DALOnline::GetDefaultInt(DALDataId id, int* out, int, int, int) {
    if (out == nullptr) return false;
    switch (id) {
    case 12000:
        *out = LoggedIn() ? 1 : 0;
        return true;
    case 12001:
    case 12002:
    case 12003:
        *out = 0;
        return true;
    default:
        return false;
    }
}

// --- matchmaking -------------------------------------------------------------

namespace DALOnlineMatchmakingCommands {

bool StartQuickMatch::Execute() {
    // The login test comes first, so the play service is not called while logged out. The other
    // matchmaking commands follow the same rule, cancelling included.
    return LoggedIn() && Online().StartQuickMatch(mMode);
}

bool StartQuickMatchFreestyle::Execute() {
    return LoggedIn() && Online().StartQuickMatchFreestyle(mMode);
}

bool ContinueSearchQuickMatchFreestyle::Execute() {
    return LoggedIn() && Online().ContinueSearchQuickMatchFreestyle();
}

bool StartCustomRaceDayMultiplayerHub::Execute() {
    return LoggedIn() && Online().StartCustomRaceDayMultiplayerHub(mWords, mBytes);
}

bool CancelQuickMatch::Execute() {
    return LoggedIn() && Online().CancelQuickMatch();
}

} // namespace DALOnlineMatchmakingCommands

// --- online commands ---------------------------------------------------------

namespace DALOnlineCommands {

bool LeaveOnlineRaceCommand::Execute() {
    // Opponents are destroyed before the game is left, and also when no race is active. With
    // nothing to leave the command still succeeds.
    if (GOpponentManager* manager = GOpponentManager::Get()) manager->DestroyAllOpponents();
    if (RaceActive()) Online().LeaveGame();
    return true;
}

bool GetOnlineCarSelectMessage::Execute() {
    mPhase = 0;
    mMessage = 0;
    DALOnlinePlay& online = Online();
    if (!online.HasOnlineHub()) return false;
    const float left = OnlineHubSecondsLeft();
    // Each limit belongs to the later phase: 30.5 seconds is phase 0, 30 is phase 1, 10 is phase
    // 2. At 0 the hub state decides between phase 3 and phase 0.
    if (left > 30.0f)
        mPhase = 0;
    else if (left > 10.0f)
        mPhase = 1;
    else if (left > 0.0f)
        mPhase = 2;
    else
        mPhase = online.HubState() == 4 ? 3 : 0;
    mMessage = mPhase == 1 || mPhase == 2 ? kChooseCar : (mPhase == 3 ? kTimeUp : 0);
    return true;
}

bool GetOnlinePlayersInfoCommand::Execute() {
    // Wiping every record keeps entries past mCount, and fields not filled below, from showing an
    // earlier run.
    for (PlayerInfoForHub& p : mPlayers)
        p = PlayerInfoForHub{};
    mCount = 0;
    DALOnlinePlay& online = Online();
    const int players = std::min(online.PlayerCount(), kCapacity);
    const char* me = online.HubPersonaName();
    GOpponentManager* manager = GOpponentManager::Get();
    for (int i = 0; i < players; ++i) {
        DALOnlinePlayer player;
        // A player who cannot be read is skipped without a gap: if player 1 of 3 fails, players 0
        // and 2 take records 0 and 1.
        if (!online.GetPlayer(i, player)) continue;
        PlayerInfoForHub& info = mPlayers[mCount++];
        // Names and clan tags come from other players: read within their
        // room, cut to the record's.
        char persona[PlayerInfoForHub::kNameSize + 1] = {};
        // The arrays start zeroed with one spare character, which supplies the terminator. Null
        // becomes an empty text, so memcpy gets a valid pointer.
        std::memcpy(persona, player.personaName != nullptr ? player.personaName : "",
                    size_t(BoundedLength(player.personaName, PlayerInfoForHub::kNameSize)));
        char tag[PlayerInfoForHub::kNameSize + 1] = {};
        std::memcpy(tag, player.clanTag != nullptr ? player.clanTag : "",
                    size_t(BoundedLength(player.clanTag, PlayerInfoForHub::kNameSize)));
        // Tags shorter than two characters are dropped: persona Sam with tag A shows as plain Sam.
        if (std::strlen(tag) >= 2)
            FormatStringN(info.displayName, sizeof(info.displayName), "<%s>%s", tag, persona);
        else
            FormatStringN(info.displayName, sizeof(info.displayName), "%s", persona);
        info.isMe = SamePersona(persona, me) ? 1 : 0;
        info.values[0] = player.values[0];
        info.values[1] = player.values[1];
        info.ready = player.ready;
        GOpponent* opponent = manager != nullptr ? manager->FindOpponent(player.opponentKey) : nullptr;
        // Without a matching opponent carValue, rating and isAIOpponent keep their cleared values
        // and the player is still listed.
        if (opponent != nullptr) {
            // static_cast checks nothing at run time, so the Offers test has to guard it.
            if (opponent->Offers(GOpponent::kRemote | GOpponent::kHuman))
                info.carValue = static_cast<GRemoteHumanOpponent*>(opponent)->GetPeerValue();
            info.rating = opponent->GetPerformanceRating(0);
            info.isAIOpponent = OpponentKind(opponent) == 2 ? 1 : 0;
        }
    }
    return true;
}

} // namespace DALOnlineCommands

// --- photos ------------------------------------------------------------------

bool DALUploadPhoto::Execute() {
    // A key of -1 stands for no car: nothing is uploaded and mResult reads 3.
    if (mCarKey == -1) {
        mResult = 3;
        return false;
    }
    FEPlayerCarDB* db = GetPlayerCarDB();
    const FEPlayerCarEntry* car = db != nullptr ? db->FindCarByHandle(mCarKey) : nullptr;
    mSlot = kFallbackSlot;
    // The active blueprint is used only for a car that is in the database and has neither flag;
    // other cars upload with kFallbackSlot.
    if (car != nullptr && (car->mFlags & (kCarFlagStock | kCarFlagPresetKind0)) == 0)
        mSlot = car->GetActiveBlueprint();
    Online().UploadPhoto(mCarKey, mSlot);
    DALCareerStatistics& stats = DALCareerStatisticsService::Get();
    stats.SetStat(211, 1.0f);
    DALOnlineCareerService::Get().RequestAchievementStats();
    mResult = 1;
    return true;
}

bool DALCancelPhoto::Execute() {
    Online().CancelPhoto();
    return true;
}

bool DALOverwritePhoto::Execute() {
    DALPhotoRequest request;
    DALOnlinePlay& online = Online();
    if (!online.GetPhotoRequest(request)) return false;
    if (request.errorCode != 0) {
        // The request already failed, so its error goes to the callback, if there is one, and the
        // command counts as handled.
        if (request.done != nullptr) request.done(request.context, request.errorCode);
        return true;
    }
    // The callback and its context travel with SendBlob; this command does not call done itself on
    // this path.
    return online.SendBlob("1.0", request.data, request.size, request.done, request.context, kTimeoutMs);
}

bool RequestCrashMode::Execute() {
    mResult = 1;
    return true;
}
