#pragma once
// A test over one pack of gameplay data written in code: each case starts
// with the pack loaded and published and its race database made, and ends
// with all of it gone.
#include "attrib/Database.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

class GameplayCoreTest : public ::testing::Test {
protected:
    // Called from SetUp (a failed load ends the case there).
    void LoadCore(GameplayData::PackParts pack) {
        mData = std::make_unique<GManagerBase>();
        const std::vector<uint8_t> file = GameplayData::WriteDataFile({std::move(pack)});
        ASSERT_TRUE(mData->LoadCoreFromImage(file, 0));
        PublishGameplayData(mData.get());
        mDatabase = std::make_unique<GRaceDatabase>();
        ASSERT_TRUE(mData->CompleteInitialisation());
    }
    void TearDown() override {
        mDatabase.reset();
        PublishGameplayData(nullptr);
        mData.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    std::unique_ptr<GManagerBase> mData;
    std::unique_ptr<GRaceDatabase> mDatabase;
};
