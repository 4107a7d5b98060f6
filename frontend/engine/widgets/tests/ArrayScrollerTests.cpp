// The list scroller on a loaded package: horizontal and vertical steps with
// disabled items skipped, wrap and linear strips, the window following the
// selection, the slots' scripts, the cursor, the scroll bar and the mouse,
// the event sounds, and the texts of the data items.
#include "frontend/engine/framework/tests/support/ScreenTestSupport.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/tests/support/FEListPackage.h"

#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FESoundSets.h"

#include "core/Hash.h"
#include "render/device/MouseState.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using fetest::ListPackageFixture;

// Fixture for the list scroller tests. A test calls Make for a fresh scroller, changes its items
// or selection, sends it messages through OnMessage and then compares selection, window, scripts
// and sounds. Item i carries the value 100 + i, which is why the flow tests expect 101 for index
// 1.
class Scroller : public ListPackageFixture {
protected:
    // A scroller over n items with slots SLOT_0 .. SLOT_{slots-1}.
    ArrayScroller* Make(int columns, int rows, int n, bool scrollMode = true, bool wrap = false,
                        bool cursorMode = false, int slots = -1) {
        // Assigning here destroys the scroller of the previous Make call, so pointers and
        // references taken from it must not be used afterwards. This also gives every table case
        // fresh items whose enabled flags are set again.
        scroller =
            std::make_unique<ArrayScroller>("LIST.FNG", columns, rows, scrollMode, cursorMode, wrap, true);
        // A negative count means one slot for each cell of the window: 2 columns by 3 rows gives
        // 6. The number of items is independent of it, so slots can outnumber items and items can
        // outnumber slots.
        if (slots < 0) slots = columns * rows;
        for (int i = 0; i < slots; ++i)
            scroller->AddSlot(new ArraySlot(Slot(i)));
        for (int i = 0; i < n; ++i)
            scroller->AddDatum(new ArrayDatum(0, 100 + i));
        return scroller.get();
    }
    void Disable(std::initializer_list<int> indexes) {
        for (int i : indexes)
            scroller->GetDatum(i)->enabled = 0;
    }
    // Empty until Make or the test itself fills it. The raw pointer that Make returns stays owned
    // here.
    std::unique_ptr<ArrayScroller> scroller;
};

TEST_F(Scroller, HorizontalStepsWrapSkipAndRefuse) {
    // One horizontal step over a window one row high. The items still form rows of the given
    // number of columns, so with 3 columns the indexes 3 to 5 are the second row.
    struct Case {
        const char* what;
        int columns, n;
        bool wrap, linear;
        std::set<int> disabled;
        int from, direction, to; // to -1: refused
        std::vector<int> sounds;
    };
    // A successful left plays 7 and a successful right 8; the refused ones play 22 and 23. With 8
    // items in 3 columns the last row holds only 6 and 7, so a wrapping left from 6 lands on 7. In
    // the linear cases wrap is on too, yet the step from 5 is refused: the strip has no row to
    // wrap in.
    const Case cases[] = {
        {"one column never moves and stays silent", 1, 4, false, false, {}, 1, 1, -1, {}},
        {"one column, left", 1, 4, false, false, {}, 1, -1, -1, {}},
        {"left in column 0 without wrap is refused", 3, 9, false, false, {}, 3, -1, -1, {22}},
        {"right in the last column without wrap", 3, 9, false, false, {}, 5, 1, -1, {23}},
        {"wrap: left in column 0 takes column 2", 3, 9, true, false, {}, 3, -1, 5, {7}},
        {"wrap: right in column 2 takes column 0", 3, 9, true, false, {}, 5, 1, 3, {8}},
        {"wrap in a short last row: left takes its last item", 3, 8, true, false, {}, 6, -1, 7, {7}},
        {"wrap in a short last row: right from its last item", 3, 8, true, false, {}, 7, 1, 6, {8}},
        {"a disabled item is skipped", 3, 9, false, false, {4}, 3, 1, 5, {8}},
        {"a row whose others are disabled refuses", 3, 9, true, false, {4, 5}, 3, 1, -1, {23}},
        {"linear: the strip moves on past the row", 3, 6, true, true, {}, 2, 1, 3, {8}},
        {"linear: the end does not wrap", 3, 6, true, true, {}, 5, 1, -1, {23}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.columns, 1, c.n, true, c.wrap);
        if (c.linear) {
            // The assertion matters because the call can refuse, and the case would then quietly
            // test ordinary rows.
            ASSERT_TRUE(scroller->EnableLinearMode());
        }
        for (int i : c.disabled)
            scroller->GetDatum(i)->enabled = 0;
        // The starting item must be an enabled one, since selecting a disabled item is refused and
        // the step would begin somewhere else.
        scroller->SetSelection(c.from, -1);
        // Flag and sound log are reset after the start is placed, so that what is compared below
        // comes from the one step alone.
        scroller->moved = 0;
        sounds.played.clear();
        scroller->OnMessage(c.direction > 0 ? FEStateMessages::kRight : FEStateMessages::kLeft, nullptr, 1,
                            0);
        // A refused step has to leave the selection on its starting item.
        EXPECT_EQ(scroller->GetSelectedIndex(), c.to < 0 ? c.from : c.to);
        EXPECT_EQ(scroller->moved, c.to < 0 ? 0 : 1);
        EXPECT_EQ(sounds.played, c.sounds);
    }
}

