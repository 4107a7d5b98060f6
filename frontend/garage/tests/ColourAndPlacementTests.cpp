// The colour chooser's grid, hue bar and input rules, the slider and toggle
// widgets, and the vinyl placement editor's steps and camera views.
#include "attrib/Key.h"
#include "attrib/tests/support/VaultWriter.h"
#include "core/Hash.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/garage/ColourChooser.h"
#include "frontend/garage/CustomizeSession.h"
#include "frontend/garage/VinylPlacement.h"
#include "tools/mkdata/GarageSample.h"
#include "tools/mkdata/GarageScreensSample.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace Garage;
namespace M = FEStateMessages;

TEST(ColourGrid, CellColoursStepsAndNearestCells) {
    // Pure red: column 3, row 2 is s = 11/14, v = 7/9.
    const Rgb8 c = GridCellColour(0.0f, CellFromSteps(3, 2));
    // With s = 11/14 and v = 7/9, red is 7/9 x 255 = 198.3 and the other channels are 198.3 x 3/14
    // = 42.5. Both are cut to whole numbers, not rounded, hence 42.
    EXPECT_EQ(c.r, 198);
    EXPECT_EQ(c.g, 42);
    EXPECT_EQ(c.b, 42);
    const Rgb8 top = GridCellColour(0.0f, 0);
    EXPECT_EQ(top.r, 255);
    EXPECT_EQ(top.g, 0);

    int s = -1, b = -1;
    // Grid positions count from 1 and cells from 0. Position 32 is cell 31, and with 14 columns to
    // a row that is column 31 % 14 = 3, row 31 / 14 = 2.
    StepsFromGridPosition(32, &s, &b);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(b, 2);
    StepsFromGridPosition(1, &s, &b);
    EXPECT_EQ(s, 0);
    EXPECT_EQ(b, 0);
    StepsFromGridPosition(126, &s, &b);
    EXPECT_EQ(s, 13);
    EXPECT_EQ(b, 8);

    // The grid has 14 columns and 9 rows, cells 0 to 125. Column 14 must be refused by itself: 0 x
    // 14 + 14 would otherwise pass for cell 14, the start of the second row.
    struct Case {
        int s, b, cell;
    } steps[] = {{0, 0, 0}, {3, 2, 31}, {13, 8, 125}, {14, 0, -1}, {0, 9, -1}, {-1, 0, -1}};
    for (const Case& k : steps)
        EXPECT_EQ(CellFromSteps(k.s, k.b), k.cell) << k.s << "," << k.b;

    EXPECT_EQ(NearestCell(1.0f, 1.0f), 0);
    EXPECT_EQ(NearestCell(CellSaturation(3), CellValue(2)), 31);
    // Saturation and brightness fall to the right and downwards but do not reach 0, so black is
    // nearest to the last cell, at 1/14 and 1/9.
    EXPECT_EQ(NearestCell(0.0f, 0.0f), 125);
    // Comparisons with NaN are false, so no cell can count as nearer; the result is cell 0, which
    // is still a valid index.
    EXPECT_EQ(NearestCell(std::numeric_limits<float>::quiet_NaN(), 0.5f), 0);
}

TEST(ColourGrid, ConversionsClampOutsideValues) {
    // Channels and HSV results outside 0..1 are clamped before int(x x 255).
    const Rgb8 over = HsvToRgb8(0.0f, 2.0f, 5.0f);
    EXPECT_EQ(over.r, 255);
    EXPECT_EQ(over.g, 0);
    const Rgb8 under = HsvToRgb8(-0.5f, -1.0f, -1.0f);
    EXPECT_EQ(under.r, 0);
    const Rgb8 nan = HsvToRgb8(std::numeric_limits<float>::quiet_NaN(), 1.0f, 1.0f);
    EXPECT_EQ(nan.r, 255);
    float h, s, v;
    RgbToHsv(0.0f, 1.0f, 0.0f, &h, &s, &v);
    // Hue runs from 0 to 1 here, not in degrees, so pure green is 1/3.
    EXPECT_NEAR(h, 1.0f / 3.0f, 1e-6);
    // The channels are clamped before the conversion: 3, -2, 0 becomes 1, 0, 0, which is pure red.
    RgbToHsv(3.0f, -2.0f, 0.0f, &h, &s, &v);
    EXPECT_FLOAT_EQ(h, 0.0f);
    EXPECT_FLOAT_EQ(s, 1.0f);
    EXPECT_FLOAT_EQ(v, 1.0f);

    const float hues[] = {0.0f, 0.33f, 0.66f};
    EXPECT_EQ(NearestSwatch(hues, 3, 0.3f), 1);
    // The distance is a plain difference and does not go round the colour circle. From 0.9 the
    // swatches are 0.9, 0.57 and 0.24 away, so 0.66 wins although red would be just 0.1 away
    // across the wrap.
    EXPECT_EQ(NearestSwatch(hues, 3, 0.9f), 2);
    EXPECT_EQ(NearestSwatch(hues, 0, 0.3f), -1);
    EXPECT_EQ(NearestSwatch(hues, 3, 5.0f), -1); // no difference below 1.0
}

