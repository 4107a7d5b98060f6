#pragma once
// Statistics tests start and end with an empty local store and an empty
// online update list; LoggedIn answers that the player is logged in.
#include "gameplay/GStats.h"
#include "online/play/race/OnlinePlayHooks.h"
#include "online/play/stats/OnlineStatUpdateList.h"

#include <gtest/gtest.h>

namespace StatsTest {

struct LoggedIn : OnlineGame {
    bool IsOnlineLoggedIn() override { return true; }
};

class StatsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        GStats::LocalStore().Reset();
        TheOnlineStatUpdateList().Clear();
    }
    void TearDown() override {
        GStats::LocalStore().Reset();
        TheOnlineStatUpdateList().Clear();
    }
};

} // namespace StatsTest
