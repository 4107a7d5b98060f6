/*
 * Builds the photo-mode screen as a package image, wraps it as a plain package resource and
 * records it in the caller's bundle. The legend's wording travels apart from the screen, in the
 * language strings, so both outputs must reach the front end.
 */
#include "tools/mkdata/PhotoModeSample.h"

#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/screens/race/FEPhotoMode.h"
#include "tools/mkdata/SampleScreenPackage.h"

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFB0B0B0u;
constexpr uint32_t kLeftTriggerPressed = 0x5073EF13u, kRightTriggerPressed = 0xD9FEEC59u;

} // namespace

FileWriters::Bytes PhotoModePackage() {
    using P = FEPhotoModeStateManager;
    SampleScreenPackage p(P::kPackage, true);
    p.Text(P::kLegendText, 320, 40, 0.7f, kWhite, "", {}, 400);
    // This line and the wheel's below share the place (320, 420), so they would print over each
    // other if both were shown.
    p.Text(P::kPadPrompts, 320, 420, 0.6f, kGrey, "Triggers (F1, F2): zoom   Escape: back", {}, 400);
    p.Text(P::kWheelPrompts, 320, 420, 0.6f, kGrey, "Paddles: zoom   Escape: back", {}, 400);
    p.Text(P::kUploadPrompt, 320, 444, 0.6f, kGrey, "Enter: upload the picture", {}, 400);
    p.Answer(kLeftTriggerPressed);
    p.Answer(kRightTriggerPressed);
    return p.Build();
}

void AddPhotoModePackage(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(PhotoModePackage()));
}

// The list comes in by value and is appended to without a check for keys already there.
std::vector<FEWriters::LanguageString> WithPhotoModeTexts(std::vector<FEWriters::LanguageString> strings) {
    strings.push_back({FEPhotoModeStateManager::kLegendShown, "PHOTO MODE   Space: hide the legend"});
    strings.push_back({FEPhotoModeStateManager::kLegendHidden, "Space: show the legend"});
    return strings;
}

} // namespace SampleData
