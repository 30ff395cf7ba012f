// Driving dialogs from inside their modal loops: a script of steps run by a thread timer, and a
// watchdog that fails the test and dismisses every window of the thread when the script stalls.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "step_runner.h"

class UiScript {
public:
    // A step returns true when it is done; otherwise it is tried again at the next tick.
    using Step = std::function<bool()>;

    explicit UiScript(DWORD watchdogMilliseconds = 10000);
    ~UiScript();
    UiScript(const UiScript&) = delete;
    UiScript& operator=(const UiScript&) = delete;

    UiScript& Then(std::string description, Step step);

    bool Finished() const { return runner.Finished(); }
    bool TimedOut() const { return runner.Stalled(); }
    // The description of the first step not done, for failure messages.
    std::string Pending() const { return runner.Pending(); }

private:
    void DismissEverything();

    StepRunner runner;
};

// A step that lets the dialog's loop run for `ticks` ticks of the script before the next step.
UiScript::Step WaitTicks(int ticks);

// While one lives, the finders below and the watchdog look at the dialogs of every thread of this
// process, not only the calling thread's: for a module that runs its dialog on a thread of its own.
class DialogsOfEveryThread {
public:
    DialogsOfEveryThread();
    ~DialogsOfEveryThread();
    DialogsOfEveryThread(const DialogsOfEveryThread&) = delete;
    DialogsOfEveryThread& operator=(const DialogsOfEveryThread&) = delete;
};

// The window that has the keyboard focus in the thread of `window`.
HWND FocusOf(HWND window);

// Top-level dialog-class windows of the calling thread, shown or not yet shown.
std::vector<HWND> ThreadDialogs();
// The first of them that has a child control with this id.
HWND FindDialogWithControl(int controlId);
// A message box of the calling thread owned by `owner` (any owner when null).
HWND FindMessageBox(HWND owner = nullptr);
// The texts of a dialog's static controls, joined by newlines.
std::string StaticTexts(HWND dialog);

std::string WindowText(HWND window);
std::string ItemText(HWND dialog, int controlId);
void SetItemText(HWND dialog, int controlId, const std::string& text);
// Posted, so that the dialog acts on it in its own loop, not inside the step.
void PressButton(HWND dialog, int controlId);
void PostSystemCommand(HWND dialog, WPARAM command);
// A click sent to a button control: it changes its own check mark and has told its dialog when
// this returns, so that the same step can look at the result.
void ClickButton(HWND dialog, int controlId);
// A keystroke posted to `window`, so that the loop it runs in handles it as it handles the keyboard.
void PostKeystroke(HWND window, WPARAM virtualKey);
// The same to the control of `dialog` that holds the focus (the dialog itself when none does).
void PostKey(HWND dialog, WPARAM virtualKey);
RECT WindowRectangle(HWND window);

// The UTF-8 source text in the ANSI code page, for comparing with what the dialogs show.
std::string Ansi(const char* utf8);
