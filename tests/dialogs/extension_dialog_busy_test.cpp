// The change dialog while it renames many files: it answers what other threads send it, shows
// the count in its title in a long run only, and what arrives mid-run neither nests, nor cuts
// the run short, nor outlives a destroyed dialog.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "resource.h"
#include "support/change_dialog_driver.h"
#include "support/dll_under_test.h"
#include "support/extension_host.h"
#include "support/freed_state.h"
#include "support/import_patch.h"
#include "support/registry_scope.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"

namespace {

constexpr std::uint32_t AllFilesNoWarnings = 0x700;
constexpr std::uint32_t AllFilesMultipleWarning = 0x500;

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// `count` files renamed to ".dat" by the dialog, each holding its own old name.
class Selection {
public:
    explicit Selection(int count) {
        for (int i = 0; i < count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "f%04d.txt", i);
            names.push_back(name);
            paths.push_back(folder.Write(name));
        }
    }

    std::string Target(size_t i) const { return folder.PathOf(names[i].substr(0, 5) + ".dat"); }
    bool Begun() const { return Exists(Target(0)); }
    bool Over() const { return Exists(Target(names.size() - 1)); }
    bool RenamedNow(size_t i) const { return Exists(Target(i)); }

    // Every file under its old or its new name with its content, nothing else; how many are renamed.
    testing::AssertionResult EachOldOrNew(size_t& renamed) const {
        std::map<std::string, std::string> files = folder.Snapshot();
        renamed = 0;
        if (files.size() != names.size()) {
            return testing::AssertionFailure() << files.size() << " files for " << names.size();
        }
        for (const std::string& name : names) {
            std::string newName = name.substr(0, 5) + ".dat";
            auto found = files.find(name);
            if (found == files.end()) {
                found = files.find(newName);
                ++renamed;
            }
            if (found == files.end() || found->second != "content of " + name) {
                return testing::AssertionFailure() << name << " is lost or changed";
            }
        }
        return testing::AssertionSuccess();
    }

    TempFolder folder;
    std::vector<std::string> names;
    std::vector<std::string> paths;
};

class BusyChangeDialog : public testing::Test {
protected:
    void SetUp() override { RegistryScope::SetDword("Flags", AllFilesNoWarnings); }

    RegistryScope registry;
};

// Another thread sends to the dialog and to its owner, which shares the dialog's thread, and
// counts the answers that came while files were still waiting.
TEST_F(BusyChangeDialog, SentMessagesAreAnsweredWhileTheFilesAreRenamed) {
    Selection selection(300);
    HWND owner = MakeOwnerWindow();
    std::atomic<bool> stop{false};
    std::atomic<bool> senderDone{false};
    int answeredMidRun[2] = {0, 0};
    std::thread sender;
    SeenDialog seen;
    {
        UiScript script(60000);
        script.Then("change dialog", ActOnDialog(seen, [&](HWND dialog) {
                        sender = std::thread([&, dialog] {
                            HWND targets[2] = {dialog, owner};
                            while (!stop && IsWindow(dialog)) {
                                for (int t = 0; t < 2; ++t) {
                                    DWORD_PTR result = 0;
                                    if (SendMessageTimeoutA(targets[t], WM_NULL, 0, 0, SMTO_NORMAL, 60000, &result) &&
                                        !selection.Over()) {
                                        ++answeredMidRun[t];
                                    }
                                }
                                Sleep(20);
                            }
                            senderDone = true;
                        });
                        TypeAndPress("dat")(dialog);
                    }));
        EXPECT_EQ(S_FALSE, InvokeChangeCommand(selection.paths, owner));
        EXPECT_TRUE(script.Finished()) << script.Pending();
        stop = true;
        // The last send to the owner may still wait for this thread.
        while (sender.joinable() && !senderDone) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&message);
            }
            Sleep(1);
        }
        if (sender.joinable()) {
            sender.join();
        }
    }
    DestroyWindow(owner);
    EXPECT_GE(answeredMidRun[0], 3) << "the dialog answered only when the files were done";
    EXPECT_GE(answeredMidRun[1], 3) << "the owner answered only when the files were done";
    size_t renamed = 0;
    EXPECT_TRUE(selection.EachOldOrNew(renamed));
    EXPECT_EQ(selection.names.size(), renamed);
}

std::string Grouped(int value) {
    std::string digits = std::to_string(value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) {
        digits.insert(static_cast<size_t>(i), ",");
    }
    return digits;
}