TEST_F(Scroller, VerticalStepsFollowTheWindowAndRefuseWhatIsNotThere) {
    // One vertical step. The top is the index of the first item in the window, so it moves by
    // whole rows: by 2 when there are two columns.
    struct Case {
        const char* what;
        int columns, rows, n;
        std::set<int> disabled;
        int from, top, direction, to, newTop;
        std::vector<int> sounds;
    };
    // Down plays 5 and up 6, or 20 and 21 when refused. With 2 columns and 3 rows the window from
    // top 0 holds 0 to 5; down from 5 gives 7, which is outside, so the top becomes 2. With 8
    // items in 3 columns, 5 + 3 = 8 does not exist and is refused, while 4 + 3 = 7 does.
    const Case cases[] = {
        {"down inside the window", 1, 3, 6, {}, 0, 0, 1, 1, 0, {5}},
        {"down from the last visible row scrolls one row", 2, 3, 12, {}, 5, 0, 1, 7, 2, {5}},
        {"up from the first visible row scrolls back", 2, 3, 12, {}, 4, 4, -1, 2, 2, {6}},
        {"up in the first row is refused", 2, 3, 12, {}, 1, 0, -1, 1, 0, {21}},
        {"down from a column the short last row lacks", 3, 3, 8, {}, 5, 0, 1, 5, 0, {20}},
        {"down into the short last row where it has the column", 3, 3, 8, {}, 4, 0, 1, 7, 0, {5}},
        {"disabled items are skipped", 1, 4, 6, {1, 2}, 0, 0, 1, 3, 0, {5}},
        {"only disabled below: refused", 1, 4, 3, {1, 2}, 0, 0, 1, 0, 0, {20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Make(c.columns, c.rows, c.n);
        for (int i : c.disabled)
            scroller->GetDatum(i)->enabled = 0;
        // The window is given explicitly here, because the same step scrolls or not depending on
        // where the window starts.
        scroller->SetSelection(c.from, c.top);
        sounds.played.clear();
        scroller->OnMessage(c.direction > 0 ? FEStateMessages::kDown : FEStateMessages::kUp, nullptr, 1, 0);
        EXPECT_EQ(scroller->GetSelectedIndex(), c.to);
        EXPECT_EQ(scroller->GetTopIndex(), c.newTop);
        EXPECT_EQ(sounds.played, c.sounds);
    }

    // One row ignores vertical moves; the wheel moves like the pad; the
    // statistics screen silences successful moves only.
    Make(3, 1, 6);
    scroller->SetSelection(1, -1);
    sounds.played.clear();
    scroller->OnMessage(FEStateMessages::kDown, nullptr, 1, 0);
    EXPECT_EQ(scroller->GetSelectedIndex(), 1);
    EXPECT_TRUE(sounds.played.empty());
    Make(1, 3, 3);
    scroller->SetSelection(0, -1);
    int screen = 0;
    gFEStatsScreen = &screen;
    // From item 0 of three, the first two messages reach 1 and 2 without a sound. The third finds
    // nothing below and is refused, which leaves the single 20 in the log.
    scroller->OnMessage(FEMessages::kMouseWheelDown, nullptr, 1, 0);
    scroller->OnMessage(FEMessages::kMouseWheelDown, nullptr, 1, 0);
    scroller->OnMessage(FEMessages::kMouseWheelDown, nullptr, 1, 0);
    // The global points at a local variable, so it must be cleared before the test returns. Left
    // set, it would dangle and also keep silencing moves in later tests.
    gFEStatsScreen = nullptr;
    EXPECT_EQ(scroller->GetSelectedIndex(), 2);
    EXPECT_EQ(sounds.played, (std::vector<int>{20}));
}

TEST_F(Scroller, TopIndexKeepsTheIndexVisible) {
    struct Case {
        int columns, rows, n;
        bool linear;
        int index, top, expected;
    };
    // The top changes only as far as needed. For index 13 in 3 columns the row starts at 12, and a
    // window of two rows must then start at 9; index 7 already lies in 3 to 8, so 3 stays. In a
    // strip of 4, index 8 needs 8 - 3 = 5. Index 12 is past the 10 items and leaves the top alone.
    const Case cases[] = {
        {3, 2, 20, false, 2, 6, 0}, {3, 2, 20, false, 13, 0, 9}, {3, 2, 20, false, 7, 3, 3},
        {4, 1, 10, true, 2, 5, 2},  {4, 1, 10, true, 8, 2, 5},   {4, 1, 10, true, 4, 2, 2},
        {4, 1, 10, true, 12, 2, 2},
    };
    for (const Case& c : cases) {
        Make(c.columns, c.rows, c.n);
        if (c.linear) {
            ASSERT_TRUE(scroller->EnableLinearMode());
        }
        // The answer is asked for directly, without selecting anything, so it depends on the given
        // index and top and not on an earlier selection.
        EXPECT_EQ(scroller->TopIndexFor(c.index, c.top), c.expected) << c.index << " from " << c.top;
    }
    Make(2, 2, 4);
    EXPECT_FALSE(scroller->EnableLinearMode()) << "only a one-row list is a strip";
}

TEST_F(Scroller, SlotsShowTheirItemsThroughTheScripts) {
    // Three items for four slots leave the last slot without an item.
    Make(1, 4, 3);
    scroller->GetDatum(1)->locked = 1;
    scroller->GetDatum(2)->enabled = 0;
    // The flags above are written straight into the items; it is this selection that brings the
    // slots' scripts up to date with them.
    scroller->SetSelection(0, -1);
    EXPECT_EQ(CurrentScript(Slot(0)), "HIGHLIGHT");
    EXPECT_EQ(CurrentScript(Slot(1)), "GREY") << "locked shows grey";
    EXPECT_EQ(CurrentScript(Slot(2)), "GREY") << "disabled shows grey";
    EXPECT_TRUE(Slot(3)->flags & FEObjFlag_Hidden) << "no item: hidden";
    EXPECT_TRUE(Slot(3)->flags & FEObjFlag_NeedsRender);

    // A locked item can be selected; the old selection unhighlights.
    scroller->SetSelection(1, -1);
    EXPECT_EQ(scroller->GetSelectedIndex(), 1);
    EXPECT_EQ(CurrentScript(Slot(0)), "UNHIGHLIGHT");
    // The unhighlight script marks the change only. The next refresh finds an ordinary unselected
    // item and puts the slot back to its resting script.
    scroller->RefreshSlots();
    EXPECT_EQ(CurrentScript(Slot(0)), "INIT");
    // A disabled one cannot.
    scroller->SetSelection(2, -1);
    EXPECT_EQ(scroller->GetSelectedIndex(), 1);

    // Clearing empties the list: every slot hides; the answers of an empty
    // list.
    scroller->ClearData();
    scroller->RefreshSlots();
    EXPECT_TRUE(Slot(0)->flags & FEObjFlag_Hidden);
    EXPECT_EQ(scroller->GetSelectedIndex(), -1);
    // The two answers differ on an empty list: the index -1 is not the first index 0, but it does
    // equal the count less one, 0 - 1.
    EXPECT_TRUE(scroller->IsFirstSelected() == false && scroller->IsLastSelected());
    EXPECT_EQ(scroller->GetDatum(0), nullptr);
    // The slots are numbered 0 to 3, so 4 is just past the end and yields null.
    EXPECT_EQ(scroller->GetSlot(4), nullptr);
    scroller->SetSelection(0, -1);
    EXPECT_EQ(scroller->GetSelected(), nullptr);
}

TEST_F(Scroller, CursorModeMovesTheCursorOntoTheSelectedSlot) {
    Make(1, 3, 3, true, false, true);
    ASSERT_EQ(scroller->GetCursor(), Object("CURSOR_POSITION"));
    scroller->SetSelection(2, -1);
    // The two pairs start with different values, so the comparison fails if neither centre gets
    // written.
    float sx = 0, sy = 0, cx = 1, cy = 1;
    FEngGetObjectCenter(Slot(2), &sx, &sy);
    FEngGetObjectCenter(scroller->GetCursor(), &cx, &cy);
    EXPECT_EQ(cx, sx);
    EXPECT_EQ(cy, sy);
    EXPECT_EQ(CurrentScript(Slot(2)), "INIT") << "no highlight in cursor mode";
}

TEST_F(Scroller, StringAndImageSlotsShowTheItem) {
    // Built by hand because Make adds plain slots and plain items only, while this test needs a
    // text slot and an image slot.
    scroller = std::make_unique<ArrayScroller>("LIST.FNG", 1, 2, true, false, false, true);
    scroller->AddSlot(new StringArraySlot(Object("TEXT_0")));
    scroller->AddSlot(new ImageArraySlot(Slot(1)));
    scroller->AddDatum(new StringArrayDatum("{0:d} laps"));
    scroller->AddDatum(new ArrayDatum(0xABCDu, 0));
    scroller->SetSelection(0, -1);
    EXPECT_EQ(Text(Object("TEXT_0")), " laps") << "the text is the format, without arguments";
    // The first constructor argument of the item ends up as the handle of the slot's object.
    EXPECT_EQ(Slot(1)->handle, 0xABCDu);
}

TEST_F(Scroller, DraggingTheBarMovesTheWindowNotTheSelection) {
    Make(1, 3, 9, true, false, true);
    scroller->SetSelection(0, -1);
    FEScrollBar& bar = scroller->GetScrollBar();
    EXPECT_EQ(bar.visible, 1);
    EXPECT_EQ(CurrentScript(bar.arrow1), "DIM") << "the first row is selected";
    EXPECT_EQ(CurrentScript(bar.arrow2), "NORMAL");
    // Backing 300 long, 9 rows, 3 visible: the handle is 100 long and each
    // of the 6 further rows is 200 / 6 along.
    EXPECT_FLOAT_EQ(bar.handleH, 100.0f);
    EXPECT_FLOAT_EQ(bar.stepLength, 200.0f / 6.0f);

    // The mouse state is a global shared with other tests, so it is saved here and put back once
    // the messages are sent.
    const MouseState saved = TheMouseState;
    TheMouseState.x = 320 + 200;
    TheMouseState.y = 240 - 100;
    // The press has to come first: it starts the drag, and the activity message that follows
    // carries no object and moves the window only because a drag is under way.
    scroller->OnMessage(FEMessages::kMouseLeftPressed, bar.handle, 1, 0);
    EXPECT_EQ(bar.dragging, 1);
    // A step is 200 / 6, about 33.3, so 70 covers two of them with a little left over. The top
    // therefore goes from 0 to 2 and the window shows items 2 to 4, without the selected item 0.
    TheMouseState.y += 70; // two whole steps
    scroller->OnMessage(FEStateMessages::kMouseActivity, nullptr, 1, 0);
    TheMouseState = saved;
    EXPECT_EQ(scroller->GetTopIndex(), 2);
    EXPECT_EQ(scroller->GetSelectedIndex(), 0) << "the selection stays";
    EXPECT_EQ(CurrentScript(scroller->GetCursor()), "HIDE") << "the selection left the window";

    // A list that fits hides the bar.
    Make(1, 3, 3);
    // The bar is fetched anew below, because the earlier reference belongs to the scroller that
    // Make has just replaced.
    scroller->SetSelection(0, -1);
    EXPECT_EQ(scroller->GetScrollBar().visible, 0);
    EXPECT_EQ(CurrentScript(scroller->GetScrollBar().handle), "HIDE");
}

TEST_F(Scroller, ClickingSelectsThenChoosesAndTheBackingPages) {
    // Scroll mode off: no focus messages, so the queue shows the clicks.
    FEngine& engine = *cFEng::Get()->GetEngine();
    Make(1, 3, 9, false);
    scroller->SetSelection(0, -1);
    FEPackage* package = cFEng::Get()->FindPackage("LIST.FNG");
    package->FindMouseEntry(Slot(1))->state |= FEMouseEntry_Inside;
    // The queue may already hold messages, so the clicks are judged by the growth of the count and
    // not by its value.
    const uint32_t queued = engine.GetQueuedMessageCount();
    // The slot is not the selected one yet, so this click selects it and queues nothing. The same
    // click on a selected slot is what chooses.
    scroller->OnMessage(FEMessages::kMouseLeftPressed, Slot(1), 1, 0);
    EXPECT_EQ(scroller->GetSelectedIndex(), 1);
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued);
    scroller->OnMessage(FEMessages::kMouseLeftPressed, Slot(1), 1, 0);
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued + 1) << "the second click queues accept";
    package->FindMouseEntry(Slot(1))->state &= ~FEMouseEntry_Inside;

    // A click on the backing below the handle pages one window forward: in
    // scroll mode the window moves and the selection stays.
    Make(1, 3, 9);
    scroller->SetSelection(1, -1);
    const MouseState saved = TheMouseState;
    TheMouseState.x = 320 + 200;
    TheMouseState.y = 240 + 140;
    // The mouse position decides the direction of the page. One page is the 3 visible rows, so the
    // top goes from 0 to 3 while item 1 stays selected outside the window.
    scroller->OnMessage(FEMessages::kMouseLeftPressed, scroller->GetScrollBar().backing, 1, 0);
    TheMouseState = saved;
    EXPECT_EQ(scroller->GetTopIndex(), 3);
    EXPECT_EQ(scroller->GetSelectedIndex(), 1);
}

