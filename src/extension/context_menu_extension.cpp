// ContextMenuExtension: IShellExtInit and IContextMenu over one reference count.
#include "extension/context_menu_extension.h"

#include "dialogs/extension_dialog.h"
#include "resource.h"
#include "server/module_state.h"
#include "util/ui_texts.h"

namespace {
// The low four bits of QueryContextMenu's flags say what kind of menu is being built; the bits
// above them only add to it.
constexpr UINT MenuKindMask = CMF_DEFAULTONLY | CMF_VERBSONLY | CMF_EXPLORE | CMF_NOVERBS;
}  // namespace

ContextMenuExtension::ContextMenuExtension() : refCount(0), dataObject(nullptr), fileList{nullptr, 0}, listLent(false) {
    AddObjectReference();
}

ContextMenuExtension::~ContextMenuExtension() {
    FreeFileList(fileList);  // the menu closed without the command
    if (dataObject != nullptr) {
        dataObject->Release();
    }
    ReleaseObjectReference();
}

STDMETHODIMP ContextMenuExtension::QueryInterface(REFIID interfaceId, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (IsEqualIID(interfaceId, IID_IShellExtInit) || IsEqualIID(interfaceId, IID_IUnknown)) {
        *out = static_cast<IShellExtInit*>(this);
    } else if (IsEqualIID(interfaceId, IID_IContextMenu)) {
        *out = static_cast<IContextMenu*>(this);
    } else {
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) ContextMenuExtension::AddRef() { return static_cast<ULONG>(++refCount); }

STDMETHODIMP_(ULONG) ContextMenuExtension::Release() {
    LONG count = --refCount;
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP ContextMenuExtension::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY) {
    if (listLent) {
        return E_INVALIDARG;  // the open dialog keeps its selection
    }
    if (dataObject != nullptr) {
        dataObject->Release();
        dataObject = nullptr;
    }
    FreeFileList(fileList);
    if (data == nullptr) {
        return E_INVALIDARG;
    }
    dataObject = data;
    dataObject->AddRef();
    return ReadDataObject(dataObject, fileList);
}

STDMETHODIMP ContextMenuExtension::QueryContextMenu(HMENU menu, UINT, UINT firstId, UINT, UINT flags) {
    // Only "default only" and "no verbs" requests, alone or together, leave the item out.
    UINT kind = flags & MenuKindMask;
    if (kind != 0 && (kind & (CMF_VERBSONLY | CMF_EXPLORE)) == 0) {
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);  // nothing added
    }

    // The last item bearing the rename text; position count itself never matches.
    const char* renameText = AnsiText(UiText::RenameCommand);
    int position = GetMenuItemCount(menu);
    for (; position >= 0; --position) {
        char text[256];
        if (GetMenuStringA(menu, static_cast<UINT>(position), text, sizeof text, MF_BYPOSITION) > 0 &&
            lstrcmpA(text, renameText) == 0) {
            break;
        }
    }
    InsertMenuA(menu, static_cast<UINT>(position + 1), MF_BYPOSITION | MF_STRING, firstId,
                AnsiText(UiText::ChangeExtensionCommand));
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 1);  // one command identifier used
}

STDMETHODIMP ContextMenuExtension::InvokeCommand(CMINVOKECOMMANDINFO* info) {
    if (info == nullptr) {
        return E_INVALIDARG;
    }
    // A verb string or any offset but 0 is not ours.
    if (reinterpret_cast<ULONG_PTR>(info->lpVerb) != 0) {
        return E_INVALIDARG;
    }
    // The dialog needs at least one path: Initialize failed, or the command already ran, or it
    // is running now.
    if (fileList.count == 0 || listLent) {
        return E_FAIL;
    }
    // A host that lets go of the object from inside the dialog's loop must not destroy the list
    // under the dialog: the object keeps itself alive until the dialog has ended.
    AddRef();
    listLent = true;
    INT_PTR result = DialogBoxParamA(g_moduleInstance, MAKEINTRESOURCEA(IDD_EXTENSION), info->hwnd, ExtensionDialogProc,
                                     reinterpret_cast<LPARAM>(&fileList));
    listLent = false;
    FreeFileList(fileList);
    Release();  // may destroy the object: nothing of it is touched after this
    // The change dialog always ends with 1, which callers read as S_FALSE. The call gives 0 when
    // the owner is not a window or the dialog was destroyed unended, -1 when it could not be made:
    // passed on, 0 would read as S_OK.
    return result == 1 ? S_FALSE : E_FAIL;
}

STDMETHODIMP ContextMenuExtension::GetCommandString(UINT_PTR offset, UINT type, UINT*, CHAR* buffer, UINT size) {
    // Either encoding of a request, named by its wide form.
    UINT request = type | GCS_UNICODE;
    if (request == GCS_VERBW) {
        return E_NOTIMPL;  // the command has no canonical verb; a success would have the caller read its own buffer
    }
    if (request == GCS_VALIDATEW) {
        return offset == 0 ? S_OK : S_FALSE;  // only offset 0 names a command of ours
    }
    // A size of 0 would make the string load store a pointer into the caller's buffer.
    if (request != GCS_HELPTEXTW || offset != 0 || buffer == nullptr || size == 0) {
        return S_OK;
    }
    if (type == GCS_HELPTEXTA) {
        LoadStringA(g_moduleInstance, IDS_HELP_TEXT, buffer, static_cast<int>(size));
    } else {
        LoadStringW(g_moduleInstance, IDS_HELP_TEXT, reinterpret_cast<WCHAR*>(buffer), static_cast<int>(size));
    }
    return S_OK;
}
