#include "input/tests/FakeDevice.h"
#include "input/tests/InputTestKit.h"

#include "game/recorder/Joylog.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace {

using namespace InputTest;

constexpr uint32_t kQueueConfig = 0x7E570001u;
constexpr uint32_t kOtherConfig = 0x7E570002u;

TEST(ActionNames, TableOfOneHundredTwelve) {
    int rows = 0;
    int32_t previous = -1;
    for (const ActionNameEntry* e = kActionNames; e->name != nullptr; ++e, ++rows) {
        EXPECT_GT(e->id, previous);
        previous = e->id;
    }
    EXPECT_EQ(rows, 112);
    EXPECT_EQ(kActionNames[112].id, 0);
    EXPECT_STREQ(GetActionName(8), "GAMEACTION_GAS");
    EXPECT_STREQ(GetActionName(107), "DEBUGACTION_TOGGLEDEMOCAMERAS");
    EXPECT_STREQ(GetActionName(149), "ACTION_FLUSH");
    EXPECT_EQ(GetActionName(108), nullptr);
    EXPECT_EQ(GetActionName(145), nullptr);
    EXPECT_EQ(GetActionName(-1), nullptr);
}

class Queues : public InputWorld {
protected:
    FakeDevice& Fake() { return *FakeDevice::Last(); }
    // A configured, live queue on the fake device (port 1).
    std::unique_ptr<ActionQueue> LiveQueue(uint32_t config = kQueueConfig, bool required = false) {
        auto q = std::make_unique<ActionQueue>(1, config, "test", required);
        Frame(); // the presence check plugs it in
        EXPECT_TRUE(q->IsLive());
        Drain(*q);
        return q;
    }
};

TEST_F(Queues, RingKeepsTheNewestFifty) {
    Start();
    ActionQueue q(false);
    EXPECT_EQ(q.GetAction(), nullptr);
    q.PopAction(); // empty: nothing changes
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.Enqueue(QueuedAction{8, 0, 1.0f}, false)); // no device: port 0 is another's
    q.SetDevice(1);
    for (int i = 0; i < 51; ++i)
        EXPECT_TRUE(q.Enqueue(QueuedAction{i % 100, 1, static_cast<float>(i)}, false));
    EXPECT_EQ(q.GetCount(), 50);
    ASSERT_NE(q.GetAction(), nullptr);
    EXPECT_EQ(q.GetAction()->value, 1.0f); // the second pushed
    const auto all = Drain(q);
    ASSERT_EQ(all.size(), 50u);
    EXPECT_EQ(all.back().value, 50.0f);
    EXPECT_FALSE(q.Enqueue(QueuedAction{8, 0, 1.0f}, false)); // another port's action
    EXPECT_TRUE(q.IsEmpty());
}

TEST_F(Queues, IdsAndHandles) {
    auto q0 = std::make_unique<ActionQueue>(false);
    auto q1 = std::make_unique<ActionQueue>(false);
    auto q2 = std::make_unique<ActionQueue>(false);
    auto q3 = std::make_unique<ActionQueue>(false);
    EXPECT_EQ(q3->GetQueueId(), 3);
    EXPECT_STREQ(q0->GetName(), "Unnamed");
    const HACTIONQUEUE h2 = q2->GetHandle();
    EXPECT_EQ(ActionQueue::FindInstance(h2), q2.get());
    q2.reset();
    EXPECT_EQ(ActionQueue::FindInstance(h2), nullptr);
    ActionQueue again(false);
    EXPECT_EQ(again.GetQueueId(), 2);              // the lowest free id
    EXPECT_GT(again.GetHandle(), q3->GetHandle()); // handles are never reused
    EXPECT_EQ(ActionQueue::List[ActionQueue::List.Size() - 1], &again);
}

TEST_F(Queues, ThirtyThirdQueueStopsTheProgram) {
    EXPECT_EXIT(
        {
            std::vector<std::unique_ptr<ActionQueue>> queues;
            for (int i = 0; i < 33; ++i)
                queues.push_back(std::make_unique<ActionQueue>(false));
        },
        ::testing::ExitedWithCode(3), "more than 32 queues");
}