TEST_F(Scroller, SelectingByPointerWithoutClickToSelect) {
    FEngine& engine = *cFEng::Get()->GetEngine();
    Make(1, 3, 3, false);
    scroller->clickToSelect = 0;
    scroller->SetSelection(0, -1);
    FEPackage* package = cFEng::Get()->FindPackage("LIST.FNG");
    package->FindMouseEntry(Slot(2))->state |= FEMouseEntry_Inside;
    const uint32_t queued = engine.GetQueuedMessageCount();
    // With click-to-select off, hovering does the selecting, so one click is enough to choose.
    // With it on, as in the test before, the first click is spent on selecting.
    scroller->OnMessage(FEMessages::kMouseOver, Slot(2), 1, 0);
    EXPECT_EQ(scroller->GetSelectedIndex(), 2) << "the pointer selects";
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued);
    scroller->OnMessage(FEMessages::kMouseLeftPressed, Slot(2), 1, 0);
    EXPECT_EQ(engine.GetQueuedMessageCount(), queued + 1) << "a click chooses";
}

TEST_F(Scroller, TheFlowHearsSelectionsAndChoices) {
    fetest::RecordingRoot flow;
    Make(1, 3, 6);
    scroller->SetSelection(0, -1);
    scroller->SetSelection(0, -1); // the same item again: no news
    scroller->OnMessage(FEStateMessages::kDown, nullptr, 1, 0);
    scroller->SetSelection(1, 1);                    // a new top only
    scroller->OnMessage(0x911AB364u, nullptr, 1, 0); // back: no button
    scroller->OnMessage(FEStateMessages::kAccept, nullptr, 1, 0);
    scroller->OnMessage(FEStateMessages::kButtonSelected, nullptr, 1, 0);
    // The two choices name the same item but end in different numbers: 12 comes from the accept
    // message and 14 from the button-selected one.
    EXPECT_EQ(flow.log, (std::vector<std::string>{"SelectionChanged 100", "SelectionChanged 101",
                                                  "ItemChosen 101 12", "ItemChosen 101 14"}));
    // Asserted, not just expected, because reading the front of an empty history would be
    // undefined.
    ASSERT_EQ(flow.manager.GetHistory().size(), 2u);
    EXPECT_EQ(flow.manager.GetHistory().front().item, 101u);
}

