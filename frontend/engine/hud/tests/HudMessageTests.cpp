/*
 * Checks the HUD's message widgets by driving them frame by frame and reading back their slots,
 * texts and running scripts. Messages go in by a direct Show or as posted events, which take
 * effect once the queue is pumped; the widget's next Update then brings a queued message to the
 * screen. Time passes only where a test advances the simulation clock or finishes a script by
 * hand. Values the widgets ask for come from the fixture's tables, keyed by data id and index.
 * Event actions and message subscriptions outlast a widget, so a test that changes them puts them
 * back.
 */
#include "frontend/engine/hud/tests/HudWidgetFixture.h"

#include "frontend/engine/framework/FERootServices.h"
#include "game/events/Events.h"
#include "game/hermes/Hermes.h"
#include "game/hermes/Ports.h"
#include "game/hermes/ScriptMessages.h"

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace hudtest;

using Slot = GenericMessage::Slot;

class HudMessages : public HudWidgetTest {
protected:
    void SetUp() override {
        HudWidgetTest::SetUp();
        // After the base fixture, installs the actions that carry a posted HUD event to the
        // player's widgets.
        InstallHudEventActions();
    }
    GenericMessage& Messages() { return Make<GenericMessage>(HudSlots::kGenericMessage); }
    IGenericMessage& Interface() {
        return *static_cast<UCOM::Object*>(hud.get())->QueryInterface<IGenericMessage>();
    }
    static uint32_t Zoom() { return FEHashUpper("ZOOMIN"); }
    // Call after Post and before checking: an event's action runs when its queue is pumped.
    void Pump() { EventSys::PumpQueue(EventSys::kGeneralQueue); }
};

// Each step: show (text, type, priority) in channel 1, the answer, then the
// two slots' texts and states; "update" runs a frame, "finish" ends the
// showing slot's script first.
struct Step {
    const char* action; // "show", "update" or "finish"
    const char* text;
    int type;
    int priority;
    bool accepted;
    // Compared only while the slot is in use, so a row may still name the text of a slot that has
    // just become free.
    const char* slot0;
    int state0;
    const char* slot1;
    int state1;
};

