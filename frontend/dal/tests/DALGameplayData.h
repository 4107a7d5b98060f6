#pragma once
// Gameplay data written in code, loaded and published with its race
// database for the life of the holder; the data is let go and its
// collections collected at the end.
#include "attrib/Database.h"
#include "gameplay/GManagerBase.h"
#include "gameplay/GRaceDatabase.h"
#include "gameplay/writers/GameplayDataWriter.h"

#include <memory>

namespace DALTest {

class LoadedGameplay {
public:
    explicit LoadedGameplay(const GameplayData::PackParts& core) {
        mData = std::make_unique<GManagerBase>();
        loaded = mData->LoadCoreFromImage(GameplayData::WriteDataFile({core}), 0);
        PublishGameplayData(mData.get());
        mDatabase = std::make_unique<GRaceDatabase>();
        loaded = mData->CompleteInitialisation() && loaded;
    }
    ~LoadedGameplay() {
        mDatabase.reset();
        PublishGameplayData(nullptr);
        mData.reset();
        Attrib::Database::Get().CollectGarbage();
    }
    LoadedGameplay(const LoadedGameplay&) = delete;
    LoadedGameplay& operator=(const LoadedGameplay&) = delete;
    GRaceDatabase& Database() { return *mDatabase; }

    bool loaded = false; // the data and its race database took

private:
    std::unique_ptr<GManagerBase> mData;
    std::unique_ptr<GRaceDatabase> mDatabase;
};

} // namespace DALTest