TEST_F(Scroller, AScrollerMenuHearsThePackageBeforeTheScreen) {
    fetest::RecordingRoot flow;
    FEPackage* package = cFEng::Get()->FindPackage("LIST.FNG");
    {
        // The menu lives in an inner scope so that it is destroyed while the flow still exists,
        // and the log can be checked afterwards.
        ArrayScrollerMenu menu({"LIST.FNG", package, 0}, 1, 3, true, false, true);
        for (int i = 0; i < 3; ++i) {
            menu.AddSlot(new ArraySlot(Slot(i)));
            menu.AddDatum(new ArrayDatum(0, 100 + i));
        }
        menu.SetSelection(0, -1);
        // Drops the news of the initial selection, leaving only what the message below causes.
        flow.log.clear();
        menu.NotificationMessage(FEStateMessages::kDown, nullptr, 1, package);
        // The order is the point: the scroller part has already moved the selection when the flow
        // hears of the direction, so a handler of the direction sees the new item.
        EXPECT_EQ(flow.log, (std::vector<std::string>{"SelectionChanged 101", "Down"}));
        EXPECT_EQ(menu.moved, 1);
        // A message that is no direction passes its sound through and leaves the moved flag for
        // the direction's own sound to consume.
        EXPECT_EQ(menu.OnFEngMsgSound(0x12345678u, 3), 3);
        EXPECT_EQ(menu.moved, 1);
        EXPECT_EQ(menu.OnFEngMsgSound(FEStateMessages::kDown, 3), 3);
        EXPECT_EQ(menu.moved, 0) << "a direction's sound clears the moved flag";
        // The scroller's own message slot is the menu's.
        ArrayScroller& asScroller = menu;
        flow.log.clear();
        // Called through the base type, the message still reaches the menu's override; otherwise
        // the selection would change without the direction being reported.
        asScroller.OnMessage(FEStateMessages::kUp, nullptr, 1, 0);
        EXPECT_EQ(flow.log, (std::vector<std::string>{"SelectionChanged 100", "Up"}));
    }
    EXPECT_EQ(flow.log.size(), 2u) << "the menu goes without news to the flow";
}

