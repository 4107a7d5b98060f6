/*
 * Runs the online login as a machine of numbered sub-states, some of them screens in packages and
 * the others dialogs that ShowState puts up. Buttons move it from one side, the connection's
 * callbacks from the other, and Update ends a wait that lasts too long. The first class knows the
 * connecting, terms and error steps; the PC class adds the account choice, the forms and the
 * reminders, and passes the sub-states it does not handle down to the first. mListening records
 * whether the connection reports to this flow, and has to be cleared together with StopListening.
 * The functions at the end register the flow and push it over a menu.
 */
#include "frontend/screens/online/FEPCOnlineLogin.h"

#include "core/Hash.h"
#include "frontend/dal/DALManager.h"
#include "frontend/dal/DALOnline.h"
#include "frontend/engine/fe/FEngine.h"
#include "frontend/engine/framework/FEDialogScreen.h"
#include "frontend/engine/framework/FERootServices.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/widgets/ArrayScroller.h"
#include "frontend/engine/widgets/FEKeyboardInput.h"
#include "frontend/screens/common/FEDialogButtonIndex.h"
#include "frontend/screens/common/FEDialogs.h"
#include "frontend/screens/online/FEPCOnlineAccountScreens.h"
#include "frontend/screens/options/FEPCOptionsScreens.h"
#include "platform/sys/Time.h"

#include <cstdio>
#include <cstring>

namespace {

DALManager& Dal() {
    return DALManager::Get();
}

// A value that cannot be read counts as off.
bool AutoLogin() {
    int on = 0;
    return Dal().GetInt(FEOnlineLoginStateManager::kDalAutoLogin, &on, -1, -1, -1) && on != 0;
}

void SetAutoLogin(bool on) {
    Dal().SetInt(FEOnlineLoginStateManager::kDalAutoLogin, on ? 1 : 0, -1, -1, -1);
}

// Overwrites a buffer that held a secret so it does not linger on the stack.
void Wipe(char* buffer, size_t size) {
    // Writing through a volatile pointer keeps the compiler from dropping the stores as dead ones
    // just before the buffer goes out of scope.
    volatile char* p = buffer;
    for (size_t i = 0; i < size; ++i)
        p[i] = 0;
}

PCAccountConnection& Connection() {
    return PCAccountConnectionService::Get();
}

// The machine's own clock: the service answers by it, whatever pace the
// frames keep (a run without a person may run them faster).
uint32_t MachineTime() {
    return platform::sys::TickCountMs();
}
// One clock for every login flow. It is never null, since SetClock puts MachineTime back when
// given null.
FEOnlineLoginStateManager::Clock gClock = &MachineTime;
// MachineTime counts milliseconds, so a clock given to SetClock has to count them too or the wait
// limit changes its length.
constexpr uint32_t kTicksPerSecond = 1000;

} // namespace

// --- the platform-neutral login ----------------------------------------------

FEOnlineLoginStateManager::FEOnlineLoginStateManager(FEStateManager* parent, int entry)
    : FEStateManager(parent, entry) {}

// The connection and the terms viewer were both handed pointers into this object, so both are told
// to let go before it is gone.
FEOnlineLoginStateManager::~FEOnlineLoginStateManager() {
    if (mListening) Connection().StopListening(this);
    if (mTermsShown) FEOnlineTOS::SetText(nullptr);
}

// Turns UTF-8 into at most capacity UTF-16 units, followed by a terminator that is not counted in
// the capacity. Each malformed sequence becomes one U+FFFD and decoding goes on after it. Null
// input gives the terminator alone, and a capacity below 1 is treated as 1.
void FEOnlineLoginStateManager::DecodeTerms(const char* utf8, int capacity, std::vector<uint16_t>& out) {
    out.clear();
    if (capacity < 1) capacity = 1;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8 != nullptr ? utf8 : "");
    const size_t limit = size_t(capacity);
    while (*p != 0 && out.size() < limit) {
        uint32_t c = *p;
        // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot
        // start a character.
        int extra = c < 0x80             ? 0
                    : (c & 0xE0) == 0xC0 ? 1
                    : (c & 0xF0) == 0xE0 ? 2
                    : (c & 0xF8) == 0xF0 ? 3
                                         : -1;
        ++p;
        if (extra < 0) {
            out.push_back(0xFFFD);
            continue;
        }
        // Keeps the payload bits of the lead byte. The bytes E2 82 AC start as 2, become 0x82 and
        // end as 0x20AC.
        c &= extra == 0 ? 0x7Fu : extra == 1 ? 0x1Fu : extra == 2 ? 0x0Fu : 0x07u;
        bool bad = false;
        for (int i = 0; i < extra; ++i) {
            // The string's terminator fails this test as well, so a sequence cut off by the end of
            // the text is not read past it.
            if ((*p & 0xC0) != 0x80) { // a cut sequence: the next byte starts afresh
                bad = true;
                break;
            }
            c = (c << 6) | (*p & 0x3Fu);
            ++p;
        }
        // The smallest value that needs each length. A longer spelling than necessary is refused:
        // C0 80 decodes to 0, which is below 0x80. Surrogate values and those above 0x10FFFF are
        // refused too.
        static constexpr uint32_t kLeast[4] = {0, 0x80, 0x800, 0x10000};
        if (bad || c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
        } else if (c < 0x10000) {
            out.push_back(uint16_t(c));
        } else {
            if (out.size() + 2 > limit) break; // a pair never straddles the cut
            // U+1F600 leaves 0xF600 here, which splits into 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(uint16_t(0xD800 + (c >> 10)));
            out.push_back(uint16_t(0xDC00 + (c & 0x3FF)));
        }
    }
    out.push_back(0);
}

