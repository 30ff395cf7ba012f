// InvokeChangeCommand: the host side of the shell-extension protocol.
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

CMINVOKECOMMANDINFO ChangeCommandInfo(HWND owner) {
    CMINVOKECOMMANDINFO info = {};
    info.cbSize = sizeof info;
    info.hwnd = owner;
    info.lpVerb = MAKEINTRESOURCEA(0);
    info.nShow = SW_SHOWNORMAL;
    return info;
}

HRESULT InvokeChangeCommand(const std::vector<std::string>& paths, HWND owner) {
    ComPtr<IShellExtInit> init;
    ComPtr<IContextMenu> contextMenu;
    CreateExtension(init, contextMenu);
    if (!init || !contextMenu) {
        return E_FAIL;
    }
    IDataObject* data = ShellDataObjectFor(paths);
    if (data == nullptr) {
        return E_FAIL;
    }
    HRESULT initialized = init->Initialize(nullptr, data, nullptr);
    data->Release();
    EXPECT_EQ(S_OK, initialized);
    if (FAILED(initialized)) {
        return initialized;
    }
    HMENU menu = MakeShellLikeMenu();
    constexpr UINT FirstId = 100;
    HRESULT queried = contextMenu->QueryContextMenu(menu, 0, FirstId, 0x7FFF, CMF_NORMAL);
    EXPECT_EQ(1, HRESULT_CODE(queried));
    DestroyMenu(menu);

    CMINVOKECOMMANDINFO info = ChangeCommandInfo(owner);
    return contextMenu->InvokeCommand(&info);
}
