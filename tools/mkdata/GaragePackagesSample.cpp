#include "tools/mkdata/GaragePackagesSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;

uint32_t Name(const char* format, int n) {
    char name[40];
    std::snprintf(name, sizeof name, format, n);
    return FEHashUpper(name);
}

void StatBars(SampleScreenPackage& p) {
    p.Marker(FEHashUpper("CAR_TIER"), {});
    for (int bar = 1; bar <= 3; ++bar) {
        const float y = -170.0f + 22.0f * float(bar - 1);
        p.Text(Name("STATS_HEADER_%d", bar), -220, y, 0.5f, kGrey, "");
        p.Marker(Name("STATS_BACKING_%d", bar), {});
        p.Marker(Name("STATS_BAR_%d", bar), {});
        p.Text(Name("STATS_LEVEL_%d", bar), 160, y, 0.5f, kWhite, "");
        p.Text(Name("STATS_DELTA_%d", bar), 220, y, 0.5f, kWhite, "");
    }
}

} // namespace

FileWriters::Bytes DynoPackage() {
    SampleScreenPackage p("FEDyno.fng", true);
    p.Text(FEHashUpper("CAR_TYPE_DATA"), -200, -210, 0.8f, kWhite, "");
    p.Text(FEHashUpper("MODE_TYPE_DATA"), 200, -210, 0.6f, kGrey, "");
    p.Marker(FEHashUpper("MODE_ICON_GRIP"), {});
    StatBars(p);
    for (uint32_t hidden :
         {0x82F7F8A7u, FEHashUpper("TORQUE_DATA"), 0x2E9FFD15u, FEHashUpper("HORSEPOWER_DATA")})
        p.Text(hidden, 0, 200, 0.5f, kGrey, "");
    for (int row = 1; row <= 10; ++row) {
        const float y = -90.0f + 26.0f * float(row - 1);
        p.Text(Name("HEADER_DATA_%d", row), -120, y, 0.55f, kGrey, "", {}, 240);
        p.Text(Name("DATA_%d", row), 160, y, 0.55f, kWhite, "", {}, 200);
    }
    return p.Build();
}

FileWriters::Bytes BlueprintSummaryPackage() {
    SampleScreenPackage p("FEBlueprint_Summary.fng", true);
    p.Text(FEHashUpper("CAR_TITLE_DATA"), 0, -210, 0.8f, kWhite, "");
    p.Marker(FEHashUpper("MODE_ICON"), {});
    p.Marker(0x697A1648u, {"HIDE"});
    StatBars(p);
    p.Text(FEHashUpper("TOGGLE_DATA_1"), -200, 210, 0.5f, kGrey, "");
    p.Text(FEHashUpper("PC_TOGGLE_DATA_1"), 200, 210, 0.5f, kGrey, "");
    p.Text(FEHashUpper("HORSEPOWER_DATA"), -120, -100, 0.55f, kWhite, "", {}, 240);
    p.Text(FEHashUpper("TORQUE_DATA"), 120, -100, 0.55f, kWhite, "", {}, 240);
    for (int row = 1; row <= 11; ++row) {
        const float y = -70.0f + 24.0f * float(row - 1);
        p.Text(Name("HEADER_DATA_%d", row), -160, y, 0.5f, kGrey, "", {}, 200);
        p.Text(Name("DATA_%d", row), 60, y, 0.5f, kWhite, "", {}, 160);
        p.Text(Name("SHARED_GAMERTAG_%d", row), 220, y, 0.5f, kGrey, "", {}, 120);
    }
    return p.Build();
}

void AddGaragePackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(DynoPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(BlueprintSummaryPackage()));
}

} // namespace SampleData