TEST(ColourWidgets, SliderWrapsClampsAndPlacesItsSelector) {
    SelectSlider bar(0.0f, 89.0f, 1.0f, 1.0f, true, 40.0f);
    EXPECT_EQ(bar.GetInt(), 1);
    // Goes from 1 to 0, an ordinary step. It brings the slider to its lower end, so that the next
    // step left has to wrap.
    bar.Step(-1);
    EXPECT_TRUE(bar.Step(-1));
    EXPECT_EQ(bar.GetInt(), 89); // 0 -> 89 on left
    EXPECT_TRUE(bar.Step(1));
    EXPECT_EQ(bar.GetInt(), 0); // 89 -> 0 on right
    EXPECT_FLOAT_EQ(bar.SelectorX(100.0f, 280.0f), 140.0f);

    SelectSlider clamped(0.0f, 10.0f, 4.0f, 50.0f, false, 0.0f);
    // The starting value of 50 is pulled down to the maximum of 10. Without wrapping a step at the
    // end changes nothing, which Step reports by returning false.
    EXPECT_EQ(clamped.GetInt(), 10);
    EXPECT_FALSE(clamped.Step(1));
    // A range whose ends are equal is replaced by 0 to 1, so the slider still has a width to work
    // with.
    SelectSlider empty(5.0f, 5.0f, 1.0f, 3.0f, false, 0.0f);
    EXPECT_FLOAT_EQ(empty.GetMinimum(), 0.0f);
    EXPECT_FLOAT_EQ(empty.GetMaximum(), 1.0f);
}

TEST(ColourWidgets, MultiToggle) {
    ButtonMultiToggle t;
    const uint32_t one[] = {0x6F64DE4F};
    // SetKeys returns the name of the message for the category display: hidden for a single key,
    // since there is nothing to choose, and shown for several.
    EXPECT_STREQ(t.SetKeys(one, 1), "HIDE_CATEGORY");
    EXPECT_FALSE(t.Handle(M::kRightTriggerPressed)); // a single finish ignores the triggers
    const uint32_t rims[] = {0x6F64DE4F, 0x2488099F, 0x9EB32602};
    EXPECT_STREQ(t.SetKeys(rims, 3), "SHOW_CATEGORY");
    // From index 0 the left trigger wraps to the last of the three keys; the button message on the
    // next step goes forward and wraps back to 0.
    EXPECT_TRUE(t.Handle(M::kLeftTriggerPressed));
    EXPECT_EQ(t.GetKey(), 0x9EB32602u);
    EXPECT_TRUE(t.Handle(M::kButtonPressedFirst + 1));
    EXPECT_EQ(t.GetIndex(), 0);
    // A key that is not in the list is refused and the selection stays where it was.
    EXPECT_FALSE(t.Select(0x12345678));
    EXPECT_EQ(t.GetIndex(), 0);
    EXPECT_TRUE(t.Select(0x2488099F));
    EXPECT_EQ(t.GetIndex(), 1);
    // A dedicated message takes over from the triggers: the right trigger is now ignored, and the
    // new message steps forward from 1 to 2.
    t.SetDedicatedMessage(0xABCDEF01);
    EXPECT_FALSE(t.Handle(M::kRightTriggerPressed));
    EXPECT_TRUE(t.Handle(0xABCDEF01));
    EXPECT_EQ(t.GetIndex(), 2);
}

