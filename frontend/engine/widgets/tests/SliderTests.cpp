/*
 * Checks sliders by moving their value and then measuring the package objects that show it. The
 * fixture loads a package with the parts of two sliders, told apart by the suffix of their names,
 * and each test binds a slider of its own to one suffix through Init. From there SetRange or
 * HandleMessage sets the value, and the bar widths, edges and value text are compared with it
 * after drawing.
 */
#include "frontend/engine/widgets/Slider.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEStateManager.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/framework/tests/support/FETestRecords.h"
#include "frontend/engine/writers/FEScreenPackageWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kPackage = "SLIDER.FNG";

// The parts of the sliders "S" (with a fill-bar end) and "P" (two stages,
// no end), each base 200 wide.
FEWriters::Bytes SliderPackage() {
    FEWriters::PackageSpec spec;
    spec.name = kPackage;
    spec.fileName = kPackage;
    uint32_t guid = 1;
    // The argument is built with the current guid before the lambda runs, and the increment
    // follows, so the objects get different ids in the order they are added.
    auto add = [&](FEWriters::ObjectSpec o) {
        spec.objects.push_back(std::move(o));
        ++guid;
    };
    const std::initializer_list<const char*> scripts = {"INIT", "HIGHLIGHT", "UNHIGHLIGHT"};
    for (const char* s : {"S", "P"}) {
        const std::string n(s);
        add(FEWriters::PackageImage(guid, "BASE_" + n, 0, 0, 200, 10, scripts));
        add(FEWriters::PackageImage(guid, "FILLBAR_" + n, 0, 0, 200, 10, scripts));
        add(FEWriters::PackageImage(guid, "HANDLE_" + n, 0, 0, 4, 10, scripts));
        add(FEWriters::PackageString(guid, "VALUE_" + n, 0, 20, 8, scripts));
    }
    // Just one slider has an end piece and just the other has a preview bar, so the tests cover a
    // fill with room kept for its end and one that uses the full base.
    add(FEWriters::PackageImage(guid, "FILLBAREND_S", 0, 0, 6, 10, {"INIT"}));
    add(FEWriters::PackageImage(guid, "PREVIEWBAR_P", 0, 0, 200, 10, {"INIT"}));
    // A value text of the wrong kind counts as missing.
    add(FEWriters::PackageImage(guid, "VALUE_W", 0, 0, 10, 10, {"INIT"}));
    return FEWriters::BuildPackage(spec);
}

class Sliders : public ::testing::Test {
protected:
    void SetUp() override {
        records.images[kPackage] = SliderPackage();
        cFEng::CreateFEng();
        cFEng::Get()->PushPackage(kPackage, 0);
        cFEng::Get()->UpdateEngineNow();
        ASSERT_NE(cFEng::Get()->FindPackage(kPackage), nullptr);
    }
    void TearDown() override { cFEng::DestroyFEng(); }
    FEObject* Object(const std::string& name) { return FEngFindObject(kPackage, FEHashUpper(name.c_str())); }
    // Needs the name of an existing string object: the lookup result is cast and read without a
    // check.
    std::string Text(const std::string& name) {
        std::string out;
        for (const uint16_t* c = static_cast<FEString*>(Object(name))->GetText(); c != nullptr && *c != 0;
             ++c)
            out += char(*c);
        return out;
    }

    fetest::ImageRecords records;
    FEPackageRecordsService::Scoped recordsInstalled{records};
};

TEST_F(Sliders, StepsStopAtTheBoundsAndSayWhetherTheValueMoved) {
    cSlider slider;
    slider.Init(kPackage, "S", 0.0f, 10.0f, 3.0f, 3.0f);
    // From 3 in steps of 3, the first left reaches 0 and the second has nowhere to go. To the
    // right the last full step is 9; the next would give 12 and is cut to 10, which still counts
    // as a change. Accept moves nothing.
    const struct {
        uint32_t message;
        bool changed;
        float value;
    } kSteps[] = {
        {FEStateMessages::kLeft, true, 0.0f},    {FEStateMessages::kLeft, false, 0.0f},
        {FEStateMessages::kRight, true, 3.0f},   {FEStateMessages::kRight, true, 6.0f},
        {FEStateMessages::kRight, true, 9.0f},   {FEStateMessages::kRight, true, 10.0f},
        {FEStateMessages::kRight, false, 10.0f}, {FEStateMessages::kAccept, false, 10.0f},
    };
    for (const auto& s : kSteps) {
        EXPECT_EQ(slider.HandleMessage(s.message), s.changed) << s.value;
        EXPECT_EQ(slider.GetValue(), s.value);
        EXPECT_EQ(Text("VALUE_S"), std::to_string(int(s.value))) << "redrawn every time";
    }
    EXPECT_EQ(slider.GetPercent(), 100);
    // A starting value outside the range is pulled to the nearer bound, and the initial value kept
    // for comparison is the clamped one, not the -5 that was passed.
    slider.SetRange(0.0f, 10.0f, 1.0f, -5.0f);
    EXPECT_EQ(slider.GetValue(), 0.0f) << "clamped into the range";
    EXPECT_EQ(slider.GetInitialValue(), 0.0f);
    slider.SetRange(0.0f, 10.0f, 1.0f, 99.0f);
    EXPECT_EQ(slider.GetValue(), 10.0f);
}

