/*
 * Runs memory-card event tasks and makes the copies of names and texts they carry, so that an
 * event can be delivered after the caller's strings are gone. A task that reaches a screen is left
 * for the handler to finish; one without a screen finishes itself.
 */
#include "save/MemcardTasks.h"

#include "core/MemoryPool.h"
#include "save/QRVMemcardInterface.h"

#include <cstring>

namespace QZ::Memcard {
namespace {

constexpr int32_t kMaxButtons = 4;
constexpr size_t kMaxTextChars = 1024;
constexpr const char* kLabel = "MEMCARD: OnShowMessageTask LocalMsg";

// Keeps at most 1023 characters plus the terminator. Null text becomes an empty string, so a null
// result means the allocation failed.
char16_t* CopyText(const char16_t* text) {
    size_t n = 0;
    if (text)
        while (n < kMaxTextChars - 1 && text[n])
            ++n;
    auto* copy =
        static_cast<char16_t*>(PoolMallocImpl(static_cast<int>((n + 1) * sizeof(char16_t)), kLabel, 0));
    if (!copy) return nullptr;
    if (n) std::memcpy(copy, text, n * sizeof(char16_t));
    copy[n] = 0;
    return copy;
}

} // namespace

bool MemcardTask::Execute() {
    // Set before Deliver, and no member is touched after it, so a handler may finish the task
    // during the call.
    mDone = 1;
    SetState(kStateRunning);
    QRVMemcardInterface* iface = QRVMemcardInterface::Get();
    IMemcardScreen* screen = iface ? iface->GetRegisteredScreen() : nullptr;
    if (!screen) {
        QRVMemcardInterface::FinishTask();
        return true;
    }
    Deliver(*screen);
    return true;
}

MemcardNameTask::MemcardNameTask(const char* name) {
    // The zeroed last byte of mName terminates a name cut at 31 characters.
    if (name) std::strncpy(mName, name, sizeof(mName) - 1);
}

OnShowMessageTask::OnShowMessageTask(const char16_t* title, int32_t count, const char16_t* const* buttons) {
    if (count < 0) count = 0;
    if (count > kMaxButtons) count = kMaxButtons;
    mMessage.title = CopyText(title);
    if (count > 0) {
        mMessage.buttons =
            static_cast<char16_t**>(PoolMallocImpl(static_cast<int>(count * sizeof(char16_t*)), kLabel, 0));
        if (mMessage.buttons) {
            // The count is set only once the array exists, so the destructor never indexes a null
            // array.
            mMessage.count = count;
            for (int32_t i = 0; i < count; ++i)
                mMessage.buttons[i] = CopyText(buttons ? buttons[i] : nullptr);
        }
    }
}

OnShowMessageTask::~OnShowMessageTask() {
    if (mMessage.title) PoolFree(mMessage.title);
    for (int32_t i = 0; i < mMessage.count; ++i)
        if (mMessage.buttons[i]) PoolFree(mMessage.buttons[i]);
    if (mMessage.buttons) PoolFree(mMessage.buttons);
}

} // namespace QZ::Memcard