void FEOnlineLoginStateManager::ShowDialog(DialogKind kind, uint32_t text) {
    mDialogText = text;
    const char* message = GetLocalizedString(text);
    // The dialogs are given an empty string rather than null when the text has no translation.
    if (message == nullptr) message = "";
    if (kind == kDialogCancel)
        FEShowDialogCancel(message);
    else if (kind == kDialogOK)
        FEShowDialogOK(message);
    else
        FEShowDialogChoice(message);
}

// Codes 1 to 29 index the table directly, so its order must not change; entry 0 only fills the
// place of code 0. Codes 31 to 35 come from the switch. The rest, 0, 30 and negative ones among
// them, get the unknown-error text.
uint32_t FEOnlineLoginStateManager::ErrorText(int32_t code) {
    static constexpr uint32_t kTexts[] = {0,           0xEFE3756Au, 0x8D824D60u, 0x947498D5u, 0x820BC02Eu,
                                          0x4ECC049Cu, 0x8FD67777u, 0x49B4E6E5u, 0x9F326334u, 0x21791B34u,
                                          0x101897AAu, 0xAD4056B2u, 0x2898B49Du, 0x2C28520Au, 0x460660FDu,
                                          0x63E4BE45u, 0x5C301031u, 0x661697F3u, 0xEB89551Bu, 0x8BB5E568u,
                                          0x101897AAu, 0x2AB38DA0u, 0xEB0C5F30u, 0x8B96D10Du, 0x61AEBBC5u,
                                          0x860068F3u, 0x29F6A69Du, 0x3077E9D3u, 0xE64C5A36u, 0xE64C5A36u};
    if (code >= 1 && code < int32_t(sizeof kTexts / sizeof kTexts[0])) return kTexts[code];
    switch (code) {
    case 31:
        return 0xCC195A12u;
    case 32:
        return 0xD4104AF0u;
    case 33:
        return 0x11A0E21Cu;
    case 34:
        return 0x9439030Fu;
    case 35:
        return 0x047862A2u;
    default:
        return PCLoginTexts::kUnknownError;
    }
}

// With entry value 0 the flow decides for itself whether to log in; with any other value it logs
// in, or joins a login that is already running. A player who is logged in is sent straight back to
// the parent in both cases.
void FEOnlineLoginStateManager::Start() {
    PCAccountConnection& connection = Connection();
    if (connection.IsLoggedIn()) return Leave();
    if (GetEntryValue() == 0) {
        const bool remembered = AutoLogin();
        int prompt = 0;
        Dal().GetInt(kDalLoginPrompt, &prompt, -1, -1, -1);
        mAutoLoginFlag = prompt;
        if (remembered) {
            // The parent is fetched before Leave hands control back, so that the new login can be
            // started under it.
            FEStateManager* parent = GetParent();
            Leave();
            FEOnlineFlowService::Get().StartLogin(parent);
            return;
        }
        if (prompt == 0 || !connection.ServiceSetUp()) return Leave();
        // Clears the stored prompt, so the next entry with value 0 does not start a login from it
        // unless it is set again.
        Dal().SetInt(kDalLoginPrompt, 0, -1, -1, -1);
        return StartLogin();
    }
    if (connection.IsLoginInProgress()) {
        // A login is already under way, so none is started; this flow waits in sub-state 4. If the
        // listening cannot be taken over, mListening stays false and Update notices the end by
        // asking the connection.
        mWaitingForLogin = true;
        ShowSubState(4);
        if (connection.TakeOverListening(this)) mListening = true;
        return;
    }
    StartLogin();
}

void FEOnlineLoginStateManager::StartLogin() {
    PCAccountConnection& connection = Connection();
    // Listening starts before Login, so that nothing the login reports is missed, and is not
    // registered twice.
    if (!mListening) {
        connection.Listen(this);
        mListening = true;
    }
    connection.Login();
    ShowSubState(0);
}

