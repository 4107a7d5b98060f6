#pragma once
// Collects what the service layer writes to its debug output while it
// lives; creates the allocator and the debug object when they are missing
// and removes what it created.
#include <string>

namespace svctest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::string& Text() const { return text_; }
    void Clear() { text_.clear(); }
    bool Contains(const std::string& piece) const { return text_.find(piece) != std::string::npos; }
    // How often the piece occurs.
    int Count(const std::string& piece) const;

private:
    static void Output(void* self, const char* text);
    std::string text_;
    bool madeAllocator_ = false;
    bool madeDebug_ = false;
};

} // namespace svctest
