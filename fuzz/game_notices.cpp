// Message subjects of other players read as game notices: any bytes as the
// subject and the sender's name go through the notice reader, the sentence
// expansion into buffers of every size, and the game's messenger side's
// handling of a received message. A subject is a notice exactly when the
// reader says so; the sentence stays inside its buffer, terminated; a text
// that is no notice leaves the buffer as it was.
#include "online/play/screens/GameMessenger.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct Sink final : MessengerNoticeSink {
    int chats = 0, notices = 0;
    void ShowMessengerNotice(int, int) override {}
    void OnBuddyRequest(const char*) override {}
    void OnChatMessage(const char* sender) override {
        if (sender == nullptr) std::abort();
        ++chats;
    }
    void OnGameInvitation(const char*) override {}
    void OnInvitationDeclined(const char*) override {}
    void OnInvitationRevoked(const char*) override {}
    void OnGameNotice(const char* sender, const char* code) override {
        if (sender == nullptr || code == nullptr) std::abort();
        ++notices;
    }
};

constexpr char kCanary = 0x5A;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte: the sentence buffer's size (1-64, or the full one).
    const int bufferSize = data[0] % 65 == 0 ? GameMessenger::kNoticeSize : data[0] % 65;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // Subject, then the sender's name after the first 0 byte.
    const std::string subject = rest.substr(0, rest.find('\0'));
    const size_t split = rest.find('\0');
    const std::string sender = split == std::string::npos ? "" : rest.substr(split + 1).c_str();

    const int number = GameNotices::Number(subject.c_str());
    if (number < -1 || number >= GameNotices::kCount) std::abort();

    std::string buffer(size_t(bufferSize) + 8, kCanary);
    buffer[0] = '\0';
    const std::string before = buffer;
    const int expanded = GameNotices::Expand(&buffer[0], bufferSize, subject.c_str(), sender.c_str());
    if (expanded != number) std::abort();
    for (size_t i = size_t(bufferSize); i < buffer.size(); ++i)
        if (buffer[i] != kCanary) std::abort();
    if (number < 0 && buffer != before) std::abort();
    if (std::memchr(buffer.data(), '\0', size_t(bufferSize)) == nullptr) std::abort();

    // A formatted code reads back as its own number.
    char code[GameMessenger::kNoticeSize];
    for (int n = 0; n < GameNotices::kCount; ++n)
        if (GameNotices::Format(code, sizeof code, n, nullptr) && GameNotices::Number(code) != n) std::abort();

    // The messenger side: a notice or a chat line, never both.
    Sink sink;
    GameMessenger::SetNoticeSink(&sink);
    {
        GameMessenger glue(nullptr);
        Zorv::MessengerMessage message;
        message.subject = subject.c_str();
        message.body = "";
        message.incoming = true;
        message.unread = true;
        std::snprintf(message.sender, sizeof message.sender, "%s", sender.c_str());
        glue.OnMessageReceived(&message);
        const bool notice = !subject.empty() && number >= 0;
        if (sink.notices != (notice ? 1 : 0) || sink.chats != (notice ? 0 : 1)) std::abort();
        if (message.Unread() == notice) std::abort();
    }
    GameMessenger::SetNoticeSink(nullptr);
    return 0;
}