TEST_F(Sliders, TheFillGrowsFromItsLeftEdgeAndItsEndFollows) {
    cSlider slider;
    // Taken before Init and Draw touch the bar, so the later comparisons show that the edge stays
    // where the package put it while the width changes.
    const float left = FEngGetLeft(Object("FILLBAR_S"));
    // A full value fills the base of 200 less the 6 kept for the end piece, hence 194, and the end
    // piece starts exactly where the fill stops.
    slider.Init(kPackage, "S", 0.0f, 10.0f, 1.0f, 10.0f);
    slider.Draw();
    EXPECT_FLOAT_EQ(FEngGetWidth(Object("FILLBAR_S")), 194.0f) << "six short of the base with an end";
    EXPECT_FLOAT_EQ(FEngGetLeft(Object("FILLBAR_S")), left);
    EXPECT_FLOAT_EQ(FEngGetLeft(Object("FILLBAREND_S")), left + 194.0f);
    slider.SetRange(0.0f, 10.0f, 1.0f, 0.0f);
    slider.Draw();
    EXPECT_FLOAT_EQ(FEngGetWidth(Object("FILLBAR_S")), 0.0f);
    EXPECT_FLOAT_EQ(FEngGetLeft(Object("FILLBAREND_S")), left) << "at 0 the end sits at the fill's left edge";
    // The text drops the fraction, so 2.7 shows as "2", while the percentage is worked out from
    // the full value and gives 27.
    slider.SetRange(0.0f, 10.0f, 1.0f, 2.7f);
    slider.Draw();
    EXPECT_EQ(Text("VALUE_S"), "2");
    EXPECT_EQ(slider.GetPercent(), 27);

    // Equal bounds draw as 0 to 1.
    slider.SetRange(5.0f, 5.0f, 1.0f, 5.0f);
    // Drawing replaces the equal bounds, which would leave a range of zero to divide by. The value
    // is not clamped again, so 5 in a range of 0 to 1 is five times the full width of 194.
    slider.Draw();
    EXPECT_EQ(slider.GetMinimum(), 0.0f);
    EXPECT_EQ(slider.GetMaximum(), 1.0f);
    EXPECT_FLOAT_EQ(FEngGetWidth(Object("FILLBAR_S")), 5.0f * 194.0f) << "the value 5 stays: five fills";

    slider.Show(false);
    EXPECT_NE(Object("BASE_S")->flags & FEObjFlag_Hidden, 0u);
    // Hiding does not stop the scripts: a hidden slider still takes its highlight.
    slider.Highlight();
    EXPECT_TRUE(FEngIsScriptCurrent(Object("BASE_S"), FEHashUpper("HIGHLIGHT")));
}

TEST_F(Sliders, TwoStagesDrawThePreviewAndTheHandle) {
    TwoStageSlider slider;
    const float left = FEngGetLeft(Object("BASE_P"));
    slider.Init(kPackage, "P", 0.0f, 100.0f, 10.0f, 25.0f, 150.0f, 4.0f);
    EXPECT_EQ(slider.GetPreview(), 100.0f) << "the preview is clamped too";
    // On a base of 200 the value 25 of 100 fills 50 and the preview of 50 reaches 100. The handle
    // and the preview bar both come out 4 further than that.
    slider.SetRange(0.0f, 100.0f, 10.0f, 25.0f, 50.0f);
    slider.Draw();
    EXPECT_FLOAT_EQ(FEngGetWidth(Object("FILLBAR_P")), 50.0f) << "no end allowance";
    EXPECT_FLOAT_EQ(FEngGetLeft(Object("FILLBAR_P")), left);
    EXPECT_FLOAT_EQ(FEngGetLeft(Object("HANDLE_P")), left + 100.0f + 4.0f);
    EXPECT_FLOAT_EQ(FEngGetWidth(Object("PREVIEWBAR_P")), 104.0f);
    EXPECT_EQ(Text("VALUE_P"), "25");
    slider.Show(false);
    EXPECT_NE(Object("PREVIEWBAR_P")->flags & FEObjFlag_Hidden, 0u);

    // No base, bar or handle carries this suffix, and its value object is an image, so the slider
    // is left without parts. With a null package name the range and value are still taken, as the
    // last check shows.
    cSlider wrongKind;
    wrongKind.Init(kPackage, "W", 0.0f, 1.0f, 1.0f, 1.0f);
    wrongKind.Draw(); // no parts: nothing to draw, nothing breaks
    wrongKind.Init(nullptr, "W", 0.0f, 1.0f, 1.0f, 1.0f);
    EXPECT_EQ(wrongKind.GetValue(), 1.0f);
}

} // namespace
