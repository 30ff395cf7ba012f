// ExplorerCommand: title, icon and state by the classic item's rules, and the change dialog on Invoke.
#include "command/explorer_command.h"

#include <shlguid.h>

#include <cwchar>

#include "command/command_class_id.h"
#include "command/dialog_thread.h"
#include "command/selection.h"
#include "extension/file_list.h"
#include "resource.h"
#include "server/module_state.h"
#include "util/ui_texts.h"

namespace {

// A copy the caller frees with CoTaskMemFree, as the interface's strings are.
HRESULT CopyForCaller(const WCHAR* text, int length, LPWSTR* out) {
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((static_cast<SIZE_T>(length) + 1) * sizeof(WCHAR)));
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    CopyMemory(*out, text, static_cast<SIZE_T>(length) * sizeof(WCHAR));
    (*out)[length] = L'\0';
    return S_OK;
}

HWND WindowOf(IUnknown* object) {
    HWND window = nullptr;
    IOleWindow* oleWindow = nullptr;
    if (SUCCEEDED(object->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&oleWindow)))) {
        if (FAILED(oleWindow->GetWindow(&window))) {
            window = nullptr;
        }
        oleWindow->Release();
    }
    return window;
}

// The classic menu gives its commands a site with the view's window, the first menu one without
// (it finds the browser through IServiceProvider), except in the navigation pane, whose first menu
// gives the tree control's window: the field's first-menu commands tell the two menus apart so.
bool IsClassicMenuSite(IUnknown* site) {
    IOleWindow* oleWindow = nullptr;
    if (site == nullptr || FAILED(site->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&oleWindow)))) {
        return false;
    }
    HWND window = nullptr;
    if (FAILED(oleWindow->GetWindow(&window))) {
        window = nullptr;
    }
    oleWindow->Release();
    WCHAR className[32];
    bool tree = window != nullptr && GetClassNameW(window, className, 32) > 0 &&
                std::wcscmp(className, L"NamespaceTreeControl") == 0;
    return !tree;
}

}  // namespace

ExplorerCommand::ExplorerCommand() : refCount(0), site(nullptr) {
    InitializeSRWLock(&siteLock);
    AddObjectReference();
}

ExplorerCommand::~ExplorerCommand() {
    if (site != nullptr) {
        site->Release();
    }
    ReleaseObjectReference();
}

STDMETHODIMP ExplorerCommand::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(interfaceId, IID_IExplorerCommand) || IsEqualIID(interfaceId, IID_IUnknown)) {
        *out = static_cast<IExplorerCommand*>(this);
    } else if (IsEqualIID(interfaceId, IID_IObjectWithSite)) {
        *out = static_cast<IObjectWithSite*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ExplorerCommand::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

STDMETHODIMP_(ULONG) ExplorerCommand::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP ExplorerCommand::GetTitle(IShellItemArray*, LPWSTR* name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    const WCHAR* title = WideText(UiText::ChangeExtensionCommand);
    return CopyForCaller(title, lstrlenW(title), name);
}

STDMETHODIMP ExplorerCommand::GetIcon(IShellItemArray*, LPWSTR* icon) {
    if (icon == nullptr) {
        return E_POINTER;
    }
    *icon = nullptr;
    // An icon location: this module's path, then the negated resource identifier.
    WCHAR location[MAX_PATH + 16];
    DWORD length = GetModuleFileNameW(g_moduleInstance, location, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return E_FAIL;
    }
    int total = static_cast<int>(length) + wsprintfW(location + length, L",-%d", IDI_EXTENSION);
    return CopyForCaller(location, total, icon);
}

STDMETHODIMP ExplorerCommand::GetToolTip(IShellItemArray*, LPWSTR* tip) {
    if (tip == nullptr) {
        return E_POINTER;
    }
    *tip = nullptr;
    // A size of 0 asks for a read-only pointer to the resource's own text.
    const WCHAR* text = nullptr;
    int length = LoadStringW(g_moduleInstance, IDS_HELP_TEXT, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr) {
        return E_FAIL;
    }
    return CopyForCaller(text, length, tip);
}

STDMETHODIMP ExplorerCommand::GetCanonicalName(GUID* name) {
    if (name == nullptr) {
        return E_POINTER;
    }
    *name = CommandClassId;
    return S_OK;
}

STDMETHODIMP ExplorerCommand::GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) {
    if (state == nullptr) {
        return E_POINTER;
    }
    // The classic menu has the classic item, placed below the rename item: one of them is enough.
    IUnknown* current = CurrentSite();
    bool classicMenu = IsClassicMenuSite(current);
    if (current != nullptr) {
        current->Release();
    }
    if (classicMenu) {
        *state = ECS_HIDDEN;
        return S_OK;
    }
    // Shown for what the classic item's Initialize takes; folders among the files are the
    // dialog's to leave alone, as they are for the classic item. Not E_PENDING when it may not
    // be slow: Explorer has been seen not to ask again. The drop list is read whole, at the
    // classic item's cost; the walk item by item stops early, and Invoke checks the rest.
    DWORD limit = okToBeSlow ? EveryItem : QuickCheckItems;
    *state = SUCCEEDED(CheckSelection(items, limit)) ? ECS_ENABLED : ECS_HIDDEN;
    return S_OK;
}