TEST_F(Queues, ControlActions) {
    ControllerVault vault({{kQueueConfig, {{"GAMEACTION_GAS", "A", 1}}}});
    Start();
    auto q = LiveQueue();
    const uint32_t since = q->GetLiveSince();
    EXPECT_NE(since, 0u);
    q->Enqueue(QueuedAction{8, 1, 1.0f}, true);
    q->Enqueue(QueuedAction{9, 1, 1.0f}, false);
    q->Enqueue(QueuedAction{ACTION_UNPLUGGED, 1, 0.0f}, false);
    EXPECT_EQ(Drain(*q), (std::vector<QueuedAction>{{ACTION_UNPLUGGED, 1, 0.0f}}));
    EXPECT_FALSE(q->IsLive());
    EXPECT_FALSE(q->IsDeviceConnected());
    EXPECT_EQ(q->GetLiveSince(), 0u);
    ++RealTimeTicks;
    q->Enqueue(QueuedAction{ACTION_PLUGGED, 1, 0.0f}, false);
    EXPECT_TRUE(q->IsLive());
    EXPECT_EQ(q->GetLiveSince(), RealTimeTicks);
    EXPECT_EQ(q->GetLastActionTime(), RealTimeTicks);
    q->SetEnabled(false);
    EXPECT_FALSE(q->IsLive());
    EXPECT_TRUE(q->IsEmpty()); // a change of state flushes
}

TEST_F(Queues, MappingFromTheConfiguration) {
    static const std::string kLongCombo = "A+" + std::string(1000, 'Z');
    static const std::string kLongName(1000, 'Q');
    ControllerVault vault({{kQueueConfig,
                            {
                                {"GAMEACTION_BRAKE", "B", 1},
                                {"GAMEACTION_GAS", "A", 1},
                                {"GAMEACTION_GAS", "", 1},                 // no channel text: skipped
                                {"GAMEACTION_GAS", "NOPE", 1},             // no such channel
                                {"GAMEACTION_NOS", "A+B", 1},              // combo
                                {"GAMEACTION_NOS", "+B", 1},               // empty first half: no channel
                                {"GAMEACTION_NOS", "C+", 1},               // empty second half: plain C
                                {"GAMEACTION_NOS", "C+NOPE", 2},           // unknown second half: plain C
                                {"GAMEACTION_NOS", "A+B+C", 2},            // split at the first '+'
                                {"GAMEACTION_NOS", kLongCombo.c_str(), 1}, // overlong second half: plain A
                                {"GAMEACTION_NOS", kLongName.c_str(), 1},  // overlong name: no channel
                            }}});
    Start();
    ActionQueue q(1, kQueueConfig, "mapped", false);
    const ActionMapping* m = q.GetMapping();
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(m->GetNodeCount(), 7);
    struct Expect {
        int32_t action, channel, combo;
    } expected[] = {{8, FakeDevice::A, -1},  {10, FakeDevice::B, -1}, {23, FakeDevice::A, FakeDevice::B},
                    {23, FakeDevice::C, -1}, {23, FakeDevice::C, -1}, {23, FakeDevice::A, -1},
                    {23, FakeDevice::A, -1}};
    const ActionMappingNode* n = m->GetFirst();
    for (const Expect& e : expected) {
        EXPECT_EQ(n->action, e.action);
        EXPECT_EQ(n->channel, e.channel);
        EXPECT_EQ(n->comboChannel, e.combo);
        EXPECT_EQ(n->last, -1.0f);
        n = n->next;
    }
    EXPECT_EQ(n, m->GetFirst()); // circular

    // No collection, or no device in the slot: no mapping, never live.
    ActionQueue missing(1, 0x0BADC0DEu, "missing", false);
    EXPECT_EQ(missing.GetMapping(), nullptr);
    ActionQueue empty(5, kQueueConfig, "no device", false);
    EXPECT_EQ(empty.GetMapping(), nullptr);
    Frame();
    EXPECT_FALSE(missing.IsLive());
    EXPECT_FALSE(empty.IsLive());
}