// Pins down what a newcomer does to a channel of two slots. Priority 3 takes the slot of a showing
// 2; 2 under a showing 3 waits in the second slot; 3 against a queued 5 and 4 is refused. Under a
// loop there is no waiting: priority 1 against a loop of 2 is refused although slot 1 is free,
// since a loop does not end by itself to let it through.
TEST_F(HudMessages, ArrivalOrdersAndPriorities) {
    using G = GenericMessage;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } kCases[] = {
        {"an equal one replaces a queued one",
         {{"show", "A", G::kOneShot, 2, true, "A", G::kQueued, "", G::kFree},
          {"show", "B", G::kOneShot, 2, true, "B", G::kQueued, "", G::kFree}}},
        {"a higher one replaces one showing once",
         {{"show", "A", G::kOneShot, 2, true, "A", G::kQueued, "", G::kFree},
          {"update", "", 0, 0, true, "A", G::kShowingOnce, "", G::kFree},
          {"show", "B", G::kOneShot, 3, true, "B", G::kQueued, "", G::kFree}}},
        {"a lower one waits for a higher one and shows after it",
         {{"show", "A", G::kOneShot, 3, true, "A", G::kQueued, "", G::kFree},
          {"update", "", 0, 0, true, "A", G::kShowingOnce, "", G::kFree},
          {"show", "B", G::kOneShot, 2, true, "A", G::kShowingOnce, "B", G::kQueued},
          {"update", "", 0, 0, true, "A", G::kShowingOnce, "B", G::kQueued},
          {"finish", "", 0, 0, true, "A", G::kFree, "B", G::kShowingOnce}}},
        {"a full channel of higher ones refuses",
         {{"show", "A", G::kOneShot, 5, true, "A", G::kQueued, "", G::kFree},
          {"show", "B", G::kOneShot, 4, true, "A", G::kQueued, "B", G::kQueued},
          {"show", "C", G::kOneShot, 3, false, "A", G::kQueued, "B", G::kQueued}}},
        {"the higher queued one shows first",
         {{"show", "A", G::kOneShot, 5, true, "A", G::kQueued, "", G::kFree},
          {"show", "B", G::kOneShot, 4, true, "A", G::kQueued, "B", G::kQueued},
          {"update", "", 0, 0, true, "A", G::kShowingOnce, "B", G::kQueued}}},
        {"a loop is replaced for good by one of its priority, a lower one refused",
         {{"show", "L", G::kLooping, 2, true, "L", G::kQueued, "", G::kFree},
          {"update", "", 0, 0, true, "L", G::kShowingLoop, "", G::kFree},
          {"show", "X", G::kOneShot, 1, false, "L", G::kShowingLoop, "", G::kFree},
          {"show", "B", G::kOneShot, 2, true, "B", G::kQueued, "", G::kFree},
          {"update", "", 0, 0, true, "B", G::kShowingOnce, "", G::kFree}}},
        {"a loop restarts its script and never ends by itself",
         {{"show", "L", G::kLooping, 2, true, "L", G::kQueued, "", G::kFree},
          {"update", "", 0, 0, true, "L", G::kShowingLoop, "", G::kFree},
          {"finish", "", 0, 0, true, "L", G::kShowingLoop, "", G::kFree}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A new widget for each case: the expectations start from empty slots, while the case
        // before may have left messages queued.
        GenericMessage& m = Messages();
        for (const Step& s : c.steps) {
            if (std::string(s.action) == "show") {
                EXPECT_EQ(m.Show(s.text, 0, Zoom(), s.type, 1, s.priority), s.accepted) << s.text;
            } else {
                // Finishing only ends the script; the Update below notices it. With A at 3 showing
                // and B at 2 waiting, that one Update frees slot 0 and starts B.
                if (std::string(s.action) == "finish") FinishScript(Object("GENERICMESSAGEPRIMARY1"));
                m.Update(&player);
            }
            const Slot* a = m.GetSlot(1, 0);
            const Slot* b = m.GetSlot(1, 1);
            EXPECT_EQ(a->state, s.state0) << s.action << " " << s.text;
            EXPECT_EQ(b->state, s.state1) << s.action << " " << s.text;
            if (s.state0 != G::kFree) {
                EXPECT_STREQ(a->text, s.slot0);
            }
            if (s.state1 != G::kFree) {
                EXPECT_STREQ(b->text, s.slot1);
            }
        }
        EXPECT_FALSE(m.IsBusy(2)) << "the other channel is untouched";
    }
}

// Either separator, '^' or a newline, starts the next field, and the two may be mixed. A field the
// text does not reach must come out empty, not keep the words of the text before.
TEST_F(HudMessages, TextsSplitIntoHeaderAndSubheadersWithinTheirFields) {
    GenericMessage& m = Messages();
    const struct {
        std::string text;
        const char* header;
        const char* first;
        const char* second;
    } kTexts[] = {
        {"ONLY", "ONLY", "", ""},
        {"FIRST^SECOND", "FIRST", "SECOND", ""},
        {"HEAD\nONE\nTWO", "HEAD", "ONE", "TWO"},
        {"HEAD\nONE^TWO", "HEAD", "ONE", "TWO"},
        {std::string(300, 'N'), nullptr, "", ""},
    };
    for (const auto& t : kTexts) {
        // Empties the channel so that Show's answer does not depend on the text before.
        m.Clear(1);
        ASSERT_TRUE(m.Show(t.text.c_str(), 0, Zoom(), GenericMessage::kOneShot, 1, 1));
        // Show only queues; the texts reach the screen objects in this Update.
        m.Update(&player);
        EXPECT_EQ(Text("HEADER1"), t.header != nullptr ? t.header : std::string(95, 'N'))
            << "cut to 95 characters";
        EXPECT_EQ(Text("SUBHEADER_1"), t.first);
        EXPECT_EQ(Text("SUBHEADER_2"), t.second);
    }
    // The secondary channel has one subheader; an icon shows in the primary.
    m.Show("S1^S2", 0, Zoom(), GenericMessage::kOneShot, 2, 1);
    m.Update(&player);
    EXPECT_EQ(Text("HEADERSECONDARY1"), "S1");
    EXPECT_EQ(Text("SUBHEADERSECONDARY_1"), "S2");
    EXPECT_TRUE(m.IsBusy(2));
    // Matched against the whole text as given, separator included, not against the split header.
    EXPECT_TRUE(m.IsShowing(2, "S1^S2"));
    EXPECT_FALSE(m.Show("bad channel", 0, Zoom(), GenericMessage::kOneShot, 3, 1));
    m.Clear(1);
    m.Show("icon", 0x1234u, Zoom(), GenericMessage::kOneShot, 1, 1);
    m.Update(&player);
    EXPECT_EQ(Object("FLASHER_ICON1")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_TRUE(Current("MASTER_FLASHER_ICON_GROUP", "INIT"));
    m.Clear(1);
    // An icon of 0 must undo what the last message did, or its icon would stay beside this text.
    m.Show("no icon", 0, Zoom(), GenericMessage::kOneShot, 1, 1);
    m.Update(&player);
    EXPECT_NE(Object("FLASHER_ICON1")->flags & FEObjFlag_Hidden, 0u);
    EXPECT_TRUE(Current("MASTER_FLASHER_ICON_GROUP", "HIDE"));
}

TEST_F(HudMessages, EventsReachTheWidgetsThroughThePlayersHud) {
    GenericMessage& m = Messages();
    // An event names its player by index, and the action finds the widget through that player's
    // hud pointer. The pointer is borrowed from the fixture and cleared at the end.
    player.hud = hud.get();
    // The arguments are player, text, icon, script, type, channel and priority. Type 2 is the
    // looping one, which is why the slot reads kShowingLoop after one Update.
    EFlasherGeneric::Post(0, "from the event", 0u, Zoom(), 2, 1, 4);
    Pump();
    EXPECT_STREQ(m.GetSlot(1, 0)->text, "from the event");
    EXPECT_FALSE(AnyHudShowsMessage("from the event")) << "queued, not yet shown";
    m.Update(&player);
    EXPECT_EQ(m.GetSlot(1, 0)->state, GenericMessage::kShowingLoop);
    EXPECT_TRUE(AnyHudShowsMessage("from the event"));
    EXPECT_FALSE(AnyHudShowsMessage("another"));
    // Names the message by its channel 1 and priority 4; a loop has to be taken down like this or
    // be replaced.
    EHideLoopingFlasherGeneric::Post(0, 1, 4);
    Pump();
    EXPECT_EQ(m.GetSlot(1, 0)->state, GenericMessage::kFree);
    EXPECT_FALSE(AnyHudShowsMessage("from the event"));
    // No player has index 7, so the message is dropped and the slot emptied above stays free.
    EFlasherGeneric::Post(7, "no such player", 0u, Zoom(), 1, 1, 4);
    Pump();
    EXPECT_EQ(m.GetSlot(1, 0)->state, GenericMessage::kFree);

    EHudFadeToBlackOn::Post();
    Pump();
    const IFadeToBlack* fade = static_cast<UCOM::Object*>(hud.get())->QueryInterface<IFadeToBlack>();
    ASSERT_NE(fade, nullptr);
    EXPECT_TRUE(fade->IsFading());
    EXPECT_FALSE(HudAllowsPause()) << "no pause while fading";
    EHudFadeToBlackOff::Post();
    Pump();
    EXPECT_FALSE(fade->IsFading());
    player.hud = nullptr;
}

TEST_F(HudMessages, RaceOverTextChoicesAndTheResultsFiveSecondsLater) {
    LoadStrings({{0x195F04B8u, "BUSTED"},
                 {0x83802176u, "KNOCKED OUT"},
                 {0x140DA5F5u, "TOTALLED"},
                 {StringHash("HUD_TIME_UP"), "TIME UP"},
                 {0x43430727u, "MADE IT"},
                 {0xD3495652u, "WINNER"},
                 {0x82E4DAFDu, "FINISHED"},
                 {StringHash("HUD_YOUR_TIME"), "YOUR TIME"}});
    // The actions below capture nothing, so they record into statics; these are emptied first
    // because statics survive a repeated run of the test.
    static std::vector<std::string> texts;
    static int results = 0;
    texts.clear();
    results = 0;
    // Actions are shared by the whole process, so the ones in place are kept here and restored at
    // the end.
    const auto previousFlasher = EFlasherGeneric::GetAction();
    const auto previousResults = EShowResults::GetAction();
    EFlasherGeneric::SetAction([](EFlasherGeneric& e) { texts.push_back(e.mText); });
    // Kind 3 counts 1 and another kind 100, so a total of 1 proves both a single event and its
    // kind.
    EShowResults::SetAction([](EShowResults& e) { results += e.mKind == 3 ? 1 : 100; });
    auto& over = Make<RaceOverMessage>(HudSlots::kRaceOverMessage);
    const struct {
        // A data id to set to 1, or a marker: -1 for a run inside the time limit, 0 for none of
        // the flags.
        int id;
        const char* expected;
    } kChoices[] = {{2027, "BUSTED"},  {2026, "KNOCKED OUT"}, {1061, "TOTALLED"},
                    {3019, "TIME UP"}, {-1, "MADE IT"},       {0, "FINISHED\nYOUR TIME "}};
    for (const auto& c : kChoices) {
        values.ints.clear();
        values.floats.clear();
        values.ints[{2023, -2}] = 1;
        values.floats[{1007, 0}] = 61.5f;
        values.floats[{3004, 0}] = 60.0f;
        if (c.id > 0) values.ints[{c.id, -2}] = 1;
        // Id 3019 gives TIME UP with 61.5 against 60. Raising the second value to 90 leaves 61.5
        // below it, and the same flag gives MADE IT.
        if (c.id == -1) {
            values.ints[{3019, -2}] = 1;
            values.floats[{3004, 0}] = 90.0f;
        }
        texts.clear();
        over.Update(&player);
        EXPECT_TRUE(texts.empty()) << "nothing until shown";
        over.Show(&player, false);
        over.Update(&player);
        Pump();
        // ASSERT because texts[0] is read next. A count of one also shows that the Update before
        // Show posted nothing.
        ASSERT_EQ(texts.size(), 1u);
        // rfind at position 0 tests for a prefix: the finishing text goes on with a formatted
        // time, which is not compared.
        EXPECT_EQ(texts[0].rfind(c.expected, 0), 0u) << texts[0];
    }
    values.ints[{1054, -2}] = 1;
    over.Show(&player, true);
    Sim::AdvanceTime(1.0f);
    UpdateSimTimeCounters();
    over.Update(&player);
    Pump();
    EXPECT_EQ(texts.back().rfind("WINNER\nYOUR TIME ", 0), 0u);
    // The five seconds run from the Update that posted the text, not from Show. Counted from Show
    // this would be 5.9 and already due; from the post it is 4.9, then 5.1 after the next step.
    Sim::AdvanceTime(4.9f);
    UpdateSimTimeCounters();
    over.Update(&player);
    Pump();
    EXPECT_EQ(results, 0);
    Sim::AdvanceTime(0.2f);
    UpdateSimTimeCounters();
    over.Update(&player);
    over.Update(&player);
    Pump();
    EXPECT_EQ(results, 1) << "the results once, five seconds later";
    EFlasherGeneric::SetAction(previousFlasher);
    EShowResults::SetAction(previousResults);
}

TEST_F(HudMessages, TurnIndicatorDirectionsKindsAndColours) {
    auto& turn = Make<TurnIndicator>(HudSlots::kTurnIndicator);
    EXPECT_EQ(TurnIndicator::Current(), &turn);
    FEObject* carrier = Object(0xBB319784u);
    FEObject* arrow = Object(0x2F47BC5Fu);
    FEObject* second = Object(0x2FB83F92u);
    turn.Show(3, 1);
    EXPECT_FALSE(turn.IsShowing()) << "the arrows option is off";
    values.ints[{5046, -2}] = 1;
    // Each row is a direction and the handles expected on the two arrow objects.
    for (const auto& [direction, a, b] :
         {std::tuple{0, 0x6F2D9063u, 0x6F9E1396u}, std::tuple{3, 0x00E3727Cu, 0x0153F5AFu},
          std::tuple{6, 0x793EFEEFu, 0x79AF8222u}}) {
        turn.Show(direction, 1);
        EXPECT_TRUE(turn.IsShowing());
        EXPECT_EQ(arrow->handle, a) << direction;
        EXPECT_EQ(second->handle, b) << direction;
        EXPECT_TRUE(Current(carrier, 0x15F0A950u));
    }
    // Kind 0 starts another script than kind 1, so a carrier still on the old one shows that the
    // call was ignored.
    turn.Show(7, 0);
    EXPECT_TRUE(Current(carrier, 0x15F0A950u)) << "an unknown direction changes nothing";
    values.ints[{1095, -2}] = 2;
    turn.Update(&player);
    EXPECT_TRUE(Current(arrow, 0x0000D99Au));
    turn.Hide();
    EXPECT_TRUE(Current(carrier, 0xD405EE11u));
    turn.Show(2, 0);
    EXPECT_TRUE(Current(carrier, 0x0670CAC3u));
    // The indicator leaves by another script here than after Hide, 0xD48A3DE4 rather than
    // 0xD405EE11.
    values.ints[{2021, -2}] = 1; // the wrong way
    turn.Update(&player);
    EXPECT_FALSE(turn.IsShowing());
    EXPECT_TRUE(Current(carrier, 0xD48A3DE4u));
}

TEST_F(HudMessages, FadeToBlackReportsOnceBlackAndHoldsTheUnplugError) {
    static int done = 0;
    done = 0;
    const uint32_t listening = Hermes::SubscribeFunction<Hermes::MNotifyFadeToBlackDone>(
        [](const Hermes::Message&) { ++done; }, Hermes::Ports::kGameplay);
    auto& fade = Make<FeFadeToBlack>(HudSlots::kFadeToBlack);
    EXPECT_TRUE(FEUnplugAllowList::Allowed());
    fade.FadeIn();
    EXPECT_TRUE(Current("FADE_TO_BLACK", "APPEAR"));
    EXPECT_FALSE(FEUnplugAllowList::Allowed());
    fade.Update(&player);
    EXPECT_TRUE(fade.IsFading());
    FinishScript(Object("FADE_TO_BLACK"));
    // The first Update after the script's end sends the notice and the second must not repeat it,
    // so the count stays at 1.
    fade.Update(&player);
    fade.Update(&player);
    EXPECT_FALSE(fade.IsFading());
    EXPECT_EQ(done, 1);
    // Cut short before the script ends: FadeOut must still lift the hold on the unplug error, or
    // it would outlast the fade.
    fade.FadeIn();
    fade.FadeOut();
    EXPECT_TRUE(Current("FADE_TO_BLACK", "HIDE"));
    EXPECT_TRUE(FEUnplugAllowList::Allowed());
    const int listed = FEUnplugAllowList::Count();
    // Destroys the widget with the HUD, so the fade reference must not be used from here on.
    hud.reset();
    EXPECT_EQ(FEUnplugAllowList::Count(), listed - 1) << "the widget leaves the list with the HUD";
    // Without this the listener would go on counting in later tests.
    Hermes::Unsubscribe(listening);
}

} // namespace
