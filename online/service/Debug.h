#pragma once
// The service layer's debug output: one object through which every report of
// the layer goes, safe to call from any thread.
#include "net/socket/Socket.h"

#include <cstdarg>
#include <cstdint>

namespace Zorv {

class Debug {
public:
    using OutputFunction = void (*)(void* userData, const char* text);
    using AssertHook = void (*)(const char* expression, const char* file, long line);

    // Creates the object once through the layer's allocator; without an
    // allocator it reports the fact and creates nothing.
    static void Init();
    static Debug* Get();
    // Destroys the object (the layer's shutdown).
    static void Shutdown();

    virtual void Destroy();
    virtual void SetOutput(void* userData, OutputFunction output);
    virtual void SetAssertHook(AssertHook hook);
    virtual void Print(const char* text);
    // Formats into the format buffer, grown first to hold at least sizeHint
    // bytes; a longer text is cut at the buffer's end.
    virtual void Printf(int32_t sizeHint, const char* format, ...);
    void VPrintf(int32_t sizeHint, const char* format, va_list args);
    virtual int32_t Assert(const char* expression, const char* file, long line);
    virtual int32_t Verify(const char* expression, const char* file, long line);
    virtual int32_t Error(int32_t code, const char* expression, const char* file, long line);
    virtual bool HasOutput();

    // The default output: the console, each line prefixed with the local
    // time.
    static void ConsoleOutput(void* userData, const char* text);

    int32_t BufferSize() const { return bufferSize_; }

private:
    Debug();
    virtual ~Debug() = default;
    void Report(const char* expression, const char* file, long line);

    OutputFunction output_;
    void* userData_;
    AssertHook assertHook_;
    char* buffer_;
    int32_t bufferSize_;
    NetCriticalSection lock_;
};

// Printf through the debug object; nothing while there is none.
void DebugPrintf(int32_t sizeHint, const char* format, ...);

} // namespace Zorv
