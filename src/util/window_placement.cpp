// Window placement on the primary display's work area.
#include "util/window_placement.h"

POINT ClampToWorkArea(POINT proposed, SIZE window, const RECT& workArea) {
    LONG workWidth = workArea.right - workArea.left;
    LONG workHeight = workArea.bottom - workArea.top;
    POINT result = proposed;
    if (result.x < 0) {
        result.x = 0;
    }
    if (result.y < 0) {
        result.y = 0;
    }
    if (result.x + window.cx > workWidth) {
        result.x = workWidth - window.cx;
    }
    if (result.y + window.cy > workHeight) {
        result.y = workHeight - window.cy;
    }
    return result;
}

namespace {

RECT ReadWorkArea() {
    RECT workArea = {};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &workArea, 0);
    return workArea;
}

void MoveToClampedPosition(HWND window, POINT proposed, SIZE size, const RECT& workArea) {
    POINT position = ClampToWorkArea(proposed, size, workArea);
    MoveWindow(window, position.x, position.y, size.cx, size.cy, TRUE);
}

}  // namespace

void CenterWindow(HWND reference, HWND window) {
    RECT workArea = ReadWorkArea();
    RECT referenceRect = workArea;
    if (reference != nullptr) {
        GetWindowRect(reference, &referenceRect);
    }
    RECT windowRect = {};
    GetWindowRect(window, &windowRect);
    SIZE size = {windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
    // Integer division truncates toward zero, as the placement rule asks.
    POINT proposed = {referenceRect.left + (referenceRect.right - referenceRect.left - size.cx) / 2,
                      referenceRect.top + (referenceRect.bottom - referenceRect.top - size.cy) / 2};
    MoveToClampedPosition(window, proposed, size, workArea);
}

void ClampWindowToWorkArea(HWND window) {
    RECT workArea = ReadWorkArea();
    RECT windowRect = {};
    GetWindowRect(window, &windowRect);
    SIZE size = {windowRect.right - windowRect.left, windowRect.bottom - windowRect.top};
    MoveToClampedPosition(window, {windowRect.left, windowRect.top}, size, workArea);
}
