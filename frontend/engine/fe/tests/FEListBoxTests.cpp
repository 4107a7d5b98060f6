// List boxes and code list boxes: smooth scrolling with clamp and wrap, the
// code list's window, limits, fills and text storage, and their package
// records.
#include "frontend/engine/fe/FEListBox.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/writers/FEPackageWriter.h"

#include "core/Hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace FEWriters;

namespace {

// Lays the record out as Feed reads it: two tag characters, the payload's length in bytes, then
// the payload. The array takes three characters because a two-letter literal brings its
// terminator.
Bytes Rec(const char tag[3], std::initializer_list<uint32_t> words) {
    Bytes b;
    PutRecord(&b, tag, U32s(words));
    return b;
}

// Record words are integers, so a float travels as its bit pattern. Copying the bytes keeps the
// exact value, where a cast would turn 0.5 into 0.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Feeds records to a list box as the loader does.
template <class List> bool Feed(List* list, const Bytes& records) {
    size_t at = 0;
    while (at + 4 <= records.size()) {
        const uint16_t tag = static_cast<uint16_t>(records[at] | records[at + 1] << 8);
        const uint16_t n = static_cast<uint16_t>(records[at + 2] | records[at + 3] << 8);
        if (!list->Record(tag, records.data() + at + 4, n)) return false;
        at += 4 + n;
    }
    return true;
}

// A list box of the given column widths (one row), visible width w.
void Columns(FEListBox* list, std::vector<float> widths, float visible, bool wrap) {
    // The grid size comes first, and its column count has to match the widths: a column record
    // beyond that count is refused.
    Bytes r = Rec("Ld", {uint32_t(widths.size()), 1});
    for (float w : widths) {
        const Bytes c = Rec("Lc", {Bits(w), 0});
        r.insert(r.end(), c.begin(), c.end());
    }
    for (const Bytes& b :
         {Rec("Lr", {Bits(20), 0}), Rec("Lv", {Bits(visible), Bits(20)}), Rec("Lw", {wrap ? 1u : 0u})})
        r.insert(r.end(), b.begin(), b.end());
    ASSERT_TRUE(Feed(list, r));
    list->ComputeStarts();
}

void RunOut(FEListBox* list) {
    // The bound keeps a scroll that never settles from hanging the run; the checks that follow
    // then fail instead.
    for (int i = 0; i < 10000 && (list->listFlags & FEListBox::Scrolling) != 0; ++i)
        list->Animate(1);
}

TEST(FEListBox, ClampStopsAtTheEndsAndWrapRunsRoundFromTheFarSide) {
    FEListBox clamp;
    Columns(&clamp, {10, 20, 30, 40, 50}, 60, false);
    EXPECT_FLOAT_EQ(clamp.columnLines[3].start, 60);
    clamp.Scroll(-1, 0);
    EXPECT_EQ(clamp.currentColumn, 0u);
    EXPECT_FLOAT_EQ(clamp.targetX, 0);
    EXPECT_EQ(clamp.listFlags & FEListBox::Scrolling, 0u) << "nothing to move: ended at once";
    for (int i = 0; i < 4; ++i) {
        clamp.Scroll(1, 0);
        RunOut(&clamp);
    }
    // Columns 4 on hold 50, less than the 60 visible: the view stops 10 short.
    EXPECT_EQ(clamp.currentColumn, 4u);
    EXPECT_FLOAT_EQ(clamp.currentX, 100 - 10);

    FEListBox wrap;
    Columns(&wrap, {10, 20, 30, 40, 50}, 30, true);
    wrap.Scroll(-1, 0);
    EXPECT_EQ(wrap.currentColumn, 4u);
    // Column 4 starts at 10 + 20 + 30 + 40 = 100. The position jumps to the full width of 150, so
    // the view moves back by 50 instead of forward by 100.
    EXPECT_FLOAT_EQ(wrap.targetX, 100);
    EXPECT_FLOAT_EQ(wrap.currentX, 150) << "the animation runs from the far side";
    EXPECT_NE(wrap.listFlags & FEListBox::WrappedX, 0u);
    EXPECT_FLOAT_EQ(wrap.directionX, -1);
    wrap.Animate(20);
    EXPECT_FLOAT_EQ(wrap.currentX, 130);
    RunOut(&wrap);
    EXPECT_FLOAT_EQ(wrap.currentX, 100);
    // Forward past the last column runs on and comes back round to 0.
    wrap.Scroll(1, 0);
    // The target is the full width, one past the last column, so the view keeps moving forward
    // instead of running back to 0. Once the move has run out, the position reads 0 and the wrap
    // flag is clear.
    EXPECT_FLOAT_EQ(wrap.targetX, 150);
    RunOut(&wrap);
    EXPECT_EQ(wrap.currentColumn, 0u);
    EXPECT_FLOAT_EQ(wrap.currentX, 0);
    EXPECT_EQ(wrap.listFlags & FEListBox::WrappedX, 0u);
}

TEST(FEListBox, AStepAlongOneAxisLeavesTheOtherAtRest) {
    // A wrap-around list of 3 x 2 cells comes back round to column 0; a clamp
    // list wider than its columns rests at 0 with its target short of it.
    for (const bool wrap : {true, false}) {
        FEListBox list;
        Bytes r = Rec("Ld", {3, 2});
        for (const Bytes& b :
             {Rec("Lc", {Bits(10), 0}), Rec("Lc", {Bits(10), 0}), Rec("Lc", {Bits(10), 0}),
              Rec("Lr", {Bits(20), 0}), Rec("Lr", {Bits(20), 0}),
              Rec("Lv", {Bits(wrap ? 10.0f : 50.0f), Bits(20)}), Rec("Lw", {wrap ? 1u : 0u})})
            r.insert(r.end(), b.begin(), b.end());
        ASSERT_TRUE(Feed(&list, r));
        list.ComputeStarts();
        // Three steps take the wrapping list through columns 1 and 2 back to 0. The clamped list
        // takes one step back from column 0, which leaves it there.
        for (int i = 0; i < (wrap ? 3 : 1); ++i) {
            list.Scroll(wrap ? 1 : -1, 0);
            RunOut(&list);
        }
        ASSERT_EQ(list.currentColumn, 0u);
        EXPECT_FLOAT_EQ(list.currentX, 0);
        // The clamped list has 30 units of columns in a view of 50, so its x target and its
        // resting position can differ. A row step must not start closing that gap, or the view
        // would drift sideways.
        list.Scroll(0, 1);
        EXPECT_FLOAT_EQ(list.directionX, 0) << (wrap ? "wrap" : "clamp") << ": a row step moves only down";
        RunOut(&list);
        EXPECT_EQ(list.currentRow, 1u);
        EXPECT_FLOAT_EQ(list.currentX, 0);
        EXPECT_FLOAT_EQ(list.currentY, 20);
    }
}

TEST(FEListBox, RecordsFillTheCellsAndDamagedOnesAreRefused) {
    FEListBox list;
    Bytes r = Rec("Ld", {2, 2});
    // Each Cc moves on to the next cell, across and then down, while Cr, CT and Ct act on the cell
    // the last Cc reached. Resource 1, the text type and the text therefore land in cell (1, 0).
    for (const Bytes& b : {Rec("Cc", {0xFF000001}), Rec("Cc", {0xFF000002}), Rec("Cr", {1}), Rec("CT", {2})})
        r.insert(r.end(), b.begin(), b.end());
    PutRecord(&r, "Ct", Bytes{'H', 0, 'i', 0, 0, 0});
    for (const Bytes& b : {Rec("Cc", {3}), Rec("Cc", {4}), Rec("Cc", {5})})
        r.insert(r.end(), b.begin(), b.end());
    ASSERT_TRUE(Feed(&list, r));
    EXPECT_EQ(list.Cell(0, 0)->colour, 5u) << "the fifth colour wraps back to the first cell";
    EXPECT_EQ(list.Cell(1, 0)->colour, 0xFF000002u);
    EXPECT_EQ(list.Cell(1, 0)->type, uint32_t(FECell_Text));
    EXPECT_EQ(list.Cell(1, 0)->text[1], 'i');
    EXPECT_EQ(list.Cell(1, 1)->colour, 4u);

    FEResourceRequest resources[2] = {{0, "A", 1, 0, 11, 12}, {0, "B", 1, 0, 21, 22}};
    list.ConnectResources(resources, 2);
    // Cell (1, 0) took index 1 from its Cr record and gets the handles of "B". Cell (0, 0) had no
    // such record and resolves to entry 0.
    EXPECT_EQ(list.Cell(1, 0)->handle, 21u);
    EXPECT_EQ(list.Cell(0, 0)->handle, 11u);

    FEObject* copy = list.Clone(false);
    static_cast<FEListBox*>(copy)->Cell(1, 0)->text[0] = 'X';
    EXPECT_EQ(list.Cell(1, 0)->text[0], 'H') << "the copy owns its texts";
    delete copy;

    // Kept out of the table below because a text needs a cell to go to. Fed alone, it could be
    // refused for lack of one and would prove nothing about the terminator.
    Bytes unterminated;
    PutRecord(&unterminated, "Ct", Bytes{'H', 0, 'i', 0});
    const struct {
        const char* what;
        Bytes records;
    } bad[] = {
        {"a cell before the grid", Rec("Cs", {0, 0})},
        {"more columns than the grid",
         [] {
             Bytes b = Rec("Ld", {1, 1});
             for (int i = 0; i < 2; ++i) {
                 Bytes c = Rec("Lc", {0, 0});
                 b.insert(b.end(), c.begin(), c.end());
             }
             return b;
         }()},
        {"a grid too large", Rec("Ld", {5000, 5000})},
        {"a short record", Rec("Ls", {1})},
    };
    for (const auto& b : bad) {
        FEListBox fresh;
        EXPECT_FALSE(Feed(&fresh, b.records)) << b.what;
    }
    FEListBox withCell;
    Bytes cellFirst = Rec("Ld", {1, 1});
    Bytes cc = Rec("Cc", {1});
    cellFirst.insert(cellFirst.end(), cc.begin(), cc.end());
    cellFirst.insert(cellFirst.end(), unterminated.begin(), unterminated.end());
    EXPECT_FALSE(Feed(&withCell, cellFirst)) << "a text without terminator";
}

// Records the notifications and fills of code lists.
class ListGame : public FEGameInterface {
public:
    void NotificationMessage(uint32_t message, FEObject*, uint32_t mask, FEPackage*) override {
        EXPECT_EQ(mask, 255u);
        notes.push_back(message);
    }
    bool FillCodeListCell(FEObject* list, uint32_t across, uint32_t down) override {
        auto* l = static_cast<FECodeListBox*>(list);
        // The text spells the item's two indices, so a cell shows which item filled it: "21" is
        // across 2, down 1. This works for indices below 10.
        const uint16_t text[] = {uint16_t('0' + across), uint16_t('0' + down), 0};
        l->SetCellText(l->filling, text);
        return true;
    }
    std::vector<uint32_t> notes;
};

// A code list of cols x rows visible cells over across x down items.
void CodeList(FECodeListBox* list, ListGame* game, uint32_t cols, uint32_t rows, uint32_t flags,
              uint32_t across, uint32_t down) {
    // The game is attached first because FillAll gets its texts through it. The storage record
    // reserves one text per visible cell, each four characters long including the terminator.
    list->game = game;
    Bytes r = Rec("LD", {cols, rows});
    for (const Bytes& b : {Rec("SI", {cols * rows, 4}), Rec("Lt", {flags})})
        r.insert(r.end(), b.begin(), b.end());
    ASSERT_TRUE(Feed(list, r));
    list->SetItemCounts(across, down);
    list->FillAll();
}

std::string Text(FECodeListBox& list, uint32_t c, uint32_t r) {
    const FEListCell* cell = list.Cell(c, r);
    return cell->type == FECell_Text ? std::string{char(cell->text[0]), char(cell->text[1])} : "";
}

TEST(FECodeListBox, LimitsRefuseStepsPastTheEndsWithNotifications) {
    ListGame game;
    FECodeListBox clamp;
    CodeList(&clamp, &game, 1, 3, FECodeListBox::Clamp | FECodeListBox::Limited, 1, 10);
    // With 10 items and 3 rows, this list is at its limit when the window starts at 6: the step
    // down changes nothing and sends one notification. The step back up moves window and selection
    // together and sends none.
    clamp.firstDown = clamp.selectedDown = 6;
    clamp.Scroll(0, 1);
    EXPECT_EQ(clamp.firstDown, 6u);
    EXPECT_EQ(game.notes, (std::vector<uint32_t>{FEHashUpper("CLB AT MAX")}));
    game.notes.clear();
    clamp.Scroll(0, -1);
    EXPECT_EQ(clamp.firstDown, 5u);
    EXPECT_EQ(clamp.selectedDown, 5u);
    EXPECT_TRUE(game.notes.empty());

    FECodeListBox all;
    CodeList(&all, &game, 1, 3, FECodeListBox::Clamp, 1, 3);
    // Three items fill the three rows exactly, so the window is at both ends at once. One refused
    // step reports the minimum first, then the maximum.
    all.Scroll(0, 1);
    EXPECT_EQ(game.notes, (std::vector<uint32_t>{FEHashUpper("CLB AT MIN"), FEHashUpper("CLB AT MAX")}));
}

TEST(FECodeListBox, TheWindowMovesAndFillsTheLineItUncovers) {
    ListGame game;
    FECodeListBox centred;
    CodeList(&centred, &game, 1, 3, FECodeListBox::Centred, 1, 10);
    // Puts the selection in the middle of the three rows. Each step then moves window and
    // selection alike; after three, the bottom row shows item 3 + 2 = 5.
    centred.selectedDown = 1;
    for (uint32_t step = 1; step <= 3; ++step) {
        centred.Scroll(0, 1);
        EXPECT_EQ(centred.firstDown, step);
        EXPECT_EQ(centred.selectedDown - centred.firstDown, 1u) << "the selection keeps its place";
    }
    EXPECT_EQ(Text(centred, 0, 2), "05") << "the uncovered bottom row shows item 5";

    FECodeListBox grid;
    CodeList(&grid, &game, 3, 2, 0, 3, 6);
    EXPECT_EQ(Text(grid, 2, 1), "21");
    // Sets the position without refilling, so the cells still hold the texts from FillAll. The
    // step up has to fill the new top row itself for the check below to pass.
    grid.firstDown = grid.selectedDown = 2;
    grid.Scroll(0, -1); // the selection is the first visible row: the window follows
    EXPECT_EQ(grid.firstDown, 1u);
    for (uint32_t c = 0; c < 3; ++c)
        EXPECT_EQ(Text(grid, c, 0), std::to_string(c) + "1") << "the new top row, one item per column";

    // A free list (no limits) moves its window only when the selection leaves it.
    FECodeListBox free;
    CodeList(&free, &game, 1, 3, 0, 1, 10);
    free.Scroll(0, 1);
    free.Scroll(0, 1);
    EXPECT_EQ(free.firstDown, 0u);
    // Two steps reach row 2, the last visible one, with the window still at 0. The third selects
    // row 3, so the window moves by one and its bottom row shows item 1 + 2 = 3.
    free.Scroll(0, 1);
    EXPECT_EQ(free.selectedDown, 3u);
    EXPECT_EQ(free.firstDown, 1u);
    EXPECT_EQ(Text(free, 0, 2), "03");
}

TEST(FECodeListBox, TextStorageMovesTextsAndCopiesOwnTheirs) {
    ListGame game;
    FECodeListBox list;
    CodeList(&list, &game, 2, 2, 0, 2, 2);
    EXPECT_EQ(Text(list, 1, 1), "11");
    // A shorter storage cuts the texts to its length less the terminator.
    Bytes si = Rec("SI", {4, 2});
    ASSERT_TRUE(Feed(&list, si));
    EXPECT_EQ(list.Cell(1, 1)->text[0], '1');
    EXPECT_EQ(list.Cell(1, 1)->text[1], 0);
    // Dropped cells give their texts back: the regrown grid has room again.
    ASSERT_TRUE(Feed(&list, Rec("LD", {1, 1})));
    ASSERT_TRUE(Feed(&list, Rec("LD", {2, 2})));
    list.FillAll();
    EXPECT_EQ(list.Cell(1, 1)->type, uint32_t(FECell_Text));

    FEObject* copy = list.Clone(false);
    auto* c = static_cast<FECodeListBox*>(copy);
    EXPECT_NE(c->Cell(0, 0)->text, list.Cell(0, 0)->text);
    EXPECT_EQ(c->Cell(0, 0)->text[0], list.Cell(0, 0)->text[0]);
    EXPECT_EQ(c->firstDown, 0u);
    delete copy;

    for (int i = 0; i < 720; i += 10)
        list.Animate(10);
    EXPECT_FLOAT_EQ(list.phase, 0.0f);
    // The 72 calls above add up to 720 and bring the phase to 0. Another 72 is a tenth of that and
    // raises it to 0.1 instead of taking it below zero.
    list.Animate(72);
    EXPECT_NEAR(list.phase, 0.1f, 1e-5f) << "the sweep turns at 0";
    EXPECT_EQ(list.highlight.a, 0) << "the callback ran before the phase moved";
}

TEST(FEListBox, TheEngineTurnsScrollMessagesIntoSteps) {
    FEngine engine;
    FEListBox* list = new FEListBox();
    list->AllocateData(68);
    Columns(list, {10, 10, 10}, 10, false);
    engine.DeliverToObject(list, nullptr, 0x030471AC, 0);
    EXPECT_EQ(list->currentColumn, 1u);
    // No Animate call separates the two messages, so the first step is still in progress when this
    // one arrives.
    engine.DeliverToObject(list, nullptr, 0xE10C4AF9, 0);
    EXPECT_EQ(list->currentColumn, 1u) << "a move under way ignores the next step";
    delete list;
}

} // namespace
