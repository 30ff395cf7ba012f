// HostChangeCommand and InvokeChangeCommand: the host side of the shell-extension protocol.
#include "support/extension_host.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include "support/dll_under_test.h"
#include "support/shell_data_object.h"
#include "support/ui_driver.h"

HMENU MakeShellLikeMenu() {
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, 1, Ansi("開く(&O)").c_str());
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, 2, Ansi("名前の変更(&M)").c_str());
    AppendMenuA(menu, MF_STRING, 3, Ansi("プロパティ(&R)").c_str());
    return menu;
}

HWND MakeOwnerWindow() {
    return CreateWindowExA(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 600, 400, nullptr, nullptr,
                           nullptr, nullptr);
}

CMINVOKECOMMANDINFO ChangeCommandInfo(HWND owner) {
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(0);
    info.nShow = SW_SHOWNORMAL;
    return info;
}

HostCalls HostChangeCommand(IDataObject* data, HWND owner, AfterFailedInitialize after) {
    HostCalls calls;
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> contextMenu;
    CreateExtension(init, contextMenu);
    calls.created = init && contextMenu;
    if (!calls.created) {
        return calls;
    }
    calls.initialized = init->Initialize(nullptr, data, nullptr);
    if (FAILED(calls.initialized) && after == AfterFailedInitialize::Stop) {
        return calls;
    }
    HMENU menu = MakeShellLikeMenu();
    constexpr UINT FirstId = 100;
    calls.queried = contextMenu->QueryContextMenu(menu, 0, FirstId, 0x7FFF, CMF_NORMAL);
    DestroyMenu(menu);

    CMINVOKECOMMANDINFO info = ChangeCommandInfo(owner);
    calls.invoked = contextMenu->InvokeCommand(&info);
    return calls;
}

HRESULT InvokeChangeCommand(const std::vector<std::string>& paths, HWND owner) {
    IDataObject* data = ShellDataObjectFor(paths);
    if (data == nullptr) {
        return E_FAIL;
    }
    HostCalls calls = HostChangeCommand(data, owner, AfterFailedInitialize::Stop);
    data->Release();
    if (!calls.created) {
        return E_FAIL;
    }
    EXPECT_EQ(S_OK, calls.initialized);
    if (FAILED(calls.initialized)) {
        return calls.initialized;
    }
    EXPECT_EQ(1, HRESULT_CODE(calls.queried));
    return calls.invoked;
}

ComPtr<IContextMenu> PrepareChangeCommand(const std::vector<std::string>& paths) {
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> contextMenu;
    CreateExtension(init, contextMenu);
    IDataObject* data = ShellDataObjectFor(paths);
    if (!init || !contextMenu || data == nullptr) {
        if (data != nullptr) {
            data->Release();
        }
        return {};
    }
    HRESULT initialized = init->Initialize(nullptr, data, nullptr);
    data->Release();
    HMENU menu = MakeShellLikeMenu();
    HRESULT queried = contextMenu->QueryContextMenu(menu, 0, 100, 0x7FFF, CMF_NORMAL);
    DestroyMenu(menu);
    if (initialized != S_OK || HRESULT_CODE(queried) != 1) {
        return {};
    }
    return contextMenu;
}