// Ends the service's login as well as the flow, whereas Leave on its own only stops listening and
// returns to the parent.
void FEOnlineLoginStateManager::CancelLogin() {
    PCAccountConnection& connection = Connection();
    connection.Abort();
    if (mListening) connection.StopListening(this);
    mListening = false;
    Leave();
}

void FEOnlineLoginStateManager::LinkInGameListener() {
    FEOnlineFlowService::Get().LinkInGameListener();
}

bool FEOnlineLoginStateManager::IsPackage(const FEPackage* package, const char* name) {
    return package->GetNameHash() == FEHashUpper(name);
}

bool FEOnlineLoginStateManager::OwnsPackage(const FEPackage* package) const {
    // The flow's dialogs (its waits, questions and errors) are its screens
    // too: leaving from one closes it, or it stayed over the parent's
    // screens with the input and no flow to answer its buttons.
    return IsPackage(package, kTermsPackage) || IsPackage(package, FEDialogObjects::kPackage);
}

bool FEOnlineLoginStateManager::OwnScreenOnTop() const {
    // The package in front that takes input, as the transitions pick it.
    cFEng* feng = cFEng::Get();
    if (feng == nullptr) return false;
    const FEMinNode* n = feng->GetEngine()->GetPackages().GetTail();
    // Two walks from the front towards the back: first past packages that take no controller
    // input, then past those that run while another is modal. If the list runs out, no screen of
    // the flow is on top.
    while (n != nullptr && static_cast<const FEPackage*>(n)->controllerMask == 0)
        n = n->prev;
    while (n != nullptr && static_cast<const FEPackage*>(n)->runsWhileModal != 0)
        n = n->prev;
    return n != nullptr && OwnsPackage(static_cast<const FEPackage*>(n));
}

// Can be called again after the flow has left: listening is dropped once, and an inactive flow
// returns before the transition and ReturnToParent. Several callbacks rely on this, as they stop
// listening themselves first.
void FEOnlineLoginStateManager::Leave() {
    if (mListening) Connection().StopListening(this);
    mListening = false;
    if (GetActivity() == FEStateActivity_Inactive) return;
    // Leaving from one of the flow's own screens (the account choice, a
    // form, the terms) takes that screen away with its back transition:
    // the parent hands its screens back to the flow's children only, so the
    // screen would stay in front of the parent's and keep the input.
    if (OwnScreenOnTop()) SendToTopPackage(FEStateMessages::kBackTransition);
    ReturnToParent(false);
}

// Covers the sub-states that are dialogs; those that are screens or only mark the end show nothing
// here. The error text is looked up when 28 is shown, so mErrorCode must be set before moving
// there.
void FEOnlineLoginStateManager::ShowState() {
    switch (GetSubState()) {
    case 0:
        return ShowDialog(kDialogCancel, PCLoginTexts::kConnecting);
    case 2:
        return ShowDialog(kDialogCancel, PCLoginTexts::kWaiting);
    case 4:
        return ShowDialog(kDialogCancel, PCLoginTexts::kConnecting);
    case 3:
        return ShowDialog(kDialogChoice, PCLoginTexts::kDeclineTerms);
    case 5:
        return ShowDialog(kDialogOK, PCLoginTexts::kSettling);
    case 28:
        return ShowDialog(kDialogOK, ErrorText(mErrorCode));
    default:
        return;
    }
}

void FEOnlineLoginStateManager::DismissError() {
    mTimedOut = false;
    CancelLogin();
}

void FEOnlineLoginStateManager::OnSubStateChanged() {
    // 25 and 27 have no screen of their own: reaching either one takes the flow back to its
    // parent.
    if (GetSubState() == 25 || GetSubState() == 27) Leave();
}

void FEOnlineLoginStateManager::OnActivate() {
    if (GetSubState() != 1) return;
    FEOnlineTOS::SetText(&mTermsText);
    // Tells OnPop and the destructor that the viewer still has this object's text.
    mTermsShown = true;
}

void FEOnlineLoginStateManager::OnPop() {
    // The text is dropped only once the terms have been answered, on the way to connecting (0) or
    // leaving (27), and stays for a return from the decline question.
    if ((GetSubState() != 0 && GetSubState() != 27) || !mTermsShown) return;
    FEOnlineTOS::SetText(nullptr);
    // The viewer lets go first, then the buffer goes. Swapping with an empty vector gives the
    // memory back, which clear would not.
    std::vector<uint16_t>().swap(mTermsText);
    mTermsShown = false;
}

void FEOnlineLoginStateManager::SetClock(Clock clock) {
    gClock = clock != nullptr ? clock : &MachineTime;
}

