/*
 * Holds the game's description of itself in one heap object, split into groups for title, server,
 * framework, services, achievements, clubs and game manager. Init creates the object once and puts
 * the groups back to defaults on each call, so changes to a group belong after it; Shutdown
 * destroys it. The static readers of the fragment size and the table size also work without the
 * object and then give fixed values. Texts are copied into the groups, while the achievement table
 * is only pointed to.
 */
#include "online/service/TitleParameters.h"

#include "net/socket/Socket.h"
#include "online/service/Allocator.h"
#include "online/service/Debug.h"
#include "online/service/ServiceHub.h"
#include "online/service/Utilities.h"

#include <cstring>
#include <new>

namespace Zorv {

namespace {

// Null before Init and after Shutdown; Get hands it out as it is, so its callers must expect null.
TitleParameters* gTitleParameters = nullptr;

// The other-platform service ids that follow the environment; they have no
// use on this platform.
constexpr int32_t kXb360ServiceIdLive = 0x4C530001;
constexpr int32_t kXb360ServiceIdAlpha = 0x4C530002;
constexpr int32_t kXb360ServiceIdDev = 0x4C530003;

const char* YesNo(bool value) {
    return value ? "YES" : "NO";
}

} // namespace

// ------------------------------------------------------------------ title

void TitleInfo::SetClientVersion(const char* text) {
    Utilities::StringCopy(clientVersion_, sizeof(clientVersion_), text);
}

void TitleInfo::SetSku(const char* text) {
    Utilities::StringCopy(sku_, sizeof(sku_), text);
}

void TitleInfo::SetPs3ServiceProviderId(const char* text) {
    Utilities::StringCopy(ps3ServiceProviderId_, sizeof(ps3ServiceProviderId_), text);
}

void TitleInfo::SetPs3TitleId(const char* text) {
    Utilities::StringCopy(ps3TitleId_, sizeof(ps3TitleId_), text);
}

void TitleInfo::SetPs3CommunicationId(const char* text) {
    Utilities::StringCopy(ps3CommunicationId_, sizeof(ps3CommunicationId_), text);
}

const char* TitleInfo::PlatformName(int32_t platformOverride) {
    if (platformOverride == 1) return "XBOX360";
    if (platformOverride == 2) return "PS3";
    return "PC";
}

// Leaves the client version and the SKU as they are, which is why Init can set them before this
// call. The other strings are emptied by a zero in their first byte.
void TitleInfo::SetDefaults() {
    platformOverride_ = 0;
    xb360TitleId_ = 0;
    ps3ServiceProviderId_[0] = 0;
    ps3TitleId_[0] = 0;
    ps3CommunicationId_[0] = 0;
    contentMinimumAge_ = 0;
    multiSessionCheck_ = 1;
}

void TitleInfo::Dump() const {
    DebugPrintf(256, "  TitleInfo:\n");
    DebugPrintf(256, "\tclientVersion: \"%s\"\n", clientVersion_);
    DebugPrintf(256, "\tSKU: \"%s\"\n", sku_);
    // The actual platform is a fixed "PC", whatever the override says: an override of 2 prints
    // "PS3" with "PC" beside it.
    DebugPrintf(256, "\tplatformOverride: \"%s\"  (Actual Platform: \"%s\")\n",
                PlatformName(platformOverride_), "PC");
    DebugPrintf(256, "\t360TitleId: %d (0x%x)\n", xb360TitleId_, xb360TitleId_);
    DebugPrintf(256, "\tPS3TitleId: \"%s\"\n", ps3TitleId_);
    DebugPrintf(256, "\tPS3CommunicationId: \"%s\"\n", ps3CommunicationId_);
    DebugPrintf(256, "\tPS3SPID: \"%s\"\n", ps3ServiceProviderId_);
    DebugPrintf(256, "\tPS3ContentMinimumAge: %d\n", contentMinimumAge_);
    DebugPrintf(256, "\tXb360MultiSessionsCheck: %s\n", YesNo(multiSessionCheck_ != 0));
}

// ------------------------------------------------------------------ server

void ServerInfo::SetClientString(const char* text) {
    Utilities::StringCopy(clientString_, sizeof(clientString_), text);
}

const char* ServerInfo::EnvironmentName(int32_t environment) {
    static const char* const kNames[] = {"stest", "", "zorv-alpha", "zorv-dev", "alpha", "beta", "scert"};
    // The limit must follow the table, whose last index is 6: a name added to kNames needs it
    // raised as well.
    if (environment < 0 || environment > 6) return "";
    return kNames[environment];
}

// Rewrites the service id on each call, so a value given through SetXb360ServiceId lasts only
// until the next one. 2 selects the alpha id and 3 the dev id, while 4, 5 and numbers outside 0 to
// 6 store 0. The environment number itself is kept unchecked.
void ServerInfo::SetEnvironment(int32_t environment) {
    environment_ = environment;
    switch (environment) {
    case 0:
    case 1:
    case 6:
        xb360ServiceId_ = kXb360ServiceIdLive;
        break;
    case 2:
        xb360ServiceId_ = kXb360ServiceIdAlpha;
        break;
    case 3:
        xb360ServiceId_ = kXb360ServiceIdDev;
        break;
    default:
        xb360ServiceId_ = 0;
        break;
    }
}

void ServerInfo::SetClientType(const char* text) {
    Utilities::StringCopy(clientType_, sizeof(clientType_), text);
}

// Overwrites the port from SetServicePort even when the host is empty, so Init passes the same
// port a second time to keep it.
void ServerInfo::SetServiceHostOverride(const char* host, int32_t port) {
    Utilities::StringCopy(serviceHost_, sizeof(serviceHost_), host);
    servicePort_ = port;
}

// Has a port field of its own, where 0 stands for no override, as Dump prints it; the service port
// isn't touched. SetLobbyHostOverride works the same way.
void ServerInfo::SetMessengerHostOverride(const char* host, int32_t port) {
    Utilities::StringCopy(messengerHost_, sizeof(messengerHost_), host);
    messengerPort_ = port;
}

void ServerInfo::SetLobbyHostOverride(const char* host, int32_t port) {
    Utilities::StringCopy(lobbyHost_, sizeof(lobbyHost_), host);
    lobbyPort_ = port;
}

void ServerInfo::Dump() const {
    DebugPrintf(256, "\tclientString: \"%s\"\n", clientString_);
    DebugPrintf(256, "\tzorvPort: %d\n", servicePort_);
    DebugPrintf(256, "\tenvironment: \"%s\"\n", EnvironmentName(environment_));
    DebugPrintf(256, "\t360ZorvServiceId: %d (0x%x)\n", xb360ServiceId_, xb360ServiceId_);
    DebugPrintf(256, "\tZorvHostOverride: \"%s\"\n", serviceHost_);
    DebugPrintf(256, "\tMessengerHostOverride: \"%s\"\n", messengerHost_);
    if (messengerPort_ == 0)
        DebugPrintf(256, "\tMessengerPortOverride: NONE\n");
    else
        DebugPrintf(256, "\tMessengerPortOverride: %d\n", messengerPort_);
    DebugPrintf(256, "\tTollbrayHostOverride: \"%s\"\n", lobbyHost_);
    if (lobbyPort_ == 0)
        DebugPrintf(256, "\tTollbrayPortOverride: NONE\n");
    else
        DebugPrintf(256, "\tTollbrayPortOverride: %d\n", lobbyPort_);
    DebugPrintf(256, "\tSSL: %s\n", sslDisabled_ ? "Disabled" : "Enabled");
}

// ------------------------------------------------------------------ framework

void FrameworkParameters::Dump() const {
    DebugPrintf(256, "\tOptions: %d  (0x%x):\n", int32_t(options), options);
    // YesNo takes a bool, so a set bit counts as true whatever its position: 1u << 4 leaves 16 and
    // prints YES.
    DebugPrintf(256, "\t\tOPTION_TARNWHISK_NO_AUTO_INIT: %s\n",
                YesNo(options & OPTION_TARNWHISK_NO_AUTO_INIT));
    DebugPrintf(256, "\t\tOPTION_TARNWHISK_NO_AUTO_IDLE: %s\n",
                YesNo(options & OPTION_TARNWHISK_NO_AUTO_IDLE));
    DebugPrintf(256, "\t\tOPTION_XB360_NETWORK_BYPASS_SECURITY: %s\n",
                YesNo(options & OPTION_XB360_NETWORK_BYPASS_SECURITY));
    DebugPrintf(256, "\t\tOPTION_XB360_NETWORK_USE_SYSTEM_LINK: %s\n",
                YesNo(options & OPTION_XB360_NETWORK_USE_SYSTEM_LINK));
    DebugPrintf(256, "\t\tOPTION_TARNWHISK_NO_CAPTURE_DEBUG_OUTPUT: %s\n",
                YesNo(options & OPTION_TARNWHISK_NO_CAPTURE_DEBUG_OUTPUT));
    DebugPrintf(256, "\t PS3AutoRegisterSystuilCB: %s\n", YesNo(ps3AutoRegisterSysutilCallback != 0));
    // The slot has a use only with auto registration on; otherwise its number is still printed,
    // but marked as ignored.
    if (ps3AutoRegisterSysutilCallback != 0)
        DebugPrintf(256, "\t   PS3SysutilCallbackSlot: %d\n", ps3SysutilCallbackSlot);
    else
        DebugPrintf(256, "\t   PS3SysutilCallbackSlot: %d (IGNORED)\n", ps3SysutilCallbackSlot);
    DebugPrintf(256, "\tPacketFragmentationSize: %d bytes\n", packetFragmentationSize);
    DebugPrintf(256, "\tMaxTelemetryEvents: %d events\n", maxTelemetryEvents);
    DebugPrintf(256, "\tMaxDefaultSimultaneousTxnCount: %d\n", maxDefaultSimultaneousTxnCount);
    DebugPrintf(256, "\tMaxActiveNpIdLookups: ");
    DebugPrintf(256, "\tNpIdLookupThreadPrio: ");
}

// ------------------------------------------------------------------ achievements

void AchievementManagerParameters::SetOfflineAwards(const OfflineAward* awards, int32_t count) {
    // Pointer and count are kept in step: a null table or a count of 0 or less ends as null and 0,
    // so Dump can index awards_ without a check of its own. Only the pointer is stored, so the
    // table must stay alive until it is replaced.
    awards_ = count > 0 ? awards : nullptr;
    count_ = awards_ != nullptr ? count : 0;
}

void AchievementManagerParameters::Dump() const {
    DebugPrintf(256, "\tOfflineAwardIds: (%d total)\n", count_);
    for (int32_t i = 0; i < count_; ++i) {
        const OfflineAward& a = awards_[i];
        // The precision of 32 stops the print inside the 33-byte fields even if one has no closing
        // zero.
        DebugPrintf(256, "\t  Achievement #%d  - (Group: %.32s)(Id: %.32s)(Xbox360Id: %i [0x%x])\n", i,
                    a.group, a.awardId, a.xb360AwardId, a.xb360AwardId);
    }
}

// ------------------------------------------------------------------ clubs

namespace {

// Copies count names, each cut to 64 characters, into one block; reuses the
// previous block when the count is the same.
void SetNames(char*& block, int32_t& current, const char* const* names, int32_t count) {
    // This is also how Reset and the destructor give the memory back.
    if (names == nullptr || count <= 0) {
        Allocator::Free(block);
        block = nullptr;
        current = 0;
        return;
    }
    // The new block is taken before the old one goes, so if the allocation fails, the old names
    // and their count stay as they were. Three names need 3 * 65 = 195 bytes.
    if (block == nullptr || current != count) {
        char* fresh = static_cast<char*>(
            Allocator::Alloc(uint32_t(count) * uint32_t(ClubManagerParameters::kNameSize)));
        if (fresh == nullptr) return;
        Allocator::Free(block);
        block = fresh;
    }
    // Slots have a fixed size, so the getters find a name without a search: name 2 starts at byte
    // 130. A null entry becomes an empty name.
    for (int32_t i = 0; i < count; ++i) {
        char* slot = block + i * ClubManagerParameters::kNameSize;
        const char* name = names[i] != nullptr ? names[i] : "";
        // Counts at most 64 characters, which leaves the last byte of the slot for the zero.
        const size_t n = strnlen(name, ClubManagerParameters::kNameSize - 1);
        std::memcpy(slot, name, n);
        slot[n] = 0;
    }
    current = count;
}

} // namespace

ClubManagerParameters::~ClubManagerParameters() {
    Reset();
}

void ClubManagerParameters::SetClubAttributeNames(const char* const* names, int32_t count) {
    SetNames(clubNames_, clubCount_, names, count);
}

void ClubManagerParameters::SetClubMemberAttributeNames(const char* const* names, int32_t count) {
    SetNames(memberNames_, memberCount_, names, count);
}

// The result points into the owned block, so setting the names again or Reset may overwrite or
// free it. An index outside 0 to count - 1 gives null.
const char* ClubManagerParameters::GetClubAttributeName(int32_t i) const {
    return (i >= 0 && i < clubCount_) ? clubNames_ + i * kNameSize : nullptr;
}

const char* ClubManagerParameters::GetClubMemberAttributeName(int32_t i) const {
    return (i >= 0 && i < memberCount_) ? memberNames_ + i * kNameSize : nullptr;
}

// Serves the destructor as clean-up and Init as the way back to defaults, so it must leave the
// object usable: one club, no names, null blocks.
void ClubManagerParameters::Reset() {
    maxClubs_ = 1;
    SetNames(clubNames_, clubCount_, nullptr, 0);
    SetNames(memberNames_, memberCount_, nullptr, 0);
}

void ClubManagerParameters::Dump() const {
    DebugPrintf(256, "\tmaxMyClubCount %d\n", maxClubs_);
    DebugPrintf(256, "\tclubAttributeCount: %d\n", clubCount_);
    for (int32_t i = 0; i < clubCount_; ++i)
        DebugPrintf(256, "\t\t%d) clubAttribute Name: \"%s\"\n", i, GetClubAttributeName(i));
    DebugPrintf(256, "\tclubMemberAttributeCount: %d\n", memberCount_);
    for (int32_t i = 0; i < memberCount_; ++i)
        DebugPrintf(256, "\t\t%d) clubMemberAttribute Name: \"%s\"\n", i, GetClubMemberAttributeName(i));
}

// ------------------------------------------------------------------ game manager

void GameManagerParameters::SetGameIdentifier(const char* text) {
    CopyTextBounded(gameIdentifier, text != nullptr ? text : "", sizeof(gameIdentifier));
}

void GameManagerParameters::Dump() const {
    DebugPrintf(256, "\tgameListenPort %d\n", int32_t(gameListenPort));
    DebugPrintf(256, "\tLanBroadcastPort %d\n", int32_t(lanBroadcastPort));
    DebugPrintf(256, "\tGameNetworkTimeoutMS %d\n", gameNetworkTimeoutMs);
    DebugPrintf(256, "\tGameReservationTimeoutSecs %d\n", gameReservationTimeoutSecs);
    DebugPrintf(256, "\tMaxGamePlayers %d\n", maxGamePlayers);
    // Each flag is tested by its own bit: flags of 5, which is 1 + 4, print NO here and YES for
    // the two lines below.
    DebugPrintf(256, "\tTunneling Disabled: %s\n", YesNo(flags & kTunnelingDisabled));
    DebugPrintf(256, "\tUnsafe GamePacket Delivery Enabled: %s\n", YesNo(flags & kUnsafeDelivery));
    DebugPrintf(256, "\tUnsecure Channel Enabled: %s\n", YesNo(flags & kUnsecureChannel));
    const char* demangler = demanglerType == 0   ? "GAMEMANAGER_DEMANGLER_TYPE_NONE"
                            : demanglerType == 1 ? "GAMEMANAGER_DEMANGLER_TYPE_SIMPLE"
                                                 : "SDK ERROR: unknown type";
    DebugPrintf(256, "\tDemanglerType: %s\n", demangler);
    static const char* const kServerTypes[] = {
        "XBOX_360_DEDICATED_SERVER_TYPE_NONE", "XBOX_360_DEDICATED_SERVER_TYPE_UNSECURE",
        "XBOX_360_DEDICATED_SERVER_TYPE_SG", "XBOX_360_DEDICATED_SERVER_TYPE_XLSP"};
    // The field is a plain integer that can hold other values, so the range is checked before the
    // table is read.
    const char* serverType = (xb360DedicatedServerType >= 0 && xb360DedicatedServerType <= 3)
                                 ? kServerTypes[xb360DedicatedServerType]
                                 : "SDK ERROR: unknown type";
    DebugPrintf(256, "\t360DedicatedServerType: %s\n", serverType);
    DebugPrintf(256, "\tNetworkQueueIncomingLength %d\n", queueIncomingLength);
    DebugPrintf(256, "\tNetworkQueueOutgoingLength %d\n", queueOutgoingLength);
    DebugPrintf(256, "\tGameBaseAttribs: maxAttribCount: %d,  maxKeyLen: %d,  maxValueLen: %d\n",
                gameBase.maxCount, gameBase.maxKeyLength, gameBase.maxValueLength);
    DebugPrintf(256, "\tGameDetailedAttribs: maxAttribCount: %d,  maxKeyLen: %d,  maxValueLen: %d\n",
                gameDetailed.maxCount, gameDetailed.maxKeyLength, gameDetailed.maxValueLength);
    DebugPrintf(256, "\tPlayerAttribs: maxAttribCount: %d,  maxKeyLen: %d,  maxValueLen: %d\n",
                player.maxCount, player.maxKeyLength, player.maxValueLength);
}

// ------------------------------------------------------------------ the whole set

TitleParameters* TitleParameters::Init(const char* sku, const char* clientVersion, const char* clientString,
                                       int32_t servicePort, int32_t environment) {
    // A second call keeps the object and writes its groups anew: references from the accessors
    // stay valid, but values set through them are lost. Null comes back only when the allocation
    // fails.
    if (gTitleParameters == nullptr) {
        void* memory = Allocator::Alloc(sizeof(TitleParameters));
        if (memory == nullptr) return nullptr;
        // Built in place in memory from Allocator, hence the explicit destructor call and
        // Allocator::Free in Shutdown instead of delete.
        gTitleParameters = new (memory) TitleParameters();
    }
    TitleParameters& t = *gTitleParameters;
    t.title_.SetClientVersion(clientVersion);
    t.title_.SetSku(sku);
    t.title_.SetDefaults();
    t.server_.SetServicePort(servicePort);
    t.server_.SetClientString(clientString);
    t.server_.SetEnvironment(environment);
    t.server_.SetClientType("");
    t.server_.SetServiceHostOverride("", servicePort);
    t.server_.SetMessengerHostOverride("", 0);
    t.server_.SetLobbyHostOverride("", 0);
    t.server_.SetSslDisabled(false);
    t.framework_.SetDefaults();
    // Cleared before the core entry is registered, since on a repeated Init the registrar may
    // still hold entries from the time before.
    t.registrar_.Clear();
    t.registrar_.RegisterConnectTime(CreateCoreServicesEntry());
    t.achievements_.SetOfflineAwards(nullptr, 0);
    t.clubs_.Reset();
    t.gameManager_.SetDefaults();
    return gTitleParameters;
}

TitleParameters* TitleParameters::Get() {
    return gTitleParameters;
}

// The global goes null first, so code that runs during the clean-up sees no object through Get.
// Without an object the call does nothing, and a later Init starts with a fresh allocation.
void TitleParameters::Shutdown() {
    if (gTitleParameters == nullptr) return;
    TitleParameters* t = gTitleParameters;
    gTitleParameters = nullptr;
    t->registrar_.Clear();
    t->~TitleParameters();
    Allocator::Free(t);
}

// A stored size of 0 or less gives 8096 too. The check must stay ahead of the cast, which would
// turn -1 into 4294967295.
uint32_t TitleParameters::PacketFragmentationSize() {
    if (gTitleParameters == nullptr || gTitleParameters->framework_.packetFragmentationSize <= 0) return 8096;
    return uint32_t(gTitleParameters->framework_.packetFragmentationSize);
}

// The result is above 0 in each case, so TransactionManager::Create never asks for an empty table.
int32_t TitleParameters::MaxDefaultSimultaneousTxnCount() {
    if (gTitleParameters == nullptr || gTitleParameters->framework_.maxDefaultSimultaneousTxnCount <= 0)
        return 32;
    return gTitleParameters->framework_.maxDefaultSimultaneousTxnCount;
}

void TitleParameters::Dump(const char* label) {
    DebugPrintf(256, "\n%s\n", label);
    DebugPrintf(256, "---------------------------------------\n");
    DebugPrintf(256, "  ServerInfo:\n");
    server_.Dump();
    DebugPrintf(256, "\n");
    title_.Dump();
    DebugPrintf(256, "\n");
    DebugPrintf(256, "  FrameworkParameters:\n");
    framework_.Dump();
    DebugPrintf(256, "\n");
    registrar_.Dump();
    DebugPrintf(256, "\n");
    DebugPrintf(256, "  AchievementManagerParameters:\n");
    achievements_.Dump();
    DebugPrintf(256, "\n");
    DebugPrintf(256, "  ClubManagerParameters:\n");
    clubs_.Dump();
    DebugPrintf(256, "\n");
    DebugPrintf(256, "  GameManagerParameters:\n");
    gameManager_.Dump();
    DebugPrintf(256, "---------------------------------------\n");
}

} // namespace Zorv
