// Cursors (the system's and the program's pictures, each made once) and the screen's density:
// the forms' scale, the frames around their client areas and the screen's size in form pixels.
#include "platform/backend/win32/Win32Private.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

class TGdiObject {
 public:
  explicit TGdiObject(HGDIOBJ Handle) : FHandle(Handle) {}
  TGdiObject(const TGdiObject&) = delete;
  TGdiObject& operator=(const TGdiObject&) = delete;
  ~TGdiObject() {
    if (FHandle != nullptr) DeleteObject(FHandle);
  }
  HGDIOBJ Get() const { return FHandle; }

 private:
  HGDIOBJ FHandle;
};

// A window's (or the screen's, for null) device context from GetDC.
class TWindowDC {
 public:
  explicit TWindowDC(HWND Window) : FWindow(Window), FDC(GetDC(Window)) {}
  TWindowDC(const TWindowDC&) = delete;
  TWindowDC& operator=(const TWindowDC&) = delete;
  ~TWindowDC() {
    if (FDC != nullptr) ReleaseDC(FWindow, FDC);
  }
  HDC Get() const { return FDC; }

 private:
  HWND FWindow;
  HDC FDC;
};

// BeginPaint .. EndPaint.
// ---- screen density ----

// The density calls of newer systems, looked up at run time so that the program still starts
// on a system without them (it then runs at 96 dots per inch, scaled by the system).
struct TDpiCalls {
  using SetProcessContext = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
  using SetProcessAware = BOOL(WINAPI*)();
  using ForWindow = UINT(WINAPI*)(HWND);
  using ForSystem = UINT(WINAPI*)();
  using AdjustRect = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);

  SetProcessContext SetProcessDpiAwarenessContext = nullptr;
  SetProcessAware SetProcessDPIAware = nullptr;
  ForWindow GetDpiForWindow = nullptr;
  ForSystem GetDpiForSystem = nullptr;
  AdjustRect AdjustWindowRectExForDpi = nullptr;
};

template <typename T>
T UserCall(const char* Name) {
  const HMODULE user = GetModuleHandleW(L"user32.dll");
  if (user == nullptr) return nullptr;
  // Through a generic function pointer: a direct cast between function types warns.
  return reinterpret_cast<T>(reinterpret_cast<void (*)()>(GetProcAddress(user, Name)));
}

const TDpiCalls& DpiCalls() {
  static const TDpiCalls calls = [] {
    TDpiCalls c;
    c.SetProcessDpiAwarenessContext =
        UserCall<TDpiCalls::SetProcessContext>("SetProcessDpiAwarenessContext");
    c.SetProcessDPIAware = UserCall<TDpiCalls::SetProcessAware>("SetProcessDPIAware");
    c.GetDpiForWindow = UserCall<TDpiCalls::ForWindow>("GetDpiForWindow");
    c.GetDpiForSystem = UserCall<TDpiCalls::ForSystem>("GetDpiForSystem");
    c.AdjustWindowRectExForDpi = UserCall<TDpiCalls::AdjustRect>("AdjustWindowRectExForDpi");
    return c;
  }();
  return calls;
}

unsigned DeviceDpi(HWND Window) {
  const TWindowDC dc(Window);
  return dc.Get() != nullptr ? static_cast<unsigned>(GetDeviceCaps(dc.Get(), LOGPIXELSX)) : 96;
}

}  // namespace

void BecomeDpiAware() {
  const TDpiCalls& calls = DpiCalls();
  if (calls.SetProcessDpiAwarenessContext != nullptr) {
    if (!calls.SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2))
      calls.SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE);
  } else if (calls.SetProcessDPIAware != nullptr) {
    calls.SetProcessDPIAware();
  }
}

unsigned WindowDpi(HWND Window) {
  if (DpiCalls().GetDpiForWindow != nullptr) return DpiCalls().GetDpiForWindow(Window);
  return DeviceDpi(Window);
}

unsigned SystemDpi() {
  if (DpiCalls().GetDpiForSystem != nullptr) return DpiCalls().GetDpiForSystem();
  return DeviceDpi(nullptr);
}

// The window rectangle around a client rectangle, for a window of Style at Dpi.
RECT WindowRectFor(RECT Client, const TWindowStyle& Style, unsigned Dpi) {
  if (DpiCalls().AdjustWindowRectExForDpi != nullptr)
    DpiCalls().AdjustWindowRectExForDpi(&Client, Style.Style, FALSE, Style.ExStyle, Dpi);
  else
    AdjustWindowRectEx(&Client, Style.Style, FALSE, Style.ExStyle);
  return Client;
}

