/*
 * Fetches one small text file over HTTP after login and offers it, widened to 16-bit characters,
 * to the loading screens. Request builds the address and starts the transfer, which writes
 * straight into mText; OnAnswer checks the result, ends the text and sets mReceived, and only then
 * do the readers get anything but null. mTid is nonzero while a transfer is under way and keeps a
 * second one from starting.
 */
#include "online/play/screens/OnlineNewsText.h"

#include "core/Format.h"
#include "frontend/engine/text/LanguageTable.h"
#include "frontend/engine/text/Localizer.h"
#include "frontend/engine/text/TextConversion.h"
#include "frontend/screens/race/LoadingScreens.h"
#include "online/play/ConnectionSys.h"
#include "online/service/HttpFileService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"

#include <cstring>

namespace {

// The web file service's place among the hub's services.
constexpr int32_t kHttpFilePosition = 7;

std::string& Base() {
    static std::string base;
    return base;
}

Zorv::HttpTransferManager* Transfers() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    // The cast gives null for an empty place as well as for a service of another type, so callers
    // need a single null test.
    auto* files =
        hub != nullptr ? dynamic_cast<Zorv::HttpFileService*>(hub->Accessor(kHttpFilePosition)) : nullptr;
    return files != nullptr ? files->GetTransferManager() : nullptr;
}

} // namespace

OnlineNewsText& OnlineNewsText::Get() {
    static OnlineNewsText news;
    return news;
}

void OnlineNewsText::SetEditorialBase(const char* base) {
    Base() = base != nullptr ? base : "";
}

const std::string& OnlineNewsText::EditorialBase() {
    return Base();
}

void OnlineNewsText::Request() {
    if (!IsOnlineLoggedIn() || Base().empty() || mTid != 0) return;
    Zorv::HttpTransferManager* transfers = Transfers();
    if (transfers == nullptr) return;
    FormatStringN(mAddress, sizeof mAddress, "%s%s_%s_%s.txt", Base().c_str(), BuildRegionName(),
                  GetLanguageName(GetCurrentLanguageId()), "PC");
    // Cleared before the buffer is reused, so readers get null instead of a half-written text.
    mReceived = false;
    std::memset(mText, 0, sizeof mText);
    char buffer[kRequestBytes];
    Zorv::Packet request(buffer, sizeof buffer);
    // The last byte stays the text's end, whatever arrives.
    Zorv::HttpFileService::GetFile(request, mAddress, 0, mText, kTextBytes - 1);
    const int32_t tid = transfers->Send(
        request, Zorv::TransactionCallback::Bind<&OnlineNewsText::OnAnswer>(this), nullptr, kTimeoutMs);
    mTid = tid > 0 ? uint32_t(tid) : 0;
}

void OnlineNewsText::OnAnswer(Zorv::Packet& answer, void*) {
    // Cancel has already zeroed mTid, so a cancelled answer leaves before it could clear the id of
    // a newer request.
    if (answer.error == Zorv::kTxnCancelled || mTid == 0) return;
    mTid = 0;
    Zorv::HttpFileAnswer result;
    result.Decode(answer);
    // An answer with an error page is no news.
    if (answer.error != 0 || result.resultCode < 200 || result.resultCode > 299) return;
    // Clamped to 0..1023, the room before the end byte: a size of 5000 becomes 1023 and -1 becomes
    // 0.
    const int32_t size = result.size < kTextBytes - 1 ? (result.size > 0 ? result.size : 0) : kTextBytes - 1;
    mText[size] = 0;
    // UTF-8 never yields more 16-bit units than it has bytes, so a wide buffer of the same count
    // is enough.
    UTF8ToUCS2(mWide, kTextBytes, mText);
    mWide[kTextBytes - 1] = 0;
    mReceived = true;
}

void OnlineNewsText::Cancel() {
    const uint32_t tid = mTid;
    // Cleared before the transfer is cancelled, so an answer delivered during the call is ignored.
    mTid = 0;
    // Withdrawn even when the login is already gone: the transfer writes
    // into this object's buffer.
    if (tid != 0)
        if (Zorv::HttpTransferManager* transfers = Transfers()) transfers->Cancel(tid);
}

namespace {

// The loading screens' online tip reads the received text.
class NewsForLoadingScreens final : public LoadingScreenServices {
public:
    const uint16_t* OnlineNewsText() override { return ::OnlineNewsText::Get().WideText(); }
};

} // namespace

void InstallOnlineNewsText() {
    RegisterOnlineObject(OnlineObjectSlot::NewsText, &OnlineNewsText::Get());
    static NewsForLoadingScreens loading;
    LoadingScreenServicesService::Install(&loading);
}
