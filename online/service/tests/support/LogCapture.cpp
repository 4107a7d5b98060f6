/*
 * Hooks a static callback into the debug object, which hands the capture back as the self pointer,
 * and appends each text to one string. Whatever the constructor had to create is flagged, and the
 * destructor shuts down just that, in reverse order.
 */
#include "online/service/tests/support/LogCapture.h"

#include "online/service/Allocator.h"
#include "online/service/Debug.h"

namespace svctest {

LogCapture::LogCapture() {
    if (Zorv::Allocator::Get() == nullptr) {
        Zorv::Allocator::Init(nullptr, nullptr);
        madeAllocator_ = true;
    }
    if (Zorv::Debug::Get() == nullptr) {
        Zorv::Debug::Init();
        madeDebug_ = true;
    }
    Zorv::Debug::Get()->SetOutput(this, Output);
}

LogCapture::~LogCapture() {
    // Unhooked first, because a debug object that outlives the capture would otherwise call back
    // into a destroyed one.
    if (Zorv::Debug* debug = Zorv::Debug::Get()) debug->SetOutput(nullptr, nullptr);
    if (madeDebug_) Zorv::Debug::Shutdown();
    if (madeAllocator_) Zorv::Allocator::Shutdown();
}

void LogCapture::Output(void* self, const char* text) {
    auto* capture = static_cast<LogCapture*>(self);
    std::lock_guard<std::mutex> lock(capture->mutex_);
    capture->text_ += text;
}

// Returns a copy made under the lock, so the caller can examine it while other threads go on
// writing.
std::string LogCapture::Text() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
}

void LogCapture::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    text_.clear();
}

bool LogCapture::Contains(const std::string& piece) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_.find(piece) != std::string::npos;
}

int LogCapture::Count(const std::string& piece) const {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    // The search resumes behind each match, so overlapping hits count once: "aa" occurs once in
    // "aaa" and twice in "aaaa".
    for (size_t at = text_.find(piece); at != std::string::npos; at = text_.find(piece, at + piece.size()))
        ++n;
    return n;
}

} // namespace svctest