// ---- cursors ----

namespace {

struct TNamedCursor {
  const char* Name;
  WORD Id;  // a system cursor (the IDC_ numbers); 0: none
};
constexpr TNamedCursor SystemCursorNames[] = {
    {"default", 32512},     {"none", 0},
    {"text", 32513},        {"wait", 32514},
    {"crosshair", 32515},   {"nwse-resize", 32642},
    {"nesw-resize", 32643}, {"ew-resize", 32644},
    {"ns-resize", 32645},   {"move", 32646},
    {"not-allowed", 32648}, {"no-drop", 32648},
    {"pointer", 32649},     {"progress", 32650},
    {"help", 32651},        {"col-resize", 32644},
    {"row-resize", 32645},  {"grabbing", 32646},
};

// A cursor from a picture of premultiplied ARGB words. Icons take straight alpha.
TCursorHandle MakeCursor(const TCursorImage& Cursor) {
  const TArgbImage& image = Cursor.Image;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = image.Width;
  info.bmiHeader.biHeight = -image.Height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const TGdiObject color(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (color.Get() == nullptr || bits == nullptr) return nullptr;
  auto* out = static_cast<uint32_t*>(bits);
  for (size_t i = 0; i < image.Pixels.size(); ++i) {
    const uint32_t p = image.Pixels[i];
    const uint32_t a = p >> 24;
    if (a == 0) {
      out[i] = 0;
      continue;
    }
    const auto straight = [&](int Shift) {
      return std::min<uint32_t>(255, (((p >> Shift) & 0xFF) * 255 + a / 2) / a) << Shift;
    };
    out[i] = (a << 24) | straight(16) | straight(8) | straight(0);
  }
  // The mask is required, but the alpha channel decides.
  const std::vector<uint8_t> zeros(static_cast<size_t>((image.Width + 15) / 16 * 2) *
                                   static_cast<size_t>(image.Height));
  const TGdiObject mask(CreateBitmap(image.Width, image.Height, 1, 1, zeros.data()));
  if (mask.Get() == nullptr) return nullptr;
  ICONINFO icon{};
  icon.fIcon = FALSE;
  icon.xHotspot = static_cast<DWORD>(std::clamp(Cursor.HotX, 0, image.Width - 1));
  icon.yHotspot = static_cast<DWORD>(std::clamp(Cursor.HotY, 0, image.Height - 1));
  icon.hbmMask = static_cast<HBITMAP>(mask.Get());
  icon.hbmColor = static_cast<HBITMAP>(color.Get());
  return TCursorHandle(CreateIconIndirect(&icon));
}

}  // namespace

int ScaleForDpi(unsigned Dpi) {
  return std::max(1, static_cast<int>(Dpi / 96));
}

HCURSOR TWin32Backend::TState::Cursor(const TCursorShape& Shape) {
  if (Shape.Image && Shape.Image->Image.Width > 0 && Shape.Image->Image.Height > 0) {
    auto it = ImageCursors.find(Shape.Image.get());
    if (it != ImageCursors.end()) return it->second.second.get();
    TCursorHandle cursor = MakeCursor(*Shape.Image);
    if (cursor) {
      const HCURSOR result = cursor.get();
      ImageCursors[Shape.Image.get()] = {Shape.Image, std::move(cursor)};
      return result;
    }
    // A picture the system refused: the default arrow.
    return SystemCursor(ArrowCursor);
  }
  auto it = NamedCursors.find(Shape.Name);
  if (it != NamedCursors.end()) return it->second;
  WORD id = ArrowCursor;
  for (const TNamedCursor& c : SystemCursorNames)
    if (Shape.Name == c.Name) id = c.Id;
  // Null for "none": the pointer is hidden over the window.
  const HCURSOR cursor = id != 0 ? SystemCursor(id) : nullptr;
  NamedCursors[Shape.Name] = cursor;
  return cursor;
}

TSize TWin32Backend::ScreenSize() {
  const int scale = ScaleForDpi(SystemDpi());
  return {GetSystemMetrics(SM_CXSCREEN) / scale, GetSystemMetrics(SM_CYSCREEN) / scale};
}
