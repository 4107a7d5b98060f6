/*
 * Turns the kind passed by the pusher into a message when the screen is built, and into a quit
 * when it is destroyed. The constructor prints the message and then queues a package message that
 * fits the box to its line count. Closing input only pops the package: the quit is in the
 * destructor, so it happens however the screen is removed. The kind, fixed at construction, is all
 * that the two ends share.
 */
#include "frontend/screens/race/FeOnlineDisconnect.h"

#include "frontend/engine/fe/FEObject.h"
#include "frontend/engine/framework/FEFont.h"
#include "frontend/engine/framework/FEngUtil.h"
#include "frontend/engine/framework/cFEng.h"
#include "frontend/engine/text/FEFormat.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/screens/common/FEShellServices.h"
#include "frontend/screens/race/FERaceMessages.h"

#include "core/Hash.h"
#include "frontend/dal/DALInterface.h"

namespace {

constexpr uint32_t kCloseA = 0xC12E9E27u, kCloseB = 0xEBFCDA65u;
constexpr DALDataId kDalLeftRaceValue = 6006;

// Gives an empty string for a missing translation, so the formatter is not handed a null.
const char* Text(uint32_t hash) {
    const char* text = GetLocalizedString(hash);
    return text != nullptr ? text : "";
}

} // namespace

// Each flag matters to one kind only and is ignored for the others. A kind outside 0 to 7 gives 0,
// and the constructor then leaves the message object as it was.
uint32_t FeOnlineDisconnect::MessageOf(int kind, bool connectionState7, bool monitorPending) {
    switch (kind) {
    case 0:
        return connectionState7 ? 0xA47A6CAFu : 0xC29CA9A4u;
    case 1:
        return monitorPending ? 0x132E2DEAu : 0xF828FAE7u;
    case 2:
        return 0xBCD439ABu;
    case 3:
        return 0xDFF71F5Eu;
    case 4:
        return 0xCA571225u;
    case 5:
        return 0x92F224FBu;
    case 6:
        return 0x46E2BE0Fu;
    case 7:
        return 0x9FEA94F9u;
    default:
        return 0;
    }
}

// The default covers kinds 0, 1 and 7 and also unknown ones: kind 9 would print nothing yet still
// quit with reason 2.
int FeOnlineDisconnect::QuitReason(int kind) {
    switch (kind) {
    case 2:
    case 3:
        return 8;
    case 4:
    case 5:
    case 6:
        return 0;
    default:
        return 2;
    }
}

FeOnlineDisconnect::FeOnlineDisconnect(const ScreenConstructorData& data)
    : MenuScreen(data), mKind(data.callerValue) {
    FEShellServices& online = FEShellServicesService::Get();
    // The kind is tested first on both lines, so the pending flag is taken for kind 1 alone.
    const bool state7 = mKind == 0 && online.ConnectionState() == 7;
    const bool pending = mKind == 1 && online.TakeMonitorPendingFlag();
    const uint32_t message = MessageOf(mKind, state7, pending);
    FEObject* text = mPackage != nullptr ? mPackage->FindObjectByHash(kMessageObject) : nullptr;
    if (message != 0 && text != nullptr) {
        if (mKind == 0 || mKind == 1)
            FEPrintfObject(text, "{0:s} {1:s}", Text(message), Text(kFollowUp));
        else
            FEPrintfObject(text, "{0:s}", Text(message));
    }
    // The package sizes its box by the lines the main text needs.
    FEObject* main = mPackage != nullptr ? mPackage->FindObjectByHash(FEHashUpper("MAIN_STRING")) : nullptr;
    // The type has to be checked before the cast, since the lookup by hash can return an object
    // that is no string.
    if (main != nullptr && main->type == FEObjType_String) {
        const auto* string = static_cast<const FEString*>(main);
        const FEFont* font = FindFont(main->handle);
        if (font != nullptr && string->GetText() != nullptr) {
            const int lines = LineCount(font, string->GetText(), string->leading, string->justification,
                                        string->maxWidth, true);
            // A text that needs three lines queues the message named SET_3.
            QueueForPackage(FEHashNumbered("SET_%d", lines));
        }
    }
}

FeOnlineDisconnect::~FeOnlineDisconnect() {
    // Must stay above the early return: kind 5 has quit reason 0 and would never get here below
    // it.
    if (mKind == 5) FEShellServicesService::Get().ClearOnlineFrontEndFlag();
    const int reason = QuitReason(mKind);
    if (reason == 0) return;
    // The value and the requested mode are set before the notice is posted, so they are in place
    // for whoever handles it.
    ScreenDataAccess().SetInt(kDalLeftRaceValue, -1, -1, -1, -1);
    FERequestedMode::Set(4);
    PostNotifyEscaped(reason);
}

void FeOnlineDisconnect::NotificationMessage(uint32_t message, FEObject*, uint32_t, FEPackage*) {
    if (message != kCloseA && message != kCloseB) return;
    if (cFEng* feng = cFEng::Get()) feng->PopModalPackageAndResume();
}

MenuScreen* CreateFeOnlineDisconnect(const ScreenConstructorData& data) {
    return new FeOnlineDisconnect(data);
}