TEST(ColourChooserInput, FocusMovesBetweenGridAndHueBar) {
    ColourChooserModel m;
    // Cell 5 lies in the first row of 14, so up has no row to go to and enters the hue bar.
    // Entering sets the cell to 0 instead of keeping 5, and the moves further down start from
    // there.
    m.SetCell(5);
    ChooserReaction r = m.Handle(M::kUp); // top row: into the bar
    EXPECT_EQ(r.mSound, 6);
    EXPECT_STREQ(r.mSelector, "SHOW");
    EXPECT_TRUE(m.IsBarMode());
    EXPECT_EQ(m.GetCell(), 0);
    r = m.Handle(M::kUp); // again: only a sound
    EXPECT_EQ(r.mSound, 21);
    EXPECT_FALSE(r.mColourChanged);
    r = m.Handle(M::kLeft);
    EXPECT_EQ(r.mSound, 7);
    EXPECT_TRUE(r.mHueChanged);
    EXPECT_EQ(m.HueBar().GetInt(), 0);
    r = m.Handle(M::kDown);
    EXPECT_EQ(r.mSound, 5);
    EXPECT_STREQ(r.mSelector, "HIDE");
    EXPECT_FALSE(m.IsBarMode());

    // Grid mode: moves, the remembered cell and the moved filter.
    EXPECT_FALSE(m.Filter(M::kDown)); // not moved yet: swallowed
    // Right goes from cell 0 to 1, then down adds a row of 14 and gives 15. The remembered cell is
    // the one left by the last move, here 1.
    m.Handle(M::kRight);
    m.Handle(M::kDown);
    EXPECT_EQ(m.GetRememberedCell(), 1);
    EXPECT_EQ(m.GetCell(), 15);
    // A move lets one direction message through the filter, which uses it up: the second call is
    // refused although nothing else happened in between. Messages that are not directions pass
    // regardless.
    EXPECT_TRUE(m.Filter(M::kDown));
    EXPECT_FALSE(m.Filter(M::kDown));
    EXPECT_TRUE(m.Filter(M::kBack)); // not a direction
    int s, b;
    m.GetSteps(&s, &b);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(b, 1);

    struct Case {
        uint32_t message;
        int sound;
    } sounds[] = {{M::kBack, 2},
                  {M::kButtonPressedFirst, 9},
                  {M::kButtonPressedFirst + 1, 10},
                  {M::kButtonPressedFirst + 4, 11},
                  {M::kLeftTriggerPressed, -1}};
    // The left trigger gives no sound because no finishes have been set yet. Once there are two,
    // the right trigger below steps to the second and sounds 14.
    for (const Case& c : sounds)
        EXPECT_EQ(m.Handle(c.message).mSound, c.sound) << std::hex << c.message;
    const uint32_t finishes[] = {1, 2};
    m.Finish().SetKeys(finishes, 2);
    r = m.Handle(M::kRightTriggerPressed);
    EXPECT_EQ(r.mSound, 14);
    EXPECT_TRUE(r.mFinishChanged);
    EXPECT_EQ(m.Finish().GetKey(), 2u);
}

TEST(VinylPlacement, CameraViews) {
    const TransformTunables t;
    struct Case {
        float angle;
        int view;
    } cases[] = {{100, 3}, {200, 0}, {300, 4}, {350, 3}, {0, 3}, {134.9f, 3}, {135, 0}, {225, 4}, {315, 3}};
    // Each threshold belongs to the view that begins there: 135 up to 225 is view 0, 225 up to 315
    // is view 4, and the rest of the circle is view 3. So 134.9 is still view 3 and 135 is view 0.
    for (const Case& c : cases)
        EXPECT_EQ(GetPlacementView(c.angle, t), c.view) << c.angle;
    // Views 1 and 2 never occur for angles 0-360 with the default thresholds.
    for (int a = 0; a <= 360; ++a) {
        const int v = GetPlacementView(float(a), t);
        EXPECT_TRUE(v != 1 && v != 2) << a;
    }
}

