// Loading sufima_command.dll, calling its exports, and building the shell's item arrays.
#include "support/command_under_test.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include "command/command_class_id.h"
#include "command/dialog_thread.h"

namespace {
using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
using CanUnloadNowFunction = HRESULT(STDAPICALLTYPE*)();

template <typename Function>
Function CommandExport(const char* name) {
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(CommandModule(), name)));
}

// Frees the identifiers whatever the array's outcome.
ComPtr<IShellItemArray> ArrayOwningIds(std::vector<PIDLIST_ABSOLUTE>& ids, bool made) {
    ComPtr<IShellItemArray> items;
    if (made) {
        *items.Out() = ShellItemsOf(ids).Detach();
    }
    for (PIDLIST_ABSOLUTE id : ids) {
        CoTaskMemFree(id);
    }
    return items;
}
}  // namespace

std::wstring WideFromAnsi(const std::string& ansi) {
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

HMODULE CommandModule() {
    static HMODULE module = LoadLibraryA("sufima_command.dll");
    if (module == nullptr) {
        ADD_FAILURE() << "sufima_command.dll did not load, error " << GetLastError();
    }
    return module;
}

HRESULT CallCommandGetClassObject(REFCLSID classId, REFIID interfaceId, void** out) {
    auto function = CommandExport<GetClassObjectFunction>("DllGetClassObject");
    return function != nullptr ? function(classId, interfaceId, out) : E_UNEXPECTED;
}

HRESULT CallCommandCanUnloadNow() {
    auto function = CommandExport<CanUnloadNowFunction>("DllCanUnloadNow");
    return function != nullptr ? function() : E_UNEXPECTED;
}

ComPtr<IExplorerCommand> CreateCommand() {
    ComPtr<IClassFactory> factory;
    ComPtr<IExplorerCommand> command;
    EXPECT_EQ(S_OK, CallCommandGetClassObject(CommandClassId, IID_IClassFactory, factory.OutVoid()));
    if (factory) {
        EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IExplorerCommand, command.OutVoid()));
    }
    return command;
}

ComPtr<IShellItemArray> ShellItemsOf(const std::vector<PIDLIST_ABSOLUTE>& ids) {
    ComPtr<IShellItemArray> items;
    std::vector<PCIDLIST_ABSOLUTE> constant(ids.begin(), ids.end());
    HRESULT made = SHCreateShellItemArrayFromIDLists(static_cast<UINT>(constant.size()), constant.data(), items.Out());
    EXPECT_EQ(S_OK, made) << "SHCreateShellItemArrayFromIDLists of " << ids.size() << " items";
    return items;
}

ComPtr<IShellItemArray> ShellItemsFor(const std::vector<std::string>& paths) {
    std::vector<std::wstring> wide;
    for (const auto& path : paths) {
        wide.push_back(WideFromAnsi(path));
    }
    return ShellItemsFor(wide);
}

ComPtr<IShellItemArray> ShellItemsFor(const std::vector<std::wstring>& paths) {
    std::vector<PIDLIST_ABSOLUTE> ids;
    bool parsed = true;
    for (const auto& path : paths) {
        PIDLIST_ABSOLUTE id = nullptr;
        if (FAILED(SHParseDisplayName(path.c_str(), nullptr, &id, 0, nullptr))) {
            ADD_FAILURE() << "the shell does not know a path of " << path.size() << " characters";
            parsed = false;
            break;
        }
        ids.push_back(id);
    }
    return ArrayOwningIds(ids, parsed);
}

ComPtr<IShellItemArray> SimpleShellItemsFor(const std::vector<std::wstring>& paths) {
    std::vector<PIDLIST_ABSOLUTE> ids;
    bool made = true;
    for (const auto& path : paths) {
        PIDLIST_ABSOLUTE id = SHSimpleIDListFromPath(path.c_str());
        if (id == nullptr) {
            ADD_FAILURE() << "no simple identifier for a path of " << path.size() << " characters";
            made = false;
            break;
        }
        ids.push_back(id);
    }
    return ArrayOwningIds(ids, made);
}

bool ChangeDialogOpen() {
    HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, OpenDialogEventName);
    if (event == nullptr) {
        return false;
    }
    CloseHandle(event);
    return true;
}

bool RunMessagesUntil(const std::function<bool()>& done, DWORD milliseconds) {
    ULONGLONG end = GetTickCount64() + milliseconds;
    while (!done()) {
        if (GetTickCount64() >= end) {
            return false;
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
    }
    return true;
}

bool WaitForChangeDialogs(DWORD milliseconds) {
    return RunMessagesUntil([] { return !ChangeDialogOpen(); }, milliseconds);
}
