#pragma once
// How the game describes itself to the service layer before it starts:
// the title part and six parameter groups, each with its defaults, and the
// dump that writes the whole set to the log.
#include "online/service/ServiceRegistrar.h"

#include <cstdint>

namespace Zorv {

// The title's version, platform and client strings.
class TitleInfo {
public:
    void SetClientVersion(const char* text);
    const char* GetClientVersion() const { return clientVersion_; }
    void SetSku(const char* text);
    const char* GetSku() const { return sku_; }
    // 0 none, 1 XBOX360, 2 PS3.
    void SetPlatformOverride(int32_t value) { platformOverride_ = value; }
    int32_t GetPlatformOverride() const { return platformOverride_; }
    void SetXb360TitleId(int32_t value) { xb360TitleId_ = value; }
    int32_t GetXb360TitleId() const { return xb360TitleId_; }
    void SetPs3ServiceProviderId(const char* text);
    const char* GetPs3ServiceProviderId() const { return ps3ServiceProviderId_; }
    void SetPs3TitleId(const char* text);
    const char* GetPs3TitleId() const { return ps3TitleId_; }
    void SetPs3CommunicationId(const char* text);
    const char* GetPs3CommunicationId() const { return ps3CommunicationId_; }
    void SetContentMinimumAge(int32_t value) { contentMinimumAge_ = value; }
    int32_t GetContentMinimumAge() const { return contentMinimumAge_; }
    void SetMultiSessionCheck(bool value) { multiSessionCheck_ = value ? 1 : 0; }
    bool GetMultiSessionCheck() const { return multiSessionCheck_ != 0; }

    // The platform name of the override: "XBOX360" for 1, "PS3" for 2,
    // otherwise "PC".
    static const char* PlatformName(int32_t platformOverride);
    void SetDefaults();
    void Dump() const;

private:
    char clientVersion_[16] = {};
    char sku_[32] = {};
    int32_t platformOverride_ = 0;
    int32_t xb360TitleId_ = 0;
    char ps3ServiceProviderId_[8] = {};
    char ps3TitleId_[16] = {};
    char ps3CommunicationId_[10] = {};
    int32_t contentMinimumAge_ = 0;
    uint8_t multiSessionCheck_ = 1;
};

// Where the service layer connects.
class ServerInfo {
public:
    static constexpr int32_t kDefaultMessengerPort = 13505;
    static constexpr int32_t kDefaultLobbyPort = 14300;

    void SetClientString(const char* text);
    const char* GetClientString() const { return clientString_; }
    void SetServicePort(int32_t port) { servicePort_ = port; }
    int32_t GetServicePort() const { return servicePort_; }
    // 0 to 6; also sets the other-platform service id.
    void SetEnvironment(int32_t environment);
    int32_t GetEnvironment() const { return environment_; }
    // The environment's name ("" for 1 and unknown numbers).
    static const char* EnvironmentName(int32_t environment);
    void SetXb360ServiceId(int32_t value) { xb360ServiceId_ = value; }
    int32_t GetXb360ServiceId() const { return xb360ServiceId_; }
    // Sent with the Hello when not empty.
    void SetClientType(const char* text);
    const char* GetClientType() const { return clientType_; }
    // Also sets the service port.
    void SetServiceHostOverride(const char* host, int32_t port);
    const char* GetServiceHostOverride() const { return serviceHost_; }
    void SetMessengerHostOverride(const char* host, int32_t port);
    const char* GetMessengerHostOverride() const { return messengerHost_; }
    int32_t GetMessengerPortOverride() const { return messengerPort_; }
    void SetLobbyHostOverride(const char* host, int32_t port);
    const char* GetLobbyHostOverride() const { return lobbyHost_; }
    int32_t GetLobbyPortOverride() const { return lobbyPort_; }
    void SetSslDisabled(bool disabled) { sslDisabled_ = disabled ? 1 : 0; }
    bool GetSslDisabled() const { return sslDisabled_ != 0; }

    void Dump() const;

private:
    char clientString_[33] = {};
    int32_t servicePort_ = 0;
    int32_t environment_ = 0;
    int32_t xb360ServiceId_ = 0;
    char clientType_[33] = {};
    char serviceHost_[65] = {};
    char messengerHost_[65] = {};
    int32_t messengerPort_ = 0;
    char lobbyHost_[65] = {};
    int32_t lobbyPort_ = 0;
    uint8_t sslDisabled_ = 0;
};

// Option bits of the framework.
constexpr uint32_t OPTION_TARNWHISK_NO_AUTO_INIT = 1u << 0;
constexpr uint32_t OPTION_TARNWHISK_NO_AUTO_IDLE = 1u << 1;
constexpr uint32_t OPTION_XB360_NETWORK_BYPASS_SECURITY = 1u << 2;
constexpr uint32_t OPTION_XB360_NETWORK_USE_SYSTEM_LINK = 1u << 3;
constexpr uint32_t OPTION_TARNWHISK_NO_CAPTURE_DEBUG_OUTPUT = 1u << 4;

class FrameworkParameters {
public:
    uint32_t options = 0;
    uint8_t ps3AutoRegisterSysutilCallback = 1;
    int32_t ps3SysutilCallbackSlot = 3;
    int32_t packetFragmentationSize = 8096;
    int32_t maxTelemetryEvents = 1024;
    int32_t maxDefaultSimultaneousTxnCount = 32;
    int32_t reserved = 0; // not dumped, not used
    uint32_t localAddress = 0;
    int32_t localPort = 0;
    int32_t maxActiveNpIdLookups = 4;
    int32_t npIdLookupThreadPriority = 0;

