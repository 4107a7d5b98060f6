/*
 * Builds sample front-end packages for five account screens and the language strings that go with
 * them. One table gives each screen's name and row count, and a second gives captions for some of
 * those rows, matched by screen name and row number. AddAccountPackages walks the first table, has
 * AccountPackage lay each screen out from its row count, and records the results in the bundle.
 * WithAccountTexts works apart from this: it extends a list of strings handed to it.
 */
#include "tools/mkdata/AccountSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u;
// The focused row's bar: a dark shade of the titles' colour, under white
// texts.
constexpr uint32_t kFocusBar = 0xFF8C6418u;

// The row count decides how many numbered groups, captions and values AccountPackage lays out.
struct AccountScreen {
    const char* name;
    int rows;
};
constexpr AccountScreen kScreens[] = {
    {"FEPCOnlineLoginSelection.fng", 3}, {"FEPCOnlineLogin.fng", 6},
    {"FEPCOnlineCreateAccount.fng", 11}, {"FEPCOnlineAccountTaken.fng", 7},
    {"FEPCOnlineForgotAccount.fng", 2},
};

// The text fields' captions: an input row shows its package's caption (the
// widget prints only its value), so the screens' packages carry them.
struct Caption {
    // Must equal a name in kScreens exactly, case included, or the caption is never found.
    const char* screen;
    // Counts from 1, like the row numbers in the widgets' names.
    int row;
    const char* text;
};
constexpr Caption kCaptions[] = {
    {"FEPCOnlineLogin.fng", 1, "Account name"},         {"FEPCOnlineLogin.fng", 2, "Password"},
    {"FEPCOnlineCreateAccount.fng", 1, "Account name"}, {"FEPCOnlineCreateAccount.fng", 2, "Password"},
    {"FEPCOnlineCreateAccount.fng", 3, "Confirm password"},
    {"FEPCOnlineCreateAccount.fng", 4, "E-mail address"}, {"FEPCOnlineAccountTaken.fng", 1, "Account name"},
};

// Gives an empty string, not null, for a row without a caption, so the result can go straight to
// the text call. For "FEPCOnlineLogin.fng", row 2 gives "Password" and row 3 gives "".
const char* CaptionOf(const char* screen, int row) {
    for (const Caption& c : kCaptions)
        if (c.row == row && std::strcmp(c.screen, screen) == 0) return c.text;
    return "";
}


} // namespace

FileWriters::Bytes AccountPackage(const char* name) {
    // Starts at -1 so that an unknown name stays distinct from a screen with no rows.
    int rows = -1;
    for (const AccountScreen& screen : kScreens)
        if (std::strcmp(screen.name, name) == 0) rows = screen.rows;
    // An unknown name yields empty bytes instead of a package. AddAccountPackages takes its names
    // from the same table, so it does not meet this case.
    if (rows < 0) return {};
    SampleScreenPackage p(name, true);
    // The main menu stays up below: the screen hides it.
    p.Panel(SampleFrontEnd::kScreenPanel);
    // The package's places are on the 640 x 480 screen; the rows sit around
    // its middle.
    constexpr float kMiddleX = 320.0f, kMiddleY = 240.0f;
    // Takes places as offsets from the screen's middle: x -120 and y -150 land at 200, 90.
    auto text = [&](uint32_t hash, float x, float y, float scale, uint32_t colour,
                    std::vector<std::string> scripts = {}, uint32_t width = 96, const char* shown = "") {
        p.Text(hash, kMiddleX + x, kMiddleY + y, scale, colour, shown, std::move(scripts), width);
    };
    text(FEHashUpper("TITLE_GROUP"), 0, -210, 1.2f, kWhite, {}, 400);
    text(FEHashUpper("TITLE_DATA"), 0, -180, 1.0f, kWhite, {}, 400);
    text(FEHashUpper("FONT_QRV_BODY"), 0, 190, 0.8f, kGrey, {}, 560);
    text(FEHashUpper("FONT_QRV_BODY_1"), 0, 215, 0.8f, kGrey, {}, 560);
    // Sits one row step above the first row and outside the loop, so each screen has it once,
    // whatever its row count.
    text(FEHashUpper("OPTION_NAME_1_TEXT"), -120, -150, 0.9f, kWhite, {"HIGHLIGHT", "UNHIGHLIGHT"}, 240);
    for (int row = 1; row <= rows; ++row) {
        // Row 1 lies at -120, which is 120 on the screen, and row 11 at 180, which is 420. The
        // first footer text is at 190, so a twelfth row, at 210, would fall among the footers at
        // 190 and 215.
        const float y = -120.0f + 30.0f * float(row - 1);
        // Accept on a row reports its group as the selected button and tells
        // its widget it was pressed (a text field opens the keyboard). The
        // group lies on its row, so Up and Down move between the rows.
        // The focused row shows as a bar behind its texts.
        const SampleScreenPackage::Bar bar{560, 26, kFocusBar};
        p.Button(FEHashNumbered("WIDGET_GROUP_%d", row), kMiddleX, kMiddleY + y, {"HIGHLIGHT", "UNHIGHLIGHT"},
                 {0x0C407210u, FEHashUpper("BUTTON_PRESSED")}, &bar);
        // Rows without an entry in kCaptions get this text empty.
        text(FEHashNumbered("OPTION_NAME_%d", row), -120, y, 0.9f, kWhite, {"HIGHLIGHT", "UNHIGHLIGHT"}, 240,
             CaptionOf(name, row));
        // Shares its place with the OPTION_DATA text below, so text shown in both at once would
        // overlap. The two differ in name and in the INIT script, which only OPTION_DATA has.
        text(FEHashNumbered("TEXT_GROUP_%d", row), 150, y, 0.9f, kWhite, {"HIGHLIGHT", "UNHIGHLIGHT"}, 240);
        text(FEHashNumbered("OPTION_DATA_%d", row), 150, y, 0.9f, kWhite, {"HIGHLIGHT", "UNHIGHLIGHT", "INIT"}, 240);
    }
    return p.Build();
}

