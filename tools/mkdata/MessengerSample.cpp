/*
 * Builds the messenger's front-end packages (list, user popup, chat popup, race-day preview and
 * blueprint chooser) and appends the texts that go with them. Each package function fills a
 * SampleScreenPackage with texts, labels, markers and boxes, keyed by a hash, and returns the
 * bytes of Build(). AddMessengerPackages wraps those bytes as plain package resources and records
 * them in the bundle. Most texts start empty here, so the hash of an object is its identity and
 * must stay as it is when the layout changes. The popup and the preview share one race-day panel,
 * so an edit to it changes both.
 */
#include "tools/mkdata/MessengerSample.h"
#include "tools/mkdata/SampleScreenPackage.h"

#include "core/Hash.h"
#include "frontend/engine/writers/FEPackageResourceWriter.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace SampleData {

namespace {

constexpr uint32_t kPlainPackage = 0x30203;
// The label scripts below also use a plain 0 as a colour, which is fully clear: a mark is hidden
// by its script's colour and the object itself stays.
constexpr uint32_t kWhite = 0xFFFFFFFFu, kGrey = 0xFFA0A0A0u, kYellow = 0xFF40E0FFu;
// Used by the messenger's list and by the user popup's menu alike. With 8 rows the list ends at y
// 364 and the menu at y 320, so a larger count has to be checked against the hint and help lines
// of both screens.
constexpr int kRows = 8;


// The race-day panel's objects, its head centred on (x, y): name, track,
// the labelled values, one icon and mark per event and the highlighted
// event's type and distance.
void RaceDayPanelObjects(SampleScreenPackage& p, float x, float y) {
    // Every place in the panel is an offset from x and y, so a caller moves the whole panel with
    // these two numbers. The lowest line is 310 under the head.
    p.Text(0x292792F3u, x, y, 1.2f, kWhite, "", {}, 500);
    p.Text(0xC99562B5u, x, y + 34, 0.9f, kGrey, "", {}, 500);
    const struct {
        uint32_t label, value;
        float dy;
    } rows[] = {{0x2E15EBDFu, 0xDE6AD890u, 80}, {0xA05CD9FCu, 0x30A0F138u, 110}};
    // Captions and values sit 240 apart in boxes 220 wide, which leaves 20 between the two
    // columns.
    for (const auto& row : rows) {
        p.Text(row.label, x - 120, y + row.dy, 0.8f, kGrey, "", {}, 220);
        p.Text(row.value, x + 120, y + row.dy, 0.8f, kWhite, "", {}, 220);
    }
    p.Text(0x4D329226u, x - 120, y + 140, 0.8f, kWhite, "", {}, 220);
    p.Text(0xC43E719Eu, x + 120, y + 140, 0.8f, kWhite, "", {}, 220);
    p.Text(0xD9DA344Du, x, y + 180, 0.8f, kGrey, "", {}, 300);
    // Events count from 1, since the number goes into the object and script names.
    for (int event = 1; event <= 8; ++event) {
        char position[24];
        std::snprintf(position, sizeof position, "POSITION%d", event);
        // The events stand 60 apart, from x - 230 to x + 190. For the popup's x of 420 that is 190
        // to 610, still on a screen 640 wide; a panel placed further right would lose its last
        // events.
        const float ex = x - 230.0f + 60.0f * float(event - 1);
        // The third script's name carries the event's number, so "POSITION3" lights the mark of
        // event 3 and no other mark has a script of that name. INIT and UNHIGHLIGHT both leave the
        // mark clear.
        p.Label(FEHashNumbered("EVENT_MARK_%d", event), ex, y + 240, 0.8f, "^",
                {{"INIT", 0}, {"UNHIGHLIGHT", 0}, {position, kYellow}}, 40);
        p.MarkerAt(FEHashNumbered("MODE_ICON%d", event), ex, y + 212, {});
    }
    p.Text(0xECB3BFC0u, x, y + 280, 0.9f, kWhite, "", {}, 500);
    p.Text(0x072353F8u, x, y + 310, 0.8f, kGrey, "", {}, 500);
}

} // namespace