// Lists the sub-states that Update times; the PC flow adds its own waits.
bool FEOnlineLoginStateManager::IsWaitingState(int subState) const {
    return subState == 0 || subState == 2 || subState == 4;
}

void FEOnlineLoginStateManager::Update() {
    // Each waiting dialog is timed from when it came up.
    const int state = GetSubState();
    if (!IsWaitingState(state)) {
        // Forgets the timed wait, so that coming back to the same sub-state later starts a new
        // count.
        mTimedState = -1;
    } else if (state != mTimedState) {
        // Also reached when one wait follows another directly, for example 4 after 0, so each gets
        // the full limit.
        mTimedState = state;
        mWaitStart = gClock();
    } else if (gClock() - mWaitStart > kWaitLimitSeconds * kTicksPerSecond) {
        mTimedState = -1;
        // mTimedOut is kept apart from the code so that DismissError can tell a silent service
        // from a reported failure.
        mTimedOut = true;
        mWaitingForLogin = false;
        mErrorCode = kWaitTimedOut;
        GoBackAndShow(28);
        return;
    }
    // Sub-state 4 has no login of its own. Once the one it waited for is over, the flow leaves,
    // even if no callback reached it.
    if (state != 4 || !mWaitingForLogin || Connection().IsLoginInProgress()) return;
    mWaitingForLogin = false;
    Leave();
}

void FEOnlineLoginStateManager::OnOnlineLost() {
    Leave();
}

namespace {
// Every loaded package gets the message, as if from all controllers.
void TellEveryPackage(uint32_t message) {
    if (cFEng* feng = cFEng::Get()) feng->QueueMessage(message, nullptr, nullptr, uint32_t(-4));
}
} // namespace

void FEOnlineLoginStateManager::OnButtonSelected(uint32_t button) {
    switch (GetSubState()) {
    case 0:
    case 2:
    case 4:
    case 5:
        return CancelLogin();
    case 1:
        if (button == FEHashUpper("BUTTON_1")) {
            // The wait goes up before the service is told, so a report that comes from the call
            // itself finds the flow in sub-state 0.
            GoForwardAndShow(0);
            return Connection().AcceptTerms();
        }
        // The packages react to the message on the next front-end frame: a
        // frame run from here would re-enter the front end inside its own
        // message dispatch.
        TellEveryPackage(PCLoginTexts::kTermsDeclined);
        return ShowSubState(3);
    case 3:
        // Button 1 confirms the refusal; any other answer brings the terms back.
        if (FEDialogButtonIndex(button) == 1) {
            // Confirmed: the login ends; the manager has already left, so
            // the leaving sub-state is only recorded.
            CancelLogin();
            return SetSubState(27);
        }
        TellEveryPackage(PCLoginTexts::kTermsShown);
        return GoForwardToState(1);
    case 28:
        return DismissError();
    default:
        return;
    }
}

// Back acts as a cancel in the waits. On the terms it asks the decline question, and on that
// question it returns to the terms.
void FEOnlineLoginStateManager::OnBack() {
    switch (GetSubState()) {
    case 0:
    case 2:
    case 4:
    case 5:
        return CancelLogin();
    case 1:
        return ShowSubState(3);
    case 3:
        return GoBackToState(1);
    case 28:
        return DismissError();
    default:
        return;
    }
}

void FEOnlineLoginStateManager::OnLoginComplete() {
    // The flow stops listening before the in-game listener is linked, so the two do not listen at
    // once.
    if (mListening) Connection().StopListening(this);
    mListening = false;
    Leave();
    LinkInGameListener();
}

void FEOnlineLoginStateManager::OnTermsOfService(const char* terms) {
    DecodeTerms(terms, kTermsCapacity, mTermsText);
    // The viewer shows its text as it is made, before the flow's activation
    // in sub-state 1: it gets the text now (it showed none).
    FEOnlineTOS::SetText(&mTermsText);
    mTermsShown = true;
    GoForwardToPackage(kTermsPackage, 1, 1);
}

void FEOnlineLoginStateManager::OnLoginFailed(int32_t code) {
    // Waiting for an account to be made (the PC flow's sub-state 10).
    mFailedCreating = GetSubState() == 10;
    mErrorCode = code;
    GoBackAndShow(28);
}

// --- the PC flow -------------------------------------------------------------

FEPCOnlineLoginStateManager* FEPCOnlineLoginStateManager::Create(FEStateManager* parent, int entry) {
    return new FEPCOnlineLoginStateManager(parent, entry);
}

FEPCOnlineLoginStateManager::FEPCOnlineLoginStateManager(FEStateManager* parent, int entry)
    : FEOnlineLoginStateManager(parent, entry) {}

