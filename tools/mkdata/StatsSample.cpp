/*
 * Builds the package of the career event records screen and puts it into the front-end bundle.
 * EventRecordsPackage places titles, labels and rows on a SampleScreenPackage and returns the
 * built bytes; AddStatsPackages wraps those as a plain package resource and records them. Every
 * text starts out empty, and objects are identified by hash alone.
 */
#include "tools/mkdata/StatsSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;

// One-number formats may leave b unused, because printf ignores surplus arguments. Names longer
// than 39 characters would be cut before hashing and could then collide.
uint32_t Name(const char* format, int a, int b = 0) {
    char name[40];
    std::snprintf(name, sizeof name, format, a, b);
    return FEHashUpper(name);
}

} // namespace

FileWriters::Bytes EventRecordsPackage() {
    SampleScreenPackage p("FeEventRecords.fng", true);
    p.Text(FEHashUpper("TITLE_DATA"), 0, -210, 1.0f, kWhite, "");
    p.Text(0x6FBADA12u, -200, -180, 0.6f, kGrey, "");
    p.Text(0xBF19E393u, 200, -180, 0.6f, kGrey, "");
    // Track, race type and layout.
    p.Text(0xB5EDC704u, -200, -150, 0.7f, kWhite, "", {}, 180);
    p.Text(0x5363FB6Au, 0, -150, 0.7f, kWhite, "", {}, 180);
    p.Text(0x55B9240Bu, 200, -150, 0.7f, kWhite, "", {}, 180);
    p.Marker(0x0F365871u, {});
    p.Marker(FEHashUpper("ScrollBar"), {"SHOW", "HIDE"});
    std::vector<std::string> counts;
    // Twelve messages, SET_0 to SET_11: one for each possible count of the eleven rows, including
    // none.
    for (int n = 0; n <= 11; ++n)
        counts.push_back("SET_" + std::to_string(n));
    p.Marker(0xCE839865u, counts);
    for (uint32_t arrow : {0xB54D454Fu, 0xB54D4550u})
        p.Marker(arrow, {});
    for (int row = 1; row <= 11; ++row) {
        // Rows are 26 units apart: row 1 sits at -100 and row 11 at 160.
        const float y = -100.0f + 26.0f * float(row - 1);
        p.Marker(Name("ROW_%d", row), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Text(Name("COLUMN_%d_DATA_%d", 1, row), -120, y, 0.55f, kGrey, "", {}, 240);
        p.Text(Name("COLUMN_%d_DATA_%d", 2, row), 160, y, 0.55f, kWhite, "", {}, 200);
    }
    return p.Build();
}

void AddStatsPackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(EventRecordsPackage()));
}

} // namespace SampleData