// The count shown in a busy title "... (1,234 / 2,000)" for `total` files, or -1 when the
// title is not of that form.
int ShownCount(const std::string& title, int total) {
    std::string prefix = RenamingTitle() + " (";
    std::string suffix = " / " + Grouped(total) + ")";
    if (title.size() <= prefix.size() + suffix.size() || title.compare(0, prefix.size(), prefix) != 0 ||
        title.compare(title.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return -1;
    }
    std::string shown = title.substr(prefix.size(), title.size() - prefix.size() - suffix.size());
    std::string digits;
    for (char c : shown) {
        if (c != ',') {
            digits += c;
        }
    }
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    int count = std::stoi(digits);
    return Grouped(count) == shown ? count : -1;
}

// Every title the dialog is given, in order, by a hook on the thread: when, and for a count
// "k / N", whether the k-th file and the one after it had been renamed at that moment.
struct Title {
    std::string text;
    DWORD tick;  // GetTickCount, the clock the dialog goes by
    bool countedRenamed;
    bool nextRenamed;
};
std::vector<Title> g_titles;
const Selection* g_selection = nullptr;

LRESULT CALLBACK RecordTitles(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && message->message == WM_SETTEXT && GetDlgItem(message->hwnd, IDC_EXTENSION_EDIT)) {
        Title title = {reinterpret_cast<const char*>(message->lParam), GetTickCount(), false, false};
        int total = static_cast<int>(g_selection->names.size());
        int count = ShownCount(title.text, total);
        if (count > 0) {
            title.countedRenamed = g_selection->RenamedNow(static_cast<size_t>(count - 1));
            title.nextRenamed = count < total && g_selection->RenamedNow(static_cast<size_t>(count));
        }
        g_titles.push_back(title);
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(BusyChangeDialog, TitleShowsTheCountOnlyWhenTheRunLasts) {
    struct Case {
        const char* name;
        int files;
        bool counts;
    } cases[] = {
        {"a couple of thousand files", 2000, true},
        {"three files", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Selection selection(c.files);
        g_selection = &selection;
        g_titles.clear();
        HHOOK hook = SetWindowsHookExA(WH_CALLWNDPROC, RecordTitles, nullptr, GetCurrentThreadId());
        SeenDialog seen;
        HWND dialog = nullptr;
        int ticks = 0;
        {
            UiScript script(120000);
            script.Then("change dialog", ActOnDialog(seen, [&](HWND shown) {
                            dialog = shown;
                            TypeAndPress("dat")(shown);
                        }));
            if (c.counts) {
                // Wine puts drawing on the screen some ticks after it was done.
                script.Then("picture of the count", [&] {
                    if (ShownCount(WindowText(dialog), c.files) < 0 || ++ticks < 8) {
                        return false;
                    }
                    SaveDialogShot(dialog, "change-progress");
                    return true;
                });
            }
            EXPECT_EQ(S_FALSE, InvokeChangeCommand(selection.paths));
            EXPECT_TRUE(script.Finished()) << script.Pending();
        }
        DWORD end = GetTickCount();
        UnhookWindowsHookEx(hook);
        size_t renamed = 0;
        EXPECT_TRUE(selection.EachOldOrNew(renamed));
        EXPECT_EQ(selection.names.size(), renamed);

        // The titles since OK: the busy title first, then only counts, rising, below the total,
        // each shown once its file was renamed and before the next was.
        auto busy = std::find_if(g_titles.begin(), g_titles.end(),
                                 [](const Title& title) { return title.text == RenamingTitle(); });
        ASSERT_NE(g_titles.end(), busy) << "no busy title";
        std::vector<int> counts;
        for (auto title = busy + 1; title != g_titles.end(); ++title) {
            int count = ShownCount(title->text, c.files);
            EXPECT_GE(count, 0) << title->text;
            EXPECT_TRUE(title->countedRenamed) << title->text << ": that file was not yet renamed";
            EXPECT_FALSE(title->nextRenamed) << title->text << ": the file after it was renamed already";
            counts.push_back(count);
        }
        if (!c.counts) {
            EXPECT_TRUE(counts.empty()) << counts.size() << " counts shown";
            continue;
        }
        ASSERT_GE(counts.size(), 2u);
        // The count waits half a second from the busy title, then comes no closer than 250 ms
        // apart; the title's own times need not be that far apart, as the hook's clock reading
        // can lag the dialog's.
        EXPECT_GE(busy[1].tick - busy->tick, 500u) << "the first count came too early";
        EXPECT_LE(counts.size(), (end - busy->tick) / 250 + 1) << "renewed more often than every 250 ms";
        for (size_t i = 1; i < counts.size(); ++i) {
            EXPECT_LT(counts[i - 1], counts[i]);
        }
        EXPECT_LE(counts.back(), c.files);
        EXPECT_GE(counts.back(), 1000) << "the count of a later moment, with its digits grouped";
    }
}

// The system commands that the dialog procedure leaves to the default handling (answers 0 for),
// seen by a procedure put in front of it.
std::vector<WPARAM> g_passedOn;
LONG_PTR g_dialogProcedure = 0;

INT_PTR CALLBACK WatchSystemCommands(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CallWindowProcA(reinterpret_cast<WNDPROC>(g_dialogProcedure), dialog, message, wParam, lParam);
    if (message == WM_SYSCOMMAND && result == 0) {
        g_passedOn.push_back(wParam);
    }
    return result;
}

void WatchSystemCommandsOf(HWND dialog) {
    g_passedOn.clear();
    g_dialogProcedure = SetWindowLongPtrA(dialog, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(WatchSystemCommands));
}

// Input that reached a window of the thread that is neither the dialog nor its owner, as the
// host's other windows are: none may, during the run or after it.
int g_bystanderInput = 0;

bool IsInput(UINT message) {
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= 0x0241 && message <= 0x024F) || message == WM_TOUCH || message == WM_GESTURE;
}

LRESULT CALLBACK BystanderProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (IsInput(message)) {
        ++g_bystanderInput;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeBystander() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = BystanderProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "SufimaBystander";
    RegisterClassA(&windowClass);
    g_bystanderInput = 0;
    return CreateWindowExA(0, "SufimaBystander", "bystander", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 700, 50, 300, 200,
                           nullptr, nullptr, windowClass.hInstance, nullptr);
}

// The touch and gesture handles that the input posted carried, and those that the DLL closed
// (through its imports of the two closing functions): whoever drops such a message must close its
// handle, or it stays allocated in the host's process.
std::vector<LPARAM> g_touchPosted;
std::vector<LPARAM> g_gesturePosted;
std::vector<LPARAM> g_touchClosed;
std::vector<LPARAM> g_gestureClosed;

BOOL WINAPI RecordTouchClosed(HTOUCHINPUT handle) {
    g_touchClosed.push_back(reinterpret_cast<LPARAM>(handle));
    return TRUE;
}

BOOL WINAPI RecordGestureClosed(HGESTUREINFO handle) {
    g_gestureClosed.push_back(reinterpret_cast<LPARAM>(handle));
    return TRUE;
}

// What the user's keys, mouse, pen and finger would post to the window under them, the pointer
// messages at both ends of their range; each touch and gesture message with a handle of its own.
void PostEveryKindOfInput(HWND window) {
    const UINT messages[] = {WM_KEYDOWN,
                             WM_CHAR,
                             WM_KEYUP,
                             WM_LBUTTONDOWN,
                             WM_LBUTTONUP,
                             WM_MOUSEWHEEL,
                             0x0241 /* WM_NCPOINTERUPDATE */,
                             0x0246 /* WM_POINTERDOWN */,
                             0x0247 /* WM_POINTERUP */,
                             0x024F /* WM_POINTERHWHEEL */,
                             WM_TOUCH,
                             WM_GESTURE};
    for (UINT message : messages) {
        LPARAM lParam = 0;
        if (message == WM_TOUCH || message == WM_GESTURE) {
            std::vector<LPARAM>& posted = message == WM_TOUCH ? g_touchPosted : g_gesturePosted;
            lParam = static_cast<LPARAM>(0x7A000 + 0x10 * (g_touchPosted.size() + g_gesturePosted.size()));
            posted.push_back(lParam);
        }
        PostMessageA(window, message, message == WM_CHAR ? 'a' : 0, lParam);
    }
}

// A window of the thread that posts to itself again whenever its message comes, as a host's window
// that polls for work does; it stops only when told to, or when the script's watchdog has run out,
// so that a run held in the pump by it ends (and the test with it) rather than hanging.
constexpr UINT SelfPostedMessage = WM_APP + 7;
bool g_keepPosting = false;
const UiScript* g_script = nullptr;

LRESULT CALLBACK SelfPosterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == SelfPostedMessage) {
        if (g_keepPosting && !g_script->TimedOut()) {
            PostMessageA(window, SelfPostedMessage, 0, 0);
        }
        return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeSelfPoster() {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = SelfPosterProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "SufimaSelfPoster";
    RegisterClassA(&windowClass);
    g_keepPosting = false;
    return CreateWindowExA(0, "SufimaSelfPoster", "self-poster", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                           windowClass.hInstance, nullptr);
}

void StartSelfPosting() {
    g_keepPosting = true;
    PostMessageA(FindWindowA("SufimaSelfPoster", nullptr), SelfPostedMessage, 0, 0);
}

// A window of the host on a thread of its own, with its own message loop, to own the dialog:
// its end does not take the dialog along.
class OwnerOnAnotherThread {
public:
    OwnerOnAnotherThread() : thread([this] { Run(); }) {
        while (window == nullptr) {
            Sleep(1);
        }
    }
    ~OwnerOnAnotherThread() {
        stop = true;
        thread.join();
    }
    OwnerOnAnotherThread(const OwnerOnAnotherThread&) = delete;
    OwnerOnAnotherThread& operator=(const OwnerOnAnotherThread&) = delete;

    HWND Window() const { return window; }

private:
    void Run() {
        HWND made = MakeOwnerWindow();
        window = made;
        while (!stop) {
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                DispatchMessageA(&message);
            }
        }
        if (IsWindow(made)) {
            DestroyWindow(made);
        }
    }

    std::atomic<HWND> window{nullptr};
    std::atomic<bool> stop{false};
    std::thread thread;
};

// What arrives while the files are renamed, or before the dialog is shown: none of it opens a
// window, ends or hides the dialog early, or enables its owner or the dialog itself, and the run
// goes on to the last file, even while a window of the thread keeps its queue full; only the
// owner's end stops it, and then no further file is renamed. Of the system's
// commands only the power ones reach the default handling, and the input dropped has its touch and
// gesture handles closed.
TEST_F(BusyChangeDialog, RequestsArrivingMidRunNeitherNestNorCutTheRunShort) {
    enum class Moment {
        MidRun,
        WarningUp,        // the dialog is hidden; after the warning it is shown and cancelled
        WarningAnswered,  // the same, acting in the tick that answers the warning, before the first show
    };
    struct Case {
        const char* name;
        Moment when;
        std::function<void(HWND dialog, HWND& owner)> action;
        bool allRenamed;  // else no file is renamed after the action
        int quitCode;     // a WM_QUIT with this code must be waiting afterwards; 0: none
        WPARAM passedOn;  // the system command left to the default handling; 0: none
        bool ownerOnAnotherThread = false;
    };
    std::optional<FreedStateKeptIntact> freed;
    const Case cases[] = {
        {"close request", Moment::MidRun, [](HWND dialog, HWND&) { PostMessageA(dialog, WM_CLOSE, 0, 0); }, true, 0, 0},
        {"close box", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, SC_CLOSE); }, true, 0, 0},
        {"Cancel", Moment::MidRun, [](HWND dialog, HWND&) { PressButton(dialog, IDCANCEL); }, true, 0, 0},
        {"Escape", Moment::MidRun, [](HWND dialog, HWND&) { PostKey(dialog, VK_ESCAPE); }, true, 0, 0},
        {"a second OK", Moment::MidRun, [](HWND dialog, HWND&) { PressButton(dialog, IDOK); }, true, 0, 0},
        {"Options from the system menu", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, 40002); },
         true, 0, 0},
        {"About from the system menu", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, 40001); },
         true, 0, 0},
        {"moving by the system menu", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, SC_MOVE); },
         true, 0, 0},
        {"sizing by the system menu", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, SC_SIZE); },
         true, 0, 0},
        {"screen saver", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, SC_SCREENSAVE); }, true, 0,
         SC_SCREENSAVE},
        {"monitor power", Moment::MidRun, [](HWND dialog, HWND&) { PostSystemCommand(dialog, SC_MONITORPOWER); }, true,
         0, SC_MONITORPOWER},
        // The low four bits are the system's own; the command is in the others.
        {"screen saver with the low bits set", Moment::MidRun,
         [](HWND dialog, HWND&) { PostSystemCommand(dialog, SC_SCREENSAVE | 2); }, true, 0, SC_SCREENSAVE | 2},
        {"input for the dialog", Moment::MidRun, [](HWND dialog, HWND&) { PostEveryKindOfInput(dialog); }, true, 0, 0},
        {"input for another window of the thread", Moment::MidRun,
         [](HWND, HWND&) { PostEveryKindOfInput(FindWindowA("SufimaBystander", nullptr)); }, true, 0, 0},
        {"the thread told to quit", Moment::MidRun, [](HWND, HWND&) { PostQuitMessage(7); }, true, 7, 0},
        // Its messages never stop coming: the pump between two files must end all the same.
        {"a window of the thread that keeps posting to itself", Moment::MidRun, [](HWND, HWND&) { StartSelfPosting(); },
         true, 0, 0},
        {"owner destroyed", Moment::MidRun, [](HWND, HWND& owner) { DestroyWindow(owner); }, false, 0, 0},
        // A destroyed dialog frees its state once the pump it was destroyed in has returned.
        {"dialog destroyed", Moment::MidRun,
         [&freed](HWND dialog, HWND&) {
             freed.emplace(dialog);
             DestroyWindow(dialog);
             freed->Refill();
         },
         false, 0, 0},
        // Sent: the owner is gone when the call returns, between two files.
        {"owner on another thread destroyed", Moment::MidRun,
         [](HWND, HWND& owner) { SendMessageA(owner, WM_CLOSE, 0, 0); }, false, 0, 0, true},
        {"OK while the start-up warning is up", Moment::WarningUp,
         [](HWND dialog, HWND&) { PressButton(dialog, IDOK); }, false, 0, 0},
        {"Options while the start-up warning is up", Moment::WarningUp,
         [](HWND dialog, HWND&) { PostSystemCommand(dialog, 40002); }, false, 0, 0},
        {"About while the start-up warning is up", Moment::WarningUp,
         [](HWND dialog, HWND&) { PostSystemCommand(dialog, 40001); }, false, 0, 0},
        {"OK in the tick that answers the start-up warning", Moment::WarningAnswered,
         [](HWND dialog, HWND&) { PressButton(dialog, IDOK); }, false, 0, 0},
    };
    ImportPatch touchClose(SufimaModule(), "USER32.dll", "CloseTouchInputHandle",
                           reinterpret_cast<void*>(&RecordTouchClosed));
    ImportPatch gestureClose(SufimaModule(), "USER32.dll", "CloseGestureInfoHandle",
                             reinterpret_cast<void*>(&RecordGestureClosed));
    ASSERT_TRUE(touchClose.Applied() && gestureClose.Applied()) << "the DLL closes no touch or gesture handle";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.when != Moment::MidRun) {
            RegistryScope::SetDword("Flags", AllFilesMultipleWarning);
        }
        g_touchPosted.clear();
        g_gesturePosted.clear();
        g_touchClosed.clear();
        g_gestureClosed.clear();
        Selection selection(200);
        std::optional<OwnerOnAnotherThread> ownerThread;
        if (c.ownerOnAnotherThread) {
            ownerThread.emplace();
        }
        HWND owner = ownerThread ? ownerThread->Window() : MakeOwnerWindow();
        HWND bystander = MakeBystander();
        HWND selfPoster = MakeSelfPoster();
        HWND dialog = nullptr;
        HWND warning = nullptr;
        bool acted = false;
        bool cutShort = false;
        bool tookInput = false;
        bool nested = false;
        std::vector<bool> renamedAtAction;
        auto act = [&] {
            WatchSystemCommandsOf(dialog);
            c.action(dialog, owner);
            acted = true;
            for (size_t i = 0; i < selection.names.size(); ++i) {
                renamedAtAction.push_back(selection.RenamedNow(i));
            }
        };
        // Any window of the thread but the dialog and its start-up warning; closed, so that the script goes on.
        auto noteNested = [&] {
            for (HWND window : ThreadDialogs()) {
                if (window != dialog && window != warning) {
                    nested = true;
                    PostMessageA(window, WM_CLOSE, 0, 0);
                }
            }
        };
        SeenDialog seen;
        {
            UiScript script(60000);
            g_script = &script;
            if (c.when == Moment::MidRun) {
                script.Then("change dialog", ActOnDialog(seen, [&](HWND shown) {
                                dialog = shown;
                                TypeAndPress("dat")(shown);
                            }));
                script.Then("mid-run", [&] {
                    if (!selection.Begun() || selection.Over()) {
                        return false;
                    }
                    act();
                    return true;
                });
            } else {
                script.Then("start-up warning", [&] {
                    warning = FindMessageBox();
                    if (warning == nullptr) {
                        return false;
                    }
                    dialog = GetWindow(warning, GW_OWNER);
                    if (c.when == Moment::WarningUp) {
                        act();
                    }
                    return true;
                });
                // The warning's loop dispatches what was posted to the hidden dialog.
                script.Then("ticks with the warning up", [&, ticks = 0]() mutable {
                    noteNested();
                    return ++ticks > 4;
                });
                // What is posted after the answer reaches the dialog's own loop before its first show.
                script.Then("warning answered", [&] {
                    noteNested();
                    PressButton(warning, IDOK);
                    if (c.when == Moment::WarningAnswered) {
                        act();
                    }
                    return true;
                });
                script.Then("change dialog shown, then Cancel", ActOnDialog(seen, [&](HWND shown) {
                                noteNested();
                                PressButton(shown, IDCANCEL);
                            }));
            }
            // Runs at the ticks that come while the files are renamed; never done.
            script.Then("watch", [&] {
                if (IsWindow(dialog) && !selection.Over()) {
                    cutShort = cutShort || !IsWindowVisible(dialog) || IsWindowEnabled(owner);
                    // Enabled, it would take the user's clicks on its frame in any loop that
                    // dispatches input mid-run, as the shell's own may between two files.
                    tookInput = tookInput || (selection.Begun() && IsWindowEnabled(dialog));
                    nested = nested || ThreadDialogs().size() != 1;
                }
                return false;
            });
            HRESULT invoked = InvokeChangeCommand(selection.paths, owner);
            if (c.allRenamed || c.when != Moment::MidRun) {
                EXPECT_EQ(S_FALSE, invoked);
            }
            g_keepPosting = false;
            EXPECT_FALSE(script.TimedOut()) << "the run was held until the watchdog ran out";
        }
        g_script = nullptr;
        MSG quit = {};
        bool quitWaiting = PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
        EXPECT_EQ(c.quitCode != 0, quitWaiting);
        if (c.quitCode != 0) {
            EXPECT_EQ(static_cast<WPARAM>(c.quitCode), quit.wParam);
        }
        // What the run left waiting for the other window reaches it now, as it would in the host's
        // loop (after the look for WM_QUIT, which any peek takes).
        MSG left = {};
        while (PeekMessageA(&left, bystander, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&left);
        }
        DestroyWindow(bystander);
        DestroyWindow(selfPoster);
        EXPECT_EQ(0, g_bystanderInput) << "input reached another window of the thread";
        ASSERT_TRUE(acted) << "the moment to act was never seen";
        if (c.when != Moment::MidRun) {
            EXPECT_NE(nullptr, seen.window) << "the dialog ended without being shown";
        }
        EXPECT_FALSE(cutShort) << "the dialog was hidden or its owner enabled mid-run";
        EXPECT_FALSE(tookInput) << "the dialog was enabled mid-run";
        EXPECT_FALSE(nested) << "a window opened";
        EXPECT_TRUE(ThreadDialogs().empty());
        EXPECT_EQ(c.passedOn != 0 ? std::vector<WPARAM>{c.passedOn} : std::vector<WPARAM>{}, g_passedOn)
            << "the system commands left to the default handling";
        EXPECT_EQ(g_touchPosted, g_touchClosed) << "the touch input handles closed";
        EXPECT_EQ(g_gesturePosted, g_gestureClosed) << "the gesture handles closed";
        size_t renamed = 0;
        EXPECT_TRUE(selection.EachOldOrNew(renamed));
        if (c.allRenamed) {
            EXPECT_EQ(selection.names.size(), renamed);
        } else {
            for (size_t i = 0; i < selection.names.size(); ++i) {
                EXPECT_EQ(renamedAtAction[i], selection.RenamedNow(i)) << selection.names[i];
            }
            EXPECT_LT(renamed, selection.names.size());
        }
        if (!ownerThread && IsWindow(owner)) {
            DestroyWindow(owner);
        }
        ownerThread.reset();
        freed.reset();
        RegistryScope::SetDword("Flags", AllFilesNoWarnings);
    }
}

}  // namespace
