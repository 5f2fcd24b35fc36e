#pragma once
// The parent window that a configuration page is created in: a Win32 window handle. Declared the
// way <windows.h> declares it, so that including this header does not pull in the whole API.
struct HWND__;
typedef HWND__* NativeParentWindow;
