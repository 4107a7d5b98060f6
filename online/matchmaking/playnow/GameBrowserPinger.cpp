/*
 * Measures round-trip times to ping sites and to game hosts, keeping every outstanding ping in one
 * queue. Site pings begin when the site list arrives, game pings when PingGame is called, and both
 * join that queue stamped with the time last given to Start or Update. Update then does the rest:
 * it matches answers to entries by sequence number, times out old ones and decides when enough
 * sites have answered. Start has to come first, since PingGame does nothing without it. The
 * completion is cleared before it is called, so it runs at most once per Start.
 */
#include "online/matchmaking/playnow/GameBrowserPinger.h"

#include "online/matchmaking/playnow/PlayNowSession.h"

#include "net/socket/Socket.h"
#include "online/service/Debug.h"
#include "online/service/FsysService.h"
#include "online/service/Packet.h"
#include "online/service/Telemetry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Zorv {

namespace {

// A dotted quad as a host-order address; 0 when the text is not one.
uint32_t ParseNumericAddress(const char* text) {
    uint32_t address = 0;
    int32_t parts = 0;
    const char* at = text;
    while (parts < 4) {
        if (*at < '0' || *at > '9') return 0;
        uint32_t part = 0;
        int32_t digits = 0;
        while (*at >= '0' && *at <= '9') {
            part = part * 10 + uint32_t(*at++ - '0');
            // Checked after each digit, so "256" and "0001" are both refused and the part can
            // never overflow.
            if (++digits > 3 || part > 255) return 0;
        }
        address = address << 8 | part;
        ++parts;
        if (parts < 4 && *at++ != '.') return 0;
    }
    return *at == 0 ? address : 0;
}

// The address as a dotted quad; false for 0.
bool AddressText(uint32_t address, char* text, size_t size) {
    if (address == 0) return false;
    std::snprintf(text, size, "%u.%u.%u.%u", unsigned(address >> 24), unsigned(address >> 16 & 255),
                  unsigned(address >> 8 & 255), unsigned(address & 255));
    return true;
}

// The host-name table as its callers fill an entry's pattern: the name in
// its first 64 bytes and, behind it, a second text.
using HostNameEntry = SocketNameMapEntry;
constexpr size_t kNameField = 64;
constexpr size_t kAliasField = sizeof(HostNameEntry::pattern) - kNameField;
constexpr int32_t kHostNameEntries = kSocketMapEntries;

bool ReadHostNames(HostNameEntry (&table)[kHostNameEntries]) {
    // The read passes the table's size in bytes, while WriteHostNames passes the number of
    // entries.
    return SocketInfo(nullptr, NetCode("xnam"), 0, table, int32_t(sizeof(table))) == 0;
}

void WriteHostNames(HostNameEntry (&table)[kHostNameEntries]) {
    SocketControl(nullptr, NetCode("xnam"), kHostNameEntries, table, nullptr);
}

bool SameName(const HostNameEntry& entry, const char* name) {
    // The comparison stops at the field's end because a name of 64 characters is stored without a
    // terminator.
    return std::strncmp(entry.pattern, name, kNameField) == 0;
}

// The name goes into the table (its own entry, else the first empty one)
// while its lookup is started, so the lookup sees it named; nothing is
// entered when the table is full.
void EnterHostName(const char* name) {
    HostNameEntry table[kHostNameEntries];
    if (!ReadHostNames(table)) return;
    HostNameEntry* slot = nullptr;
    // An entry that already has the name is preferred, so that repeated lookups do not fill the
    // table with duplicates.
    for (HostNameEntry& entry : table)
        if (SameName(entry, name)) {
            slot = &entry;
            break;
        }
    for (int32_t i = 0; slot == nullptr && i < kHostNameEntries; ++i)
        if (table[i].pattern[0] == 0) slot = &table[i];
    if (slot == nullptr) return;
    // Texts fill their fields, without a terminator when they are as long.
    std::memset(slot->pattern, 0, sizeof(slot->pattern));
    std::memcpy(slot->pattern, name, strnlen(name, kNameField));
    std::memcpy(slot->pattern + kNameField, name, strnlen(name, kAliasField));
    // ClearHostAlias skips entries whose value1 is not 0, so this reset is what lets it find the
    // entry again.
    slot->value1 = 0;
    slot->value2 = 0;
    WriteHostNames(table);
}

// Once the lookup runs, the entry keeps only its name.
void ClearHostAlias(const char* name) {
    HostNameEntry table[kHostNameEntries];
    if (!ReadHostNames(table)) return;
    for (HostNameEntry& entry : table)
        if (SameName(entry, name) && entry.value1 == 0) {
            std::memset(entry.pattern + kNameField, 0, kAliasField);
            entry.value2 = 0;
            WriteHostNames(table);
            return;
        }
}

} // namespace

void PingSite::LookUp() {
    EnterHostName(address_);
    // The index goes with the request so that OnResolved can find the site again.
    owner_.Port().LookUp(address_, index_);
    ClearHostAlias(address_);
}

