/*
 * A window without a screen: it keeps the state that a real one would have, queues messages and
 * calls the registered window procedure itself. Post adds to the queue, Peek or Get takes from it,
 * and Dispatch passes a message to the procedure. State is guarded by mutex_, so messages can be
 * posted from another thread. The procedure is called with the mutex released, which lets it call
 * back into the window.
 */
#include "platform/window/NullWindow.h"

namespace platform::window {

NullWindow::NullWindow() = default;

bool NullWindow::RegisterClass(const WindowClass& windowClass) {
    std::lock_guard lock(mutex_);
    return class_.Register(windowClass);
}

// Works on its arguments alone and therefore needs no lock.
Rect NullWindow::AdjustRect(const Rect& client, uint32_t style) {
    return AdjustForStyle(client, style);
}

bool NullWindow::Create(const WindowDesc& desc) {
    WindowProcFn proc;
    {
        std::lock_guard lock(mutex_);
        // Refuses a second window, a class name that was not registered and negative sizes, and
        // does so before any state has changed.
        if (exists_ || desc.className == nullptr || !class_.Names(desc.className) || desc.width < 0 ||
            desc.height < 0)
            return false;
        // Set before WM_CREATE is sent, so the procedure already sees an existing window.
        exists_ = true;
        title_ = desc.title != nullptr ? desc.title : "";
        style_ = desc.style;
        // Stored as edges, not as a size: 100 by 50 at (10, 20) becomes {10, 20, 110, 70}.
        window_ = {desc.x, desc.y, desc.x + desc.width, desc.y + desc.height};
        // WS_CAPTION consists of two bits, one of which is WS_BORDER. Comparing with the full mask
        // keeps a window with only a border from losing caption height.
        const int32_t caption = (desc.style & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
        // A window shorter than its caption gets a client height of 0 instead of a negative one.
        client_ = {0, 0, desc.width, desc.height - caption < 0 ? 0 : desc.height - caption};
        proc = class_.Get().proc;
    }
    proc(*this, WM_CREATE, 0, 0);
    return true;
}

void NullWindow::Destroy() {
    WindowProcFn proc;
    {
        std::lock_guard lock(mutex_);
        if (!exists_) return;
        proc = class_.Get().proc;
    }
    // Sent while exists_ is still true, so the procedure can use the handle during its clean-up. A
    // Destroy after that finds no window and sends nothing.
    proc(*this, WM_DESTROY, 0, 0);
    std::lock_guard lock(mutex_);
    exists_ = false;
}

bool NullWindow::Exists() const {
    std::lock_guard lock(mutex_);
    return exists_;
}

void* NullWindow::NativeHandle() {
    // The object's own address serves as a non-null token; it is no handle of the operating
    // system.
    return Exists() ? this : nullptr;
}

void NullWindow::Show() {
    std::lock_guard lock(mutex_);
    shown_ = true;
}

void NullWindow::SetStyle(uint32_t style) {
    std::lock_guard lock(mutex_);
    // Only the stored style changes; the window and client rectangles keep their values from
    // Create.
    style_ = style;
}

bool NullWindow::IsIconic() const {
    std::lock_guard lock(mutex_);
    return iconic_;
}

Rect NullWindow::WindowRect() const {
    std::lock_guard lock(mutex_);
    return window_;
}

Rect NullWindow::ClientRect() const {
    std::lock_guard lock(mutex_);
    return client_;
}

bool NullWindow::Peek(Message& out, bool remove) {
    std::lock_guard lock(mutex_);
    // Returns at once when nothing is queued, unlike Get. Without remove, the same message is seen
    // again by the next call.
    if (queue_.empty()) return false;
    out = queue_.front();
    if (remove) queue_.pop_front();
    return true;
}

bool NullWindow::Get(Message& out) {
    std::unique_lock lock(mutex_);
    // The condition covers both a message posted before the wait began and a wake-up without one.
    arrived_.wait(lock, [this] { return !queue_.empty(); });
    out = queue_.front();
    queue_.pop_front();
    // WM_QUIT is taken from the queue and copied out as well; false is what ends the caller's
    // message loop.
    return out.message != WM_QUIT;
}

void NullWindow::Post(uint32_t message, uint32_t wParam, int32_t lParam) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back({message, wParam, lParam});
    }
    // Notifies after the lock is released, so that a woken Get does not have to wait for this
    // thread to let go of it.
    arrived_.notify_all();
}

