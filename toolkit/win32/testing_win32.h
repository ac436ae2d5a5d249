#pragma once

// For tests only: the windows behind the components, for checks that only Win32 can make (styles,
// fonts, dpi, the messages a window gets).

#include <windows.h>

#include "toolkit/testing.h"

class TControl;
class TForm;

namespace toolkit::testing {

// Made with their form's window when they do not exist yet.
HWND win32Handle(const TControl& control);
HWND win32Window(const TForm& form);
// The window that owns the forms and carries the Title on the taskbar.
HWND win32ApplicationWindow();
// The box or dialog behind a modal.
HWND win32Modal(const Modal& modal);

} // namespace toolkit::testing
