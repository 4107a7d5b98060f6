/*
 * Keeps a window's registered class and its accessibility records as copies. Register checks its
 * input before it stores anything, and Read and Write share one check, so a refused call leaves
 * both sides as they were.
 */
#include "platform/window/WindowParts.h"

#include <cstring>

namespace platform::window {

bool RegisteredClass::Register(const WindowClass& windowClass) {
    if (windowClass.proc == nullptr || windowClass.className == nullptr) return false;
    class_ = windowClass;
    name_ = windowClass.className;
    // Points the stored class at the string owned here instead of the caller's buffer, so name_
    // has to be assigned first.
    class_.className = name_.c_str();
    return true;
}

namespace {
bool Fits(AccessKeys which, const void* record, uint32_t size) {
    const int i = int(which);
    return i >= 0 && i <= 2 && record != nullptr && size == kAccessRecordSize[i];
}
} // namespace

bool AccessKeyRecords::Read(AccessKeys which, void* record, uint32_t size) const {
    if (!Fits(which, record, size)) return false;
    std::memcpy(record, records_[int(which)], size);
    return true;
}

bool AccessKeyRecords::Write(AccessKeys which, const void* record, uint32_t size) {
    if (!Fits(which, record, size)) return false;
    std::memcpy(records_[int(which)], record, size);
    return true;
}

} // namespace platform::window
