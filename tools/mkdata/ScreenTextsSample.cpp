/*
 * Supplies the texts of the sample's screens in three sets: those needed everywhere, those of the
 * front end and those of a race. Each public function takes a list of strings, appends its set and
 * returns the list, so the calls can be chained with the ones that add other texts. A string is
 * stored under a hash, which is either written out as a number or worked out from the label's name
 * by Named or Numbered. Nothing here looks for a hash that is already in the list, so a key has to
 * be kept unique by hand.
 */
#include "tools/mkdata/ScreenTextsSample.h"

#include "core/Hash.h"

#include <cstdio>
#include <string>

namespace SampleData {

namespace {

using FEWriters::LanguageString;
using Strings = std::vector<LanguageString>;

// Appends the texts in the order they are written and keeps what is already there. The elements of
// an initializer list are constant, so each is copied into the vector; an empty list adds nothing.
// A hash that is already present is not noticed and would then stand twice.
void Add(Strings& strings, std::initializer_list<LanguageString> texts) {
    for (const LanguageString& t : texts)
        strings.push_back(t);
}

// Turns a label's name into its key. Only the hash is stored, so a slip in the name is not
// reported anywhere: it gives another key, and the label meant is left without its text.
LanguageString Named(const char* name, const char* text) {
    return {StringHash(name), text};
}

// Does the same for names that end in a number: "INPUT_KEY_%d" with 14 gives the key of
// "INPUT_KEY_14". The format must hold exactly one %d. The number is written without leading
// zeros, so 7 gives "7" and not "07".
LanguageString Numbered(const char* format, int n, const char* text) {
    // Room for 63 characters and the closing null. The longest names made here, such as
    // "TUNING_DESCRIPTION_27" and "CUST_MORPHSMITH_ZONE1", have 21 characters.
    char name[64];
    // snprintf never writes past the buffer, but it cuts a name that is too long, and the cut name
    // would have a different hash. A longer format therefore needs a larger buffer.
    std::snprintf(name, sizeof name, format, n);
    // The hash is taken while the buffer still exists. The text is passed on as it is and never
    // goes through the format, so a % in it stays a %, as "Button %d" needs when it comes through
    // Named.
    return {StringHash(name), text};
}

// The names of the keys the controls screens name by their own text (the
// others show the key's character): by scan code.
void AddKeyNames(Strings& s) {
    // One key: the number that goes into the label's name, and the text shown for it.
    struct Key {
        int scan;
        const char* name;
    };
    // The numbers have gaps, and a key's place in the table does not matter, only its number. The
    // keys that have a twin elsewhere on the keyboard are 128 above it: Enter is 28 and Num Enter
    // 156, Left Ctrl 29 and Right Ctrl 157, Num 8 72 and Up 200. Both of a pair need an entry,
    // since each number makes a label of its own.
    static constexpr Key kKeys[] = {
        {14, "Backspace"},   {15, "Tab"},      {28, "Enter"},      {29, "Left Ctrl"},   {42, "Left Shift"},
        {54, "Right Shift"}, {56, "Left Alt"}, {57, "Space"},      {58, "Caps Lock"},   {59, "F1"},
        {60, "F2"},          {61, "F3"},       {62, "F4"},         {63, "F5"},          {64, "F6"},
        {65, "F7"},          {66, "F8"},       {67, "F9"},         {68, "F10"},         {69, "Num Lock"},
        {70, "Scroll Lock"}, {71, "Num 7"},    {72, "Num 8"},      {73, "Num 9"},       {75, "Num 4"},
        {76, "Num 5"},       {77, "Num 6"},    {79, "Num 1"},      {80, "Num 2"},       {81, "Num 3"},
        {82, "Num 0"},       {83, "Num ."},    {87, "F11"},        {88, "F12"},         {100, "F13"},
        {101, "F14"},        {102, "F15"},     {156, "Num Enter"}, {157, "Right Ctrl"}, {181, "Num /"},
        {184, "Right Alt"},  {197, "Pause"},   {199, "Home"},      {200, "Up"},         {201, "Page Up"},
        {203, "Left"},       {205, "Right"},   {207, "End"},       {208, "Down"},       {209, "Page Down"},
        {210, "Insert"},     {211, "Delete"},
    };
    // Each entry becomes one string: {57, "Space"} is stored as "Space" under the hash of
    // "INPUT_KEY_57". A key added to the table needs no other change, as the loop takes its length
    // from the array.
    for (const Key& k : kKeys)
        s.push_back(Numbered("INPUT_KEY_%d", k.scan, k.name));
    // A controller's buttons (a printf format of the button's number), its
    // hat's four directions, its axes and rotations and its slider.
    Add(s, {Named("INPUT_BUTTON_N", "Button %d"), Numbered("INPUT_HAT_%d", 0, "Hat up"),
            Numbered("INPUT_HAT_%d", 1, "Hat right"), Numbered("INPUT_HAT_%d", 2, "Hat down"),
            Numbered("INPUT_HAT_%d", 3, "Hat left"), Numbered("INPUT_AXIS_%d", 0, "X axis"),
            Numbered("INPUT_AXIS_%d", 1, "Y axis"), Numbered("INPUT_AXIS_%d", 2, "Z axis"),
            Numbered("INPUT_ROTATION_%d", 0, "X turn"), Numbered("INPUT_ROTATION_%d", 1, "Y turn"),
            Numbered("INPUT_ROTATION_%d", 2, "Z turn"), Named("INPUT_SLIDER", "Slider")});
}

// The controls screens' rows: what each binding does.
void AddActionNames(Strings& s) {
    // The names on the left are hashed and have to match the actions' names to the letter, while
    // the texts on the right may be changed freely. A text may also occur under another key:
    // "Pause" is the name of an action here and the name of a key in AddKeyNames, and changing one
    // leaves the other as it is.
    Add(s, {Named("GAME_ACTION_GAS", "Gas"),
            Named("GAME_ACTION_BRAKE", "Brake"),
            Named("GAME_ACTION_STEERLEFT", "Steer left"),
            Named("GAME_ACTION_STEERRIGHT", "Steer right"),
            Named("GAME_ACTION_HANDBRAKE", "Handbrake"),
            Named("GAME_ACTION_NOS", "Nitrous"),
            Named("GAME_ACTION_SHIFTDOWN", "Shift down"),
            Named("GAME_ACTION_SHIFTUP", "Shift up"),
            Named("GAME_ACTION_CLUTCH", "Clutch"),
            Named("GAME_ACTION_SHIFTFIRST", "First gear"),
            Named("GAME_ACTION_SHIFTSECOND", "Second gear"),
            Named("GAME_ACTION_SHIFTTHIRD", "Third gear"),
            Named("GAME_ACTION_SHIFTFOURTH", "Fourth gear"),
            Named("GAME_ACTION_SHIFTFIFTH", "Fifth gear"),
            Named("GAME_ACTION_SHIFTSIXTH", "Sixth gear"),
            Named("GAME_ACTION_SHIFTREVERSE", "Reverse"),
            Named("GAME_ACTION_SHIFTNEUTRAL", "Neutral"),
            Named("GAME_ACTION_RESET", "Back on the road"),
            Named("HUD_ACTION_TOGGLE_LEADERBOARD", "Race standings"),
            Named("HUD_ACTION_TOGGLE_MINIMAP", "Map"),
            Named("HUD_ACTION_TOGGLE_BESTLINE", "Best line"),
            Named("HUD_ACTION_TOGGLE_ARROWS", "Turn arrows"),
            Named("CAM_ACTION_CHANGE", "Camera"),
            Named("CAM_ACTION_LOOKBACK", "Look back"),
            Named("HUD_ACTION_PAUSEREQUEST", "Pause"),
            Named("HUD_ACTION_SKIPNIS", "Skip the scene"),
            Named("HUD_ACTION_NEXTSONG", "Next song"),
            Named("FE_ACTION_LEFT", "Menu left"),
            Named("FE_ACTION_RIGHT", "Menu right"),
            Named("FE_ACTION_UP", "Menu up"),
            Named("FE_ACTION_DOWN", "Menu down"),
            Named("FE_ACTION_ACCEPT", "Menu choose"),
            Named("FE_ACTION_CANCEL", "Menu back"),
            Named("FE_ACTION_START", "Menu start")});
}

} // namespace

// The list is taken by value, extended and returned, so a caller can pass a temporary or move its
// own list in. The dialogs' buttons come first, then the keys' names and the actions' names,
// behind whatever the list already held.
Strings WithGlobalScreenTexts(Strings s) {
    // The entry with an empty text is there on purpose and must not be removed as a leftover. In
    // the percentage, {0:d} stands for the first value as a whole number, so 50 is shown as "50%";
    // the % is written once because this is not a printf format, unlike the text "Button %d".
    Add(s, {// The dialogs' buttons: a notice's, a wait's and a question's.
            {0x13950307u, "OK"},
            {0x136AD633u, "Cancel"},
            // A label the tables lack a text for shows nothing.
            {0x881F8EFAu, ""},
            // A percentage.
            {0x5C9D9C7Au, "{0:d}%"}});
    // The helpers write straight into `s`. Their order only decides the order in the list, since
    // the keys' labels and the actions' labels have names of different forms.
    AddKeyNames(s);
    AddActionNames(s);
    return s;
}

// Adds two long lists of fixed texts, then the tuning sliders, the vinyls' placements and the body
// shaping's zones, which are made in loops from tables. In the texts with braces the number before
// the colon picks the value and not its place in the sentence. The blueprint's display name "{2:s}
// ({0:s} {1:d})" takes the mode, the share number and the name in that order but shows the name
// first: "Mine (grip 3)" comes from grip, 3 and Mine.
Strings WithFrontEndScreenTexts(Strings s) {
    // A text that appears twice is not a mistake to tidy up: "Quit the game?" and "No race to
    // join: starting one..." each stand under two keys, and both entries are needed because a
    // label is found by its own key. When such a wording is changed, it has to be changed under
    // each key. The same holds for figures in two units, where km/h and mph have separate formats.
    Add(s, {// The main menu: the career's first row with a saved career, and
            // its notices and questions.
            {0x178A09E2u, "New career"},
            {0xC21E4CB5u, "There is no memory card: nothing can be saved or loaded."},
            {0x67CB327Bu, "Quit the game?"},
            {0xFA7495B7u, "Quit the game?"},
            // The online menu's waits and notices.
            {0x8F56DEE0u, "Looking for a race..."},
            {0xA13DDE64u, "No race was found. Keep looking?"},
            {0x04345061u, "Keep looking"},
            {0x5EF725A1u, "Hub map"},
            {0xB4FB1079u, "No race to join: starting one..."},
            {0xE93A693Cu, "Stopping the search..."},
            {0xAD77783Bu, "The search was stopped."},
            {0xF4316477u, "The online race could not be found."},
            {0xC29CA9A4u, "The connection to the online service was lost."},
            {0xBAC2FAB3u, "Please wait..."},
            {0x66F64538u, "No race to join: starting one..."},
            {0x66F64536u, "Looking for a race day..."},
            {0x66F6453Cu, "The race day search was stopped."},
            // The matchmaking's outcomes.
            {0x1A014D25u, "The search is running."},
            {0x2D37DBAAu, "The search ended."},
            {0x403ECFD1u, "The online service did not answer the search."},
            {0x371A67E6u, "No race could be started."},
            {0xE87941EFu, "The search could not start."},
            {0x28AC6CE4u, "The race could not be joined: no answer."},
            {0x66F6457Eu, "The race could not be joined."},
            {0x5A2B3C05u, "The race is full."},
            {0x4E2DE705u, "No race host is free."},
            {0xC323D734u, "Your online statistics could not be read."},
            {0x994144F0u, "No race was found."},
            {0xA900F925u, "The search failed."},
            // The hubs: the demonstration's titles, the organisations, the
            // first hub's name, the hub menu's rows and its dialogs.
            {0x1A8215BEu, "Harbour"},
            {0xAC6C27EBu, "Grip and drift by the docks"},
            {0x420DC9D4u, "Hills"},
            {0x420DC98Du, "First hub"},
            {0x420DC9D0u, "Race day hub"},
            {0xEDC3A379u, "Street league"},
            {0x2131C80Bu, "Grip club"},
            {0xD6850041u, "Drift club"},
            {0x98C189A0u, "Drag club"},
            {0xB9472949u, "Speed club"},
            {0x2C19931Cu, "Night league"},
            {0xD96DD0A4u, "Open league"},
            {0x194E1269u, "Progress"},
            {0xA59D8F56u, "Repair"},
            {0x71A65268u, "Quit to the main menu"},
            {0x697571A4u, "Race"},
            {0x33B88A46u, "Practice"},
            {0x10A0CF1Du, "No leaderboard is kept for this hub."},
            {0x5C8F03FFu, "Your car is wrecked: repair it first."},
            {0x1DA52CC2u, "Your car is damaged. Race it anyway?"},
            {0xDA175BDFu, "This car cannot be customised."},
            {0x26999559u, "Win every event of the hub before you leave it?"},
            {0x7644C555u, "Quit the hub for the main menu?"},
            {0x6CF795E4u, "Leave the hub?"},
            {0x54C50F0Au, "Reading the online ranks..."},
            {0x109FBF38u, "Send your time to the online leaderboard?"},
            {0x58C610E4u, "Save your time as a shadow?"},
            {0x263A6E19u, "Yes"},
            {0x8E323261u, "No"},
            // The hub's car select: the race modes.
            {0xF91D79F0u, "Grip"},
            {0x1C966D77u, "Drift"},
            {0xF91BD3BCu, "Drag"},
            {0x1DA4B30Fu, "Speed"},
            {0xA982F5F4u, "Ready"},
            // A saved race day's name: this word and its number.
            {0xB1B4EFC5u, "Race day"},
            // The jukebox's mode and help line.
            {0x262890FEu, "Play: the chosen songs"},
            {0x34EDA240u, "Play: every song"},
            {0xEBC07EEAu, "Left and right: play or skip   Enter: listen"},
            // The personal statistics: the career's page and the online page.
            {0x5E97A9AEu, "STATISTICS"},
            {0x87B5EABAu, "Career"},
            {0xD1966E01u, "Online"},
            {0x23ADE81Bu, "Reading your online statistics..."},
            {0x2BD76D76u, "Time raced"},
            {0xD07408C9u, "Races"},
            {0x62567249u, "Races won"},
            {0xF5284896u, "Podiums"},
            {0x8B51AD49u, "Hubs won"},
            {0xD22DCB62u, "Hubs dominated"},
            {0xB10C0695u, "Cars bought"},
            {0xA04DDC7Du, "Parts bought"},
            {0xCE90E050u, "Repairs"},
            {0xDACFF415u, "Shadows beaten"},
            {0xFEE264E8u, "Race days made"},
            {0xE095D88Au, "Time online"},
            {0xA9B8CC12u, "Ranked races"},
            {0x599E11C8u, "Ranked wins"},
            {0xA2C5F202u, "Wins"},
            {0x4241EF8Cu, "Not finished"},
            {0xD2420B5Eu, "Disconnected"}});
    // The garage: its list's title, tabs and options, the mode names, the
    // customisation menu's title, its part lists, paint, vinyls, tuning and
    // body shaping, and its dialogs.
    Add(s, {{0x514B447Eu, "MY CARS"},
            {0xAEE31E40u, "Empty"},
            {0x0795BF00u, "Customise"},
            {0xC65697FFu, "Summary"},
            {0x944FA564u, "Delete"},
            {0x4B4D7214u, "Reset to stock"},
            {0x187C27B8u, "Make active"},
            {0x4A1FCDD7u, "Apply to one of my cars"},
            {0x849E5ACDu, "Buy this car"},
            {0xA5C88F62u, "Sell"},
            {0x663443F5u, "Repair"},
            {0x34AC9C95u, "Choose the car that takes the blueprint"},
            {0x389E1E86u, "Your cars"},
            {0xC45703DBu, "Shared blueprint"},
            {0x0BDD7205u, "This car is damaged"},
            {0x94E293B4u, "Grip"},
            {0x30FEBFBBu, "Drift"},
            {0x94E0ED80u, "Drag"},
            {0xA43F4555u, "Speed"},
            {0x003DF25Cu, "All cars"},
            {0x76995CCCu, "Shared cars"},
            {0xAC8A4B87u, "grip"},
            {0x3D9D71EEu, "drift"},
            {0xAC88A553u, "drag"},
            {0x3EABB786u, "speed"},
            {0xE97F5CFCu, "${0:d}"},
            {0xCFC1136Cu, "CUSTOMISE"},
            {0xE92EEDFCu, "Drift packages"},
            {0x86D4D5DFu, "Drag packages"},
            {0xC25C2110u, "Speed packages"},
            {0x4BB5B97Du, "Installed"},
            {0xF58D6D7Au, "Owned"},
            {0x555558D9u, "Stage {0:d}"},
            {0x663D2A11u, "This part can be shaped"},
            {0xAC258B54u, "This part cannot be shaped"},
            {0x6F1C7FA4u, "Vinyl"},
            {0x11A35074u, "Add a layer"},
            {0x0F49B873u, "Layer {0:d}"},
            {0xEB1E6E98u, "VINYLS"},
            {0x4324DFFDu, "VINYL"},
            {0xDD9F2124u, "DECAL"},
            {0x41DDBD5Cu, "Move, turn and scale the vinyl"},
            {0x9C3BF103u, "Move, turn and scale the decal"},
            {0xD69BA8FAu, "Mirror: on"},
            {0xAA10C778u, "Mirror: off"},
            {0x2421696Cu, "Gloss"},
            {0x6F64DE4Fu, "Metallic"},
            {0x2488099Fu, "Pearl"},
            {0x667F0EEEu, "Matte"},
            {0x24C03398u, "Chrome"},
            {0x9EB32602u, "Candy"},
            {0x23D2F913u, "Flat"},
            {0x5122EF33u, "Light"},
            {0x30FC8B5Du, "Medium"},
            {0x5169076Fu, "Dark"},
            {0x4C24B975u, "Suspension"},
            {0x2D8C4D34u, "Engine"},
            {0x259C59D6u, "Drivetrain"},
            {0x683D5BF6u, "Brakes"},
            {0x4F6559A5u, "Power"},
            {0xD4D2A8B9u, "Control"},
            {0xE6EFE83Cu, "Traction"},
            {0x25D97F0Du, "Stability"},
            {0xBDD79F54u, "Handling"},
            {0x75DD0DE2u, "Aero"},
            {0x131E9BA6u, "Grip"},
            {0x8F415DB3u, "Top speed"},
            {0x865CAF8Du, "Downforce"},
            {0x917A73C4u, "Grip"},
            {0x365745A8u, "{0:f.2}"},
            {0x199F9378u, "{0:f.0} mph"},
            {0x30A6B176u, "{0:f.0} km/h"},
            // The dyno's rows: the figures of the configuration (power,
            // torque, mass, weight to power, red line), then the measured
            // times, distances and speeds of the car's mode.
            {0x98963E95u, "Power"},
            {0x78B9E1D8u, "{0:f.0} hp at {1:f.0} rpm"},
            {0xFC746667u, "Torque"},
            {0xCF4D0EE3u, "{0:f.0} Nm at {1:f.0} rpm"},
            {0x62B4B1C0u, "{0:f.0} lb-ft at {1:f.0} rpm"},
            {0x69F82984u, "Weight"},
            {0x2B3D8945u, "{0:f.0} kg"},
            {0x084A1A74u, "{0:f.0} lb"},
            {0x8F13C624u, "Weight to power"},
            {0xFABFB535u, "{0:f.2} kg/hp"},
            {0xD71BEF84u, "{0:f.2} lb/hp"},
            {0xEAA1410Au, "Red line"},
            {0xE0F0F842u, "{0:f.0} rpm"},
            {0xF389B63Au, "Lateral grip"},
            {0xDC067528u, "Lateral grip, high speed"},
            {0x68A858A2u, "{0:f.2} g at {1:d} km/h"},
            {0x68A86124u, "{0:f.2} g at {1:d} mph"},
            {0xE27184C1u, "Quarter mile"},
            {0x82EA5842u, "0-18 m"},
            {0xADB41110u, "0-60 ft"},
            {0xD86A97A2u, "Trap speed"},
            {0xC4607DD2u, "Top speed"},
            {0x3D7CE578u, "0-160 km/h"},
            {0x2F7DFA34u, "0-100 mph"},
            {0xF197CDB9u, "110-240 km/h"},
            {0xA1DE1570u, "70-150 mph"},
            {0x8E6BDEE7u, "0-160-0 km/h"},
            {0x04E0EA23u, "0-100-0 mph"},
            {0x2F7DF1B2u, "0-100 km/h"},
            {0x0D33B129u, "0-60 mph"},
            {0x88B25754u, "100-0 km/h"},
            {0x32B04442u, "60-0 mph"},
            {0xE1081DCBu, "60-0 mph"},
            {0xB5DD59BBu, "---"},
            {0xDEDF6E62u, "{0:f.2} s"},
            {0xEE93A843u, "{0:f.1} m"},
            {0x76A976ADu, "{0:f.1} ft"},
            // The blueprint summary's rows: the mode and the blueprint, the
            // pages' names, the blueprint's race records and best figures.
            {0x962B4C8Fu, "Mode"},
            {0x82789E60u, "Blueprint"},
            // A blueprint's display name: its name, mode and share number.
            {0xC6942EA8u, "{2:s} ({0:s} {1:d})"},
            {0x449D8226u, "{0:f.1} ft"},
            {0xE2130E11u, "Performance"},
            {0xFED3F3B0u, "Race records"},
            {0x3D36C7C4u, "Performance"},
            {0x76D8A40Du, "Races"},
            {0xF418F5E0u, "Wins"},
            {0x9926797Du, "Third places"},
            {0xCAE8154Bu, "Best 0-100 km/h"},
            {0x19AB45A2u, "Best 0-60 mph"},
            {0xD8E70911u, "Best 0-160 km/h"},
            {0xCAE81DCDu, "Best 0-100 mph"},
            {0xD78F6A4Du, "Best drift score"},
            {0xC6B617AFu, "Best multiplier"},
            {0xCFEDAE10u, "x{0:f.1}"},
            {0x398A5109u, "Best 0-60 ft"},
            {0x9DD70B0Eu, "Distance"},
            {0x43AC9BBEu, "Top speed"},
            {0xB29FE13Au, "Average speed"},
            {0x10193B92u, "110-240 km/h"},
            {0xAA8CAC29u, "70-150 mph"},
            {0xC3F016E8u, "Quarter mile"},
            {0x7672C3C9u, "0-18 m"},
            {0x96979837u, "Trap speed"},
            {0xE553443Eu, "Wind tunnel: on"},
            {0x357EA500u, "Wind tunnel: off"},
            {0x3A3F28F7u, "Markers"},
            {0xD4A39C4Fu, "Hub map"},
            {0xBFD49098u, "Career overview"},
            {0x21043882u, "Garage"},
            {0xDF63F5CBu, "Codes"},
            {0x72F44DBEu, "Car lot"},
            {0xF53A1C67u, "Customise"},
            {0xB23EDF47u, "You do not have enough cash."},
            {0x2BA22C71u, "Change this car's race mode?"},
            {0x6B1CF6ECu, "Sell this car for its resale value?"},
            {0xC06D238Au, "Your last car cannot be sold."},
            {0x7B9AA717u, "The last car of a race mode cannot be sold."},
            {0x8E4CB6D0u, "You cannot pay for the repair."},
            {0x223B5855u, "Repair this car?"},
            {0x1E875149u, "Body shaping is not available for this car."},
            {0x76369151u, "Delete this blueprint?"},
            {0x4409DC81u, "Reset this blueprint to stock?"},
            {0xC760E56Du, "Keep the changes?"},
            {0x7F190E9Cu, "Discard"},
            {0x007215D1u, "Buy the chosen parts and finish?"},
            {0x471D355Bu, "Make this blueprint the active one?"},
            {0x6359AF87u, "Remove the shared car?"},
            {0x3A2EE267u, "Apply the shared blueprint to this car?"},
            {0x36B5714Au, "The car's race mode differs: its blueprints will be cleared. Apply anyway?"},
            {0x8DA83F8Bu, "Buy the shared car?"},
            {0x17FFD9BCu, "The shared car cannot be bought."},
            {0x0CF07D21u, "Pay to apply the shared blueprint?"},
            {0x297F1852u, "Which wheels?"},
            {0xD2AA033Du, "Front"},
            {0x5898FC7Eu, "Rear"},
            {0x3F1B5300u, "Both"},
            {0x84689C47u, "This body kit has no exhaust tips."},
            {StringHash("CUST_VINYL_NOT_EDITABLE"), "This vinyl cannot be edited."},
            {0x1E69B3F6u, "Delete this vinyl layer?"},
            {0x61104EE3u, "The part cannot be used."},
            {0x21F8BC91u, "All 20 layers are used."},
            {0xFD7A2641u, "The part cannot be changed."}});
    // The tuning screen's sliders and their help lines, by category:
    // suspension, engine, drivetrain (the gears and the final drive) and
    // brakes.
    static constexpr const char* kSliders[][2] = {
        {"Balance", "Front or rear grip first"},
        {"Stiffness", "Soft for bumps, stiff for corners"},
        {"Ride height", "Low for grip, high for kerbs"},
        {"Throttle", "How fast the power comes"},
        {"Boost", "More power, more heat"},
        {"First gear", "Short for the start, long for speed"},
        {"Second gear", "Short for the start, long for speed"},
        {"Third gear", "Short for the start, long for speed"},
        {"Fourth gear", "Short for the start, long for speed"},
        {"Fifth gear", "Short for the start, long for speed"},
        {"Sixth gear", "Short for the start, long for speed"},
        {"Final drive", "All gears shorter or longer"},
        {"Differential", "Open for turning, locked for traction"},
        {"Brake bias", "Front or rear brakes first"},
    };
    // How many sliders each category has, in the order of the table above: suspension, engine,
    // drivetrain, brakes. The sum 3 + 2 + 8 + 1 = 14 must equal the number of rows in kSliders.
    // With a larger sum the loop would read past the table, and with a smaller one the last rows
    // would get no strings; the compiler checks neither.
    static constexpr int kCounts[4] = {3, 2, 8, 1};
    // Counts the rows of kSliders over all categories. It stands outside the loops because it must
    // not start again with each category, as `i` does.
    int slider = 0;
    // Walks the categories and the table side by side: `c` and `i` make the number in the label's
    // name, `slider` picks the row. For the engine's first slider c is 1, i is 0 and slider is 3,
    // which is "Throttle". The limit 4 is the length of kCounts.
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < kCounts[c]; ++i, ++slider) {
            // Every category has ten numbers to itself, so the suspension starts at 0, the engine
            // at 10, the drivetrain at 20 and the brakes at 30. "Differential" is the drivetrain's
            // eighth slider, with c = 2 and i = 7, and gets "TUNING_SLIDER_27" from row 12. A
            // category with more than ten sliders would run into the numbers of the next one.
            s.push_back(Numbered("TUNING_SLIDER_%d", c * 10 + i, kSliders[slider][0]));
            // The help line has the same number as its slider's name, and that number is what
            // pairs them. "Brake bias" has 30, so its line is stored under
            // "TUNING_DESCRIPTION_30".
            s.push_back(Numbered("TUNING_DESCRIPTION_%d", c * 10 + i, kSliders[slider][1]));
        }
    // The vinyls' placements and the body shaping's zones.
    static constexpr const char* kPlacements[10] = {"Left side", "Right side", "Both sides", "Hood",
                                                    "Roof",      "Trunk",      "Front",      "Rear",
                                                    "Whole car", "Free"};
    // Goes with kPlacements by position, so the two arrays must be kept in the same order. The
    // first nine keys follow each other by one, from "Left side" to "Whole car", but the key of
    // "Free" lies elsewhere; that is why the keys are listed and not counted up from the first.
    static constexpr uint32_t kPlacementKeys[10] = {0x6EB60ABDu, 0x6EB60ABEu, 0x6EB60ABFu, 0x6EB60AC0u,
                                                    0x6EB60AC1u, 0x6EB60AC2u, 0x6EB60AC3u, 0x6EB60AC4u,
                                                    0x6EB60AC5u, 0x4577628Du};
    // Pairs key and text by index: i = 3 stores "Hood" under 0x6EB60AC0. The limit is the declared
    // length of both arrays, so a new placement means changing the two lengths and this number.
    for (int i = 0; i < 10; ++i)
        s.push_back({kPlacementKeys[i], kPlacements[i]});
    // The order decides which number a zone gets, so a new name belongs at the end; put in the
    // middle, it would shift the texts of the zones after it.
    static constexpr const char* kZones[] = {"Nose", "Sides", "Tail", "Roof", "Hood", "Wheel arches"};
    // The zones are numbered from 1, unlike the sliders, whose numbers start at 0: z = 0 gives
    // "CUST_MORPHSMITH_ZONE1" with "Nose" and z = 5 gives "CUST_MORPHSMITH_ZONE6" with "Wheel
    // arches". The limit 6 is written by hand and has to follow the length of kZones.
    for (int z = 0; z < 6; ++z)
        s.push_back(Numbered("CUST_MORPHSMITH_ZONE%d", z + 1, kZones[z]));
    // The strings the caller gave are still at the front and unchanged, with the front end's texts
    // after them. Returning the parameter moves it, so the long list is not copied.
    return s;
}

