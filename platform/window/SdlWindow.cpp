/*
 * Runs the game's window on SDL2 and feeds its window procedure. Peek and Get draw SDL events
 * through Fill and Take; Take shows an event to the observer, then TranslateEvent appends the
 * resulting messages to queue_. Post sends its messages through SDL's queue, so they come back
 * along the same path. A class must be registered before Create, which looks up its name and
 * procedure. mutex_ guards the queue and the window state, but is released before the observer or
 * the window procedure runs, because either may call back into the window and the mutex is not
 * recursive.
 */
#include "platform/window/SdlWindow.h"

#include "platform/sys/LibraryOutput.h"
#include "platform/window/SdlKeys.h"
#include "platform/window/SdlVideo.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>

namespace platform::window {

namespace {

constexpr uint32_t WA_ACTIVE = 1;
constexpr uint32_t SIZE_RESTORED = 0;
constexpr uint32_t MK_LBUTTON = 0x1;
constexpr uint32_t MK_RBUTTON = 0x2;
constexpr int32_t kWheelDelta = 120;

// The SDL event type that carries posted messages; registered once.
uint32_t PostedEventType() {
    // A local static is initialised once even when threads race here, so Post and the pumping
    // thread agree on the number.
    static const uint32_t type = SDL_RegisterEvents(1);
    return type;
}

int32_t PackPoint(int32_t x, int32_t y) {
    // x goes in the low half and y in the high half. The uint16_t casts keep a negative x from
    // spreading its sign bits over y: (-1, 2) packs to 0x0002FFFF.
    return int32_t((uint32_t(uint16_t(y)) << 16) | uint16_t(x));
}

// A client size for WM_SIZE: each half clamped to 0..65535.
int32_t PackSize(int32_t w, int32_t h) {
    // Clamping rather than truncating keeps a huge size huge: a width of 70000 becomes 65535,
    // where a plain cast would give 4464.
    const uint32_t cw = uint32_t(std::clamp(w, 0, 0xFFFF));
    const uint32_t ch = uint32_t(std::clamp(h, 0, 0xFFFF));
    return int32_t((ch << 16) | cw);
}

} // namespace

void DecodeUtf8(const char* text, size_t size, std::deque<uint32_t>& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t i = 0;
    while (i < size && s[i] != 0) {
        const unsigned char b = s[i];
        int extra;
        // min is the smallest code point that needs this length, which exposes overlong forms: C0
        // 80 decodes to 0, below 0x80, and is refused. A valid E2 82 AC gathers 0x2, 0x82, then
        // 0x20AC.
        uint32_t cp, min;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if ((b & 0xE0) == 0xC0) {
            extra = 1, cp = b & 0x1F, min = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            extra = 2, cp = b & 0x0F, min = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            extra = 3, cp = b & 0x07, min = 0x10000;
        } else {
            ++i; // a stray continuation byte or an invalid lead
            continue;
        }
        // The last continuation byte must lie inside the buffer before any of them is read.
        bool ok = i + size_t(extra) < size;
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char c = s[i + size_t(k)];
            if ((c & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (c & 0x3F);
        }
        // Only the lead byte is dropped, so decoding resumes at the very next byte: in E2 41 the
        // broken lead goes and the letter A survives. Surrogate values are refused too.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
}

SdlWindow::SdlWindow() {
    // Events start without video, so messages can be posted and taken before a window exists. If
    // this fails, Post writes straight to queue_ and Fill polls nothing.
    events_ = SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
}

SdlWindow::~SdlWindow() {
    // The window goes first because it belongs to the video subsystem. Each quit gives back only a
    // reference this object took itself; no WM_DESTROY is sent from here.
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    if (video_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (events_) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

bool SdlWindow::DisplayAvailable(std::string& why) {
    int started;
    {
        sys::QuietLibraryOutput quiet; // the display libraries say what they miss
        started = StartSdlVideo();
    }
    if (started != 0) {
        why = SDL_GetError();
        return false;
    }
    // Without a display server SDL falls back to drivers that show nothing
    // (offscreen, dummy); they count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    const bool invisible =
        driver != nullptr && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
    // The search accepts the name anywhere in the hint, so a list such as "x11,dummy" also counts
    // as asking for dummy.
    const bool available = !invisible || (asked != nullptr && std::strstr(asked, driver) != nullptr);
    if (!available) why = std::string("no display server; SDL found only its ") + driver + " driver";
    // Gives back the reference taken above. It comes after the message is built, since driver
    // points at SDL's own string.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return available;
}

bool SdlWindow::StartVideo() const {
    sys::QuietLibraryOutput quiet;
    // Success is remembered and holds one reference until the destructor; a failure is tried again
    // on the next call. video_ is mutable so that the const DesktopSize can start video as well.
    if (!video_) video_ = StartSdlVideo() == 0;
    return video_;
}

bool SdlWindow::RegisterClass(const WindowClass& windowClass) {
    std::lock_guard lock(mutex_);
    return class_.Register(windowClass);
}

Rect SdlWindow::AdjustRect(const Rect& client, uint32_t style) {
    return AdjustForStyle(client, style);
}

// A full-screen window covers the first display from its corner, whatever
// position it was asked for: a window manager would move it there, but
// without one (a bare X server) the window stays where it was made. Its size
// is the display mode SDL switches to for the asked size, or the display's
// own size where no mode comes close (the device scales its picture to it).
void SdlWindow::FullScreenPlace(int32_t& x, int32_t& y, int32_t& width, int32_t& height) {
    SDL_Rect bounds;
    // With no usable bounds the caller's four values stay as asked.
    if (SDL_GetDisplayBounds(0, &bounds) != 0 || bounds.w <= 0 || bounds.h <= 0) return;
    x = bounds.x;
    y = bounds.y;
    SDL_DisplayMode asked{}, closest{};
    asked.w = width;
    asked.h = height;
    // Only the size is filled in, leaving format and refresh rate to SDL. It returns null when the
    // display's modes are all too small for the request.
    if (SDL_GetClosestDisplayMode(0, &asked, &closest) != nullptr && closest.w > 0 && closest.h > 0) {
        width = closest.w;
        height = closest.h;
    } else {
        width = bounds.w;
        height = bounds.h;
    }
}

bool SdlWindow::Create(const WindowDesc& desc) {
    WindowProcFn proc;
    {
        std::lock_guard lock(mutex_);
        // One window at a time, and only for the registered class name; a refused request changes
        // nothing.
        if (window_ != nullptr || desc.className == nullptr || !class_.Names(desc.className) ||
            desc.width <= 0 || desc.height <= 0)
            return false;
        proc = class_.Get().proc;
    }
    if (!StartVideo()) return false;
    // WS_CAPTION is two bits, and both must be set for a captioned window.
    const bool windowed = (desc.style & WS_CAPTION) == WS_CAPTION;
    // The requested rectangle includes the caption, while SDL places the client area. A captioned
    // request at y 100 with height 504 gives SDL y 124 and height 480; windowRect_ below then runs
    // from 100 to 604 again. A height of 24 or less still yields a client one pixel high.
    const int32_t caption = windowed ? kCaptionHeight : 0;
    int32_t x = desc.x, y = desc.y + caption, width = desc.width,
            clientH = std::max(1, desc.height - caption);
    if (!windowed) FullScreenPlace(x, y, width, clientH);
    uint32_t flags = windowed ? SDL_WINDOW_RESIZABLE : SDL_WINDOW_FULLSCREEN;
    if ((desc.style & WS_VISIBLE) == 0) flags |= SDL_WINDOW_HIDDEN;
    // The drawing device draws with OpenGL in this window; a video driver
    // without OpenGL (SDL's dummy) still gets a window, where no device opens.
    const char* title = desc.title != nullptr ? desc.title : "";
    SDL_Window* w;
    {
        sys::QuietLibraryOutput quiet;
        w = SDL_CreateWindow(title, x, y, width, clientH, flags | SDL_WINDOW_OPENGL);
        if (w == nullptr) w = SDL_CreateWindow(title, x, y, width, clientH, flags);
    }
    if (w == nullptr) return false;
    {
        std::lock_guard lock(mutex_);
        window_ = w;
        style_ = desc.style;
        iconic_ = false;
        windowRect_ = {x, y - caption, x + width, y + clientH};
        client_ = {0, 0, width, clientH};
    }
    // Asks SDL for text events, from which typed characters become WM_CHAR.
    SDL_StartTextInput();
    // Sent after the fields are stored and the lock released, so the procedure can already query
    // the rectangles and the handle.
    proc(*this, WM_CREATE, 0, 0);
    return true;
}

void SdlWindow::Destroy() {
    WindowProcFn proc;
    {
        std::lock_guard lock(mutex_);
        if (window_ == nullptr) return;
        proc = class_.Get().proc;
    }
    // The window still exists during WM_DESTROY, so the procedure can use its handle for clean-up;
    // only afterwards is it destroyed.
    proc(*this, WM_DESTROY, 0, 0);
    SDL_StopTextInput();
    std::lock_guard lock(mutex_);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
}

bool SdlWindow::Exists() const {
    std::lock_guard lock(mutex_);
    return window_ != nullptr;
}

void* SdlWindow::NativeHandle() {
    std::lock_guard lock(mutex_);
    // This is the SDL_Window pointer, not a handle of the operating system, and the window keeps
    // ownership.
    return window_;
}

void SdlWindow::Show() {
    std::lock_guard lock(mutex_);
    if (window_ != nullptr) SDL_ShowWindow(window_);
}

void SdlWindow::Focus() {
    std::lock_guard lock(mutex_);
    if (window_ != nullptr) SDL_RaiseWindow(window_);
}

void SdlWindow::SetStyle(uint32_t style) {
    std::lock_guard lock(mutex_);
    // Only WS_VISIBLE acts at once. The other bits are just stored; WS_CAPTION is read again when
    // a resize works out the outer height.
    style_ = style;
    if (window_ != nullptr && (style & WS_VISIBLE) != 0) SDL_ShowWindow(window_);
}

bool SdlWindow::IsIconic() const {
    std::lock_guard lock(mutex_);
    return iconic_;
}

Rect SdlWindow::WindowRect() const {
    std::lock_guard lock(mutex_);
    return windowRect_;
}

Rect SdlWindow::ClientRect() const {
    std::lock_guard lock(mutex_);
    return client_;
}

void SdlWindow::SetEventObserver(std::function<void(const SDL_Event&)> observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

// Reads and changes iconic_, client_ and windowRect_ without locking, because Take calls it with
// mutex_ held. An event may add no message, one or several.
void SdlWindow::TranslateEvent(const SDL_Event& e, std::deque<Message>& out) {
    auto add = [&out](uint32_t message, uint32_t wParam, int32_t lParam) {
        out.push_back(Message{message, wParam, lParam});
    };
    // The type is known only at run time, so it cannot be a case label. The fields are unpacked in
    // the reverse of the way Post packs them.
    if (e.type == PostedEventType()) {
        add(uint32_t(e.user.code), uint32_t(reinterpret_cast<uintptr_t>(e.user.data1)),
            int32_t(reinterpret_cast<intptr_t>(e.user.data2)));
        return;
    }
    switch (e.type) {
    case SDL_QUIT:
        add(WM_CLOSE, 0, 0);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            add(WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_MINIMIZED:
            // client_ keeps its last size while minimised, since the restore below has to send it:
            // that event brings no size.
            iconic_ = true;
            add(WM_SIZE, SIZE_MINIMIZED, 0);
            break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            iconic_ = false;
            add(WM_SIZE, SIZE_RESTORED, PackSize(client_.Width(), client_.Height()));
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            const int32_t w = std::clamp(e.window.data1, 0, 0xFFFF);
            const int32_t h = std::clamp(e.window.data2, 0, 0xFFFF);
            // A size already known, such as the one Create stored, sends no second WM_SIZE.
            if (w == client_.Width() && h == client_.Height()) break;
            client_ = {0, 0, w, h};
            const int32_t caption = (style_ & WS_CAPTION) == WS_CAPTION ? kCaptionHeight : 0;
            windowRect_.right = windowRect_.left + w;
            windowRect_.bottom = windowRect_.top + h + caption;
            add(WM_SIZE, SIZE_RESTORED, PackSize(w, h));
            break;
        }
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            add(WM_ACTIVATE, WA_ACTIVE, 0);
            add(WM_ACTIVATEAPP, 1, 0);
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            add(WM_ACTIVATE, WA_INACTIVE, 0);
            add(WM_ACTIVATEAPP, 0, 0);
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            add(WM_PAINT, 0, 0);
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN: {
        const int sc = e.key.keysym.scancode;
        const uint32_t vk = SdlScancodeToVirtualKey(sc);
        if (vk == 0) break; // a key the game has no number for
        const uint32_t scan = SdlScancodeToScanCode(sc);
        // Bit 0 is a repeat count of one, bits 16 to 22 the scan code, bit 24 the extended flag
        // and bit 30 marks a key already down. Scan code 0xCB gives 0x014B0001.
        uint32_t lp = 1 | ((scan & 0x7F) << 16);
        if (scan & 0x80) lp |= 1u << 24;
        if (e.key.repeat) lp |= 1u << 30;
        add(WM_KEYDOWN, vk, int32_t(lp));
        // Keys that bring no text event still type their control character.
        if (vk == 0x08 || vk == 0x09 || vk == 0x0D || vk == 0x1B) add(WM_CHAR, vk, int32_t(lp));
        break;
    }
    case SDL_TEXTINPUT: {
        std::deque<uint32_t> chars;
        DecodeUtf8(e.text.text, sizeof(e.text.text), chars);
        // A code point above 0xFFFF stays one WM_CHAR and is not split into a surrogate pair.
        for (uint32_t c : chars)
            add(WM_CHAR, c, 1);
        break;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        const bool down = e.type == SDL_MOUSEBUTTONDOWN;
        const int32_t lp = PackPoint(e.button.x, e.button.y);
        // Other buttons add no message, though the observer has already seen them.
        if (e.button.button == SDL_BUTTON_LEFT)
            add(down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0, lp);
        else if (e.button.button == SDL_BUTTON_RIGHT)
            add(down ? WM_RBUTTONDOWN : WM_RBUTTONUP, down ? MK_RBUTTON : 0, lp);
        break;
    }
    case SDL_MOUSEWHEEL: {
        int32_t notches = e.wheel.y;
        if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) notches = -notches;
        // The limit is 273 notches: 273 * 120 = 32760 still fits the signed 16-bit half, 274 would
        // not.
        notches = std::clamp(notches, -(0x7FFF / kWheelDelta), 0x7FFF / kWheelDelta);
        if (notches == 0) break;
        // The signed distance sits in the high half: one notch down is -120, so wParam becomes
        // 0xFF880000.
        add(WM_MOUSEWHEEL, uint32_t(uint16_t(int16_t(notches * kWheelDelta))) << 16, 0);
        break;
    }
    default:
        break;
    }
}

void SdlWindow::Take(const SDL_Event& event) {
    std::function<void(const SDL_Event&)> observer;
    {
        std::lock_guard lock(mutex_);
        // Copying the observer lets it run unlocked, and lets it be replaced meanwhile without
        // destroying the function being run.
        observer = observer_;
    }
    if (observer) observer(event);
    std::lock_guard lock(mutex_);
    TranslateEvent(event, queue_);
}

void SdlWindow::Fill() {
    SDL_Event e;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            // Stopping at the first message leaves later events in SDL's queue, in order with
            // posted ones. Events that yield no message keep the loop going.
            if (!queue_.empty()) return;
        }
        if (!events_ || SDL_PollEvent(&e) == 0) return;
        Take(e);
    }
}

bool SdlWindow::Peek(Message& out, bool remove) {
    Fill();
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return false;
    out = queue_.front();
    // A message left in place is returned again by the next call, as Fill takes nothing while the
    // queue holds one.
    if (remove) queue_.pop_front();
    return true;
}

bool SdlWindow::Get(Message& out) {
    for (;;) {
        if (Peek(out, true)) return out.message != WM_QUIT;
        SDL_Event e;
        // The 100 ms limit matters for messages Post put straight into queue_: they do not wake
        // SDL's wait, so the loop must look again.
        if (events_ && SDL_WaitEventTimeout(&e, 100) != 0) Take(e);
    }
}

void SdlWindow::Post(uint32_t message, uint32_t wParam, int32_t lParam) {
    if (events_) {
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = PostedEventType();
        e.user.code = int32_t(message);
        // The pointers carry plain numbers, so nothing is owned or freed. Going through intptr_t
        // keeps the sign of lParam.
        e.user.data1 = reinterpret_cast<void*>(uintptr_t(wParam));
        e.user.data2 = reinterpret_cast<void*>(intptr_t(lParam));
        // Anything but 1 means the event was filtered out or failed, and the message takes the
        // direct way below.
        if (SDL_PushEvent(&e) == 1) return;
    }
    // SDL's queue is full or absent: keep the message rather than lose it.
    std::lock_guard lock(mutex_);
    queue_.push_back(Message{message, wParam, lParam});
}

void SdlWindow::PostQuit(int32_t code) {
    // The exit code travels in wParam, where the caller finds it once Get returns false.
    Post(WM_QUIT, uint32_t(code), 0);
}

int32_t SdlWindow::Dispatch(const Message& message) {
    WindowProcFn proc;
    {
        std::lock_guard lock(mutex_);
        proc = class_.Get().proc;
    }
    // WM_QUIT is for the message loop and never reaches the procedure.
    if (proc == nullptr || message.message == WM_QUIT) return 0;
    return proc(*this, message.message, message.wParam, message.lParam);
}

int32_t SdlWindow::DefaultProc(uint32_t, uint32_t, int32_t) {
    return 0;
}

int32_t SdlWindow::ShowCursor(bool show) {
    std::lock_guard lock(mutex_);
    // Hides and shows must balance: two hides take the counter from 0 to -2, and the cursor
    // returns only after two shows. It counts even before video has started.
    cursorCount_ += show ? 1 : -1;
    if (video_) SDL_ShowCursor(cursorCount_ >= 0 ? SDL_ENABLE : SDL_DISABLE);
    return cursorCount_;
}

void SdlWindow::ClearCursorImage() {
    std::lock_guard lock(mutex_);
    // Hides the cursor without touching the counter, so the next ShowCursor applies the counter
    // again.
    if (video_) SDL_ShowCursor(SDL_DISABLE);
}

void SdlWindow::CursorPos(int32_t& x, int32_t& y) const {
    int gx = 0, gy = 0;
    // Desktop coordinates, not client ones; before video has started the position is (0, 0).
    if (video_) SDL_GetGlobalMouseState(&gx, &gy);
    x = gx;
    y = gy;
}

void SdlWindow::SetCapture(bool on) {
    if (video_) SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE);
}

void SdlWindow::SendZeroMouseMove() {
    // The machine is kept awake by turning the screen saver off once.
    std::lock_guard lock(mutex_);
    // A call made before video starts leaves the flag clear, so a later one can still do the work.
    if (screenSaverOff_ || !video_) return;
    SDL_DisableScreenSaver();
    screenSaverOff_ = true;
}

bool SdlWindow::GetAccessKeys(AccessKeys which, void* record, uint32_t size) {
    std::lock_guard lock(mutex_);
    if (!access_.Read(which, record, size)) return false;
    // Runs only after a successful Read, so a refused request does not get its size field written
    // here.
    std::memcpy(record, &size, 4); // the record's own size field
    return true;
}

bool SdlWindow::SetAccessKeys(AccessKeys which, const void* record, uint32_t size) {
    std::lock_guard lock(mutex_);
    return access_.Write(which, record, size);
}

void SdlWindow::DesktopSize(int32_t& width, int32_t& height) const {
    SDL_DisplayMode mode;
    // Starts video if needed, so the size can be asked before Create. It is that of the first
    // display; 0 by 0 means it could not be found out.
    if (StartVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        width = mode.w;
        height = mode.h;
        return;
    }
    width = 0;
    height = 0;
}

} // namespace platform::window