// Null is stored as an empty string. The token has to go too: LoginWithStoredCredentials prefers
// it to the password, so an old one would win over what was just typed.
void FEPCOnlineLoginStateManager::StoreCredentials(const char* name, const char* secret) {
    Dal().SetString(kDalAccountName, name != nullptr ? name : "", kNameSize, -1, -1, -1);
    Dal().SetString(kDalPassword, secret != nullptr ? secret : "", kNameSize, -1, -1, -1);
    // Typed credentials replace whatever login was remembered.
    SetRememberedLoginToken("");
}

// Either a token or a password is enough; the stored name is not looked at.
bool FEPCOnlineLoginStateManager::HasStoredLogin() {
    char secret[kNameSize] = {};
    Dal().GetString(kDalPassword, secret, kNameSize, -1, -1, -1);
    const bool held = GetRememberedLoginToken()[0] != '\0' || secret[0] != '\0';
    Wipe(secret, sizeof secret);
    return held;
}

void FEPCOnlineLoginStateManager::LoginWithStoredCredentials() {
    GoForwardAndShow(0);
    // Remembered for OnLoginFailed, which discards the token only if the refused login used it.
    tokenLogin = GetRememberedLoginToken()[0] != '\0';
    if (tokenLogin) return Connection().LoginWithToken(GetRememberedLoginToken());
    char name[kNameSize] = {};
    char secret[kNameSize] = {};
    Dal().GetString(kDalAccountName, name, kNameSize, -1, -1, -1);
    Dal().GetString(kDalPassword, secret, kNameSize, -1, -1, -1);
    // The last argument is the remember flag that LogIn takes from its toggle. It is true here,
    // because OnLoginProgress comes this way only with auto login on.
    Connection().LoginWithPassword(name, secret, true);
    Wipe(secret, sizeof secret);
}

// A hash cannot be turned back into a name, so the 16 possible names are hashed and compared.
// "WIDGET_GROUP_9" gives 9, the slot that sends the account form; a button that is no widget, such
// as "BUTTON_1", gives 0.
int FEPCOnlineLoginStateManager::SlotOf(uint32_t button) {
    for (int slot = 1; slot <= 16; ++slot) {
        char name[32];
        std::snprintf(name, sizeof name, "WIDGET_GROUP_%d", slot);
        if (FEHashUpper(name) == button) return slot;
    }
    return 0;
}

void FEPCOnlineLoginStateManager::ToLoginScreen(bool back) {
    // Lets LogIn send again; without this the form would ignore its buttons after a first try.
    loginSent = false;
    if (back)
        GoBackToPackage(kLoginPackage, 8, 1);
    else
        GoForwardToPackage(kLoginPackage, 8, 1);
}

void FEPCOnlineLoginStateManager::ShowState() {
    switch (GetSubState()) {
    case 6:
        return ShowDialog(kDialogCancel, PCLoginTexts::kCreating);
    case 10:
        return ShowDialog(kDialogCancel, PCLoginTexts::kSending);
    case 11:
        return ShowDialog(kDialogOK, PCLoginTexts::kPasswordsDiffer);
    case 14:
        return ShowDialog(kDialogOK, PCLoginTexts::kTooYoung);
    case 17:
        return ShowDialog(kDialogCancel, PCLoginTexts::kSendingName);
    case 18:
        return ShowDialog(kDialogOK, PCLoginTexts::kNameSent);
    case 20:
        return ShowDialog(kDialogCancel, PCLoginTexts::kSendingPassword);
    case 21:
        return ShowDialog(kDialogOK, PCLoginTexts::kPasswordSent);
    default:
        return FEOnlineLoginStateManager::ShowState();
    }
}

void FEPCOnlineLoginStateManager::OnLoginComplete() {
    // The remembered account keeps the token the login brought, in place of
    // its password (a login with the token brings none and keeps it).
    const char* token = Connection().LoginToken();
    if (AutoLogin() && token != nullptr && token[0] != '\0') SetRememberedLoginToken(token);
    tokenLogin = false;
    // 25 is a sub-state that OnSubStateChanged answers by leaving, and Leave clears mListening,
    // hence the test on the next line.
    GoForwardAndShow(25);
    if (mListening) Connection().StopListening(this);
    mListening = false;
    LinkInGameListener();
}

// Leave uses this to decide whether the front screen needs a back transition. A package added to
// the flow has to be named here, or it would stay over the parent's screens.
bool FEPCOnlineLoginStateManager::OwnsPackage(const FEPackage* package) const {
    for (const char* own : {kSelectionPackage, kLoginPackage, kCreatePackage, kTakenPackage, kForgotPackage})
        if (IsPackage(package, own)) return true;
    return FEOnlineLoginStateManager::OwnsPackage(package);
}