TEST(VinylPlacement, EditsClampWrapAndSwap) {
    PackedPlacement p;
    p.SetX(510);
    // Positions are held within -512 to 511 and do not wrap. Two steps from 510 would make 512, so
    // the second step is the one that has to be stopped.
    EditPlacement(&p, kPlacementMoveX, 1, false);
    EditPlacement(&p, kPlacementMoveX, 1, false);
    EXPECT_EQ(p.GetX(), 511);
    p.SetY(-511);
    EditPlacement(&p, kPlacementMoveY, -1, false);
    EditPlacement(&p, kPlacementMoveY, -1, false);
    EXPECT_EQ(p.GetY(), -512);

    EditPlacement(&p, kPlacementSlant, -1, false); // 0 down -> 127
    EXPECT_EQ(p.GetSlant(), 127);
    EditPlacement(&p, kPlacementSlant, 1, false); // saturates going up
    EXPECT_EQ(p.GetSlant(), 127);
    // Byte 4 is the angle, with 256 steps to a full turn. Unlike the positions it wraps, so one
    // step past 255 is 0.
    p.mBytes[4] = 255;
    EditPlacement(&p, kPlacementTurn, 1, false);
    EXPECT_EQ(p.GetAngle(), 0);

    // A quarter turn swaps which edit changes width and height.
    PackedPlacement q;
    // Bytes 5 and 6 are the width and the height while the shape is not locked.
    q.mBytes[5] = 100;
    q.mBytes[6] = 100;
    EditPlacement(&q, kPlacementWidth, 1, false);
    EXPECT_EQ(q.GetWidth(), 101);
    // An angle of 64 is a quarter turn. The vinyl's own height now lies across the view, so the
    // width edit raises the height from 100 to 101 and leaves the width alone.
    q.mBytes[4] = 64;
    EditPlacement(&q, kPlacementWidth, 1, false);
    EXPECT_EQ(q.GetWidth(), 101);
    EXPECT_EQ(q.GetHeight(), 101);
    q.mBytes[5] = 255;
    // The angle goes back to 0 so that the width edit reaches the width again. Sizes stop at 255
    // and at 1, so a vinyl cannot shrink to nothing.
    q.mBytes[4] = 0;
    EditPlacement(&q, kPlacementWidth, 1, false);
    EXPECT_EQ(q.GetWidth(), 255);
    q.mBytes[5] = 1;
    EditPlacement(&q, kPlacementWidth, -1, false);
    EXPECT_EQ(q.GetWidth(), 1);

    // Fixed shape: uniform scaling under the lock, no slant.
    PackedPlacement f;
    f.mBytes[5] = 50;
    f.mBytes[6] = 100; // height is twice the width: locked, the ratio 32
    // Under the lock the width carries the size and the height byte holds the ratio, 64 x 50 / 100
    // = 32. That is why a height edit moves the width from 50 to 51 and GetHeight returns 32,
    // which is not a size.
    EditPlacement(&f, kPlacementHeight, 1, true);
    EXPECT_TRUE(f.IsAspectLocked());
    EXPECT_EQ(f.GetWidth(), 51);
    EXPECT_EQ(f.GetHeight(), 32);
    EditPlacement(&f, kPlacementSlant, 1, true);
    EXPECT_EQ(f.GetSlant(), 0);
    // A free-scale change leaves the lock first.
    EditPlacement(&f, kPlacementHeight, 1, false);
    EXPECT_FALSE(f.IsAspectLocked());
    EXPECT_EQ(f.GetHeight(), 103);
}

TEST(VinylPlacement, EditorModesTableAndCommitDelay) {
    int type, amount;
    // The arguments are the mode, the view and the direction. A step with an amount of 0 is a
    // valid entry, so the return value has to be checked apart from the amount.
    ASSERT_TRUE(GetPlacementStep(3, 2, 2, &type, &amount));
    EXPECT_EQ(type, 4);
    EXPECT_EQ(amount, 0);
    ASSERT_TRUE(GetPlacementStep(0, 4, 0, &type, &amount));
    EXPECT_EQ(type, 1);
    EXPECT_EQ(amount, 1);
    ASSERT_TRUE(GetPlacementStep(2, 0, 0, &type, &amount));
    EXPECT_EQ(type, 2);
    EXPECT_EQ(amount, -1);
    // Mode 4 and view 5 are each one past the table, which has modes 0 to 3 and views 0 to 4.
    EXPECT_FALSE(GetPlacementStep(4, 0, 0, &type, &amount));
    EXPECT_FALSE(GetPlacementStep(0, 5, 0, &type, &amount));

    PackedPlacement p;
    PlacementEditor fixed(&p, true, TransformTunables{});
    EXPECT_EQ(fixed.GetModeCount(), 3);
    // A fixed shape has three modes instead of four, so stepping back from 0 wraps to 2 and
    // stepping on from there returns to 0.
    fixed.StepMode(-1);
    EXPECT_EQ(fixed.GetMode(), 2);
    fixed.StepMode(1);
    EXPECT_EQ(fixed.GetMode(), 0);

    PlacementEditor e(&p, false, TransformTunables{});
    // Both editors work on the same placement, but the first one just changed modes, so x is still
    // 0 here. The angle of 200 selects view 0, and the time of 10.0 starts the commit delay.
    e.Press(0, 200.0f, 10.0); // view 0, mode 0, up: x + 1
    EXPECT_EQ(p.GetX(), 1);
    EXPECT_TRUE(e.IsEditing());
    EXPECT_FALSE(e.Tick(12.9));
    EXPECT_TRUE(e.Tick(13.1)); // once, after the 3 s delay
    // The commit is reported once per edit, so a caller that ticks every frame does not commit the
    // same placement again.
    EXPECT_FALSE(e.Tick(20.0));
}

} // namespace

