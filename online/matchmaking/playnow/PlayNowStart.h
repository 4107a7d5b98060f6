#pragma once
// What a play-now Start request carries of the options: the pool settings,
// the group of the current game, the firewall type found, the pinged sites
// and every filter and preference as counted props.
#include "online/matchmaking/playnow/PlayNowOptions.h"
#include "online/service/PlayNowService.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Zorv {

struct PlayNowPingResult {
    std::string site;
    // Milliseconds, or the site's negative status.
    int32_t result;
};

class PlayNowStartRecords final : public PlayNowStartSource {
public:
    // others: the non-local players of the current game in roster order.
    PlayNowStartRecords(const PlayNowOptions& options, int32_t firewallType,
                        std::vector<PlayNowPlayer> others, std::vector<PlayNowPingResult> pings);

    int32_t DebugLevel() const override { return options_.GetDebugThreshold(); }
    int32_t Version() const override { return int32_t(options_.GetVersion()); }
    int64_t HostAssignmentId() const override { return options_.GetDebugHostAssignment(); }
    int32_t SessionType() const override { return options_.GetSessionType(); }
    int32_t MaxPlayers() const override { return int32_t(options_.GetPoolMaxPlayers()); }
    int32_t PoolTimeout() const override { return int32_t(options_.GetPoolTimeoutSeconds()); }
    const char* TargetPlayers() const override { return targetPlayers_.c_str(); }
    const char* FitThreshold() const override { return fitThreshold_.c_str(); }
    int32_t HostSetupTimeout() const override { return int32_t(options_.GetHostSetupTimeoutSeconds()); }
    int32_t MaxListedServers() const override { return int32_t(options_.GetListServersMaxCount()); }
    int32_t FirewallType() const override { return firewallType_; }
    int32_t GroupCount() const override { return int32_t(others_.size()); }
    int64_t GroupOwnerId(int32_t index) const override { return others_[size_t(index)].userId; }
    // Ping, filters, string preferences, then integer preferences; the
    // number of counted props.
    int32_t WriteProps(Packet& packet, const char* prefix) const override;

    // One fit value as the service reads it: −1, 0 and 1 bare, others with
    // three decimals less their trailing zeros.
    static std::string FitText(float value);

private:
    int32_t WritePing(Packet& packet, const char* prefix) const;
    int32_t WriteFilters(Packet& packet, const char* prefix) const;
    int32_t WriteStringPreferences(Packet& packet, const char* prefix) const;
    int32_t WriteIntegerPreferences(Packet& packet, const char* prefix) const;

    const PlayNowOptions& options_;
    int32_t firewallType_;
    std::vector<PlayNowPlayer> others_;
    std::vector<PlayNowPingResult> pings_;
    std::string targetPlayers_;
    std::string fitThreshold_;
};

} // namespace Zorv
