#pragma once
// The online service's terms of service, fetched for the options screens:
// one request at a time, sent on the account service's connection with a
// 30 s limit; the text (at most 165,000 bytes of UTF-8) goes to the
// listener, which is then dropped. Game thread only.
#include <cstdint>

class OnlineTermsListener {
public:
    virtual ~OnlineTermsListener() = default;
    // The text lives only during the call.
    virtual void OnTermsText(const char* utf8) = 0;
    virtual void OnTermsFailed() = 0;
};

namespace OnlineTerms {

constexpr uint32_t kTimeoutMs = 30000;
constexpr int32_t kMaxTextBytes = 165000;

// Keeps the listener and sends the request; false (the listener not kept)
// when the service layer is not up or the request cannot be sent. A request
// still out is withdrawn first.
bool Fetch(OnlineTermsListener* listener);
// Drops the listener and withdraws the request: a late answer reaches
// nobody.
void Cancel();
bool Pending();

} // namespace OnlineTerms
