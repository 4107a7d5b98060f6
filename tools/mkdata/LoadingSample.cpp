/*
 * Builds three loading screens as front-end packages, writing each object's records directly, and
 * a bundle of flat-coloured loading textures. A LoadingPackage gathers objects in a PackageSpec
 * through Text and Marker, and Build turns the whole spec into bytes. AddLoadingPackages records
 * the three results in the caller's bundle; AddLoadingFiles separately appends the texture bundle
 * to the file list.
 */
#include "tools/mkdata/LoadingSample.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"
#include "frontend/engine/writers/FEPackageWriter.h"
#include "render/writers/TexturePackWriter.h"

#include <initializer_list>

#include <string>

namespace SampleData {

namespace {

using Bytes = FileWriters::Bytes;
using FEWriters::PutRecord;
using FEWriters::U32s;

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kImage = 1, kString = 2;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kClear = 0x00000000u;

// Callers give places on the 640 x 480 screen, but the stored position is relative to its centre:
// (320, 240) becomes (0, 0), and a text at y = 200 is stored as -40.
FEWriters::ObjectParams At(float x, float y, float scale, uint32_t colour) {
    FEWriters::ObjectParams p;
    p.colour = colour;
    p.position[0] = x - 320;
    p.position[1] = y - 240;
    p.position[2] = 5;
    p.size[0] = scale;
    p.size[1] = scale;
    return p;
}

// A script whose one track is a colour, so all it sets on its object is that colour.
Bytes Colour(const std::string& name, uint32_t colour) {
    return FEWriters::Script(name, 0, 0, {FEWriters::ColourTrack(colour)}, {});
}

// A loading package: a centred text and the objects the screens set, each
// with the scripts they run. The loading screens take no input.
class LoadingPackage {
public:
    explicit LoadingPackage(const char* name) {
        mSpec.name = name;
        mSpec.fileName = name;
        // The number beside each type is the size of its parameter block. It must agree with the
        // size passed to ParamBlock: 68 in Text, 84 in Marker.
        mSpec.types = {{kImage, 84}, {kString, 68}, {5, 68}};
        mSpec.resources = {"FONTS\\BODY.FFN", "FRONTEND\\FE_WHITE.TGA"};
    }
    void Text(uint32_t hash, float y, const std::string& text) {
        FEWriters::ObjectSpec o;
        PutRecord(&o.definition, "Ot", U32s({kString}));
        // Text and Marker draw on the same counter, so numbers are unique within a package and
        // follow the order of the calls: in PlainLoading the title gets 1 and the two markers 2
        // and 3.
        Bytes op = U32s({mGuid++, hash, 0x2});
        FEWriters::PutU16(&op, 0);
        PutRecord(&o.definition, "OP", op);
        PutRecord(&o.definition, "SA", FEWriters::ParamBlock(At(320, y, 2, kWhite), 68));
        PutRecord(&o.definition, "Sj", U32s({0x1 | 0x4}));
        PutRecord(&o.definition, "Sb", U32s({128}));
        // An empty string writes no St record at all, as for both texts of TipsLoading.
        if (!text.empty()) PutRecord(&o.definition, "St", FEWriters::WideText(text));
        o.scripts.push_back(Colour("INIT", kWhite));
        mSpec.objects.push_back(std::move(o));
    }
    void Marker(uint32_t hash, std::initializer_list<const char*> scripts) {
        FEWriters::ObjectSpec o;
        PutRecord(&o.definition, "Ot", U32s({kImage}));
        Bytes op = U32s({mGuid++, hash, 0});
        // The closing value is 1 here and 0 in Text, in step with the places of the picture and
        // the font in mSpec.resources. Keep them together if that list is reordered.
        FEWriters::PutU16(&op, 1);
        PutRecord(&o.definition, "OP", op);
        PutRecord(&o.definition, "SA", FEWriters::ParamBlock(At(320, 240, 1, kClear), 84));
        o.scripts.push_back(Colour("INIT", kClear));
        // INIT and the named scripts all set the same clear colour, so a marker stays invisible
        // whichever one runs; the scripts differ only in name.
        for (const char* s : scripts)
            o.scripts.push_back(Colour(s, kClear));
        mSpec.objects.push_back(std::move(o));
    }
    // Leaves the spec untouched, so objects could still be added and the package built again.
    Bytes Build() const { return FEWriters::BuildPackage(mSpec); }

private:
    FEWriters::PackageSpec mSpec;
    uint32_t mGuid = 1;
};

Bytes PlainLoading() {
    LoadingPackage p("Loading.fng");
    p.Text(FEHashUpper("TITLE"), 240, "LOADING");
    p.Marker(0x06D91704u, {});
    p.Marker(StringHash("IMAGE_GROUP"), {"SHOW"});
    return p.Build();
}

Bytes TipsLoading() {
    LoadingPackage p("Loading_Tips.fng");
    p.Text(0x0D555245u, 200, "");
    p.Text(0xC5FBC710u, 260, "");
    p.Marker(StringHash("IMAGE_GROUP"), {"SHOW"});
    for (uint32_t h : {0xC9D77CB6u, 0xBE087255u, 0xBE087256u, 0xBE087257u})
        p.Marker(h, {});
    p.Marker(0x3248E720u, {"APPEAR"});
    return p.Build();
}

Bytes ControllerLoading() {
    LoadingPackage p("Loading_Controller.fng");
    p.Text(FEHashUpper("TITLE"), 240, "CONTROLS");
    return p.Build();
}

render::TextureSpec Plain(const std::string& name, uint32_t colour) {
    render::TextureSpec t;
    t.name = name;
    t.width = t.height = 8;
    // One pass per pixel of the 8 x 8 picture, four bytes each from the lowest up: 0xFF000000 is
    // stored as 00 00 00 FF.
    for (int i = 0; i < 64; ++i)
        t.image.insert(t.image.end(),
                       {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16), uint8_t(colour >> 24)});
    return t;
}

} // namespace

void AddLoadingPackages(FileWriters::BundleWriter& bundle) {
    for (const Bytes& image : {PlainLoading(), TipsLoading(), ControllerLoading()})
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(image));
}

void AddLoadingFiles(std::vector<File>& files) {
    // The shared loading pictures, and the pictures of the first tip.
    render::TexturePackWriter pack("LOADINGTEXTURES", "GLOBAL\\LOADINGTEXTURES.BUN", 0x10AD0000);
    pack.Add(Plain("BLACK", 0xFF000000u));
    for (const char* part : {"_L", "_M", "_RIGHT"})
        pack.Add(Plain(std::string("LOAD_TIP_001") + part, 0xFF404040u));
    FileWriters::BundleWriter bundle;
    // The pack must be complete before this call, and written before Finish takes the bundle's
    // bytes.
    pack.WritePack(bundle);
    files.push_back({"GLOBAL\\LOADINGTEXTURES.BUN", bundle.Finish()});
}

} // namespace SampleData