TEST_F(Queues, Reporting) {
    ControllerVault vault({{kQueueConfig,
                            {{"GAMEACTION_GAS", "PEDAL", 0},
                             {"GAMEACTION_GAS", "TRIGGER", 0},
                             {"GAMEACTION_NOS", "A+B", 1},
                             {"GAMEACTION_BRAKE", "B", 1},
                             {"GAMEACTION_HANDBRAKE", "C", 1},
                             {"GAMEACTION_HANDBRAKE", "C", 2}}}});
    Start();
    auto q = LiveQueue();
    FakeDevice& d = Fake();
    using V = std::vector<QueuedAction>;
    auto step = [&](std::initializer_list<std::pair<int, float>> set) {
        for (auto [ch, v] : set)
            d.next[ch] = v;
        Frame();
        return Drain(*q);
    };
    // Analog: reported on change; a change within 1e-6 is not.
    EXPECT_EQ(step({{FakeDevice::PEDAL, 0.2f}}), (V{{8, 1, 0.2f}}));
    EXPECT_EQ(step({{FakeDevice::PEDAL, 0.2000005f}}), V{});
    // Two analog bindings of one action moving together: only the larger.
    EXPECT_EQ(step({{FakeDevice::PEDAL, 0.5f}, {FakeDevice::TRIGGER, 0.7f}}), (V{{8, 1, 0.7f}}));
    step({{FakeDevice::PEDAL, 0.0f}, {FakeDevice::TRIGGER, 0.0f}});
    // A+B: holding A and pressing B gives the combo only; B alone its own action.
    step({{FakeDevice::A, 1.0f}});
    EXPECT_EQ(step({{FakeDevice::B, 1.0f}}), (V{{23, 1, 1.0f}}));
    step({{FakeDevice::A, 0.0f}, {FakeDevice::B, 0.0f}});
    EXPECT_EQ(step({{FakeDevice::B, 1.0f}}), (V{{10, 1, 1.0f}}));
    step({{FakeDevice::B, 0.0f}});
    // Press and release types.
    EXPECT_EQ(step({{FakeDevice::C, 1.0f}}), (V{{11, 1, 1.0f}}));
    EXPECT_EQ(step({{FakeDevice::C, 0.0f}}), (V{{11, 1, 0.0f}}));
    // Held through a disable and enable: no press until pressed again.
    step({{FakeDevice::C, 1.0f}});
    q->SetEnabled(false);
    Frame();
    q->SetEnabled(true);
    EXPECT_EQ(step({}), (V{{8, 1, 0.0f}, {8, 1, 0.0f}})); // analog values are sent again after a flush
    EXPECT_EQ(step({{FakeDevice::C, 0.0f}}), (V{{11, 1, 0.0f}}));
    EXPECT_EQ(step({{FakeDevice::C, 1.0f}}), (V{{11, 1, 1.0f}}));
}

