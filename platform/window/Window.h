#pragma once
// The game window as the render thread sees it: a message queue with peek,
// take-one and blocking get, dispatch to the game's window procedure, the
// window and client rectangles, the cursor (display counter, position,
// capture), the accessibility-key records and the desktop size.
//
// Message numbers are the ones the game's window procedure switches on.
#include <cstdint>

namespace platform::window {

constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_SIZE = 0x0005;
constexpr uint32_t WM_ACTIVATE = 0x0006;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_CHAR = 0x0102;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_LBUTTONDOWN = 0x0201;
constexpr uint32_t WM_LBUTTONUP = 0x0202;
constexpr uint32_t WM_RBUTTONDOWN = 0x0204;
constexpr uint32_t WM_RBUTTONUP = 0x0205;
constexpr uint32_t WM_MOUSEWHEEL = 0x020A;
constexpr uint32_t WM_QUERYNEWPALETTE = 0x030F;
constexpr uint32_t WM_PALETTECHANGED = 0x0311;

constexpr uint32_t WA_INACTIVE = 0;
constexpr uint32_t SC_SCREENSAVE = 0xF140;
constexpr uint32_t SC_MONITORPOWER = 0xF170;
constexpr uint32_t SIZE_MINIMIZED = 1;

constexpr uint32_t VK_END = 0x23;
constexpr uint32_t VK_HOME = 0x24;
constexpr uint32_t VK_LEFT = 0x25;
constexpr uint32_t VK_RIGHT = 0x27;
constexpr uint32_t VK_DELETE = 0x2E;

constexpr uint32_t WS_POPUP = 0x80000000u;
constexpr uint32_t WS_VISIBLE = 0x10000000u;
constexpr uint32_t WS_CAPTION = 0x00C00000u;
constexpr uint32_t CS_CLASSDC = 0x0040;

struct Message {
    uint32_t message = 0;
    uint32_t wParam = 0;
    int32_t lParam = 0;
};

struct Rect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

// The three accessibility-key settings, saved and restored as raw records.
enum class AccessKeys { Sticky, Toggle, Filter };
constexpr uint32_t kAccessRecordSize[3] = {8, 8, 24};

// The height a caption adds above the client area of a window.
constexpr int32_t kCaptionHeight = 24;

// The outer rectangle of a client rectangle under a style (no menu).
inline Rect AdjustForStyle(const Rect& client, uint32_t style) {
    Rect r = client;
    if ((style & WS_CAPTION) == WS_CAPTION) r.top -= kCaptionHeight;
    return r;
}

class IWindow;
// The game's window procedure; returns the message's result.
using WindowProcFn = int32_t (*)(IWindow& window, uint32_t message, uint32_t wParam, int32_t lParam);

struct WindowClass {
    uint32_t size = 48;
    uint32_t style = CS_CLASSDC;
    WindowProcFn proc = nullptr;
    const char* icon = nullptr; // resource name
    const char* className = nullptr;
};

struct WindowDesc {
    const char* className = nullptr;
    const char* title = nullptr;
    uint32_t style = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class IWindow {
public:
    virtual ~IWindow() = default;

    virtual bool RegisterClass(const WindowClass& windowClass) = 0;
    // The outer rectangle for a client rectangle under a style (no menu).
    virtual Rect AdjustRect(const Rect& client, uint32_t style) = 0;
    // Creates the window; the procedure gets WM_CREATE before this returns.
    virtual bool Create(const WindowDesc& desc) = 0;
    virtual void Destroy() = 0;
    virtual bool Exists() const = 0;
    virtual void* NativeHandle() = 0;

    virtual void Update() = 0;
    virtual void Show() = 0;
    virtual void Focus() = 0;
    virtual void SetStyle(uint32_t style) = 0;
    virtual bool IsIconic() const = 0;
    virtual Rect WindowRect() const = 0;
    virtual Rect ClientRect() const = 0;

    // The queue. Peek looks at the next message (and removes it when asked);
    // Get waits for one and takes it, false when it is WM_QUIT.
    virtual bool Peek(Message& out, bool remove) = 0;
    virtual bool Get(Message& out) = 0;
    virtual void Post(uint32_t message, uint32_t wParam, int32_t lParam) = 0;
    virtual void PostQuit(int32_t code) = 0;
    virtual void Translate(const Message& message) = 0;
    virtual int32_t Dispatch(const Message& message) = 0;
    virtual int32_t DefaultProc(uint32_t message, uint32_t wParam, int32_t lParam) = 0;
    virtual void BeginEndPaint() = 0;

    // Cursor: ShowCursor moves the display counter and returns it.
    virtual int32_t ShowCursor(bool show) = 0;
    virtual void ClearCursorImage() = 0;
    virtual void CursorPos(int32_t& x, int32_t& y) const = 0;
    virtual void SetCapture(bool on) = 0;
    // A relative mouse move of (0, 0) that keeps the machine awake.
    virtual void SendZeroMouseMove() = 0;

    // Reads or writes one accessibility record of its stated size.
    virtual bool GetAccessKeys(AccessKeys which, void* record, uint32_t size) = 0;
    virtual bool SetAccessKeys(AccessKeys which, const void* record, uint32_t size) = 0;

    virtual void DesktopSize(int32_t& width, int32_t& height) const = 0;
    virtual int32_t OsMajorVersion() const = 0;
};

} // namespace platform::window
