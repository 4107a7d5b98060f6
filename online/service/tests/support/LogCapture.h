#pragma once
// Collects what the service layer writes to its debug output while it
// lives; creates the allocator and the debug object when they are missing
// and removes what it created. The service's threads may write while the
// test reads: every access takes the capture's lock.
#include <mutex>
#include <string>

namespace svctest {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text() const;
    void Clear();
    bool Contains(const std::string& piece) const;
    // How often the piece occurs.
    int Count(const std::string& piece) const;

private:
    static void Output(void* self, const char* text);
    mutable std::mutex mutex_;
    std::string text_;
    bool madeAllocator_ = false;
    bool madeDebug_ = false;
};

} // namespace svctest
