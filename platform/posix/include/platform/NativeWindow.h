#pragma once
// The parent window that a configuration page is created in: on this platform a pointer to the
// dialog kit's abstract window interface, so that a plug-in never links the host's renderer.
class CDialogWindow;
typedef CDialogWindow* NativeParentWindow;