// The list screen. Tab labels, row cursors and the empty-list line carry their own text; the
// header lines, the rows' names and states and the help line start empty.
FileWriters::Bytes MessengerPackage() {
    SampleScreenPackage p("FeOnlineMessenger.fng", true);
    // Places on the 640 x 480 screen.
    p.Text(FEHashUpper("TAB_TITLE"), 320, 40, 1.2f, kWhite, "", {}, 400);
    // Both header lines are single objects shared by the five tabs, not one pair for each tab.
    p.Text(FEHashUpper("TAB_SUBTITLE"), 320, 70, 0.9f, kGrey, "", {}, 400);
    // The tab labels, the highlighted one yellow.
    const struct {
        // Each tab has its own pair of script names, so highlighting one does not run a script on
        // the others.
        const char* object;
        const char* label;
        const char* highlight;
        const char* unhighlight;
    } tabs[] = {{"tab1", "Friends", "FRIENDS_TAB_HIGHLIGHT", "FRIENDS_TAB_UNHIGHLIGHT"},
                {"tab2", "Blocked", "BLOCKED_TAB_HIGHLIGHT", "BLOCKED_TAB_UNHIGHLIGHT"},
                {"tab3", "Recent", "RECENT_TAB_HIGHLIGHT", "RECENT_TAB_UNHIGHLIGHT"},
                {"tab4", "Search", "SEARCH_TAB_HIGHLIGHT", "SEARCH_TAB_UNHIGHLIGHT"},
                {"tab5", "Shares", "SHARES_TAB_HIGHLIGHT", "SHARES_TAB_UNHIGHLIGHT"}};
    // The labels go at x 120, 220, 320, 420 and 520. The step equals the box width of 100, so a
    // sixth tab would be centred at 620 and run over the screen's edge.
    float x = 120;
    for (const auto& tab : tabs) {
        p.Label(FEHashUpper(tab.object), x, 100, 0.8f, tab.label,
                {{"INIT", kGrey}, {tab.highlight, kYellow}, {tab.unhighlight, kGrey}}, 100);
        x += 100;
    }
    for (int row = 1; row <= kRows; ++row) {
        // Row 1 is at y 140 and row 8 at y 364, above the help line at 440.
        const float y = 140.0f + 32.0f * float(row - 1);
        p.Label(FEHashNumbered("ROW_%d", row), 100, y, 0.9f, ">",
                {{"INIT", kGrey}, {"HIGHLIGHT", kYellow}, {"UNHIGHLIGHT", 0}}, 20);
        p.Text(FEHashNumbered("NAME_%d", row), 220, y, 0.9f, kWhite, "", {}, 200);
        p.Text(FEHashNumbered("STATUS_%d", row), 440, y, 0.8f, kGrey, "", {}, 220);
        p.MarkerAt(FEHashNumbered("ICON_%d", row), 120, y, {});
        p.MarkerAt(FEHashNumbered("STATE_ICON_%d", row), 560, y, {});
    }
    // At y 240 this line falls almost on row 4 (y 236), so it is readable only while the rows are
    // blank.
    p.Label(FEHashUpper("EMPTY_LIST"), 320, 240, 0.9f, "Nobody here yet", {{"INIT", kGrey}}, 300);
    p.Text(FEHashUpper("HELP_TEXT"), 320, 440, 0.8f, kGrey, "", {}, 560);
    return p.Build();
}

// The popup for one user: eight menu rows whose texts start empty, the statistics with fixed
// captions and empty values, two hint lines and the race-day panel.
FileWriters::Bytes UserPopupPackage() {
    SampleScreenPackage p("FeOnlineMessengerUserPopup.fng", true);
    p.Text(0x2FDBAAF7u, 320, 50, 1.2f, kWhite, "", {}, 300);
    // The menu on the left, the user's statistics on the right.
    for (int row = 1; row <= kRows; ++row)
        p.Label(FEHashNumbered("ITEM_%d", row), 170, 110.0f + 30.0f * float(row - 1), 0.9f, "",
                {{"INIT", kWhite}, {"HIGHLIGHT", kYellow}, {"UNHIGHLIGHT", kWhite}}, 260);
    // The order here is the order on the screen, from y 110 to y 306 in steps of 28. The hash
    // belongs to the value beside the caption.
    const struct {
        uint32_t hash;
        const char* caption;
    } stats[] = {{0xAE028D24u, "Career"},   {0xE5FE7BE0u, "Ranked races"}, {0x0A14A99Du, "Ranked wins"},
                 {0x5FEE8916u, "Win rate"}, {0x17625F7Fu, "Best streak"},  {0x855A2DE3u, "Net worth"},
                 {0x78AC1BE4u, "Awards"},   {0xDAA11A72u, "Disconnects"}};
    float y = 110;
    for (const auto& s : stats) {
        // The caption is also part of its object's name, so captions must differ from each other,
        // and rewording one changes that object's hash. The joined string is a temporary that
        // lives until the call ends, which is long enough for c_str().
        p.Text(FEHashUpper((std::string("STAT_CAPTION_") + s.caption).c_str()), 420, y, 0.8f, kGrey,
               s.caption, {}, 150);
        p.Text(s.hash, 560, y, 0.8f, kWhite, "", {}, 100);
        y += 28;
    }
    // Clear from INIT on; only APPEAR gives it a colour and HIDE takes it away again.
    p.Label(FEHashUpper("HINT"), 320, 400, 0.8f, "ENTER choose   ESC back",
            {{"INIT", 0}, {"APPEAR", kGrey}, {"HIDE", 0}}, 560);
    p.Text(FEHashUpper("HINT_TEXT"), 320, 430, 0.8f, kGrey, "", {}, 560);
    // The race-day panel of a race day about to be sent, over the
    // statistics while the race-day choice is up.
    RaceDayPanelObjects(p, 420, 110);
    return p.Build();
}

