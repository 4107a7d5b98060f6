#pragma once
// Round-trip times to the service's ping sites (sent with every play-now
// request) and to listed game hosts. Sites come from the service's list;
// completion is reported once enough sites answered or too many failed.
#include <cstdint>
#include <vector>

namespace Zorv {

class GameBrowserPinger;
class Packet;

// What the pinger uses around it: the service's site list, host-name
// lookups, the ping module and the game browser's game records.
class PingerPort {
public:
    virtual ~PingerPort() = default;
    // Sends "GetPingSites"; the answer goes to the pinger's OnPingSites.
    virtual void RequestPingSites(GameBrowserPinger& pinger) = 0;
    // Drops an outstanding site-list request.
    virtual void CancelPingSites() {}
    // Starts a host-name lookup; the address (0 on failure) goes to the
    // pinger's OnResolved with the site index.
    virtual void LookUp(const char* name, int32_t site) = 0;
    // The ping module: a sequence number, or a negative value when the ping
    // cannot be sent.
    virtual int32_t SendPing(uint32_t address) = 0;
    virtual int32_t SendPingText(const char* address) = 0;
    // The next answer; false when there is none.
    virtual bool NextAnswer(uint16_t& sequence, int16_t& delay) = 0;
    // The listed game gets its ping; the browser's listeners hear of it.
    virtual void SetGamePing(int32_t lobbyId, int32_t gameId, int32_t ping) = 0;
};

class PingSite {
public:
    static constexpr int32_t kNotPinged = -1;
    static constexpr int32_t kWaiting = -2;
    static constexpr int32_t kNoAnswer = -3;
    static constexpr int32_t kCannotPing = -99;

    PingSite(GameBrowserPinger& owner, int32_t index, const char* name, const char* address, int32_t type);
    const char* GetName() const { return name_; }
    int32_t GetType() const { return type_; }
    const char* GetAddress() const { return address_; }
    int32_t GetResult() const { return result_; }
    void SetResult(int32_t result) { result_ = result; }
    uint32_t Resolved() const { return resolved_; }
    void SetResolved(uint32_t address) { resolved_ = address; }
    void Ping();

private:
    // The host-name lookup of the address text.
    void LookUp();
    GameBrowserPinger& owner_;
    int32_t index_;
    char name_[65] = {};
    char address_[65] = {};
    int32_t type_;
    uint32_t resolved_ = 0;
    int32_t result_ = kNotPinged;
};

// How a listed game's host is reached.
struct PingGameAddress {
    // 0 a peer address (local when the host is the local user), 3 an
    // address a ping site of type 1 may share, others by text.
    int32_t kind = 0;
    bool localHost = false;
    uint32_t address = 0;
    const char* text = nullptr;
};

class GameBrowserPinger {
public:
    static constexpr int32_t kMaxPending = 128;
    static constexpr uint32_t kTimeoutMs = 5000;
    using Completion = void (*)(void* context, bool enough);

    explicit GameBrowserPinger(PingerPort& port) : port_(port) {}
    ~GameBrowserPinger() { Shutdown(); }
    GameBrowserPinger(const GameBrowserPinger&) = delete;
    GameBrowserPinger& operator=(const GameBrowserPinger&) = delete;

    // With a completion, fetches the site list; without one it only pings games.
    void Start(Completion completion, void* context, uint32_t now);
    void Shutdown();
    // The "GetPingSites" answer (an error answer counts as an empty list).
    void OnPingSites(const Packet& answer);
    void OnResolved(int32_t site, uint32_t address);
    void PingGame(const PingGameAddress& address, int32_t lobbyId, int32_t gameId);
    void PingAllSites();
    void Update(uint32_t now);

    int32_t SiteCount() const { return int32_t(sites_.size()); }
    PingSite* GetSite(int32_t index) const;
    int32_t MinimumSites() const { return minimum_; }
    int32_t PendingCount() const { return int32_t(pending_.size()); }
    // Whether the pinger wants idle updates: while a ping is pending or its
    // completion is still to be reported.
    bool WantsUpdates() const { return !pending_.empty() || completion_ != nullptr; }

    // Used by the sites.
    PingerPort& Port() { return port_; }
    void SendSitePing(PingSite& site, bool text, uint32_t address, const char* addressText);

private:
    struct Pending {
        int32_t sequence;
        int32_t value;
        uint32_t sent;
        int32_t lobbyId;
        int32_t gameId;
        PingSite* site;
    };
    void RemoveSites();
    void Report(const Pending& entry, int32_t delay);
    void Queue(const Pending& entry);

    PingerPort& port_;
    std::vector<PingSite*> sites_;
    int32_t minimum_ = 0;
    std::vector<Pending> pending_;
    bool started_ = false;
    uint32_t now_ = 0;
    Completion completion_ = nullptr;
    void* context_ = nullptr;
};

} // namespace Zorv
