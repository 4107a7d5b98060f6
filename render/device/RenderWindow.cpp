/*
 * Owns the game window: creates it to fit the device's display size, pumps its messages and turns
 * them into state words and queued keys. Each pump dispatches at most one message, which reaches
 * WindowProc; that sets the atomic words, notifies sound and online services, or queues a key
 * under a mutex for ProcessQueuedKeys to deliver. The render thread's idle loop reads Minimised
 * and ResetRequested to choose its wait time and to reset the device. CreateGameWindow must run
 * before the shortcut keys are changed or restored, because it fills the saved records both of
 * those work from.
 */
#include "render/device/RenderWindow.h"

#include "game/main/MainLoop.h"
#include "input/InputServices.h"
#include "platform/sys/Atomic.h"
#include "platform/sys/Mutex.h"
#include "platform/window/NullWindow.h"
#include "render/device/DeviceSide.h"
#include "render/device/RenderServices.h"
#include "render/view/DeviceServices.h"

#include <cstring>
#include <string>
#include <vector>

using namespace platform::window;
using platform::sys::AtomicExchange;
using platform::sys::AtomicLoad;

namespace {

// The accessibility records, as the system stores them: size, then flags.
struct ShortcutKeys {
    uint32_t size;
    uint32_t flags;
};
// The flags word sits at byte 4 in both records, which is what lets SetAccessibilityShortcuts edit
// either kind through one raw byte buffer.
static_assert(sizeof(ShortcutKeys) == 8);
struct FilterKeys {
    uint32_t size;
    uint32_t flags;
    uint32_t waitMs, delayMs, repeatMs, bounceMs;
};
static_assert(sizeof(FilterKeys) == 24);

constexpr uint32_t kFeatureOn = 0x1;
constexpr uint32_t kHotKeyBits = 0x4 | 0x8; // hot key active, confirm hot key
constexpr uint32_t kLostFocusReason = 16;

struct KeyEntry {
    uint32_t message;
    uint32_t wParam;
    int32_t lParam;
};

NullWindow& HeadlessWindow() {
    static NullWindow* window = new NullWindow; // lives as long as the process
    return *window;
}

IWindow* sWindow = nullptr;
std::string sTitle;
Rect sWindowRect{};
Rect sClientRect{};
// One row per accessibility record, each as wide as the largest (24 bytes); shorter records use
// only the front of their row.
uint8_t sSavedAccess[3][24] = {};

platform::sys::Mutex& KeyMutex() {
    static platform::sys::Mutex* mutex = new platform::sys::Mutex;
    return *mutex;
}
std::vector<KeyEntry>& KeyQueue() {
    static std::vector<KeyEntry>* queue = new std::vector<KeyEntry>;
    return *queue;
}

} // namespace

