#include "tools/mkdata/ChyronSample.h"

#include "core/Hash.h"
#include "frontend/engine/framework/FeChyron.h"
#include "frontend/engine/widgets/FEWidget.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "tools/mkdata/SampleScreenPackage.h"

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kStrip = 0xC0202020u, kWhite = 0xFFFFFFFFu, kGrey = 0xFFB0B0B0u, kClear = 0x00000000u;
// The chyron shows its strip with the place it is given ("JORVA_POS_1" or
// "JORVA_POS_2") and hides it with the hide message to its bar or its group
// object, which hand on this message to the strip's parts.
constexpr uint32_t kStripHide = FEHashUpper("STRIP_HIDE");
constexpr int32_t kToPackage = -4;

// A part of the strip: clear until the strip shows, then its colour.
void ShownWithStrip(SampleScreenPackage& p, uint32_t colour) {
    FEWriters::ObjectSpec& o = p.Last();
    o.scripts = {FEWriters::Script("INIT", 0, 0, {FEWriters::ColourTrack(kClear)}),
                 FEWriters::Script("SHOW", 0, 0, {FEWriters::ColourTrack(colour)}),
                 FEWriters::Script("HIDE", 0, 0, {FEWriters::ColourTrack(kClear)})};
    for (const char* place : {"JORVA_POS_1", "JORVA_POS_2"}) {
        SampleScreenPackage::OnMessage(o, FEHashUpper(place), {{0, FEHashUpper("SHOW")}});
        p.Route(FEHashUpper(place), p.LastGuid());
    }
    SampleScreenPackage::OnMessage(o, kStripHide, {{0, FEHashUpper("HIDE")}});
    p.Route(kStripHide, p.LastGuid());
}

// The strip at height y, `height` tall, along the top edge of the screen
// (above every screen's title): the scroll window (the clip object, 400
// wide), the scrolling line in it, the hidden reference line, the bar and
// group objects the hide message goes to, and the icons at its left. It is
// drawn only while it shows a message.
void AddStrip(SampleScreenPackage& p, float y, float height, float textY) {
    p.Box(FEAnimatedTextWidget::kClipObject, 320, y, 400, height, kStrip, {});
    ShownWithStrip(p, kStrip);
    p.Text(FEAnimatedTextWidget::kTextObject, 320, textY, 0.8f, kWhite, "", {}, 400);
    ShownWithStrip(p, kWhite);
    p.Label(FEAnimatedTextWidget::kReferenceObject, 320, textY, 0.8f, "", {}, 400);
    for (uint32_t hides : {FeChyronBase::kBarObject, FeChyronBase::kGroupObject}) {
        p.Marker(hides, {});
        SampleScreenPackage::OnMessage(p.Last(), FeChyronBase::kHideMessage, {{1, kStripHide, kToPackage}});
    }
    for (const char* icon :
         {"Chyron_Connection_Icon", "Chyron_noConnection_Icon", "Chyron_Message_Icon", "Chyron_Game_Icon",
          "Chyron_Chat_Icon", "Chyron_NoChat_Icon", "Chyron_Reward_Icon"})
        p.MarkerAt(FEHashUpper(icon), 110, y, {"HIDE"});
}

} // namespace

FileWriters::Bytes ChyronPackage() {
    SampleScreenPackage chyron(FeChyron::kPackage, false);
    AddStrip(chyron, 13, 24, 13);
    return chyron.Build();
}

// The music bar: its strip holds the title and, under it, the track's two
// lines.
FileWriters::Bytes MusicBarPackage() {
    SampleScreenPackage bar(FeMusicChyron::kPackage, false);
    AddStrip(bar, 19, 38, 9);
    bar.Text(FeMusicChyron::kTrackLine, 320, 22, 0.6f, kGrey, "", {}, 400);
    ShownWithStrip(bar, kGrey);
    bar.Text(FeMusicChyron::kSecondLine, 320, 31, 0.6f, kGrey, "", {}, 400);
    ShownWithStrip(bar, kGrey);
    return bar.Build();
}

void AddChyronPackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(ChyronPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(MusicBarPackage()));
}

} // namespace SampleData
