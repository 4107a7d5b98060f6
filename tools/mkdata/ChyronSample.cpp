#include "tools/mkdata/ChyronSample.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "tools/mkdata/SampleScreenPackage.h"

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kStrip = 0xC0202020u, kWhite = 0xFFFFFFFFu, kGrey = 0xFFB0B0B0u;

// The strip at height y: the scroll window (the clip object, 400 wide), the
// scrolling line in it, the hidden reference line and the icons at its left.
void AddStrip(SampleScreenPackage& p, float y) {
    p.Box(FEAnimatedTextWidget::kClipObject, 320, y, 400, 24, kStrip, {});
    p.Text(FEAnimatedTextWidget::kTextObject, 320, y, 0.8f, kWhite, "", {}, 400);
    p.Label(FEAnimatedTextWidget::kReferenceObject, 320, y, 0.8f, "", {}, 400);
    p.Marker(FeChyronBase::kBarObject, {});
    p.Marker(FeChyronBase::kGroupObject, {});
    for (const char* icon :
         {"Chyron_Connection_Icon", "Chyron_noConnection_Icon", "Chyron_Message_Icon", "Chyron_Game_Icon",
          "Chyron_Chat_Icon", "Chyron_NoChat_Icon", "Chyron_Reward_Icon"})
        p.MarkerAt(FEHashUpper(icon), 110, y, {"HIDE"});
}

} // namespace

FileWriters::Bytes ChyronPackage() {
    SampleScreenPackage chyron(FeChyron::kPackage, false);
    AddStrip(chyron, 24);
    return chyron.Build();
}

FileWriters::Bytes MusicBarPackage() {
    SampleScreenPackage bar(FeMusicChyron::kPackage, false);
    AddStrip(bar, 52);
    bar.Text(FeMusicChyron::kTrackLine, 320, 72, 0.6f, kGrey, "", {}, 400);
    bar.Text(FeMusicChyron::kSecondLine, 320, 86, 0.6f, kGrey, "", {}, 400);
    return bar.Build();
}

void AddChyronPackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(ChyronPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(MusicBarPackage()));
}

} // namespace SampleData
