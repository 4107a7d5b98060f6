#pragma once
// Who hears whom in a hosted game with voice: named channels of players
// that talk to and listen to each other, and the table of talker-to-listener
// pairs they produce. Each change of the table is carried out by the game's
// voice mode: in mode 2 the host's voice tunnel lists each talker's targets,
// in mode 1 each talker's machine is told which listeners to add and drop.
#include <cstdint>

struct VoiceRelay;

namespace Zorv {

class GameManagerHostedGame;
class GameVoice;

class VoiceChannel {
public:
    static constexpr int32_t kNameSize = 32;

    explicit VoiceChannel(GameVoice& owner) : owner_(owner) {}
    ~VoiceChannel();
    VoiceChannel(const VoiceChannel&) = delete;
    VoiceChannel& operator=(const VoiceChannel&) = delete;

    void Activate();
    void Deactivate();
    bool IsActive() const { return active_; }
    void AddMember(int32_t playerId);
    void RemoveMember(int32_t playerId);
    bool IsMember(int32_t playerId) const { return Has(listeners_, listenerCount_, playerId); }
    // 0 when out of range.
    int32_t GetMember(int32_t index) const {
        return index >= 0 && index < listenerCount_ ? listeners_[index] : 0;
    }
    int32_t GetMemberCount() const { return listenerCount_; }
    const char* GetName() const { return name_; }
    void SetName(const char* text);
    void Mute(int32_t playerId);
    void Unmute(int32_t playerId);
    bool IsMuted(int32_t playerId) const { return !Has(talkers_, talkerCount_, playerId); }
    void AddMutedMember(int32_t playerId);
    void MuteAll();
    void UnmuteAll();

private:
    static constexpr int32_t kMax = 32;
    static bool Has(const int32_t* set, int32_t count, int32_t id);
    static void Insert(int32_t* set, int32_t& count, int32_t id);
    static void Erase(int32_t* set, int32_t& count, int32_t id);

    GameVoice& owner_;
    char name_[kNameSize] = {};
    bool active_ = false;
    int32_t listeners_[kMax] = {};
    int32_t listenerCount_ = 0;
    int32_t talkers_[kMax] = {};
    int32_t talkerCount_ = 0;
};

class GameVoice {
public:
    static constexpr int32_t kMaxChannels = 8;
    static constexpr int32_t kMaxTargets = 127;
    static constexpr int32_t kMaxPairs = 32 * 32;

    // The tunnel entry of a player (mode 2).
    struct Entry {
        int32_t playerId;
        uint32_t voiceId;
        int32_t targets[kMaxTargets];
        int32_t targetCount;
    };

    // Starts voice: in mode 2 the voice tunnel on its port (a failure is
    // logged and the game goes on without it), then the default channel.
    GameVoice(GameManagerHostedGame& game, int32_t mode, int32_t tunnelPort);
    ~GameVoice();
    GameVoice(const GameVoice&) = delete;
    GameVoice& operator=(const GameVoice&) = delete;

    // A new inactive channel, appended; null when there is no room.
    VoiceChannel* CreateChannel();
    VoiceChannel* GetDefaultChannel() const { return channels_[0]; }
    // The default channel stays.
    void DestroyChannel(VoiceChannel* channel);

    // A player became active: its tunnel entry and the default channel.
    void PlayerActive(int32_t playerId, uint32_t voiceId);
    // A player left: out of every channel, its entry removed.
    void PlayerLeft(int32_t playerId);
    // Bit 0 of the player's tunnel record; false without a tunnel or entry.
    bool IsTalking(int32_t playerId) const;

    // The pair table and tunnel entries as they stand.
    int32_t PairCount(int32_t talker, int32_t listener) const;
    const Entry* FindEntry(int32_t playerId) const;
    int32_t Mode() const { return mode_; }
    bool HasTunnel() const { return tunnel_ != nullptr; }

    // The pairs of one talker with a set of listeners (listeners other than
    // the talker), counted per channel.
    void AddPairs(int32_t talker, const int32_t* listeners, int32_t count);
    void RemovePairs(int32_t talker, const int32_t* listeners, int32_t count);

private:
    struct Pair {
        int32_t talker;
        int32_t listener;
        int32_t count;
    };
    Entry* Find(int32_t playerId);
    void Apply(int32_t talker, const int32_t* added, int32_t addedCount, const int32_t* removed,
               int32_t removedCount);
    void UpdateTunnel(const Entry& entry);

    GameManagerHostedGame& game_;
    int32_t mode_;
    Pair* pairs_ = nullptr;
    int32_t pairCount_ = 0;
    VoiceChannel* channels_[kMaxChannels] = {};
    int32_t channelCount_ = 0;
    Entry* entries_ = nullptr;
    int32_t entryCount_ = 0;
    ::VoiceRelay* tunnel_ = nullptr;
};

} // namespace Zorv