// Works like the two functions above but adds only the texts of a race: the pause menu's questions
// and the drag race's start and finish. It does not add the keys' or the actions' names, which
// come from WithGlobalScreenTexts.
Strings WithInGameScreenTexts(Strings s) {
    // Some wordings occur in the front end's list too, but under other keys: "0-60 mph" is
    // 0x50BD8833 here and 0x0D33B129 among the dyno's rows, so neither entry can stand in for the
    // other. The last text tells the player to stay in the window, which is the word "Grip window"
    // uses for it, so these two should be reworded together.
    Add(s, {// The pause menu's questions.
            {0x8A215978u, "Restart the race?"},
            {0x47103A4Du, "Quit the race?"},
            {0x0EFF7C91u, "Leave the online race?"},
            {0x25B3C0DEu, "Restore the default settings?"},
            // The drag race's statistics after the finish.
            {0x82D53EDFu, "Launch"},
            {0x50BD8833u, "0-60 mph"},
            {0x686E797Eu, "0-100 mph"},
            {0xB1BA30C5u, "60 ft"},
            {0x1E2A787Bu, "1/8 mile"},
            {0xDFDD8346u, "1/4 mile"},
            // The drag start's rev meter.
            {StringHash("HUD_STAGING_GRIP"), "Grip window"},
            {0xDC4A3418u, "Revs"},
            {0x6558AB40u, "Boost"},
            {0x31589E64u, "Keep the revs in the window"}});
    // The result is the given list followed by the race's texts, in the order they are written
    // above.
    return s;
}

} // namespace SampleData