TEST_F(Queues, PresenceCheck) {
    ControllerVault vault(
        {{kQueueConfig, {{"GAMEACTION_GAS", "A", 1}}, 0x4}, {kOtherConfig, {{"GAMEACTION_GAS", "A", 1}}}});
    Start();
    using V = std::vector<QueuedAction>;
    Fake().capabilities = 0x4;
    ActionQueue plain(1, kOtherConfig, "plain", false);
    ActionQueue required(1, kQueueConfig, "required", true);
    EXPECT_FALSE(plain.IsLive());
    Frame(); // new queues start disconnected: plugged at the first check
    EXPECT_EQ(Drain(plain), (V{{ACTION_PLUGGED, 1, 0.0f}}));
    EXPECT_EQ(Drain(required), (V{{ACTION_PLUGGED, 1, 0.0f}}));
    EXPECT_TRUE(plain.IsLive());
    EXPECT_TRUE(required.IsLive());

    // The required queue's configuration asks a capability the device loses:
    // the device counts as missing. Each queue gets the flush and then the
    // unplug, which empties the queue before joining it.
    Fake().capabilities = 0;
    Frame();
    EXPECT_EQ(Drain(plain), (V{{ACTION_UNPLUGGED, 1, 0.0f}}));
    EXPECT_EQ(Drain(required), (V{{ACTION_UNPLUGGED, 1, 0.0f}}));
    EXPECT_EQ(InputSystem::Get().GetMissingMask(), 2u);
    EXPECT_FALSE(required.IsLive());

    // Meanwhile only required queues update, and no control action repeats.
    for (float a : {0.0f, 1.0f}) {
        Fake().next[FakeDevice::A] = a;
        Frame();
    }
    EXPECT_TRUE(Drain(plain).empty());
    EXPECT_EQ(Drain(required), (V{{8, 1, 1.0f}}));

    Fake().capabilities = 0x4;
    Frame();
    EXPECT_EQ(Drain(plain), (V{{ACTION_PLUGGED, 1, 0.0f}}));
    EXPECT_EQ(Drain(required), (V{{ACTION_PLUGGED, 1, 0.0f}}));
    EXPECT_EQ(InputSystem::Get().GetMissingMask(), 0u);
    // A disabled required queue is not counted.
    required.SetEnabled(false);
    Fake().capabilities = 0;
    Frame();
    EXPECT_EQ(InputSystem::Get().GetMissingMask(), 0u);
    // A, held throughout, read as released in the frame of the change, so
    // it presses again now.
    EXPECT_EQ(Drain(plain), (V{{8, 1, 1.0f}}));
}

TEST_F(Queues, ADisconnectedDeviceUnplugsItsQueues) {
    ControllerVault vault({{kQueueConfig, {{"GAMEACTION_GAS", "A", 1}}}});
    Start();
    auto q = LiveQueue();
    Fake().connected = false;
    Frame();
    EXPECT_EQ(Drain(*q), (std::vector<QueuedAction>{{ACTION_UNPLUGGED, 1, 0.0f}}));
    Frame();
    EXPECT_TRUE(q->IsEmpty());
}

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST_F(Queues, CapturedRunReplaysFrameByFrame) {
    ControllerVault vault({{kQueueConfig, {{"GAMEACTION_GAS", "PEDAL", 0}, {"GAMEACTION_NOS", "A", 1}}}});
    Start();
    const std::string path = testing::TempDir() + "input_capture_" + std::to_string(getpid()) + ".jlg";
    const float pedal[] = {0.25f, 0.5f, 0.5f, 1.0f};
    const float button[] = {0.0f, 1.0f, 1.0f, 0.0f};
    std::vector<std::vector<QueuedAction>> live;
    std::vector<uint8_t> recording;
    {
        auto q = LiveQueue();
        auto dropped = std::make_unique<ActionQueue>(1, kQueueConfig, "dropped in replay", false);
        ASSERT_TRUE(Joylog::StartCapture(path));
        for (int f = 0; f < 4; ++f) {
            Fake().next[FakeDevice::PEDAL] = pedal[f];
            Fake().next[FakeDevice::A] = button[f];
            Frame();
            live.push_back(Drain(*q));
        }
        ASSERT_TRUE(Joylog::Stop());
        recording = ReadFile(path);
        std::remove(path.c_str());
    }
    EXPECT_FALSE(live[0].empty());
    auto q = std::make_unique<ActionQueue>(1, kQueueConfig, "replayed", false); // id 0 again; id 1 is absent
    ASSERT_TRUE(Joylog::StartReplayFromMemory(recording.data(), recording.size()));
    Fake().next[FakeDevice::PEDAL] = 0.9f; // the device is not read in replay
    for (int f = 0; f < 4; ++f) {
        Frame();
        EXPECT_EQ(Drain(*q), live[f]) << "frame " << f;
    }
    // The recording runs out: the replay ends cleanly and polling resumes.
    Frame();
    EXPECT_FALSE(Joylog::IsReplaying());
    Joylog::Stop();
}

} // namespace
