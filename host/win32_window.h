// The host's top-level window: a DPI-aware overlapped window whose client
// area is filled by one child content window, whose title bar follows the
// user's light or dark app theme, and which can end the message loop when it
// is closed. Derived classes override HandleMessage, OnCreate and OnDestroy.
//
// The window class "FLUTTER_RUNNER_WIN32_WINDOW" stays registered while any
// Win32Window object is alive and is unregistered with the last one.
//
// Threading: platform thread only (the thread that runs the message loop).

#ifndef HOST_WIN32_WINDOW_H_
#define HOST_WIN32_WINDOW_H_

#include <windows.h>

#include <string>

// The product of a logical pixel count and the scale factor dpi / 96,
// truncated toward zero.
int ScaleForDpi(int logical_pixels, UINT dpi);

class Win32Window {
 public:
  // A position in logical pixels (96 dots per inch).
  struct Point {
    int x;
    int y;
  };

  // A size in logical pixels (96 dots per inch).
  struct Size {
    int width;
    int height;
  };

  Win32Window();
  // Destroys the native window if it still exists; the last object alive
  // unregisters the window class.
  virtual ~Win32Window();

  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the native window, hidden, at `origin` with `size`, both scaled
  // by the DPI of the monitor nearest to the origin; destroys any native
  // window this object had before. Returns false when no window was created
  // or OnCreate failed.
  bool Create(const std::wstring& title, const Point& origin, const Size& size);

  // Shows the window normally. Returns whether it was visible before.
  bool Show();

  // Calls OnDestroy and destroys the native window, if any.
  void Destroy();

  // Makes `content` this window's child, filling the client area, and gives
  // it the focus. The window does not own the child; it forgets it when the
  // child, a WS_CHILD window that notifies its parent, is destroyed.
  void AttachContent(HWND content);

  // The native window; none before Create and after destruction.
  HWND GetHandle() const { return window_handle_; }

  // When true, destroying the native window posts the quit message.
  void SetQuitWhenClosed(bool quit_when_closed) {
    quit_when_closed_ = quit_when_closed;
  }

  // The client rectangle of the native window.
  RECT ClientArea() const;

 protected:
  // Handles every message after WM_NCCREATE; see the .cc for the table.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam,
                                LPARAM lparam);

  // Called at the end of Create once the native window exists; false fails
  // Create. The base returns true.
  virtual bool OnCreate();

  // Called when the native window is being destroyed (possibly more than
  // once). The base does nothing.
  virtual void OnDestroy();

 private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam,
                                     LPARAM lparam) noexcept;

  // Sets the immersive dark mode attribute of `window` from the user's
  // "AppsUseLightTheme" setting; leaves it alone when the setting is absent.
  static void ApplyTheme(HWND window);

  bool quit_when_closed_ = false;
  HWND window_handle_ = nullptr;
  HWND child_content_ = nullptr;
};

#endif  // HOST_WIN32_WINDOW_H_
