// Voice channels: the pair table they produce, muting, and how a change
// reaches the talker (tunnel targets in mode 2, the local player's flags in
// mode 1).
#include "online/matchmaking/gamemanager/HostedGame.h"
#include "online/matchmaking/gamemanager/Voice.h"
#include "online/service/tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Zorv::GameVoice;
using Zorv::VoiceChannel;

// Gives an empty list both for a talker without targets and for one without an entry; telling them
// apart takes FindEntry.
std::vector<int32_t> Targets(const GameVoice& voice, int32_t talker) {
    const GameVoice::Entry* e = voice.FindEntry(talker);
    return e != nullptr ? std::vector<int32_t>(e->targets, e->targets + e->targetCount)
                        : std::vector<int32_t>{};
}

// Pairs are counted per active channel, and a listener stays a target while the count is above
// zero. Players 1 and 2 share the default and team channels, so their count is 2. Closing the
// default channel leaves 1, and destroying the team channel leaves 0.
TEST(Voice, ChannelsCountSharedPairsAndATalkerNeverHearsItself) {
    svctest::LogCapture log;
    Zorv::GameManagerHostedGame game;
    GameVoice voice(game, 2, 0);
    for (int32_t id : {1, 2, 3})
        voice.PlayerActive(id, uint32_t(id * 10));
    // The default channel is inactive until activated.
    EXPECT_EQ(voice.PairCount(1, 2), 0);
    voice.GetDefaultChannel()->Activate();
    EXPECT_EQ(Targets(voice, 1), (std::vector<int32_t>{2, 3}));
    EXPECT_EQ(voice.PairCount(1, 1), 0);

    VoiceChannel* team = voice.CreateChannel();
    team->AddMember(1);
    team->AddMember(2);
    team->Activate();
    EXPECT_EQ(voice.PairCount(1, 2), 2);
    voice.GetDefaultChannel()->Deactivate();
    EXPECT_EQ(Targets(voice, 1), (std::vector<int32_t>{2})) << "the team channel still pairs them";
    EXPECT_EQ(Targets(voice, 3), (std::vector<int32_t>{}));
    voice.DestroyChannel(team);
    EXPECT_EQ(voice.PairCount(1, 2), 0);
    voice.DestroyChannel(voice.GetDefaultChannel()); // stays
    EXPECT_NE(voice.GetDefaultChannel(), nullptr);

    // A player that leaves is out of every channel and its entry goes.
    voice.GetDefaultChannel()->Activate();
    voice.PlayerLeft(3);
    EXPECT_EQ(Targets(voice, 1), (std::vector<int32_t>{2}));
    EXPECT_EQ(voice.FindEntry(3), nullptr);
}

// PairCount takes the talker first and the listener second. Muting player 1 clears the pair from 1
// to 2 but leaves the one from 2 to 1, and a mute set before activation still holds afterwards.
TEST(Voice, MutingBeforeActivationAndTheTargetLimit) {
    svctest::LogCapture log;
    Zorv::GameManagerHostedGame game;
    GameVoice voice(game, 2, 0);
    voice.PlayerActive(1, 10);
    voice.PlayerActive(2, 20);
    VoiceChannel* channel = voice.CreateChannel();
    channel->AddMember(1);
    channel->AddMember(2);
    channel->Mute(1);
    EXPECT_TRUE(channel->IsMuted(1));
    channel->Activate();
    EXPECT_EQ(voice.PairCount(1, 2), 0) << "muted: not a talker";
    EXPECT_EQ(voice.PairCount(2, 1), 1) << "still a listener";
    channel->Unmute(1);
    EXPECT_EQ(voice.PairCount(1, 2), 1);
    channel->MuteAll();
    EXPECT_EQ(voice.PairCount(2, 1), 0);
    channel->UnmuteAll();
    EXPECT_EQ(voice.PairCount(2, 1), 1);
    channel->SetName("a name far longer than thirty-one characters");
    EXPECT_EQ(std::string(channel->GetName()).size(), 31u);

    std::vector<int32_t> many;
    for (int32_t id = 100; id < 240; ++id)
        many.push_back(id);
    // Offers 140 ids to one talker; those beyond the limit are dropped and the count stops at
    // kMaxTargets.
    voice.AddPairs(1, many.data(), int32_t(many.size()));
    EXPECT_EQ(voice.FindEntry(1)->targetCount, GameVoice::kMaxTargets);
}

TEST(Voice, ModeOneSetsTheLocalTalkersListeners) {
    svctest::LogCapture log;
    Zorv::GameManagerHostedGame game;
    game.Configure(nullptr, 1, 2, 1, 100);
    Zorv::GameProperties properties;
    std::strcpy(properties.name, "race");
    properties.participantCapacity = 4;
    properties.voiceMode = 1;
    properties.participantVoice = true;
    Zorv::RosterElement self;
    self.playerId = 1;
    game.HostGame(properties, self);
    Zorv::GameManagerPlayer rival;
    rival.playerId = 2;
    // Starts as false so that the change made by activating the channel can be seen.
    rival.receivesLocalVoice = false;
    game.AddPlayer(&rival);
    // Voice must be started before game.Voice() is used, and the rival is marked connected before
    // the channel is activated.
    game.StartVoice();
    ASSERT_NE(game.Voice(), nullptr);
    game.MarkConnected(&rival);
    game.Voice()->GetDefaultChannel()->Activate();
    EXPECT_TRUE(rival.receivesLocalVoice);
    // Player 1 is the local player. Once muted it has no listeners, so the rival's flag is
    // cleared.
    game.Voice()->GetDefaultChannel()->Mute(1);
    EXPECT_FALSE(rival.receivesLocalVoice);
    // The rival is a local variable that is destroyed before the game, so it is taken out of voice
    // and then out of the game first.
    game.Voice()->PlayerLeft(2);
    game.RemovePlayer(&rival);
}

} // namespace