// Unlike the list and the popup menu, this screen has six rows, counted by a literal and not by
// kRows.
FileWriters::Bytes BlueprintChooserPackage() {
    SampleScreenPackage p("FeOnlineShare_Send_Blueprint.fng", true);
    p.Text(FEHashUpper("CHOOSER_TITLE"), 320, 40, 1.2f, kWhite, "Send a blueprint", {}, 400);
    // The blueprints on the left, the highlighted one's car on the right.
    for (int row = 1; row <= 6; ++row)
        p.Label(FEHashNumbered("ROW_%d", row), 170, 100.0f + 30.0f * float(row - 1), 0.9f, "",
                {{"INIT", kWhite}, {"HIGHLIGHT", kYellow}, {"UNHIGHLIGHT", kWhite}}, 260);
    p.Text(FEHashUpper("CAR_NAME"), 460, 100, 1.0f, kWhite, "", {}, 300);
    p.MarkerAt(FEHashUpper("CAR_LOGO"), 460, 140, {});
    p.Text(FEHashUpper("BLUEPRINT_NAME"), 460, 180, 0.9f, kYellow, "", {}, 300);
    p.Text(FEHashUpper("CREATOR_NAME"), 460, 210, 0.8f, kGrey, "", {}, 300);
    // The car's three rating bars as the highlighted blueprint builds it.
    for (int bar = 1; bar <= 3; ++bar) {
        // The three bars lie at y 270, 296 and 322.
        const float y = 270.0f + 26.0f * float(bar - 1);
        p.Text(FEHashNumbered("STATS_HEADER_%d", bar), 400, y, 0.6f, kGrey, "", {}, 120);
        p.Box(FEHashNumbered("STATS_BACKING_%d", bar), 500, y, 120, 10, kGrey, {});
        // The bar starts with width 0 at the same place as its backing, whose 120 units are the
        // full length, so a rating looks empty until a width is set.
        p.Box(FEHashNumbered("STATS_BAR_%d", bar), 500, y, 0, 10, kWhite, {});
        p.Text(FEHashNumbered("STATS_LEVEL_%d", bar), 580, y, 0.6f, kWhite, "", {}, 40);
    }
    p.Label(FEHashUpper("NO_BLUEPRINTS"), 320, 240, 0.9f, "No blueprint to send", {{"INIT", kGrey}}, 300);
    p.Text(FEHashUpper("CHOOSER_HELP"), 320, 440, 0.8f, kGrey, "ENTER send   ESC back", {}, 560);
    return p.Build();
}

// The lines run from y 80 to y 332, which keeps the last one 48 above the typed line at 380.
FileWriters::Bytes ChatPopupPackage() {
    SampleScreenPackage p("FeOnlineMessengerChatPopup.fng", true);
    // Ten lines of the conversation, left-aligned in a 560-unit box, and
    // the typed line under them.
    for (int line = 1; line <= 10; ++line)
        p.Text(FEHashNumbered("MESSAGE_TEXT_%d", line), 320, 80.0f + 28.0f * float(line - 1), 0.8f, kWhite, "", {},
               560);
    p.Text(0xA828438Du, 320, 380, 0.9f, kYellow, "", {}, 560);
    p.Text(FEHashUpper("CHAT_HELP"), 320, 440, 0.8f, kGrey, "ENTER type   ESC back", {}, 560);
    return p.Build();
}

FileWriters::Bytes RaceDayPreviewPackage() {
    SampleScreenPackage p("FE_ShareRaceDayPreview.fng", true);
    // The same panel as in the popup, 100 further left and 60 higher: its last line is at y 360,
    // well above the help line.
    RaceDayPanelObjects(p, 320, 50);
    p.Text(FEHashUpper("PREVIEW_HELP"), 320, 440, 0.8f, kGrey, "Q / E events   ESC back", {}, 560);
    return p.Build();
}

