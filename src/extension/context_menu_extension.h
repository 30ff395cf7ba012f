// ContextMenuExtension: receives the selection, adds the menu command and runs the change dialog.
#pragma once
#include <windows.h>
#include <shlobj.h>

#include "extension/file_list.h"

class ContextMenuExtension final : public IShellExtInit, public IContextMenu {
public:
    ContextMenuExtension();
    ContextMenuExtension(const ContextMenuExtension&) = delete;
    ContextMenuExtension& operator=(const ContextMenuExtension&) = delete;

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Initialize(PCIDLIST_ABSOLUTE folder, IDataObject* data, HKEY programKey) override;

    STDMETHODIMP QueryContextMenu(HMENU menu, UINT index, UINT firstId, UINT lastId, UINT flags) override;
    STDMETHODIMP InvokeCommand(CMINVOKECOMMANDINFO* info) override;
    STDMETHODIMP GetCommandString(UINT_PTR offset, UINT type, UINT* reserved, CHAR* buffer, UINT size) override;

private:
    template <typename Object>
    friend HRESULT CreateObject(REFIID interfaceId, void** out);
    ~ContextMenuExtension();

    // The object lives on the thread the shell made it on, so no interlocking.
    LONG refCount;
    IDataObject* dataObject;
    FileList fileList;
    // Set while the change dialog borrows fileList: a host calling in from the dialog's modal
    // loop must not free or lend the list again under it.
    bool listLent;
};