// These forms are filled once their sub-state is active, because their widgets start from values
// the flow holds. Current gives null while the screen does not exist, and then nothing is built.
void FEPCOnlineLoginStateManager::OnActivate() {
    switch (GetSubState()) {
    case 9:
        if (FEPCOnlineCreateAccount* screen = FEPCOnlineCreateAccount::Current()) screen->BuildWidgets(*this);
        return;
    case 15:
        if (FEPCOnlineAccountTaken* screen = FEPCOnlineAccountTaken::Current()) screen->BuildWidgets(*this);
        return;
    case 16:
    case 19:
        if (FEPCOnlineForgotAccount* screen = FEPCOnlineForgotAccount::Current())
            screen->BuildWidgets(GetSubState() == 19);
        return;
    default:
        return FEOnlineLoginStateManager::OnActivate();
    }
}

void FEPCOnlineLoginStateManager::LogIn(int slot) {
    // Once a login has been sent, the whole form is deaf, the two forgotten-account buttons
    // included, until ToLoginScreen opens it again.
    if (loginSent) return;
    if (slot == 5) return GoForwardToPackage(kForgotPackage, 16, 1);
    if (slot == 6) return GoForwardToPackage(kForgotPackage, 19, 1);
    if (slot != 4) return;
    FEPCOnlineLogin* screen = FEPCOnlineLogin::Current();
    if (screen == nullptr || screen->name == nullptr || screen->password == nullptr) return;
    // Text still in the open keyboard has to reach its field before the fields are read, or the
    // last typing would be missing.
    screen->CommitKeyboardText();
    GoForwardAndShow(0);
    StoreCredentials(screen->name->GetText(), screen->password->GetText());
    const bool remember = screen->autoLogin != nullptr && screen->autoLogin->Flag();
    // Stored before the login is sent, since OnLoginComplete reads it to decide whether the token
    // is kept.
    SetAutoLogin(remember);
    tokenLogin = false;
    Connection().LoginWithPassword(screen->name->GetText(), screen->password->GetText(), remember);
    loginSent = true;
}

// Builds the request from the flow's own copies and not from a form, so ChooseOtherName can send
// it again with nothing but the name changed.
void FEPCOnlineLoginStateManager::SendCreate() {
    const PCAccountRequest request{accountName, password, email,       birthYear,
                                   birthMonth,  birthDay, countryCode, parentalEmail};
    Connection().CreateAccount(request);
}

void FEPCOnlineLoginStateManager::CreateAccount() {
    FEPCOnlineCreateAccount* s = FEPCOnlineCreateAccount::Current();
    if (s == nullptr || s->name == nullptr || s->password == nullptr || s->confirm == nullptr ||
        s->email == nullptr || s->year == nullptr || s->month == nullptr || s->day == nullptr ||
        s->country == nullptr)
        return;
    // Both checks come before anything is stored or sent. Their dialogs, 11 and 14, lead back to
    // the form in sub-state 9.
    if (std::strcmp(s->password->GetText(), s->confirm->GetText()) != 0) return ShowSubState(11);
    if (!Connection().IsRegistrationAgeReached(s->country->SelectedCode(), s->day->value, s->month->value,
                                               s->year->value))
        return ShowSubState(14);
    // The flow keeps the values because the form is rebuilt from them when it comes back, and
    // because a second request may need them after the form is gone.
    CopyDatumText(accountName, s->name->GetText());
    CopyDatumText(password, s->password->GetText());
    CopyDatumText(email, s->email->GetText());
    CopyDatumText(countryCode, s->country->SelectedCode());
    birthYear = s->year->value;
    birthMonth = s->month->value;
    birthDay = s->day->value;
    // Sub-state 10 must be set before the request goes out: OnLoginFailed takes a failure in 10 as
    // one of account creation.
    GoForwardAndShow(10);
    StoreCredentials(accountName, password);
    SendCreate();
}

void FEPCOnlineLoginStateManager::ChooseOtherName(int slot) {
    if (slot == 0 || slot == 1) return;
    FEPCOnlineAccountTaken* screen = FEPCOnlineAccountTaken::Current();
    if (screen == nullptr) return;
    const char* chosen = nullptr;
    // Slot 2 is the typed name, and later slots count only if they hold a suggestion. Any other
    // widget leaves chosen null and the press is ignored.
    if (slot == 2) {
        chosen = screen->name != nullptr ? screen->name->GetText() : nullptr;
    } else if (auto* suggestion = dynamic_cast<FEOnlineSuggestedNameWidget*>(screen->WidgetAt(slot))) {
        chosen = suggestion->name;
    }
    if (chosen == nullptr) return;
    GoForwardAndShow(10);
    // Only the name is replaced; the password and the other details are those of the earlier
    // account form.
    CopyDatumText(accountName, chosen);
    StoreCredentials(accountName, password);
    SendCreate();
}