// All five go in under the same record number, so only the name given to each SampleScreenPackage
// tells them apart.
void AddMessengerPackages(FileWriters::BundleWriter& bundle) {
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(RaceDayPreviewPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(MessengerPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(UserPopupPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(ChatPopupPackage()));
    bundle.Record(kPlainPackage, FEWriters::PlainPackageResource(BlueprintChooserPackage()));
}

// Takes the list by value and hands it back longer, so calls of this kind can be chained. Keys
// already in the list are not looked for: a repeated key would be there twice.
std::vector<FEWriters::LanguageString> WithMessengerTexts(std::vector<FEWriters::LanguageString> strings) {
    // The hash is what identifies a text. "Online" and "Block this player?" each stand here twice
    // under different keys, and both entries are needed. The numbered marks in braces stand for
    // arguments and must keep their numbers when a text is reworded.
    const FEWriters::LanguageString texts[] = {
        // The tabs' header lines.
        {0x24C35B5Cu, "Friends"},
        {0x643E5E1Cu, "Your friends and their requests"},
        {0xB1B59F64u, "Shares"},
        {0x1C76FCF7u, "Blueprints and race days sent to you"},
        {0xE346E225u, "Blocked"},
        {0x254817A5u, "Players you blocked"},
        {0xE5DEFCB2u, "Recent"},
        {0x147B9DB2u, "Players you raced recently"},
        {0xE8334267u, "Search"},
        {0x651C9727u, "The players your search found"},
        // Status lines and help.
        {0x3E1573CBu, "Playing {0:s}"},
        {0x393DA500u, "Online"},
        {0xE36F9CDAu, "Offline"},
        {0x6965DDEFu, "ENTER choose   F add a friend   ESC back"},
        {0x9E800967u, "ENTER open   ESC back"},
        // The user popup's questions and notices.
        {0x84FEF025u, "Be friends with {0:s}?"},
        {0x898B0E9Bu, "Cancel your friend request?"},
        {0xAC5C4C95u, "Remove this friend?"},
        {0xF59746B9u, "Block this player?"},
        {0xD33CCEDDu, "Withdraw your invitation?"},
        {0xCEB0B067u, "{0:s} invites you to a game."},
        {0x4C0965A0u, "Report this player?"},
        {0xF0850BF8u, "Friend request sent."},
        {0xDD87C3B3u, "Block this player?"},
        {0x66F64599u, "No blueprints to show."},
        {0xE8ECB83Du, "You are in an online race already."},
        {0x64C27AB1u, "The invitation has gone."},
        {0xAD08561Au, "Joining the game..."},
        // The race-day panel.
        {0x8221EE9Eu, "Events"},
        {0x1B213F2Du, "Repair markers"},
        {0xD245F1F7u, "Challenge"},
        {0x29D67E79u, "Solo"},
        {0xD7A787A5u, "Split screen"},
        {0xD7A786DCu, "Online"},
        {0xB33CC978u, "-"},
        {0x70E01038u, "Yes"},
        {0x417B25E4u, "No"},
        {0x61279603u, "km"},
        {0x49870DB2u, "mi"},
        {0x8FF0681Du, "{0:f.1} {1:s}"},
        {0x2B1D728Cu, "{0:d} laps, {1:f.1} {2:s}"},
        // The sharing flows' questions and notices.
        {0xCA5B73E4u, "Send this race day?"},
        {0x235EA273u, "Getting your share count..."},
        {0x59DFE5F2u, "Send it as {0:s}?"},
        {0xA3177965u, "Sending it as {0:s}."},
        {0x57B969BBu, "Sending the race day..."},
        {0x45107F7Fu, "The race day was sent."},
        {0x206DBFEBu, "It could not be sent: {0:s}"},
        {0x74C33D38u, "Remove this blueprint?"},
        {0x02075907u, "Remove this race day?"},
        {0xF885A32Eu, "Getting the race day..."},
        {0x4F60AE2Au, "Getting the blueprint..."},
        {0x6B99720Eu, "The blueprint is in your garage."},
        {0x51B1D692u, "The race day is saved."},
        {0x6F4A14CBu, "You have this race day already."},
        {0xCC2B509Cu, "You have no saved race day to send."},
    };
    for (const FEWriters::LanguageString& text : texts)
        strings.push_back(text);
    return strings;
}

} // namespace SampleData