namespace RenderPlatform {

volatile int32_t Minimised = 0;
volatile int32_t ResetRequested = 0;
volatile int32_t ResourcesUsable = 0;
volatile int32_t BuildingFrame = 0;
volatile int32_t RepaintRequested = 0;
volatile int32_t BlockingPumpAllowed = 0;
int32_t LostFocus = 0;
volatile int32_t PauseRequested = 0;
int32_t Windowed = 0;
bool SafeMode = false;
uint8_t KeepAwakeInput = 0;

// Never null: without an installed backend every call goes to the headless window, so callers need
// no check.
IWindow& Window() {
    return sWindow != nullptr ? *sWindow : HeadlessWindow();
}

// Only the pointer is kept and nothing here deletes it, so the window must outlive its use.
// Passing null returns to the headless window.
void SetWindow(IWindow* window) {
    sWindow = window;
}

void SetWindowTitle(const char* title) {
    sTitle = title != nullptr ? title : "";
}

const char* WindowTitle() {
    return sTitle.c_str();
}

void CreateGameWindow() {
    IWindow& w = Window();
    // Saved before anything changes them, restored at shutdown.
    for (int i = 0; i < 3; ++i)
        w.GetAccessKeys(AccessKeys(i), sSavedAccess[i], kAccessRecordSize[i]);

    // The display mode is selected before the window exists because DisplaySize below supplies the
    // client size.
    render::DeviceSide& device = render::DeviceSideService::Get();
    device.CreateGraphicsObject();
    device.SelectDisplayMode();

    WindowClass wc;
    wc.size = 48;
    wc.style = CS_CLASSDC;
    wc.proc = &WindowProc;
    wc.icon = "IDI_ICON1";
    wc.className = "GameFrame";
    w.RegisterClass(wc);

    int32_t width = 0, height = 0;
    device.DisplaySize(width, height);
    const uint32_t style = Windowed != 0 ? (WS_POPUP | WS_CAPTION) : WS_POPUP;
    // AdjustRect turns the wanted client area into the outer window rectangle. For a 1280 x 720
    // display the input is (100, 100, 1380, 820); a caption makes the outer height larger than
    // 720, so the client area keeps the full size.
    const Rect outer = w.AdjustRect(Rect{100, 100, 100 + width, 100 + height}, style);

    WindowDesc desc;
    desc.className = "GameFrame";
    desc.title = sTitle.c_str();
    desc.style = style;
    desc.x = outer.left;
    desc.y = outer.top;
    desc.width = outer.Width();
    desc.height = outer.Height();
    w.Create(desc);

    w.Update();
    if (Windowed == 0) {
        w.ClearCursorImage();
        w.ShowCursor(false);
    }
    w.Focus();
    // Recorded once here; later size messages do not update these two rectangles.
    sWindowRect = w.WindowRect();
    sClientRect = w.ClientRect();
    w.Show();
    if (Windowed == 0) {
        w.SetStyle(WS_VISIBLE);
        SetAccessibilityShortcuts(false);
    }
}

void DestroyGameWindow() {
    Window().Destroy();
}

Rect RecordedWindowRect() {
    return sWindowRect;
}

Rect RecordedClientRect() {
    return sClientRect;
}

void PostCloseRequest() {
    Window().Post(WM_CLOSE, 0, 0);
}

// Looks at the next message without removing it first, so a WM_QUIT stays queued and every later
// pump sees it too. Returns 0 when no message was waiting.
uint32_t PumpMessages() {
    IWindow& w = Window();
    Message m;
    const bool peeked = w.Peek(m, false);
    if (KeepAwakeInput != 0 && AtomicLoad(&Minimised) == 0) w.SendZeroMouseMove();
    if (peeked && m.message == WM_QUIT) {
        w.ShowCursor(true);
        return m.wParam;
    }
    w.ShowCursor(false);
    bool obtained;
    // Once the game is quitting the pump never waits for a message: the
    // shut-down must go on while the window stays minimised.
    if (AtomicLoad(&BlockingPumpAllowed) != 0 && AtomicLoad(&Minimised) != 0 && !IsQuitRequested()) {
        obtained = w.Get(m);
        // A quit taken by the blocking get goes back: the quit stays visible.
        if (!obtained) {
            w.PostQuit(int32_t(m.wParam));
            return m.wParam;
        }
    } else {
        obtained = w.Peek(m, true);
    }
    if (!obtained) return peeked ? m.wParam : 0;
    w.Translate(m);
    w.Dispatch(m);
    return m.wParam;
}

// With restore true the saved records are written back unchanged. Otherwise a copy loses its
// hot-key bits, so the saved row stays intact for the restore: flags 0x0E become 0x02, while flags
// 0x0D have the on bit set and are skipped.
void SetAccessibilityShortcuts(bool restore) {
    IWindow& w = Window();
    for (int i = 0; i < 3; ++i) {
        if (restore) {
            w.SetAccessKeys(AccessKeys(i), sSavedAccess[i], kAccessRecordSize[i]);
            continue;
        }
        uint8_t copy[24];
        std::memcpy(copy, sSavedAccess[i], kAccessRecordSize[i]);
        uint32_t flags;
        std::memcpy(&flags, copy + 4, 4);
        if ((flags & kFeatureOn) != 0) continue; // a feature in use is left alone
        flags &= ~kHotKeyBits;
        std::memcpy(copy + 4, &flags, 4);
        w.SetAccessKeys(AccessKeys(i), copy, kAccessRecordSize[i]);
    }
}

int32_t SetInactive(int32_t flag) {
    // Coming back to a full-screen window whose resources are usable asks for a device reset. The
    // old Minimised value is needed for this test, so it must come before the exchange below.
    if (AtomicLoad(&Minimised) != 0 && flag == 0 && Windowed == 0 && AtomicLoad(&ResourcesUsable) != 0)
        AtomicExchange(&ResetRequested, 1);
    return AtomicExchange(&Minimised, flag);
}

bool IsMinimised() {
    return AtomicLoad(&Minimised) != 0;
}

void SetPauseRequest(int request) {
    AtomicExchange(&PauseRequested, request);
}

void QueueKeyMessage(uint32_t message, uint32_t wParam, int32_t lParam) {
    KeyMutex().Lock();
    KeyQueue().push_back({message, wParam, lParam});
    KeyMutex().Unlock();
}

// Delivers keys in arrival order with the mutex held throughout, so a window procedure queueing a
// key on another thread waits until the handlers finish.
void ProcessQueuedKeys() {
    KeyMutex().Lock();
    IKeyboard* input = render::FrontEndLinkService::Get().KeyboardInput();
    for (const KeyEntry& e : KeyQueue()) {
        // Without a keyboard the loop stops but the queue is still cleared, so those keys are
        // dropped rather than delivered late.
        if (input == nullptr) break;
        if (e.message == WM_CHAR) {
            input->OnChar(int(e.wParam));
        } else if (e.message == WM_KEYDOWN) {
            switch (e.wParam) {
            case VK_END:
                input->OnEnd();
                break;
            case VK_HOME:
                input->OnHome();
                break;
            case VK_LEFT:
                input->OnCursorLeft();
                break;
            case VK_RIGHT:
                input->OnCursorRight();
                break;
            case VK_DELETE:
                input->OnDeleteKey();
                break;
            default:
                break;
            }
        }
    }
    KeyQueue().clear();
    KeyMutex().Unlock();
}

size_t QueuedKeyCount() {
    KeyMutex().Lock();
    const size_t n = KeyQueue().size();
    KeyMutex().Unlock();
    return n;
}

// The installed window backend is not touched; only the words, title, rectangles, saved keys and
// queue are reset.
void ResetWindowState() {
    AtomicExchange(&Minimised, 0);
    AtomicExchange(&ResetRequested, 0);
    AtomicExchange(&ResourcesUsable, 0);
    AtomicExchange(&BuildingFrame, 0);
    AtomicExchange(&BlockingPumpAllowed, 0);
    AtomicExchange(&RepaintRequested, 0);
    AtomicExchange(&PauseRequested, 0);
    LostFocus = 0;
    Windowed = 0;
    SafeMode = false;
    KeepAwakeInput = 0;
    sTitle.clear();
    sWindowRect = {};
    sClientRect = {};
    std::memset(sSavedAccess, 0, sizeof sSavedAccess);
    KeyMutex().Lock();
    KeyQueue().clear();
    KeyMutex().Unlock();
}

} // namespace RenderPlatform

