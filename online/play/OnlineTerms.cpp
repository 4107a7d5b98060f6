/*
 * Sends one request for the terms text and passes the answer, or a failure, to a single listener.
 * Fetch withdraws an earlier request, sends a new one and notes its tid; the transaction manager
 * later calls OnAnswer, which clears the request before it tells the listener. Both sides share
 * gRequest, where a nonzero tid means that a request is out.
 */
#include "online/play/OnlineTerms.h"

#include "online/service/AccountService.h"
#include "online/service/Packet.h"
#include "online/service/ServiceHub.h"
#include "online/service/TransactionManager.h"

#include <cstddef>
#include <vector>

namespace {

struct TermsRequest {
    OnlineTermsListener* listener = nullptr;
    uint32_t tid = 0;
    void OnAnswer(Zorv::Packet& answer, void*);
};

TermsRequest gRequest;

Zorv::TransactionManager* AccountManager() {
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::AccountService* account = hub != nullptr ? hub->GetAccountService() : nullptr;
    return account != nullptr ? account->GetTransactionManager() : nullptr;
}

void TermsRequest::OnAnswer(Zorv::Packet& answer, void*) {
    // A withdrawn request could answer after Fetch has filled gRequest again, so this path must
    // leave the listener and tid alone.
    if (answer.error == Zorv::kTxnCancelled) return;
    // Both fields are cleared before the listener is called, so it may call Fetch from its
    // callback without the new request being wiped.
    tid = 0;
    OnlineTermsListener* to = listener;
    listener = nullptr;
    if (to == nullptr) return;
    if (answer.error != 0 || answer.GetErrorCode() != 0) {
        to->OnTermsFailed();
        return;
    }
    // The text within its bound, whatever the answer holds.
    int32_t length = answer.GetStringLength("tos");
    if (length < 0) length = 0;
    if (length > OnlineTerms::kMaxTextBytes) length = OnlineTerms::kMaxTextBytes;
    // One byte more than the text, for the terminator: a length of 200,000 is cut to 165,000 and
    // the buffer is 165,001 bytes.
    std::vector<char> text(size_t(length) + 1, 0);
    if (!answer.GetString("tos", text.data(), length + 1)) text[0] = 0;
    text[size_t(length)] = 0;
    to->OnTermsText(text.data());
}

} // namespace

namespace OnlineTerms {

bool Fetch(OnlineTermsListener* listener) {
    Cancel();
    Zorv::ServiceHubImpl* hub = Zorv::GetServiceHub();
    Zorv::AccountService* account = hub != nullptr ? hub->GetAccountService() : nullptr;
    Zorv::TransactionManager* manager = AccountManager();
    if (listener == nullptr || account == nullptr || manager == nullptr) return false;
    Zorv::Packet request;
    account->GetTos(request, nullptr);
    if (request.GetErrorCode() != 0) return false;
    gRequest.listener = listener;
    const int32_t code = manager->Send(
        request, Zorv::TransactionCallback::Bind<&TermsRequest::OnAnswer>(&gRequest), nullptr, kTimeoutMs);
    if (code != 0 || request.tid == 0) {
        gRequest.listener = nullptr;
        return false;
    }
    gRequest.tid = request.tid;
    return true;
}

void Cancel() {
    gRequest.listener = nullptr;
    const uint32_t tid = gRequest.tid;
    gRequest.tid = 0;
    if (tid == 0) return;
    if (Zorv::TransactionManager* manager = AccountManager()) manager->Cancel(tid);
}

bool Pending() {
    return gRequest.tid != 0;
}

} // namespace OnlineTerms
