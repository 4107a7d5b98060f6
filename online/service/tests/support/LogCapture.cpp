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
    if (Zorv::Debug* debug = Zorv::Debug::Get()) debug->SetOutput(nullptr, nullptr);
    if (madeDebug_) Zorv::Debug::Shutdown();
    if (madeAllocator_) Zorv::Allocator::Shutdown();
}

void LogCapture::Output(void* self, const char* text) {
    static_cast<LogCapture*>(self)->text_ += text;
}

int LogCapture::Count(const std::string& piece) const {
    int n = 0;
    for (size_t at = text_.find(piece); at != std::string::npos; at = text_.find(piece, at + piece.size()))
        ++n;
    return n;
}

} // namespace svctest