namespace {

using namespace Garage;

TEST(VinylPlacement, TunablesComeFromTheSampleAndBadValuesKeepDefaults) {
    {
        Attrib::VaultWriter w("garagescreens");
        SampleData::AddGarageRecords(w);
        Attrib::Test::LoadedVault vault("garagescreens", w.Build());
        ASSERT_NE(vault.Get(), nullptr);
        // Each vault lives in its own block, so it is gone before the next read. Otherwise the
        // sample's values could hide a default that is not applied.
        const TransformTunables t = ReadTransformTunables();
        EXPECT_FLOAT_EQ(t.mCommitDelay, SampleData::kPlacementCommitDelay);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(t.mThresholds[i], SampleData::kPlacementThresholds[i]);
    }
    {
        const uint32_t cls = kCustomizationClassKey;
        const uint32_t key = Attrib::StringToKey("customization");
        const uint32_t floatType = Attrib::StringToKey("QZ::Reflection::Float");
        Attrib::VaultWriter w("garagescreensbad");
        w.AddClass(cls, 0);
        w.Define(cls, kCommitDelayKey, floatType, 4);
        w.Define(cls, kCameraThresholdKeys[0], floatType, 4);
        // Three kinds of bad value are set up: a negative delay, an infinite threshold and this
        // threshold of the wrong type. The last two thresholds are not defined at all, and every
        // one of them must come out as its default.
        w.Define(cls, kCameraThresholdKeys[1], Attrib::StringToKey("QZ::Reflection::Int8"), 1);
        w.AddCollection(cls, key);
        w.Set(cls, key, kCommitDelayKey, -1.0f);
        w.Set(cls, key, kCameraThresholdKeys[0], std::numeric_limits<float>::infinity());
        w.Set(cls, key, kCameraThresholdKeys[1], int8_t(7));
        Attrib::Test::LoadedVault vault("garagescreensbad", w.Build());
        ASSERT_NE(vault.Get(), nullptr);
        const TransformTunables t = ReadTransformTunables();
        const TransformTunables d;
        EXPECT_FLOAT_EQ(t.mCommitDelay, d.mCommitDelay);
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(t.mThresholds[i], d.mThresholds[i]);
    }
    const TransformTunables none = ReadTransformTunables(); // no vault: defaults
    EXPECT_FLOAT_EQ(none.mCommitDelay, 3.0f);
}

} // namespace