STDMETHODIMP ExplorerCommand::Invoke(IShellItemArray* items, IBindCtx*) {
    FileList list = {nullptr, 0};
    HRESULT read = ReadSelection(items, list);
    if (FAILED(read)) {
        return read;  // what the classic item refuses, this refuses: no dialog
    }
    // The list and the owner are all the dialog's thread takes: the object may go once this returns.
    return StartChangeDialog(list, OwnerWindow());
}

STDMETHODIMP ExplorerCommand::GetFlags(EXPCMDFLAGS* flags) {
    if (flags == nullptr) {
        return E_POINTER;
    }
    *flags = ECF_DEFAULT;
    return S_OK;
}

STDMETHODIMP ExplorerCommand::EnumSubCommands(IEnumExplorerCommand** commands) {
    if (commands != nullptr) {
        *commands = nullptr;
    }
    return E_NOTIMPL;  // one command, no submenu
}

STDMETHODIMP ExplorerCommand::SetSite(IUnknown* newSite) {
    if (newSite != nullptr) {
        newSite->AddRef();
    }
    AcquireSRWLockExclusive(&siteLock);
    IUnknown* old = site;
    site = newSite;
    ReleaseSRWLockExclusive(&siteLock);
    if (old != nullptr) {
        old->Release();  // outside the lock: the site may call back in
    }
    return S_OK;
}

STDMETHODIMP ExplorerCommand::GetSite(REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    IUnknown* current = CurrentSite();
    if (current == nullptr) {
        return E_FAIL;  // no site set
    }
    HRESULT result = current->QueryInterface(interfaceId, out);
    current->Release();
    return result;
}

// The site with a reference of the caller's, or null: GetState may run on another thread than SetSite.
IUnknown* ExplorerCommand::CurrentSite() {
    AcquireSRWLockShared(&siteLock);
    IUnknown* current = site;
    if (current != nullptr) {
        current->AddRef();
    }
    ReleaseSRWLockShared(&siteLock);
    return current;
}

// The window that owns the dialog: the site's own, or that of the browser that hosts it.
HWND ExplorerCommand::OwnerWindow() {
    IUnknown* current = CurrentSite();
    if (current == nullptr) {
        return nullptr;
    }
    HWND window = OwnerWindowOf(current);
    current->Release();
    return window;
}

HWND ExplorerCommand::OwnerWindowOf(IUnknown* site) {
    if (HWND window = WindowOf(site)) {
        return window;
    }
    HWND window = nullptr;
    IServiceProvider* services = nullptr;
    if (SUCCEEDED(site->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&services)))) {
        IOleWindow* browser = nullptr;
        if (SUCCEEDED(
                services->QueryService(SID_STopLevelBrowser, IID_IOleWindow, reinterpret_cast<void**>(&browser)))) {
            if (FAILED(browser->GetWindow(&window))) {
                window = nullptr;
            }
            browser->Release();
        }
        services->Release();
    }
    return window;
}
