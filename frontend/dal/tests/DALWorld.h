#pragma once
// The data-access layer as the program has it: the process's manager after
// Init, a fresh user profile with the options' defaults, and stand-ins for
// the sub-layers and the services a test needs to control.
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOptions.h"
#include "frontend/dal/DALServices.h"
#include "frontend/dal/FECareer.h"
#include "frontend/dal/UserProfile.h"
#include "online/play/stats/OnlineRankingRequests.h"
#include "online/play/stats/OnlineStatTable.h"
#include "online/play/stats/StatKey.h"
#include "render/handoff/RenderOptions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace DALTest {

// A sub-layer answering the ints and floats a test gives it, keyed by
// (id, a); a = -2 in a key answers any a.
class StandInLayer final : public DALInterface {
public:
    bool GetInt(DALDataId id, int* out, int a, int, int) override {
        auto it = ints.find({id, a});
        if (it == ints.end()) it = ints.find({id, -2});
        if (it == ints.end()) return false;
        *out = it->second;
        return true;
    }
    bool SetInt(DALDataId id, int value, int a, int, int) override {
        sets.push_back({id, a, value});
        return settable;
    }
    bool GetFloat(DALDataId id, float* out, int a, int, int) override {
        auto it = floats.find({id, a});
        if (it == floats.end()) return false;
        *out = it->second;
        return true;
    }
    bool GetString(DALDataId id, char* buffer, int size, int, int, int) override {
        auto it = texts.find(id);
        if (it == texts.end()) return false;
        return DALCopyString(buffer, size, it->second.c_str());
    }
    std::map<std::pair<int, int>, int> ints;
    std::map<std::pair<int, int>, float> floats;
    std::map<int, std::string> texts;
    struct Set {
        int id, a, value;
    };
    std::vector<Set> sets;
    bool settable = true;
};

// Puts a stand-in in place of sub-layer index for the life of the guard.
class ScopedLayer {
public:
    ScopedLayer(int index, DALInterface& layer) : mIndex(index) {
        mPrevious = DALManager::Get().SwapSubLayer(index, &layer);
    }
    ~ScopedLayer() { DALManager::Get().SwapSubLayer(mIndex, mPrevious); }
    ScopedLayer(const ScopedLayer&) = delete;
    ScopedLayer& operator=(const ScopedLayer&) = delete;

private:
    int mIndex;
    DALInterface* mPrevious;
};

// Texts named after their keys ("K" and eight hex digits); formats write
// their numbers joined by ",".
class KeyTexts final : public DALTexts {
public:
    const char* GetText(uint32_t key) override {
        std::snprintf(mBuffer, sizeof(mBuffer), "K%08X", unsigned(key));
        return mBuffer;
    }
    bool HasText(uint32_t key) override { return present.count(key) != 0; }
    int32_t GetCurrentLanguage() override { return language; }
    bool FormatNumbers(char* out, int size, uint32_t formatKey, const int32_t* values, int count) override {
        std::string s = GetText(formatKey);
        for (int i = 0; i < count; ++i)
            s += (i == 0 ? ":" : ",") + std::to_string(values[i]);
        std::snprintf(out, size_t(size), "%s", s.c_str());
        return true;
    }
    std::map<uint32_t, bool> present;
    int32_t language = 1;

private:
    char mBuffer[16] = {};
};

// The online ranking service while logged in (or not): update transactions
// are recorded as {key, owner} rows; retrievals and rankings are sent and
// remembered, their answers given by the test.
class Ranking final : public OnlineRankingRequests {
public:
    bool IsLoggedIn() override { return loggedIn; }
    Zorv::User CurrentUser() override {
        Zorv::User u;
        u.id = 4242;
        std::snprintf(u.name, sizeof(u.name), "%s", "Persona");
        return u;
    }
    uint32_t GetStatsForOwners(RVarRetriever&, const Zorv::Owner* owners, int ownerCount,
                               const char* const* keys, int keyCount, int, uint32_t, int* error) override {
        retrievals.push_back({});
        for (int i = 0; i < keyCount; ++i)
            retrievals.back().push_back(keys[i]);
        if (ownerCount > 0) lastOwner = owners[0].id;
        *error = 0;
        return ++transactions;
    }
    uint32_t RankAroundOwner(RVarRanker&, const Zorv::Owner&, const char* key, int period,
                             int* error) override {
        rankings.push_back(std::string("around:") + key);
        lastPeriod = period;
        *error = 0;
        return ++transactions;
    }
    uint32_t RankOwnerList(RVarRanker&, const char* key, int period, int* error) override {
        rankings.push_back(std::string("list:") + key);
        lastPeriod = period;
        *error = 0;
        return ++transactions;
    }
    uint32_t UpdateStats(const OnlineStats::OwnerStatUpdateSet* sets, int count, uint32_t,
                         OnlineStats::UpdateDone, void*, int* error) override {
        for (int i = 0; i < count; ++i)
            sent.push_back({sets[i].updates->key, sets[i].owner.id});
        ++updates;
        *error = 0;
        return ++transactions;
    }
    bool loggedIn = true;
    uint32_t transactions = 0;
    int updates = 0;
    uint64_t lastOwner = 0;
    int lastPeriod = 0;
    std::vector<std::pair<std::string, uint64_t>> sent;
    std::vector<std::vector<std::string>> retrievals;
    std::vector<std::string> rankings;
};

// The key of a stored statistic, qualified "%s" with a text (none: no
// qualifier).
inline std::string StatKey(int stat, const char* text) {
    char key[OnlineStats::kStatKeySize];
    if (text != nullptr)
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(stat), "%s", text);
    else
        OnlineStats::MakeStatKey(key, OnlineStats::StatId(stat), "");
    return key;
}

// The manager ready, a fresh profile with the defaults, the options' words
// and the renderer's options at their start-up values.
class World : public ::testing::Test {
protected:
    void SetUp() override {
        DALManager::Get().Init();
        CreateUserProfiles();
        UserProfile* profile = GetUserProfile(0);
        ASSERT_NE(profile, nullptr);
        profile->~UserProfile();
        new (profile) UserProfile();
        for (FECarCareerRecord& c : profile->mCarDB.mCareers)
            c.mIndex = FECarCareerRecord::kFree;
        RenderPlatform::ResetOptionsState();
        DALOptionWords::Reset();
        ASSERT_TRUE(ResetProfileOptions());
    }
    void TearDown() override {
        RenderPlatform::ResetOptionsState();
        DALOptionWords::Reset();
    }
    SettingsSet& Settings() { return *GetSettings(); }
    PlayerSettings& Player(int i) { return *GetPlayerSettings(i); }
    DALManager& Dal() { return DALManager::Get(); }
    int Int(DALDataId id, int a = -1, int b = -1, int c = -1) {
        int v = -12345;
        EXPECT_TRUE(Dal().GetInt(id, &v, a, b, c)) << id;
        return v;
    }
    float Float(DALDataId id, int a = -1) {
        float v = -12345.0f;
        EXPECT_TRUE(Dal().GetFloat(id, &v, a, -1, -1)) << id;
        return v;
    }
};

} // namespace DALTest