// Records the packages in table order, so a new entry in kScreens reaches the bundle with no
// change here.
void AddAccountPackages(FileWriters::BundleWriter& bundle) {
    for (const AccountScreen& screen : kScreens)
        bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(AccountPackage(screen.name)));
}

// Works on its own copy of the list, so a caller must use the returned one. The strings passed in
// keep their places and the account texts follow them.
std::vector<FEWriters::LanguageString> WithAccountTexts(std::vector<FEWriters::LanguageString> strings) {
    // Each entry pairs a hash with its text, and the hash is what tells entries apart: "Please
    // wait..." stands here twice, under two hashes.
    const FEWriters::LanguageString texts[] = {
        // Captions and values of the account widgets.
        {0xEE7E608Au, "Use an existing account"},
        {0xF3805E93u, "Create a new account"},
        {0x069E1B94u, "Account name"},
        {0x005ACA06u, "Password"},
        {0x04CA47C6u, "Log in automatically"},
        {0xCB38A6F4u, "Log in"},
        {0xBF8A58EBu, "Forgot account name"},
        {0xD96867DEu, "Forgot password"},
        {0x364DFAF3u, "Confirm password"},
        {0x32335CB6u, "E-mail address"},
        {0xEBDA7797u, "Birth year"},
        {0x6655F80Cu, "Birth month"},
        {0xC915C8E4u, "Birth day"},
        {0xF8A00EE2u, "Country"},
        {0x416884DBu, "Create account"},
        {0x159D2F37u, "Accept"},
        {0x7FA33038u, "Suggestion {0:d}"},
        {0x70E01038u, "Yes"},
        {0x417B25E4u, "No"},
        {0xA81FC6A4u, "Not available"},
        // Titles.
        {0xEBE5850Du, "That name is taken"},
        {0x5155B24Cu, "Forgotten account name"},
        {0x9A8DEB7Fu, "Forgotten password"},
        // The login's dialogs.
        {0xB920C156u, "Connecting to the online service..."},
        {0xA73FC705u, "Please wait..."},
        {0x4A25CBF0u, "You must accept the terms of service to play online. Read them again?"},
        {0x6829DFE7u, "The online service is not ready."},
        {0x1B513681u, "Please wait..."},
        {0x74A611F2u, "Creating the account..."},
        {0xA09BBCEDu, "The two passwords differ."},
        {0xB178A6F6u, "You are not old enough to register in this country."},
        {0x0DA31A9Eu, "Sending the account name..."},
        {0x46716429u, "The account name was sent to your e-mail address."},
        {0x27812991u, "Sending the password..."},
        {0xBE9CB61Cu, "The password was sent to the account's e-mail address."},
        // Errors.
        {0xEFE3756Au, "The online service cannot be reached."},
        {0x8D824D60u, "The online service is not available."},
        {0x947498D5u, "The connection to the online service failed."},
        {0x820BC02Eu, "The online service refused the connection."},
        {0x4ECC049Cu, "The connection timed out."},
        {0x8FD67777u, "The account is in use elsewhere."},
        {0x49B4E6E5u, "The account name or password is wrong."},
        {0x9F326334u, "The account is locked."},
        {0x21791B34u, "The account details are incomplete."},
        {0x101897AAu, "The account could not be created."},
        {0xAD4056B2u, "The account details were not accepted."},
        {0x2898B49Du, "This version of the game is too old."},
        {0x2C28520Au, "That account name is not allowed."},
        {0x460660FDu, "That password is not allowed."},
        {0x63E4BE45u, "That e-mail address is not allowed."},
        {0x5C301031u, "That country is not allowed."},
        {0xEB89551Bu, "The parent's e-mail address is not allowed."},
        {0x661697F3u, "That birth date is not allowed."},
        {0x8BB5E568u, "The account is disabled."},
        {0x2AB38DA0u, "The account is banned."},
        {0xEB0C5F30u, "The persona could not be used."},
        {0x8B96D10Du, "The persona name is taken."},
        {0x61AEBBC5u, "The persona could not be created."},
        {0x860068F3u, "The persona could not be removed."},
        {0x29F6A69Du, "There are too many personas."},
        {0x3077E9D3u, "The online service is busy."},
        {0xE64C5A36u, "The online service closed the connection."},
        {0x9439030Fu, "The account name could not be sent."},
        {0x047862A2u, "The password could not be sent."},
        {0x5934A42Cu, "An unknown error happened."},
    };
    // Nothing looks for a hash that is already in the list, so one passed in with the same hash
    // stays and both entries are returned.
    for (const FEWriters::LanguageString& t : texts)
        strings.push_back(t);
    return strings;
}

} // namespace SampleData