void NullWindow::PostQuit(int32_t code) {
    // The exit code travels in wParam; a code of -1 arrives as 0xFFFFFFFF.
    Post(WM_QUIT, uint32_t(code), 0);
}

int32_t NullWindow::Dispatch(const Message& message) {
    WindowProcFn proc;
    {
        std::lock_guard lock(mutex_);
        proc = class_.Get().proc;
        // A size message carries the window's new state with it.
        if (message.message == WM_SIZE) iconic_ = message.wParam == SIZE_MINIMIZED;
    }
    // Without a registered class there is no procedure to call, and WM_QUIT is meant for the
    // message loop, not for the window.
    if (proc == nullptr || message.message == WM_QUIT) return 0;
    return proc(*this, message.message, message.wParam, message.lParam);
}

int32_t NullWindow::DefaultProc(uint32_t, uint32_t, int32_t) {
    std::lock_guard lock(mutex_);
    // Counts the messages that the procedure passed on, so tests can tell them from the handled
    // ones.
    ++defaultCalls_;
    return 0;
}

void NullWindow::BeginEndPaint() {
    std::lock_guard lock(mutex_);
    ++paints_;
}

int32_t NullWindow::ShowCursor(bool show) {
    std::lock_guard lock(mutex_);
    // This is a counter, not a switch: two calls to hide need two calls to show before it is back
    // where it was.
    cursorCount_ += show ? 1 : -1;
    return cursorCount_;
}

void NullWindow::ClearCursorImage() {
    std::lock_guard lock(mutex_);
    cursorCleared_ = true;
}

void NullWindow::CursorPos(int32_t& x, int32_t& y) const {
    std::lock_guard lock(mutex_);
    x = cursorX_;
    y = cursorY_;
}

void NullWindow::SetCapture(bool on) {
    std::lock_guard lock(mutex_);
    captured_ = on;
}

void NullWindow::SendZeroMouseMove() {
    std::lock_guard lock(mutex_);
    ++zeroMoves_;
}

bool NullWindow::GetAccessKeys(AccessKeys which, void* record, uint32_t size) {
    std::lock_guard lock(mutex_);
    return access_.Read(which, record, size);
}

bool NullWindow::SetAccessKeys(AccessKeys which, const void* record, uint32_t size) {
    std::lock_guard lock(mutex_);
    return access_.Write(which, record, size);
}

void NullWindow::SetStoredAccessKeys(AccessKeys which, const void* record, uint32_t size) {
    // Writes to the same store that GetAccessKeys reads and drops the result, so a rejected record
    // goes unnoticed here.
    SetAccessKeys(which, record, size);
}

void NullWindow::DesktopSize(int32_t& width, int32_t& height) const {
    std::lock_guard lock(mutex_);
    width = desktopW_;
    height = desktopH_;
}

void NullWindow::SetIconic(bool iconic) {
    std::lock_guard lock(mutex_);
    // Changes the flag without posting a WM_SIZE; the next WM_SIZE dispatched overwrites it.
    iconic_ = iconic;
}

void NullWindow::SetCursor(int32_t x, int32_t y) {
    // Sets what CursorPos reports; no mouse message is queued.
    std::lock_guard lock(mutex_);
    cursorX_ = x;
    cursorY_ = y;
}

void NullWindow::SetDesktop(int32_t width, int32_t height) {
    std::lock_guard lock(mutex_);
    desktopW_ = width;
    desktopH_ = height;
}

int32_t NullWindow::CursorCounter() const {
    std::lock_guard lock(mutex_);
    return cursorCount_;
}

bool NullWindow::CursorImageCleared() const {
    std::lock_guard lock(mutex_);
    return cursorCleared_;
}

bool NullWindow::Captured() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

int NullWindow::ZeroMoves() const {
    std::lock_guard lock(mutex_);
    return zeroMoves_;
}

int NullWindow::Paints() const {
    std::lock_guard lock(mutex_);
    return paints_;
}

int NullWindow::DefaultCalls() const {
    std::lock_guard lock(mutex_);
    return defaultCalls_;
}

size_t NullWindow::QueueLength() const {
    std::lock_guard lock(mutex_);
    // A snapshot: another thread may post or take a message right after the lock is released.
    return queue_.size();
}

uint32_t NullWindow::Style() const {
    std::lock_guard lock(mutex_);
    return style_;
}

} // namespace platform::window