namespace {

using namespace Garage;

// Swatch parts over a part database storage: list 0 pure red, list 4 a
// green whose channels lie outside 0..255, list 8 blue.
struct SwatchStorage {
    // Each list is a count followed by that many record indices, and a list is named by the offset
    // of its count. List 4 therefore starts at element 4 with the count 3 and refers to records 3,
    // 4 and 5.
    std::vector<int16_t> lists = {3, 0, 1, 2, 3, 3, 4, 5, 3, 6, 7, 8};
    std::vector<CarPartAttribute> records = {
        {StringHash("RED"), 255}, {StringHash("GREEN"), 0},   {StringHash("BLUE"), 0},
        {StringHash("RED"), 0},   {StringHash("GREEN"), 300}, {StringHash("BLUE"), uint32_t(-5)},
        {StringHash("RED"), 0},   {StringHash("GREEN"), 0},   {StringHash("BLUE"), 255},
    };
    CarPartAttributeStorage storage;
    SwatchStorage() {
        // The storage keeps raw pointers into the two vectors, so they must not be resized, nor
        // this object copied or moved, while it is installed. The destructor takes the
        // installation away before the vectors go.
        storage = {
            lists.data(), uint32_t(lists.size()), records.data(), uint32_t(records.size()), nullptr, 0};
        InstallCarPartAttributeStorage(&storage);
    }
    ~SwatchStorage() { InstallCarPartAttributeStorage(nullptr); }
    // The kit tells apart two parts that share a colour list: Part(0, 9) has the red channels but
    // does not equal the swatch Part(0, 0).
    static CarPart Part(uint16_t list, uint16_t kit) { return CarPart{1, 0, list, nullptr, kit, 0, 0}; }
};

TEST(ColourSwatches, HuesAndTheSwatchToSelect) {
    SwatchStorage db;
    // Starts outside the range of a hue, because red's hue is 0 and a variable that began at 0
    // could not show that it was written.
    float h = -1.0f;
    ASSERT_TRUE(GetSwatchHue(SwatchStorage::Part(0, 0), &h));
    EXPECT_FLOAT_EQ(h, 0.0f);
    ASSERT_TRUE(GetSwatchHue(SwatchStorage::Part(4, 1), &h)); // clamped to pure green
    EXPECT_NEAR(h, 1.0f / 3.0f, 1e-6);
    CarPart none;
    none.Clear();
    EXPECT_FALSE(GetSwatchHue(none, &h));

    const CarPart parts[] = {SwatchStorage::Part(0, 0), SwatchStorage::Part(4, 1), SwatchStorage::Part(8, 2)};
    SwatchTable table;
    const CarPart wanted = SwatchStorage::Part(8, 2);
    // Fill returns the index of the swatch to select: the wanted part if one is given, else the
    // one nearest to the hue. With neither it returns -1, though the table is filled all the same.
    EXPECT_EQ(table.Fill(parts, 3, &wanted, nullptr), 2);
    const float nearGreen = 0.3f;
    EXPECT_EQ(table.Fill(parts, 3, nullptr, &nearGreen), 1);
    EXPECT_EQ(table.Fill(parts, 3, nullptr, nullptr), -1);
    EXPECT_EQ(table.GetCount(), 3);
    EXPECT_NEAR(table.GetHue(2), 2.0f / 3.0f, 1e-6);
    // More parts than the table can hold: the surplus is dropped, and asking for the first index
    // past the end gives null.
    std::vector<CarPart> many(120, SwatchStorage::Part(0, 0));
    table.Fill(many.data(), int(many.size()), nullptr, nullptr);
    EXPECT_EQ(table.GetCount(), kMaxSwatches);
    EXPECT_EQ(table.GetPart(kMaxSwatches), nullptr);

    // Selecting a paint: the record's swatch and steps, else the nearest.
    table.Fill(parts, 3, nullptr, nullptr);
    ColourChooserModel m;
    m.SetBarMode(true);
    PaintRecord record;
    record.mSwatch = parts[2];
    record.mSaturation = 3;
    record.mBrightness = 2;
    // The record's swatch is number 2, and its steps 3 and 2 make cell 31, which is position 32
    // counted from 1. Selecting a paint also moves the focus from the hue bar back to the grid.
    m.SelectPaint(table, &record, nullptr);
    EXPECT_FALSE(m.IsBarMode());
    EXPECT_EQ(m.HueBar().GetInt(), 2);
    EXPECT_EQ(m.GetPosition(), 32);
    const float greenish[3] = {0.3f, CellSaturation(13), CellValue(8)};
    // Without a record the colour decides: hue 0.3 is nearest to the green swatch at 1/3, and the
    // saturation and value of column 13, row 8 give cell 125.
    m.SelectPaint(table, nullptr, greenish);
    EXPECT_EQ(m.HueBar().GetInt(), 1);
    EXPECT_EQ(m.GetCell(), 125);
    record.mSwatch = SwatchStorage::Part(0, 9); // in no swatch
    record.mSaturation = 20;                    // outside the grid: nearest to the hue's values
    m.SelectPaint(table, &record, greenish);
    EXPECT_EQ(m.HueBar().GetInt(), 1);
    EXPECT_EQ(m.GetCell(), 125);
    // The record is as unusable as before, but now there is no colour to fall back on, so the grid
    // goes to its first cell.
    m.SelectPaint(table, &record, nullptr);
    EXPECT_EQ(m.GetCell(), 0);
}

} // namespace
