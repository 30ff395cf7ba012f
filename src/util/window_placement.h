// Placing top-level windows: centring on a reference and pulling back onto the work area.
#pragma once
#include <windows.h>

// The clamping rule: 0 is the left and top limit, the work area's width and height the right
// and bottom limits; the lower limits apply first, so an oversized window ends negative.
POINT ClampToWorkArea(POINT proposed, SIZE window, const RECT& workArea);

// Centres `window` on `reference`'s rectangle, or on the work area when `reference` is null,
// then applies the clamping rule.
void CenterWindow(HWND reference, HWND window);

// Applies the clamping rule to the window's current position.
void ClampWindowToWorkArea(HWND window);
