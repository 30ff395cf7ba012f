// Two change dialogs open at once on two threads of one process, each opening its Options and
// About dialogs while the other's are open: each renames its own files, the record that both
// read at OK is the one the later save left, and neither About dialog frees the other's font.
#include <windows.h>
#include <ole2.h>
#include <usp10.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reliability/folder_listing.h"
#include "resource.h"
#include "support/change_dialog_driver.h"
#include "support/dll_under_test.h"
#include "support/extension_host.h"
#include "support/nested_dialog.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"
#include "thread_dialogs.h"

namespace {

INT_PTR CALLBACK IgnoreMessages(HWND, UINT, WPARAM, LPARAM) { return 0; }

// Wine's text-shaping cache, which its edit controls use, is not safe for threads: when edit
// controls of two threads make and free the entry for one font at once, a thread crashes or
// spins. An entry for the dialogs' font held for the whole test is one they never make or free.
// The entry also loads the font's script, language and feature lists the first time text is
// shaped with it, growing them with HeapReAlloc and no lock: two threads doing that at once
// reallocate one block twice and corrupt the process heap (seen under emulation, where the
// first shaping is slow). Text shaped here, before the threads start, leaves nothing to load.
class DialogFontShapingCache {
public:
    DialogFontShapingCache() {
        HWND dialog = CreateDialogParamA(SufimaModule(), MAKEINTRESOURCEA(IDD_EXTENSION), nullptr, IgnoreMessages, 0);
        HWND edit = GetDlgItem(dialog, IDC_EXTENSION_EDIT);
        HDC context = GetDC(edit);
        HGDIOBJ previous = SelectObject(context, reinterpret_cast<HGDIOBJ>(SendMessageA(edit, WM_GETFONT, 0, 0)));
        SCRIPT_FONTPROPERTIES properties = {};
        properties.cBytes = sizeof properties;
        held = ScriptGetFontProperties(context, &cache, &properties) == S_OK;
        SelectObject(context, previous);
        ReleaseDC(edit, context);
        // The edit control shapes its text as it takes it, as the change dialog's does.
        SetWindowTextA(edit, "txt");
        DestroyWindow(dialog);
    }
    ~DialogFontShapingCache() { ScriptFreeCache(&cache); }
    DialogFontShapingCache(const DialogFontShapingCache&) = delete;
    DialogFontShapingCache& operator=(const DialogFontShapingCache&) = delete;

    bool held = false;

private:
    SCRIPT_CACHE cache = nullptr;
};

// Wine's X11 driver makes the X cursor of a window's class the first time the pointer is over a
// window of the process, with a round trip on the display connection that all threads share. When
// another thread shows a window at that moment (the driver then holds that connection locked
// while it waits for a reply of its own) and an X error of an earlier request is still to be read,
// Xlib 1.8 leaves both threads waiting for each other for good. The pointer in the screen's
// corner, where no dialog of the test appears, keeps the cursor out of the test.
class PointerAwayFromDialogs {
public:
    PointerAwayFromDialogs() {
        GetCursorPos(&saved);
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    }
    ~PointerAwayFromDialogs() { SetCursorPos(saved.x, saved.y); }
    PointerAwayFromDialogs(const PointerAwayFromDialogs&) = delete;
    PointerAwayFromDialogs& operator=(const PointerAwayFromDialogs&) = delete;

private:
    POINT saved = {};
};

// One thread's dialog: its files, what it saves in its Options dialog, and the points it has
// reached, which the other thread waits for.
struct Side {
    std::vector<std::string> names;
    std::string typed;
    std::uint32_t savedFlags;
    int savedLeft, savedTop;

    std::atomic<bool> open{false}, optionsOpen{false}, saved{false}, aboutOpen{false}, aboutClosed{false};
    bool titleFontAliveWhileOpen = false;
    bool titleFontAliveAfterOtherClosed = true;
    bool classCursorAlive = false;
    bool confirmationAsked = false;
    bool finished = false;

    // For the report on a side that never ends: its thread, and its script while that runs.
    HANDLE thread = nullptr;
    DWORD threadId = 0;
    HANDLE ended = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::mutex scriptLock{};
    const UiScript* script = nullptr;

