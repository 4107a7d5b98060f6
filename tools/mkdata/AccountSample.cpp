#include "tools/mkdata/AccountSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>
#include <cstring>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;

struct AccountScreen {
    const char* name;
    int rows;
};
constexpr AccountScreen kScreens[] = {
    {"FEPCOnlineLoginSelection.fng", 3}, {"FEPCOnlineLogin.fng", 6},
    {"FEPCOnlineCreateAccount.fng", 11}, {"FEPCOnlineAccountTaken.fng", 7},
    {"FEPCOnlineForgotAccount.fng", 2},
};

uint32_t Name(const char* format, int n) {
    char name[40];
    std::snprintf(name, sizeof name, format, n);
    return FEHashUpper(name);
}

} // namespace

FileWriters::Bytes AccountPackage(const char* name) {
    int rows = -1;
    for (const AccountScreen& screen : kScreens)
        if (std::strcmp(screen.name, name) == 0) rows = screen.rows;
    if (rows < 0) return {};
    SampleScreenPackage p(name, true);
    p.Text(FEHashUpper("TITLE_GROUP"), 0, -210, 1.0f, kWhite, "");
    p.Text(FEHashUpper("TITLE_DATA"), 0, -180, 0.8f, kWhite, "");
    p.Text(FEHashUpper("FONT_QRV_BODY"), 0, 190, 0.5f, kGrey, "", {}, 400);
    p.Text(FEHashUpper("FONT_QRV_BODY_1"), 0, 210, 0.5f, kGrey, "", {}, 400);
    p.Text(FEHashUpper("OPTION_NAME_1_TEXT"), -160, -140, 0.6f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"},
           240);
    for (int row = 1; row <= rows; ++row) {
        const float y = -120.0f + 28.0f * float(row - 1);
        p.Marker(Name("WIDGET_GROUP_%d", row), {"HIGHLIGHT", "UNHIGHLIGHT"});
        p.Text(Name("OPTION_NAME_%d", row), -160, y, 0.6f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"}, 240);
        p.Text(Name("TEXT_GROUP_%d", row), 120, y, 0.6f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT"}, 240);
        p.Text(Name("OPTION_DATA_%d", row), 120, y, 0.6f, kWhite, "", {"HIGHLIGHT", "UNHIGHLIGHT", "INIT"},
               240);
    }
    return p.Build();
}

void AddAccountPackages(FileWriters::BundleWriter& bundle) {
    for (const AccountScreen& screen : kScreens)
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(AccountPackage(screen.name)));
}

} // namespace SampleData