void FEPCOnlineLoginStateManager::DismissError() {
    const int32_t code = mErrorCode;
    // A wait that heard nothing gives the login up.
    if (mTimedOut) {
        mTimedOut = false;
        return Abort();
    }
    if (code == 2) return Abort();
    // A field the service refused while making the account: the form comes
    // back with what was typed, for the field to be put right.
    if (mFailedCreating && code >= 13 && code <= 18) {
        mFailedCreating = false;
        // Cleared before the call, because OnLaterTermsOfService may set it while
        // ContinueAccountCreation is still running.
        mFormAgain = false;
        Connection().ContinueAccountCreation();
        // The form came back at once (the service's form is kept), or the
        // wait shows until it does.
        if (!mFormAgain) GoForwardAndShow(6);
        return;
    }
    // Codes 9 to 11 and 13 to 18 leave auto login as it is. Others switch it off, 12 for example,
    // so OnLoginProgress offers the account choice next time and does not repeat the failed login.
    const bool accountData = (code >= 9 && code <= 11) || (code >= 13 && code <= 18);
    if (!accountData) SetAutoLogin(false);
    Connection().ContinueAfterError();
}

void FEPCOnlineLoginStateManager::OnButtonSelected(uint32_t button) {
    const int slot = SlotOf(button);
    switch (GetSubState()) {
    case 1:
        // On PC the accepted terms lead to the account form.
        if (button == FEHashUpper("BUTTON_1")) return GoForwardToPackage(kCreatePackage, 9, 1);
        return FEOnlineLoginStateManager::OnButtonSelected(button);
    case 6:
    case 25:
        return;
    case 7:
        if (slot == 1) return ToLoginScreen(false);
        if (slot == 2) {
            // The wait is shown before the request, so an answer given during the call moves on
            // from sub-state 6.
            GoForwardAndShow(6);
            Connection().RequestNewAccount();
        }
        return;
    case 8:
        return LogIn(slot);
    case 9:
        if (slot == 9) CreateAccount();
        return;
    case 10:
    // The button of these waiting dialogs gives up the whole flow, not just the request.
    case 17:
    case 20:
        return Abort();
    case 11:
    case 14:
        return GoForwardToState(9);
    case 15:
        return ChooseOtherName(slot);
    case 16:
    case 19:
        if (slot == 2) {
            FEPCOnlineForgotAccount* screen = FEPCOnlineForgotAccount::Current();
            if (screen == nullptr || screen->input == nullptr) return;
            // Read before GoForwardAndShow, which changes the sub-state; afterwards 19 could no
            // longer be told from 16.
            const bool forPassword = GetSubState() == 19;
            GoForwardAndShow(forPassword ? 20 : 17);
            if (forPassword)
                Connection().SendPassword(screen->input->GetText());
            else
                Connection().SendAccountName(screen->input->GetText());
        }
        return;
    case 18:
    case 21:
        return ToLoginScreen(false);
    default:
        return FEOnlineLoginStateManager::OnButtonSelected(button);
    }
}

void FEPCOnlineLoginStateManager::OnBack() {
    switch (GetSubState()) {
    case 6:
    case 25:
        return;
    case 7:
    case 10:
    case 17:
    case 20:
        return Abort();
    case 8:
        return GoBackToPackage(kSelectionPackage, 7, 1);
    case 9:
        // The cancel ends the service's session, after which nothing more
        // is reported: the flow goes with it rather than leave the player
        // on a form that nothing answers.
        Connection().CancelAccountCreation();
        return Abort();
    case 11:
    case 14:
        return GoBackToState(9);
    case 15:
        // The wait is up and auto login is off before the cancel is sent, so a callback from that
        // call finds both in place.
        GoBackAndShow(6);
        SetAutoLogin(false);
        return Connection().CancelAccountCreation();
    case 16:
    case 19:
        return ToLoginScreen(true);
    case 18:
    case 21:
        return ToLoginScreen(false);
    default:
        return FEOnlineLoginStateManager::OnBack();
    }
}

// Up and down matter here only while the keyboard is open. The text is committed to the current
// field; at the first field going up, or the last going down, nothing happens and the keyboard
// stays open.
void FEPCOnlineLoginStateManager::KeyboardStep(bool up) {
    FEKeyboardInput& keyboard = FEKeyboardInput::Get();
    if (!keyboard.IsActive()) return;
    FEPCOnlineAccountScreen* screen = nullptr;
    switch (GetSubState()) {
    case 8:
        screen = FEPCOnlineLogin::Current();
        break;
    case 9:
        screen = FEPCOnlineCreateAccount::Current();
        break;
    case 15:
        screen = FEPCOnlineAccountTaken::Current();
        break;
    case 16:
    case 19:
        screen = FEPCOnlineForgotAccount::Current();
        break;
    default:
        break;
    }
    // No account screen is there to take the text, so the keyboard is simply closed as accepted.
    if (screen == nullptr) return keyboard.Accept();
    if (up ? screen->IsFirstSelected() : screen->IsLastSelected()) return;
    screen->CommitKeyboardText();
}