    ~Side() {
        CloseHandle(ended);
        if (thread != nullptr) {
            CloseHandle(thread);
        }
    }
};

// The module the thread runs in, the dialogs it shows, whether they answer, and the script's
// pending step.
std::string WhereSideWaits(Side& side) {
    std::string report;
    {
        std::lock_guard<std::mutex> lock(side.scriptLock);
        report += "pending step: ";
        report += side.script != nullptr ? side.script->Pending() : "(script ended)";
    }
    char module[MAX_PATH] = "?";
    if (side.thread != nullptr && SuspendThread(side.thread) != static_cast<DWORD>(-1)) {
        CONTEXT context = {};
        context.ContextFlags = CONTEXT_CONTROL;
        if (GetThreadContext(side.thread, &context)) {
#if defined(_M_ARM64) || defined(__aarch64__)
            auto address = reinterpret_cast<LPCSTR>(context.Pc);
#elif defined(_WIN64)
            auto address = reinterpret_cast<LPCSTR>(context.Rip);
#else
            auto address = reinterpret_cast<LPCSTR>(context.Eip);
#endif
            HMODULE owner = nullptr;
            if (GetModuleHandleExA(
                    GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, address,
                    &owner)) {
                GetModuleFileNameA(owner, module, sizeof module);
            }
        }
        ResumeThread(side.thread);
    }
    report += "; running in ";
    report += module;
    for (HWND dialog : DialogsOfThread(side.threadId)) {
        // No message is sent to learn which dialog it is: the thread may not answer.
        const char* kind = GetDlgItem(dialog, IDC_EXTENSION_EDIT) != nullptr ? "change dialog"
                           : GetDlgItem(dialog, IDC_POS_X) != nullptr        ? "Options"
                           : GetDlgItem(dialog, IDC_ABOUT_LINK) != nullptr   ? "About"
                                                                             : "message box";
        DWORD_PTR result = 0;
        bool answers = SendMessageTimeoutA(dialog, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 2000, &result) != 0;
        report += "; shows ";
        report += kind;
        report += answers ? " (answers)" : " (does not answer)";
    }
    return report;
}

// `first` saves its options and closes its About dialog before the other side does.
void RunSide(Side& self, Side& other, bool first, bool confirmationDue, TempFolder& folder) {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &self.thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    self.threadId = GetCurrentThreadId();
    OleInitialize(nullptr);
    std::vector<std::string> paths;
    for (const auto& name : self.names) {
        paths.push_back(folder.PathOf(name));
    }
    SeenDialog seen;
    SeenMessageBox warning, confirmation;
    {
        UiScript script(15000);
        {
            std::lock_guard<std::mutex> lock(self.scriptLock);
            self.script = &script;
        }
        script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
        script.Then("change dialog", ActOnDialog(seen, [&](HWND) { self.open = true; }));
        script.Then("open Options once both dialogs are open",
                    [&] { return other.open && BackInChangeDialog(seen, OpenNestedDialog(IDM_OPTIONS))(); });
        script.Then("save Options in turn", [&] {
            HWND options = ShownNestedDialog(IDC_POS_X);
            if (options == nullptr) {
                return false;
            }
            self.optionsOpen = true;
            if (first ? !other.optionsOpen : !other.saved) {
                return false;
            }
            ChooseOptions(options, self.savedFlags, self.savedLeft, self.savedTop);
            PressButton(options, IDOK);
            return true;
        });
        script.Then("open About after the save", BackInChangeDialog(seen, [&](HWND dialog) {
                        self.saved = true;
                        OpenNestedDialog(IDM_ABOUT)(dialog);
                    }));
        script.Then("close About in turn", [&] {
            HWND about = ShownNestedDialog(IDC_ABOUT_LINK);
            if (about == nullptr) {
                return false;
            }
            if (!self.aboutOpen) {
                self.aboutOpen = true;
                self.titleFontAliveWhileOpen = FontAlive(AboutTitleFont(about));
            }
            if (first ? !other.aboutOpen : !other.aboutClosed) {
                return false;
            }
            if (!first) {
                // The other About dialog has been destroyed while this one still shows its title.
                self.titleFontAliveAfterOtherClosed = FontAlive(AboutTitleFont(about));
            }
            PressButton(about, IDOK);
            return true;
        });
        script.Then("rename", BackInChangeDialog(seen, [&](HWND dialog) {
                        self.aboutClosed = true;
                        self.classCursorAlive = CursorAlive(StaticClassCursor(GetDlgItem(dialog, IDC_PROMPT)));
                        TypeAndPress(self.typed)(dialog);
                    }));
        if (confirmationDue) {
            script.Then("mixed confirmation", AnswerMessageBox(confirmation, IDOK));
        }
        EXPECT_EQ(S_FALSE, InvokeChangeCommand(paths));
        self.finished = script.Finished();
        self.confirmationAsked = confirmation.owner != nullptr;
        std::lock_guard<std::mutex> lock(self.scriptLock);
        self.script = nullptr;
    }
    OleUninitialize();
    SetEvent(self.ended);
}

// Each script's watchdog ends its dialogs within half a minute; a side that has not ended long
// after that waits where no script reaches it, and the program could only hang until its limit.
constexpr DWORD SidesEndWithinMilliseconds = 90000;

void FailAndExitIfSidesHang(Side& left, Side& right) {
    HANDLE ended[] = {left.ended, right.ended};
    if (WaitForMultipleObjects(2, ended, TRUE, SidesEndWithinMilliseconds) != WAIT_TIMEOUT) {
        return;
    }
    std::string report = "The two dialog threads did not end.";
    for (Side* side : {&left, &right}) {
        report += std::string("\n  ") + (side == &left ? "first saver: " : "later saver: ");
        report += WaitForSingleObject(side->ended, 0) == WAIT_OBJECT_0 ? "ended" : WhereSideWaits(*side);
    }
    ADD_FAILURE() << report;
    // A thread stuck inside the window system cannot be ended or joined; neither can the process
    // be left the ordinary way, which would wait for it.
    std::fflush(nullptr);
    TerminateProcess(GetCurrentProcess(), 1);
}

TEST(Concurrency, TwoDialogsOnTwoThreadsRenameTheirOwnFilesAndReadTheLaterSave) {
    struct Case {
        const char* name;
        std::uint32_t firstFlags, laterFlags;
        bool confirmationDue;  // by the later save's FlagNoMixedWarning
    } cases[] = {
        {"the later save turns the mixed warning off", 0x100, 0x500, false},
        {"the later save turns it back on", 0x502, 0x103, true},
    };
    DialogFontShapingCache shaping;
    ASSERT_TRUE(shaping.held);
    PointerAwayFromDialogs pointer;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope registry;
        TempFolder folder;
        Side left{{"a.txt", "b.log"}, "one", c.firstFlags, 11, 12};
        Side right{{"c.txt", "d.log"}, "two", c.laterFlags, 21, 22};
        for (const auto* side : {&left, &right}) {
            for (const auto& name : side->names) {
                folder.Write(name);
            }
        }
        Listing before = ListFolder(folder.Path());

        std::thread leftThread([&] { RunSide(left, right, true, c.confirmationDue, folder); });
        std::thread rightThread([&] { RunSide(right, left, false, c.confirmationDue, folder); });
        FailAndExitIfSidesHang(left, right);
        leftThread.join();
        rightThread.join();

        for (const Side* side : {&left, &right}) {
            SCOPED_TRACE(side == &left ? "first saver" : "later saver");
            EXPECT_TRUE(side->finished);
            EXPECT_EQ(c.confirmationDue, side->confirmationAsked);
            EXPECT_TRUE(side->titleFontAliveWhileOpen);
            EXPECT_TRUE(side->classCursorAlive);
        }
        EXPECT_TRUE(right.titleFontAliveAfterOtherClosed) << "closing one About dialog deleted the other's title font";
        Listing after = ListFolder(folder.Path());
        EXPECT_TRUE(NoDataLost(
            before, after,
            {{L"a.txt", {L"a.one"}}, {L"b.log", {L"b.one"}}, {L"c.txt", {L"c.two"}}, {L"d.log", {L"d.two"}}}));
        EXPECT_EQ(
            Renamed(before, {{L"a.txt", L"a.one"}, {L"b.log", L"b.one"}, {L"c.txt", L"c.two"}, {L"d.log", L"d.two"}}),
            after);
        EXPECT_EQ(c.laterFlags, RegistryScope::ReadDword("Flags"));
        EXPECT_EQ(21u, RegistryScope::ReadDword("CLeft"));
        EXPECT_EQ(22u, RegistryScope::ReadDword("CTop"));
    }
}

}  // namespace
