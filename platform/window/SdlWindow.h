#pragma once
// The game window over SDL2. SDL's events become the messages the game's
// window procedure switches on, one message per peek:
//
//   quit, window close          WM_CLOSE
//   minimised / restored        WM_SIZE (SIZE_MINIMIZED / 0 with the size)
//   resized                     WM_SIZE 0 with the new client size
//   focus gained / lost         WM_ACTIVATE then WM_ACTIVATEAPP
//   exposed                     WM_PAINT
//   key down                    WM_KEYDOWN with the virtual key, then WM_CHAR
//                               8, 9, 13 or 27 for Backspace, Tab, Return and
//                               Escape (they bring no text)
//   text                        WM_CHAR per character (UTF-8 decoded)
//   left / right button         WM_LBUTTON* / WM_RBUTTON*
//   wheel                       WM_MOUSEWHEEL, 120 per notch
//
// Posted messages travel through SDL's own queue, so they keep their order
// with the events and wake a blocking Get on the pumping thread. The window is
// created and pumped on one thread (the render thread); Post may come from
// any thread. State such as the minimised flag and the client size follows
// the events, never queried window flags (a display without a window manager
// answers those late or not at all).
#include "platform/window/Window.h"
#include "platform/window/WindowParts.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace platform::window {

class SdlWindow : public IWindow {
public:
    SdlWindow();
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    // True when SDL's video can start (a display is reachable); otherwise
    // false with SDL's reason. Leaves the video subsystem as it was.
    static bool DisplayAvailable(std::string& why);

    bool RegisterClass(const WindowClass& windowClass) override;
    Rect AdjustRect(const Rect& client, uint32_t style) override;
    bool Create(const WindowDesc& desc) override;
    void Destroy() override;
    bool Exists() const override;
    void* NativeHandle() override;

    void Update() override {}
    void Show() override;
    void Focus() override;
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
    void BeginEndPaint() override {}

    int32_t ShowCursor(bool show) override;
    void ClearCursorImage() override;
    void CursorPos(int32_t& x, int32_t& y) const override;
    void SetCapture(bool on) override;
    void SendZeroMouseMove() override;

    bool GetAccessKeys(AccessKeys which, void* record, uint32_t size) override;
    bool SetAccessKeys(AccessKeys which, const void* record, uint32_t size) override;

    void DesktopSize(int32_t& width, int32_t& height) const override;
    int32_t OsMajorVersion() const override { return 6; }

    // Called for every SDL event the pump takes, before it is translated,
    // on the pumping thread (the input backend fills its keyboard and mouse
    // snapshot from it).
    void SetEventObserver(std::function<void(const SDL_Event&)> observer);

    // Turns one SDL event into the window's messages (appended to out).
    void TranslateEvent(const SDL_Event& event, std::deque<Message>& out);

private:
    bool StartVideo() const;
    static void FullScreenPlace(int32_t& x, int32_t& y, int32_t& width, int32_t& height);
    // Moves SDL events into the message queue until it holds one message.
    void Fill();
    void Take(const SDL_Event& event);

    mutable std::mutex mutex_;
    std::deque<Message> queue_;
    std::function<void(const SDL_Event&)> observer_;
    RegisteredClass class_;
    SDL_Window* window_ = nullptr;
    mutable bool video_ = false;
    bool events_ = false;
    bool iconic_ = false;
    bool screenSaverOff_ = false;
    uint32_t style_ = 0;
    Rect windowRect_{};
    Rect client_{};
    int32_t cursorCount_ = 0;
    AccessKeyRecords access_;
};

// Decodes UTF-8 text into code points, skipping bytes that do not form a
// valid, shortest-form character; stops at a zero byte or after `size` bytes.
void DecodeUtf8(const char* text, size_t size, std::deque<uint32_t>& out);

} // namespace platform::window
