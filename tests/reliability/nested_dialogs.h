// Script steps for the Options and About dialogs that the change dialog opens from its system
// menu, and checks that a GDI or USER object is still alive.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>

#include "support/change_dialog_driver.h"

// Waits until the change dialog is enabled again with no nested dialog open, then runs `action`.
UiScript::Step BackInChangeDialog(const SeenDialog& seen, std::function<void(HWND)> action);
// Posts a system-menu command (40001 About, 40002 Options) to the change dialog.
std::function<void(HWND)> OpenFromSystemMenu(WPARAM command);
// Waits for the nested dialog that has `controlId`, lets `look` see it, then presses `button`
// in it (0: the close box).
UiScript::Step CloseNestedDialog(int controlId, std::function<void(HWND)> look, int button);

// Sets the Options dialog's controls to show `flags` and the coordinates.
void ChooseOptions(HWND options, std::uint32_t flags, int x, int y);

bool FontAlive(HFONT font);
bool CursorAlive(HCURSOR cursor);
// The heavy font of an open About dialog's title.
HFONT AboutTitleFont(HWND about);
// The class cursor of the system's static controls, as the About dialog leaves it.
HCURSOR StaticClassCursor(HWND anyStatic);