PingSite::PingSite(GameBrowserPinger& owner, int32_t index, const char* name, const char* address,
                   int32_t type)
    : owner_(owner), index_(index), type_(type) {
    std::snprintf(name_, sizeof(name_), "%s", name != nullptr ? name : "");
    std::snprintf(address_, sizeof(address_), "%s", address != nullptr ? address : "");
    // A host name parses to 0, which makes the first Ping start a lookup instead of sending.
    if (type == 0) resolved_ = ParseNumericAddress(address_);
}

void PingSite::Ping() {
    switch (type_) {
    case 1: {
        unsigned value = 0;
        // Type 1 sites carry their address as hexadecimal text: "a000001" is 10.0.0.1. PingGame
        // compares this value with a game's address.
        resolved_ = std::sscanf(address_, "%x", &value) == 1 ? uint32_t(value) : 0;
        owner_.SendSitePing(*this, false, resolved_, nullptr);
        return;
    }
    case 2:
        // The first call only starts the lookup; OnResolved stores the address and calls Ping
        // again, which then sends. OnResolved never passes on a 0, so the two cannot loop.
        if (resolved_ != 0)
            owner_.SendSitePing(*this, false, resolved_, nullptr);
        else
            LookUp();
        return;
    case 0: {
        if (resolved_ == 0) {
            LookUp();
            return;
        }
        char text[32];
        if (!AddressText(resolved_, text, sizeof(text))) {
            result_ = kCannotPing;
            return;
        }
        owner_.SendSitePing(*this, true, 0, text);
        return;
    }
    default:
        result_ = kCannotPing;
        return;
    }
}

void GameBrowserPinger::Start(Completion completion, void* context, uint32_t now) {
    // Set here so that pings queued before the first Update carry a valid send time.
    now_ = now;
    started_ = true;
    pending_.reserve(kMaxPending);
    completion_ = completion;
    context_ = context;
    // Without a completion no site list is requested, but games can still be pinged.
    if (completion != nullptr) port_.RequestPingSites(*this);
}

void GameBrowserPinger::Shutdown() {
    if (!started_) return;
    port_.CancelPingSites();
    pending_.clear();
    RemoveSites();
    completion_ = nullptr;
    started_ = false;
}

void GameBrowserPinger::RemoveSites() {
    // Pending entries of the sites go with them.
    for (size_t i = 0; i < pending_.size();)
        if (pending_[i].site != nullptr)
            pending_.erase(pending_.begin() + std::ptrdiff_t(i));
        else
            ++i;
    // The sites are owned here, and Update follows the site pointers in the queue, so those
    // entries must be gone before the sites are deleted. Game entries stay queued.
    for (PingSite* site : sites_)
        delete site;
    sites_.clear();
}

PingSite* GameBrowserPinger::GetSite(int32_t index) const {
    return index >= 0 && index < SiteCount() ? sites_[size_t(index)] : nullptr;
}

void GameBrowserPinger::OnPingSites(const Packet& answer) {
    RemoveSites();
    const int32_t error = ReplyError(answer);
    if (error != 0) {
        DebugPrintf(256, "GameBrowserPinger: OnGetPingSites error (%d)\n", int(error));
    } else {
        PingSiteList list;
        list.Begin(answer);
        minimum_ = list.minPingSitesToPing;
        // Next is given one size for both buffers, so they must stay equally long.
        char name[65], address[65];
        int32_t type = -1;
        // One site per entry up to the first without a name or an address;
        // the list cannot hold more sites than it says.
        while (SiteCount() < kMaxPending && list.Next(name, address, sizeof(name), &type))
            sites_.push_back(new PingSite(*this, SiteCount(), name, address, type));
        for (PingSite* site : sites_)
            site->Ping();
    }
    // With no sites, after an error or an empty list, there is nothing for Update to wait for, so
    // success is reported at once.
    if (sites_.empty() && completion_ != nullptr) {
        const Completion completion = completion_;
        completion_ = nullptr;
        completion(context_, true);
    }
}

void GameBrowserPinger::OnResolved(int32_t index, uint32_t address) {
    PingSite* site = GetSite(index);
    // An index outside the current list, for instance after the sites were removed, is ignored.
    if (site == nullptr) return;
    if (address == 0) {
        site->SetResult(PingSite::kCannotPing);
        return;
    }
    site->SetResolved(address);
    site->Ping();
}

void GameBrowserPinger::PingAllSites() {
    for (PingSite* site : sites_)
        site->Ping();
}

void GameBrowserPinger::Queue(const Pending& entry) {
    if (int32_t(pending_.size()) >= kMaxPending) return;
    pending_.push_back(entry);
}

void GameBrowserPinger::SendSitePing(PingSite& site, bool text, uint32_t address, const char* addressText) {
    // Checked before sending, because a ping without a queue entry could never be matched to its
    // answer.
    if (int32_t(pending_.size()) >= kMaxPending) return;
    const int32_t sequence = text ? port_.SendPingText(addressText) : port_.SendPing(address);
    if (!text) DebugPrintf(256, "ping site [%x] sequence [%d]\n", unsigned(address), int(sequence));
    // A failed send must not be queued: Update takes a negative sequence to mean an entry that
    // never went out.
    if (sequence < 0) {
        site.SetResult(PingSite::kCannotPing);
        return;
    }
    site.SetResult(PingSite::kWaiting);
    Queue({sequence, -1, now_, 0, 0, &site});
}