namespace render {

namespace {

class GameWindowForInput final : public InputWindow {
public:
    bool IsMinimised() override { return RenderPlatform::IsMinimised(); }
    void RequestPause(int request) override { RenderPlatform::SetPauseRequest(request); }
    void* NativeHandle() override { return RenderPlatform::Window().NativeHandle(); }
    void RequestScreenshot() override { render::RequestScreenshot(); }
};

} // namespace

InputWindow& WindowForInput() {
    static GameWindowForInput window;
    return window;
}

} // namespace render

// Cases that return 0 end the message here; those that break also pass it to the default
// procedure.
int32_t WindowProc(IWindow& window, uint32_t message, uint32_t wParam, int32_t lParam) {
    using namespace RenderPlatform;
    switch (message) {
    case WM_CREATE:
        KeepAwakeInput = window.OsMajorVersion() != 4 ? 1 : 0;
        break;
    case WM_DESTROY:
        window.PostQuit(0);
        return 0;
    case WM_SIZE: {
        window.Post(WM_PAINT, 0, 0);
        if (window.IsIconic()) {
            AtomicExchange(&Minimised, 1);
            return 0;
        }
        // Same rule as in SetInactive, tested before Minimised is cleared below.
        if (AtomicLoad(&Minimised) != 0 && Windowed == 0 && AtomicLoad(&ResourcesUsable) != 0)
            AtomicExchange(&ResetRequested, 1);
        AtomicExchange(&Minimised, 0);
        return 0;
    }
    case WM_ACTIVATE:
        if (render::SoundPauses& sound = render::SoundPausesService::Get(); sound.ManagerExists()) {
            // Only the low word holds the activation state; the high word tells whether the window
            // is minimised. A wParam of 0x00010000 therefore still counts as inactive.
            const int32_t lost = (wParam & 0xFFFFu) == WA_INACTIVE ? 1 : 0;
            // Reports changes only, so repeated activation messages do not set the same pause
            // reason twice.
            if (lost != LostFocus) {
                sound.SetPauseReason(lost != 0, kLostFocusReason, "LostFocus");
                LostFocus = lost;
            }
        }
        break;
    case WM_PAINT:
        AtomicExchange(&RepaintRequested, 1);
        window.BeginEndPaint();
        break;
    case WM_CLOSE:
        // Closing only asks the game to quit. The window stays until DestroyGameWindow, so the
        // render thread can shut the device down first.
        if (!IsQuitRequested()) RequestQuit();
        return 0;
    case WM_ACTIVATEAPP:
        // A zero wParam means another application became active, so Minimised is also set when the
        // window merely loses the foreground.
        SetInactive(wParam == 0 ? 1 : 0);
        render::OnlineLinkService::Get().ActivationChanged(wParam != 0);
        break;
    case WM_KEYDOWN:
    case WM_CHAR:
        QueueKeyMessage(message, wParam, lParam);
        break;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command itself, so they are masked off: 0xF142
        // compares as 0xF140. Returning 0 keeps the screen saver and monitor power-down from
        // starting.
        if ((wParam & 0xFFF0u) == SC_SCREENSAVE || (wParam & 0xFFF0u) == SC_MONITORPOWER) return 0;
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        // Capture keeps mouse messages coming while a button is held, so the release arrives even
        // outside the window.
        window.SetCapture(true);
        break;
    case WM_LBUTTONUP:
    case WM_RBUTTONUP:
        window.SetCapture(false);
        break;
    case WM_MOUSEWHEEL:
    case WM_QUERYNEWPALETTE:
        return 0;
    case WM_PALETTECHANGED:
        if (wParam != uint32_t(reinterpret_cast<uintptr_t>(window.NativeHandle()))) return 0;
        break;
    default:
        break;
    }
    return window.DefaultProc(message, wParam, lParam);
}