void FEPCOnlineLoginStateManager::OnUp() {
    KeyboardStep(true);
}

void FEPCOnlineLoginStateManager::OnDown() {
    KeyboardStep(false);
}

void FEPCOnlineLoginStateManager::OnLoginFailed(int32_t code) {
    // The token is forgotten only if this login used it and the service refused it; after any
    // other failure it is kept for another try.
    if (tokenLogin && Connection().LoginRefused()) SetRememberedLoginToken("");
    tokenLogin = false;
    FEOnlineLoginStateManager::OnLoginFailed(code);
}

void FEPCOnlineLoginStateManager::OnLoginProgress() {
    // Both are needed: auto login with neither a token nor a password stored still ends at the
    // account choice.
    if (AutoLogin() && HasStoredLogin()) return LoginWithStoredCredentials();
    GoForwardToPackage(kSelectionPackage, 7, 1);
}

void FEPCOnlineLoginStateManager::OnAccountNeedsAttention() {
    // OnActivate rebuilds the form in sub-state 9 from the values CreateAccount stored.
    GoBackToPackage(kCreatePackage, 9, 1);
}

void FEPCOnlineLoginStateManager::OnLaterTermsOfService(const char*) {
    // The account form is asked for again in this run (another try after a
    // refusal, or the selection's new account once more): the terms were
    // accepted already, so the form comes up as after their acceptance.
    mFormAgain = true;
    GoForwardToPackage(kCreatePackage, 9, 1);
}

bool FEPCOnlineLoginStateManager::IsWaitingState(int subState) const {
    return subState == 6 || subState == 10 || subState == 17 || subState == 20 ||
           FEOnlineLoginStateManager::IsWaitingState(subState);
}

void FEPCOnlineLoginStateManager::OnPersonaList(const char* const* names, int32_t count) {
    // Only the pointer is kept, so the array must stay valid while the screen for a taken name
    // reads it. A null array or a negative count gives no suggestions, and a larger count is cut
    // to kPersonaCount.
    suggestedNames = names;
    suggestedCount = names == nullptr || count < 0
                         ? 0
                         : (count > ConnectionSys::kPersonaCount ? ConnectionSys::kPersonaCount : count);
    GoForwardToPackage(kTakenPackage, 15, 1);
}

void FEPCOnlineLoginStateManager::OnAccountNameReminderSent() {
    GoForwardAndShow(18);
}

void FEPCOnlineLoginStateManager::OnPasswordReminderSent() {
    GoForwardAndShow(21);
}

namespace {
FEStateManager* MakePCOnlineLogin(const FEFlowRequest& request) {
    return FEPCOnlineLoginStateManager::Create(request.parent, request.entryValue);
}
} // namespace

namespace {

// Shared by all menus: once one of them has made the offer, the others do not repeat it until
// ResetMenuLoginChoice.
bool gLoginOffered = false;

bool PushLogin(FEStateManager* menu, int entry, int subState) {
    // Create finds the flow by name, so RegisterPCOnlineLogin has to run first. Without a flow
    // nothing is pushed and the menu stays as it was.
    FEStateManager* login = FEFlows::Create(FEPCOnlineLoginStateManager::kFlowName, {menu, entry});
    if (login == nullptr) return false;
    menu->PushChild(login, subState);
    return true;
}

} // namespace

// Returns true only if a login was pushed. The offer is used up before the logged-in test, so a
// player who was logged in at that moment is not asked later either.
bool OfferMenuLogin(FEStateManager* menu, int entry, int subState) {
    if (menu == nullptr || gLoginOffered) return false;
    gLoginOffered = true;
    if (PCAccountConnectionService::Get().IsLoggedIn()) return false;
    return PushLogin(menu, entry, subState);
}

bool PushMenuLogin(FEStateManager* menu, int subState) {
    if (menu == nullptr) return false;
    // A running login is joined even if the offer was already used. Entry value 1 makes Start wait
    // for it in sub-state 4, and it counts as the offer.
    if (PCAccountConnectionService::Get().IsLoginInProgress()) {
        gLoginOffered = true;
        return PushLogin(menu, 1, subState);
    }
    return OfferMenuLogin(menu, 1, subState);
}

void ResetMenuLoginChoice() {
    gLoginOffered = false;
}

void RegisterPCOnlineLogin() {
    // On PC every flow's login is this one, whichever name it asks by.
    FEFlows::Register(FEPCOnlineLoginStateManager::kFlowName, &MakePCOnlineLogin);
    FEFlows::Register("FEOnlineLoginStateManager", &MakePCOnlineLogin);
    RegisterPCOnlineAccountScreens();
}