// Each text is copied into a field of fixed size whose last character is the terminator: 63
// characters fit in one kind of item and 49 in the others.
TEST(ArrayDatum, TextsAreCutToTheirFieldsAndTerminated) {
    const std::string longText(200, 'x');
    StringArrayDatum s(longText.c_str());
    EXPECT_EQ(std::string(s.GetText()), std::string(63, 'x'));
    StringArrayDatum none(nullptr);
    // A null text becomes an empty string; the comparison would fail on a null pointer.
    EXPECT_STREQ(none.GetText(), "");

    BaseDatum b(7);
    b.SetText1("short");
    b.SetText3(longText.c_str());
    EXPECT_STREQ(b.GetText1(), "short");
    // The text that was never set reads as empty, even though its neighbours were written and one
    // of them was cut.
    EXPECT_STREQ(b.GetText2(), "");
    EXPECT_EQ(std::string(b.GetText3()), std::string(49, 'x'));
    EXPECT_EQ(b.GetUser(), 7u);

    FEEventMatchupDatum m;
    m.SetText(1, longText.c_str());
    // Index 1 is accepted, while 3 and -1 are out of range. Writing there does nothing, and
    // reading at 3 gives an empty string instead of null.
    m.SetText(3, "ignored");
    m.SetText(-1, "ignored");
    EXPECT_EQ(std::string(m.GetTextAt(1)), std::string(49, 'x'));
    EXPECT_STREQ(m.GetTextAt(3), "");
}

} // namespace
