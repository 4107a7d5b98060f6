/*
 * Tests of a manager that picks a sub-layer entry from an id's thousand and passes the call on to
 * it. Creators are registered per entry in a process-wide table, and a manager fills its entries
 * from that table in Init, so a test must register its doubles before calling Init. A recording
 * layer logs the calls that arrive, while a counting command shows whether it was run, cancelled
 * or left alone. The later tests cover the order of creation and the two routes of a command: run
 * at once, or held in a queue until it is finished.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALSubLayers.h"

namespace {

// Returns a preset result and counts its runs and cancels, so a test can tell a command that ran
// from one that was queued, refused or cancelled.
class FixedCommand : public DLCommandObject {
public:
    explicit FixedCommand(bool result) : mResult(result) {}
    bool Execute() override {
        ++runs;
        return mResult;
    }
    void Cancel() override { ++cancels; }
    int runs = 0;
    int cancels = 0;

private:
    bool mResult;
};

// Records every call that reaches it, with its arguments.
class RecordingLayer : public DALInterface {
public:
    // Returns true whatever it logs, so callers can return it directly or join it to a check of
    // the value.
    bool Note(const char* op, DALDataId id, int a, int b, int c) {
        calls.push_back(std::string(op) + " " + std::to_string(id) + " " + std::to_string(a) + " " +
                        std::to_string(b) + " " + std::to_string(c));
        return true;
    }
    bool GetFloat(DALDataId id, float* out, int a, int b, int c) override {
        *out = 7.5f;
        return Note("GetFloat", id, a, b, c);
    }
    bool SetFloat(DALDataId id, float v, int a, int b, int c) override {
        // Note stands left of && so the call is logged even when the value is wrong. The value
        // itself is not in the log: a changed one shows only as a false answer.
        return Note("SetFloat", id, a, b, c) && v == 1.5f;
    }
    bool AddFloat(DALDataId id, float v, int a, int b, int c) override {
        return Note("AddFloat", id, a, b, c) && v == 2.5f;
    }
    bool FloatOp4(DALDataId id, float v, int a, int b, int c) override {
        return Note("FloatOp4", id, a, b, c) && v == 3.5f;
    }
    bool GetInt(DALDataId id, int* out, int a, int b, int c) override {
        *out = 99;
        return Note("GetInt", id, a, b, c);
    }
    bool SetInt(DALDataId id, int v, int a, int b, int c) override {
        return Note("SetInt", id, a, b, c) && v == 11;
    }
    bool AddInt(DALDataId id, int v, int a, int b, int c) override {
        return Note("AddInt", id, a, b, c) && v == 12;
    }
    bool IntOp4(DALDataId id, int v, int a, int b, int c) override {
        return Note("IntOp4", id, a, b, c) && v == 13;
    }
    bool GetString(DALDataId id, char* buf, int size, int a, int b, int c) override {
        return Note("GetString", id, a, b, c) && buf != nullptr && size == 16;
    }
    bool SetString(DALDataId id, const char* text, int size, int a, int b, int c) override {
        // The size counts the terminator: "abc" is passed with 4.
        return Note("SetString", id, a, b, c) && std::string(text) == "abc" && size == 4;
    }
    bool GetDefaultInt(DALDataId id, int* out, int a, int b, int c) override {
        *out = 98;
        return Note("GetDefaultInt", id, a, b, c);
    }
    bool GetDefaultFloat(DALDataId id, float* out, int a, int b, int c) override {
        *out = 6.5f;
        return Note("GetDefaultFloat", id, a, b, c);
    }
    std::vector<std::string> calls;
};

// Registrations are process-wide: each test puts back what it replaced.
class DALManagerTest : public ::testing::Test {
protected:
    // Saves the creator of each entry before the test body registers its own.
    void SetUp() override {
        for (int i = 0; i < DALManager::kNumSubLayers; ++i) {
            mSaved[i] = DALManager::GetSubLayerCreator(i);
        }
    }
    void TearDown() override {
        for (int i = 0; i < DALManager::kNumSubLayers; ++i) {
            // The answer is ignored because some entries, such as 7 and 9, refuse registration.
            DALManager::RegisterSubLayer(i, mSaved[i]);
        }
    }
    DALSubLayerCreate mSaved[DALManager::kNumSubLayers] = {};
};

// Calls every forwarder once; true when any answers true or changes an output.
bool AnyForwarderAnswers(DALManager& m, DALDataId id) {
    // These starting values differ from what the recorder writes (7.5, 6.5, 99, 98), so an output
    // written by a forwarder that answers false is still noticed.
    float f = 42.0f;
    int n = 42;
    char buf[16] = "untouched";
    // Joined with | rather than ||, which would stop at the first true answer and leave the
    // remaining forwarders uncalled.
    bool any = m.GetFloat(id, &f, -1, -1, -1) | m.SetFloat(id, 1.0f, -1, -1, -1) |
               m.AddFloat(id, 1.0f, -1, -1, -1) | m.FloatOp4(id, 1.0f, -1, -1, -1) |
               m.GetInt(id, &n, -1, -1, -1) | m.SetInt(id, 1, -1, -1, -1) | m.AddInt(id, 1, -1, -1, -1) |
               m.IntOp4(id, 1, -1, -1, -1) | m.GetString(id, buf, sizeof buf, -1, -1, -1) |
               m.SetString(id, "x", 2, -1, -1, -1) | m.GetDefaultInt(id, &n, -1, -1, -1) |
               m.GetDefaultFloat(id, &f, -1, -1, -1);
    return any || f != 42.0f || n != 42 || std::string(buf) != "untouched";
}

TEST_F(DALManagerTest, RoutesIdsToOwningThousand) {
    DALManager m;
    for (DALDataId id : {0, 999, 8000, 20999, -1, 21000}) {
        EXPECT_FALSE(AnyForwarderAnswers(m, id)) << "before Init, id " << id;
        EXPECT_FALSE(m.IsAvailable(id, -1, -1, -1));
    }
    m.Init();

    struct Case {
        DALDataId id;
        bool answers;
    };
    // The entry is the id divided by 1000: 10500 gives 10 and 20000 gives 20, the last entry, so
    // 21000 is out of range. Id 0 is left out because its GetFloat does answer, as checked below.
    const Case cases[] = {
        {8000, false},      {9500, false},  {7000, false},   {9000, false},  {10500, false},
        {11999, false},     {13000, false}, {15000, false},  {20000, false}, {-1, false},
        {-999, false},      {-1000, false}, {-21000, false}, {21000, false}, {INT32_MIN, false},
        {INT32_MAX, false}, {1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnyForwarderAnswers(m, c.id), c.answers) << "id " << c.id;
    }
    float f = 42.0f;
    EXPECT_TRUE(m.GetFloat(0, &f, -1, -1, -1));
    EXPECT_EQ(f, 0.0f);
    // Availability follows Init, not ownership: 7000 has no layer, and -1 and 21000 are out of
    // range, yet all three report true.
    for (DALDataId id : {0, 7000, -1, 21000}) {
        EXPECT_TRUE(m.IsAvailable(id, -1, -1, -1)) << "after Init, id " << id;
    }
}

// A creator takes no arguments and returns only the base type, so the newest recorder is handed to
// the test through this global.
RecordingLayer* gRecorder = nullptr;
DALInterface* CreateRecorder() {
    return gRecorder = new RecordingLayer;
}

TEST_F(DALManagerTest, ForwardsEveryArgumentUnchanged) {
    DALManager::RegisterSubLayer(14, CreateRecorder);
    DALManager m;
    m.Init();
    ASSERT_EQ(m.GetSubLayer(14), gRecorder);
    EXPECT_EQ(gRecorder->GetIndex(), 14);

    float f = 0;
    int n = 0;
    char buf[16];
    EXPECT_TRUE(m.GetFloat(14001, &f, 1, 2, 3));
    EXPECT_EQ(f, 7.5f);
    EXPECT_TRUE(m.SetFloat(14002, 1.5f, 4, 5, 6));
    EXPECT_TRUE(m.AddFloat(14003, 2.5f, -1, -1, -1));
    EXPECT_TRUE(m.FloatOp4(14004, 3.5f, 0, 0, 0));
    EXPECT_TRUE(m.GetInt(14005, &n, 9, 8, 7));
    EXPECT_EQ(n, 99);
    EXPECT_TRUE(m.SetInt(14006, 11, 1, 1, 1));
    EXPECT_TRUE(m.AddInt(14007, 12, 2, 2, 2));
    EXPECT_TRUE(m.IntOp4(14008, 13, 3, 3, 3));
    EXPECT_TRUE(m.GetString(14009, buf, sizeof buf, 4, 4, 4));
    EXPECT_TRUE(m.SetString(14010, "abc", 4, 5, 5, 5));
    EXPECT_TRUE(m.GetDefaultInt(14011, &n, 6, 6, 6));
    EXPECT_EQ(n, 98);
    // Takes the last id of entry 14's thousand and extreme arguments, to show that nothing is
    // clamped on the way.
    EXPECT_TRUE(m.GetDefaultFloat(14999, &f, 0x7fffffff, -5, 0));
    EXPECT_EQ(f, 6.5f);

    const std::vector<std::string> expected = {
        "GetFloat 14001 1 2 3",  "SetFloat 14002 4 5 6",      "AddFloat 14003 -1 -1 -1",
        "FloatOp4 14004 0 0 0",  "GetInt 14005 9 8 7",        "SetInt 14006 1 1 1",
        "AddInt 14007 2 2 2",    "IntOp4 14008 3 3 3",        "GetString 14009 4 4 4",
        "SetString 14010 5 5 5", "GetDefaultInt 14011 6 6 6", "GetDefaultFloat 14999 2147483647 -5 0",
    };
    EXPECT_EQ(gRecorder->calls, expected);
}

TEST_F(DALManagerTest, NegativeIdsNeverReachEntryZero) {
    // Entry 0 gets a layer that answers everything, so a single stray call would show. Integer
    // division truncates toward zero: -999 / 1000 is 0, so the sign has to be tested before
    // dividing.
    DALManager::RegisterSubLayer(0, CreateRecorder);
    DALManager m;
    m.Init();
    FixedCommand cmd(true);
    for (DALDataId id : {-1, -2, -999, -1000, -20999}) {
        EXPECT_FALSE(AnyForwarderAnswers(m, id)) << id;
        // kExecuteNow is skipped because it runs the command at once instead of routing it, which
        // would spoil the count of runs below.
        if (id != DALManager::kExecuteNow) {
            EXPECT_FALSE(m.ExecuteCommand(&cmd, id)) << id;
        }
        m.FinishCommand(&cmd, id);
    }
    EXPECT_TRUE(gRecorder->calls.empty());
    EXPECT_EQ(cmd.runs, 0);
}

std::vector<int> gCreated;
DALManager* gManagerUnderTest = nullptr;
bool gReadyWhileCreating = true;

// The index is a template argument because a creator receives none at run time; each instance
// therefore logs its own entry.
template <int Index> DALInterface* CreateTracked() {
    gCreated.push_back(Index);
    // Reads the manager during its Init, so gManagerUnderTest must be set first. One false sticks
    // for the rest of the run.
    gReadyWhileCreating = gReadyWhileCreating && gManagerUnderTest->IsReady();
    return Index == 3 ? nullptr : new DALPauseStates; // 3 fails to allocate
}

template <int... I> void RegisterTracked(std::integer_sequence<int, I...>) {
    (DALManager::RegisterSubLayer(I, CreateTracked<I>), ...);
}

TEST_F(DALManagerTest, InitSetsReadyFirstAndCreatesInOrder) {
    RegisterTracked(std::make_integer_sequence<int, DALManager::kNumSubLayers>{});
    for (int index : {-1, 7, 9, 10, 11, 13, 21}) {
        EXPECT_FALSE(DALManager::RegisterSubLayer(index, CreateRecorder)) << index;
    }

    DALManager m;
    gManagerUnderTest = &m;
    gCreated.clear();
    gReadyWhileCreating = true;
    m.Init();
    m.Init(); // a second call creates nothing more

    // The order is not numeric: 6 comes before 5, and 17 before 8. Entry 3 is listed because its
    // creator is called, though it returns null.
    EXPECT_EQ(gCreated, (std::vector<int>{0, 1, 2, 3, 4, 6, 5, 17, 8, 14, 16, 12, 15, 20, 19, 18}));
    EXPECT_TRUE(gReadyWhileCreating);
    for (int i = 0; i < DALManager::kNumSubLayers; ++i) {
        DALInterface* layer = m.GetSubLayer(i);
        const bool created = i != 3 && i != 7 && i != 9 && i != 10 && i != 11 && i != 13;
        EXPECT_EQ(layer != nullptr, created) << i;
        if (layer != nullptr) {
            // All the layers here are of one class, so the index must be given by the manager.
            EXPECT_EQ(layer->GetIndex(), i);
        }
    }
    EXPECT_EQ(m.GetIndex(), -1);
    // The manager is a local, so the pointer must not outlive the test.
    gManagerUnderTest = nullptr;
}

TEST_F(DALManagerTest, BuiltInLayersSitInTheirEntries) {
    DALManager m;
    m.Init();
    EXPECT_NE(dynamic_cast<DALTemplate*>(m.GetSubLayer(0)), nullptr);
    EXPECT_NE(dynamic_cast<DALPauseStates*>(m.GetSubLayer(8)), nullptr);
    EXPECT_NE(dynamic_cast<DALAsyncInterface*>(m.GetSubLayer(15)), nullptr);
    EXPECT_NE(dynamic_cast<DALMemcardTaskInterface*>(m.GetSubLayer(20)), nullptr);
    EXPECT_EQ(&DALManager::Get(), &DALManager::Get());
}

TEST_F(DALManagerTest, ExecuteCommandRunsAtOnceOrRoutes) {
    DALManager m;
    for (bool result : {true, false}) {
        FixedCommand cmd(result);
        EXPECT_EQ(m.ExecuteCommand(&cmd, -1), result) << "before Init too";
        EXPECT_EQ(cmd.runs, 1);
    }
    FixedCommand pending(true);
    // The refused command is not kept for later: its run count is still 0 at the end, after Init.
    EXPECT_FALSE(m.ExecuteCommand(&pending, 15000)) << "no queue before Init";
    m.Init();
    for (bool result : {true, false}) {
        FixedCommand cmd(result);
        EXPECT_EQ(m.ExecuteCommand(&cmd, -1), result);
        EXPECT_EQ(cmd.runs, 1);
    }
    // Entries 7, 9 and 13 hold no layer, and the other ids are out of range. Such a command is
    // neither run nor, on finish, cancelled.
    for (DALDataId id : {7000, 9000, 13500, 21000, -2, -1000}) {
        FixedCommand cmd(true);
        EXPECT_FALSE(m.ExecuteCommand(&cmd, id)) << id;
        m.FinishCommand(&cmd, id);
        EXPECT_EQ(cmd.runs + cmd.cancels, 0) << id;
    }
    EXPECT_FALSE(m.ExecuteCommand(nullptr, -1));
    // The ordinary sub-layers run the command at once through the inherited slot.
    FixedCommand direct(true);
    EXPECT_TRUE(m.ExecuteCommand(&direct, 8000));
    EXPECT_EQ(direct.runs, 1);
    EXPECT_EQ(pending.runs, 0);
}

TEST_F(DALManagerTest, AsyncQueueHoldsOneCopyAndCancelsOnFinish) {
    DALManager m;
    m.Init();
    auto* queue = static_cast<DALAsyncInterface*>(m.GetSubLayer(15));
    FixedCommand a(true), b(true), loose(true);

    m.ExecuteCommand(&a, DALManager::kAsyncQueueId);
    m.ExecuteCommand(&b, DALManager::kAsyncQueueId);
    // Handing in a command that is already waiting changes nothing: it keeps its place ahead of b.
    m.ExecuteCommand(&a, DALManager::kAsyncQueueId);
    EXPECT_EQ(queue->Queue(), (std::deque<DLCommandObject*>{&a, &b}));
    EXPECT_EQ(a.runs + b.runs, 0);

    m.FinishCommand(&a, DALManager::kAsyncQueueId);
    EXPECT_EQ(a.cancels, 1);
    EXPECT_EQ(queue->Queue(), (std::deque<DLCommandObject*>{&b}));

    // A command that was never queued is still cancelled, and the queue stays as it was.
    m.FinishCommand(&loose, DALManager::kAsyncQueueId);
    EXPECT_EQ(loose.cancels, 1);
    EXPECT_EQ(queue->Queue(), (std::deque<DLCommandObject*>{&b}));
    m.FinishCommand(&b, DALManager::kAsyncQueueId);
    EXPECT_TRUE(queue->Queue().empty());
    // Three in total means one cancel for each command, with no second cancel when b empties the
    // queue.
    EXPECT_EQ(a.cancels + b.cancels + loose.cancels, 3);
}

} // namespace
