/*
 * Lets code written against IWindow run where there is no display. Its state is held in plain
 * members, which a test prepares through the scripting setters and reads back through the
 * inspection getters after the code under test has run. Update, Focus and Translate have empty
 * bodies, so calling them leaves no trace to inspect. A mutex and a condition variable sit beside
 * the message queue, as posting and waiting may happen on different threads.
 */
#pragma once
// The headless window: fixed rectangles from the create size, a scripted
// message queue (tests and the headless backend post close, minimise,
// restore, activation, keys, characters, buttons) and the cursor, capture,
// accessibility records and desktop size stored for inspection.
#include "platform/window/Window.h"
#include "platform/window/WindowParts.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace platform::window {

class NullWindow : public IWindow {
public:
    NullWindow();

    bool RegisterClass(const WindowClass& windowClass) override;
    Rect AdjustRect(const Rect& client, uint32_t style) override;
    bool Create(const WindowDesc& desc) override;
    void Destroy() override;
    bool Exists() const override;
    void* NativeHandle() override;

    void Update() override {}
    void Show() override;
    void Focus() override {}
    void SetStyle(uint32_t style) override;
    bool IsIconic() const override;
    Rect WindowRect() const override;
    Rect ClientRect() const override;

    bool Peek(Message& out, bool remove) override;
    bool Get(Message& out) override;
    void Post(uint32_t message, uint32_t wParam, int32_t lParam) override;
    void PostQuit(int32_t code) override;
    void Translate(const Message&) override {}
    int32_t Dispatch(const Message& message) override;
    int32_t DefaultProc(uint32_t message, uint32_t wParam, int32_t lParam) override;
    void BeginEndPaint() override;

    int32_t ShowCursor(bool show) override;
    void ClearCursorImage() override;
    void CursorPos(int32_t& x, int32_t& y) const override;
    void SetCapture(bool on) override;
    void SendZeroMouseMove() override;

    bool GetAccessKeys(AccessKeys which, void* record, uint32_t size) override;
    bool SetAccessKeys(AccessKeys which, const void* record, uint32_t size) override;

    void DesktopSize(int32_t& width, int32_t& height) const override;
    int32_t OsMajorVersion() const override { return osMajor_; }

    // Scripting and inspection.
    void SetIconic(bool iconic);
    void SetCursor(int32_t x, int32_t y);
    void SetDesktop(int32_t width, int32_t height);
    // Neither this setter nor OsMajorVersion takes mutex_, so the number belongs to the set-up,
    // before other threads use the window.
    void SetOsMajorVersion(int32_t major) { osMajor_ = major; }
    // Replaces a stored accessibility record (the system's own settings).
    void SetStoredAccessKeys(AccessKeys which, const void* record, uint32_t size);
    // The pointer carries no length; kAccessRecordSize gives 8 bytes for Sticky and Toggle and 24
    // for Filter.
    const uint8_t* StoredAccessKeys(AccessKeys which) const { return access_.Stored(which); }
    int32_t CursorCounter() const;
    bool CursorImageCleared() const;
    bool Captured() const;
    int ZeroMoves() const;
    int Paints() const;
    int DefaultCalls() const;
    size_t QueueLength() const;
    uint32_t Style() const;
    // A reference to the member, not a copy: it must not outlive the window.
    const std::string& Title() const { return title_; }
    const WindowClass& Class() const { return class_.Get(); }

private:
    // Mutable so that const queries such as IsIconic and QueueLength are able to lock it.
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Message> queue_;
    RegisteredClass class_;
    std::string title_;
    bool exists_ = false;
    bool shown_ = false;
    bool iconic_ = false;
    uint32_t style_ = 0;
    Rect window_{};
    Rect client_{};
    int32_t cursorCount_ = 0;
    bool cursorCleared_ = false;
    int32_t cursorX_ = 0, cursorY_ = 0;
    bool captured_ = false;
    int zeroMoves_ = 0;
    int paints_ = 0;
    int defaultCalls_ = 0;
    // The desktop reported until SetDesktop scripts another.
    int32_t desktopW_ = 1024, desktopH_ = 768;
    // Starts at the same major version that SdlWindow reports.
    int32_t osMajor_ = 6;
    AccessKeyRecords access_;
};

} // namespace platform::window
