// The career's movie player through compiled script chunks: the global
// GMoviePlayer and its four methods, bound last.
#include "game/events/EventSys.h"
#include "game/hermes/Hermes.h"
#include "gameplay/GMoviePlayer.h"
#include "script/LuaLibrary.h"
#include "script/LuaRuntime.h"
#include "script/tests/ScriptProbe.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class ScriptMovies : public ::testing::Test {
protected:
    void SetUp() override {
        EventSys::InitQueues();
        Hermes::ResetPorts();
        mPlayer = std::make_unique<GMoviePlayer>();
        mRuntime = std::make_unique<LuaRuntime>();
        L = mRuntime->State();
        LuaRegisterLibrary(L);
    }
    void TearDown() override {
        mRuntime.reset();
        mPlayer.reset();
        GMoviePlayer::SetCareerMoviePredicate(nullptr);
        EventSys::InitQueues();
        Hermes::ResetPorts();
    }
    std::string Run(const std::string& body) { return RunProbe(L, body); }
    std::unique_ptr<GMoviePlayer> mPlayer;
    std::unique_ptr<LuaRuntime> mRuntime;
    lua_State* L = nullptr;
};

TEST_F(ScriptMovies, ScriptsQueuePlayAndAskThroughTheGlobal) {
    EXPECT_EQ(Run("return GMoviePlayer, GMoviePlayer.Play, GMoviePlayer.Queue, GMoviePlayer.PlayAll, "
                  "GMoviePlayer.ShouldPlayCareerMovie"),
              "userdata function function function function");
    // Queued by the script; PlayAll plays the first and it counts as shown.
    Run("GMoviePlayer:Queue('intro') GMoviePlayer:Queue('second')");
    EXPECT_TRUE(mPlayer->IsQueued("intro"));
    Run("GMoviePlayer:PlayAll()");
    EXPECT_FALSE(mPlayer->IsQueued("intro"));
    EXPECT_STREQ(mPlayer->GetQueued(0), "second");
    EXPECT_EQ(mPlayer->GetPlayedCount(), 1u);
    // Shown already: queueing it again changes nothing.
    Run("GMoviePlayer:Queue('intro')");
    EXPECT_FALSE(mPlayer->IsQueued("intro"));
    // The career game's answer, false without one.
    EXPECT_EQ(Run("return GMoviePlayer:ShouldPlayCareerMovie()"), "false");
    GMoviePlayer::SetCareerMoviePredicate([] { return true; });
    EXPECT_EQ(Run("return GMoviePlayer:ShouldPlayCareerMovie()"), "true");
    // An empty queue plays nothing.
    Run("GMoviePlayer:PlayAll() GMoviePlayer:PlayAll()");
    EXPECT_FALSE(mPlayer->HasQueued());
    EXPECT_EQ(mPlayer->GetPlayedCount(), 2u);
}

} // namespace
