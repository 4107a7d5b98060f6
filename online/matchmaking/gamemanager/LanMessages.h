#pragma once
// The messages the LAN lobby's machines broadcast to each other in place of
// a lobby server: a type byte (128 + type), then the type's fields in the
// game manager's packet codec. Datagrams come from anyone on the network, so
// reading checks every count and length against what arrived and against
// the fixed room of the records below (longer texts are cut to 63
// characters, pairs past 16 dropped); a message that does not read whole is
// refused.
#include "online/matchmaking/gamemanager/PacketBuffer.h"

#include <cstdint>

namespace Zorv {

enum LanMessageType : int32_t {
    kLanGameQuery = 0,
    kLanGameInfo = 1,
    kLanGameDataRequest = 2,
    kLanGameData = 3,
    kLanEnterRequest = 4,
    kLanEnterResult = 5,
    kLanEnterGrant = 6,
    kLanCancelEnter = 7,
    kLanGameRemoved = 8,
    kLanHostLost = 9,
    kLanHostAcknowledge = 10,
    kLanHostTransferStart = 11,
    kLanHostTransferFinish = 12,
    kLanMessageTypeCount = 13,
};

// Read results besides 0 and the packet codec's own errors.
constexpr int32_t kLanUnknownType = -1;
constexpr int32_t kLanTooManyPlayers = -2;

constexpr uint8_t kLanTypeBase = 0x80;
constexpr int32_t kLanTextSize = 64; // texts keep 63 characters
constexpr int32_t kLanMaxPlayers = 32;
constexpr int32_t kLanMaxFavourites = 8;

// Attribute pairs: the first 16 are kept, further pairs are read and
// dropped.
struct LanAttributes final : PacketAttributes {
    static constexpr int32_t kMaxPairs = 16;
    char keys[kMaxPairs][kTextSize];
    char values[kMaxPairs][kTextSize];
    int32_t count = 0;

    int32_t PairCount() const override { return count; }
    void PairAt(int32_t index, char (&key)[kTextSize], char (&value)[kTextSize]) const override;
    void AddPair(const char* key, const char* value) override;
    // The value of key, null when it is not there.
    const char* Find(const char* key) const;
};

// A game as messages 1 and 3 describe it.
struct LanGameRecord {
    int32_t gid = 0;
    char name[kLanTextSize] = {};
    int8_t type = 0; // 0 game, 1 playgroup
    uint16_t participantCapacity = 0;
    uint16_t participants = 0;
    uint16_t observerCapacity = 0;
    uint16_t observers = 0;
    uint16_t linkPort = 0; // 6001 game, 6002 playgroup, 0 otherwise
    uint16_t connected = 0;
    uint16_t listed = 0; // players in the game's list, connected or not
    char hostName[kLanTextSize] = {};
    int64_t hostUserId = 0;
    char version[kLanTextSize] = {};
    int8_t access = 0; // 0 open, 1 restricted, 2 closed
    LanAttributes attributes;
};

// An active player of a game as message 3 lists it.
struct LanPlayerRecord {
    uint16_t id = 0;
    int64_t userId = 0;
    char name[kLanTextSize] = {};
    LanAttributes attributes;
};

// One message; the fields its type carries are set, the rest stay as they
// are.
struct LanMessage {
    int32_t type = 0;
    int32_t tid = 0; // u16 in types 0 and 1, signed 32-bit in 2 to 5
    int32_t gid = 0;

    // 0: the game query.
    int8_t gameType = 0;
    bool notFull = false;
    bool notPrivate = false;
    int32_t minimumSize = 0;
    int32_t favouriteCount = 0;
    char favourites[kLanMaxFavourites][kLanTextSize] = {};
    LanAttributes filters;

    // 1 and 3: the game; 3 also whether it was found, its second attribute
    // set and its active players.
    bool found = false;
    LanGameRecord game;
    LanAttributes details;
    int32_t playerCount = 0;
    LanPlayerRecord players[kLanMaxPlayers];

    // 4: the entrant.
    char name[kLanTextSize] = {};
    int64_t userId = 0;
    bool observer = false;
    LanAttributes entrant;

    // 5: the enter result (0 accepted, 1 no such game, 2 full, 3 closed).
    int8_t result = 0;

    // 6: the grant (or the refusal's reason); 12: the new host's port and
    // user id.
    bool allowed = false;
    uint32_t playerId = 0;
    uint16_t port = 0;
    int64_t hostUserId = 0;
    int32_t reason = 0;

    // 9: the reported host; 11: the new host and the keep flag.
    uint32_t hostPlayerId = 0;
    bool keep = false;

    // 12: the game's id under its new host.
    int32_t newGid = 0;
};

// Writes the message's type byte and fields; the buffer's error (0 when it
// all fitted), or kLanUnknownType for a type outside 0 to 12.
int32_t WriteLanMessage(const LanMessage& message, GameManagerPacketBuffer& out);
// Reads a whole message into message (its type set first, also for an
// unknown one). 0; kLanUnknownType for a type byte outside 128 to 140;
// kLanTooManyPlayers for more than 32 players; or the codec's error when a
// field runs past the data.
int32_t ReadLanMessage(const uint8_t* data, int32_t length, LanMessage& message);

} // namespace Zorv