    void SetDefaults() { *this = FrameworkParameters(); }
    void Dump() const;
};

struct OfflineAward {
    char awardId[33];
    char group[33];
    int32_t xb360AwardId;
};

class AchievementManagerParameters {
public:
    // The table stays the caller's.
    void SetOfflineAwards(const OfflineAward* awards, int32_t count);
    const OfflineAward* GetOfflineAwards() const { return awards_; }
    int32_t GetOfflineAwardCount() const { return count_; }
    void Dump() const;

private:
    const OfflineAward* awards_ = nullptr;
    int32_t count_ = 0;
};

class ClubManagerParameters {
public:
    static constexpr int32_t kNameSize = 65; // 64 characters
    ~ClubManagerParameters();
    void SetMaxMyClubCount(int32_t count) { maxClubs_ = count; }
    int32_t GetMaxMyClubCount() const { return maxClubs_; }
    // Replaces the names with copies, each cut to 64 characters, in one
    // allocation; a null array or a count of 0 leaves none.
    void SetClubAttributeNames(const char* const* names, int32_t count);
    void SetClubMemberAttributeNames(const char* const* names, int32_t count);
    int32_t GetClubAttributeCount() const { return clubCount_; }
    const char* GetClubAttributeName(int32_t i) const;
    int32_t GetClubMemberAttributeCount() const { return memberCount_; }
    const char* GetClubMemberAttributeName(int32_t i) const;
    void Reset();
    void Dump() const;

private:
    int32_t maxClubs_ = 1;
    char* clubNames_ = nullptr;
    int32_t clubCount_ = 0;
    char* memberNames_ = nullptr;
    int32_t memberCount_ = 0;
};

class GameManagerParameters {
public:
    struct AttributeLimits {
        int32_t maxCount;
        int32_t maxKeyLength;
        int32_t maxValueLength;
    };
    enum Flags : uint32_t { kUnsafeDelivery = 1, kTunnelingDisabled = 2, kUnsecureChannel = 4 };

    uint16_t gameListenPort = 10000;
    uint16_t lanBroadcastPort = 9999;
    // The text every machine of one game version shares on the LAN (its
    // first 8 characters tell the game's broadcasts from others'); empty:
    // the client identification string.
    char gameIdentifier[64] = {};
    int32_t gameNetworkTimeoutMs = 10000;
    int32_t gameReservationTimeoutSecs = 60;
    int32_t maxGamePlayers = 32;
    uint32_t flags = 0;
    int32_t demanglerType = 1;            // 0 none, 1 simple
    int32_t xb360DedicatedServerType = 0; // 0 none, 1 unsecure, 2 SG, 3 XLSP
    int32_t queueIncomingLength = 32;
    int32_t queueOutgoingLength = 32;
    AttributeLimits gameBase = {16, 32, 128};
    AttributeLimits gameDetailed = {8, 32, 128};
    AttributeLimits player = {8, 32, 128};
    // Three further values with no use in this system.
    int32_t further1 = 0;
    int32_t further2 = 0;
    float further3 = 0.0f;
    // Start-up switches of the play-now manager: no ping-site list is
    // fetched (the pinging counts as done at once), and no router is asked
    // to open the game port.
    bool pingSitesOff = false;
    bool upnpOff = false;

    void SetQueueLengths(int32_t incoming, int32_t outgoing) {
        queueIncomingLength = incoming;
        queueOutgoingLength = outgoing;
    }
    void SetDefaults() { *this = GameManagerParameters(); }
    // Cut to fit; null empties it.
    void SetGameIdentifier(const char* text);
    void Dump() const;
};

class TitleParameters {
public:
    // Creates the one object when there is none and sets every group to its
    // defaults with the given values; the registrar starts with the core
    // services entry for connect time.
    static TitleParameters* Init(const char* sku, const char* clientVersion, const char* clientString,
                                 int32_t servicePort, int32_t environment);
    static TitleParameters* Get();
    // Clears the registrar and frees the object.
    static void Shutdown();
    // The configured fragment size, 8096 while no object exists.
    static uint32_t PacketFragmentationSize();
    // The configured table size, 32 while no object exists.
    static int32_t MaxDefaultSimultaneousTxnCount();

    TitleInfo& Title() { return title_; }
    ServerInfo& Server() { return server_; }
    FrameworkParameters& Framework() { return framework_; }
    ServiceRegistrar& Registrar() { return registrar_; }
    AchievementManagerParameters& Achievements() { return achievements_; }
    ClubManagerParameters& Clubs() { return clubs_; }
    GameManagerParameters& GameManager() { return gameManager_; }

    // Writes every parameter to the debug output under the label.
    void Dump(const char* label);

private:
    TitleInfo title_;
    ServerInfo server_;
    FrameworkParameters framework_;
    ServiceRegistrar registrar_;
    AchievementManagerParameters achievements_;
    ClubManagerParameters clubs_;
    GameManagerParameters gameManager_;
};

} // namespace Zorv