void GameBrowserPinger::PingGame(const PingGameAddress& address, int32_t lobbyId, int32_t gameId) {
    if (!started_ || int32_t(pending_.size()) >= kMaxPending) return;
    // A game on the local machine is not pinged; the next Update reports a delay of 1 for it.
    if (address.kind == 0 && address.localHost) {
        Queue({-1, 1, now_, lobbyId, gameId, nullptr});
        return;
    }
    // For kind 3 the result of the type 1 site with the same address stands in for a ping of the
    // game. Without such a site the game is pinged directly.
    if (address.kind == 3) {
        for (PingSite* site : sites_)
            if (site->GetType() == 1 && site->Resolved() == address.address) {
                Queue({-1, site->GetResult(), now_, lobbyId, gameId, nullptr});
                return;
            }
    }
    char text[32] = {};
    const char* target = address.text;
    if (target == nullptr && AddressText(address.address, text, sizeof(text))) target = text;
    // Reached with neither a text nor a non-zero address: there is nothing to ping.
    if (target == nullptr || target[0] == 0) return;
    const int32_t sequence = port_.SendPingText(target);
    if (sequence < 0) return;
    Queue({sequence, -1, now_, lobbyId, gameId, nullptr});
}

void GameBrowserPinger::Report(const Pending& entry, int32_t delay) {
    if (delay < 0) delay = PingSite::kNoAnswer;
    if (entry.site == nullptr) {
        port_.SetGamePing(entry.lobbyId, entry.gameId, delay);
        return;
    }
    char text[32];
    // The name is padded to 5 characters and cut at 9, the delay padded to 5: "abc" with 42 gives
    // "  abc:   42". Even the longest number fits the buffer.
    std::snprintf(text, sizeof(text), "%5.9s:%5d", entry.site->GetName(), int(delay));
    TelemetryLogText(uint32_t(NetCode("HDWR")), uint32_t(NetCode("LATE")), text);
    entry.site->SetResult(delay);
    DebugPrintf(256, "ping site [%s] delay [%d]\n", entry.site->GetName(), int(delay));
}

void GameBrowserPinger::Update(uint32_t now) {
    now_ = now;
    // Entries that never went out: answered from what is known already.
    for (size_t i = 0; i < pending_.size();) {
        // The index moves on only past entries that stay, since erasing shifts the next one into
        // place. A removed entry with a negative value is dropped without a report.
        if (pending_[i].sequence >= 0) {
            ++i;
            continue;
        }
        const Pending entry = pending_[i];
        pending_.erase(pending_.begin() + std::ptrdiff_t(i));
        if (entry.value >= 0) Report(entry, entry.value);
    }
    uint16_t sequence = 0;
    int16_t delay = 0;
    // Answers are drained before the timeout check, so one that has already arrived still counts.
    // An answer whose entry has timed out matches nothing and is ignored.
    while (port_.NextAnswer(sequence, delay)) {
        for (size_t i = 0; i < pending_.size(); ++i)
            if (pending_[i].sequence == int32_t(sequence)) {
                const Pending entry = pending_[i];
                pending_.erase(pending_.begin() + std::ptrdiff_t(i));
                Report(entry, delay);
                break;
            }
    }
    // Entries are appended in order of sending, so the oldest is in front and the loop can stop at
    // the first one still in time. The signed difference keeps working when the millisecond clock
    // wraps: sent at 0xFFFFFFF0 and checked at 0x10 is 32 ms.
    while (!pending_.empty() && int32_t(now - kTimeoutMs - pending_.front().sent) > 0) {
        const Pending entry = pending_.front();
        pending_.erase(pending_.begin());
        if (entry.site == nullptr) {
            port_.SetGamePing(entry.lobbyId, entry.gameId, PingSite::kNoAnswer);
        } else {
            entry.site->SetResult(PingSite::kNoAnswer);
            DebugPrintf(256, "ping site [%s] timed out\n", entry.site->GetName());
        }
    }
    if (completion_ == nullptr) return;
    const int32_t n = SiteCount();
    const int32_t m = minimum_;
    int32_t answered = 0, failed = 0;
    for (PingSite* site : sites_) {
        // The outcome is settled once m sites have answered or so many have failed that m is out
        // of reach. With 5 sites and a minimum of 3, three answers succeed and three failures
        // fail, as only two sites remain.
        if (answered >= m || failed > n - m) break;
        if (site->GetResult() >= 0) ++answered;
        // Results at or below kNoAnswer count as failures, so the numeric order of the result
        // constants matters here.
        if (site->GetResult() <= PingSite::kNoAnswer) ++failed;
    }
    if (answered < m && failed <= n - m) return;
    const Completion completion = completion_;
    // Cleared before the call so that a completion which calls Start again does not have its new
    // one wiped.
    completion_ = nullptr;
    completion(context_, answered >= m);
}

} // namespace Zorv
