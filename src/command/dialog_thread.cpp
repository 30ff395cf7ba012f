// StartChangeDialog: what the dialog needs, copied for its thread, and the thread's own hold on the module.
#include "command/dialog_thread.h"

#include <new>

#include "dialogs/extension_dialog.h"
#include "resource.h"
#include "server/module_state.h"

const WCHAR OpenDialogEventName[] = L"Local\\Pimoku.Sufima.ChangeDialogOpen";

namespace {

// Everything the thread uses: nothing of the command object, which the shell may release as soon
// as Invoke has returned.
struct DialogJob {
    FileList list;
    HWND owner;
    HANDLE openSignal;
    HMODULE module;
};

// The change dialog's template with DS_SETFOREGROUND, so that the dialog asks for the foreground
// as it is made: in a surrogate process that works only where the caller passed its foreground
// privilege on, which is the platform's rule. The dialog itself is the classic item's.
INT_PTR RunDialog(FileList& list, HWND owner) {
    HRSRC found = FindResourceA(g_moduleInstance, MAKEINTRESOURCEA(IDD_EXTENSION), MAKEINTRESOURCEA(5));  // RT_DIALOG
    HGLOBAL loaded = found != nullptr ? LoadResource(g_moduleInstance, found) : nullptr;
    const void* resource = loaded != nullptr ? LockResource(loaded) : nullptr;
    DWORD size = found != nullptr ? SizeofResource(g_moduleInstance, found) : 0;
    if (resource == nullptr || size < sizeof(DLGTEMPLATE)) {
        return -1;
    }
    // A DWORD-aligned copy, as the indirect dialog functions require.
    auto* copy = new (std::nothrow) DWORD[(size + sizeof(DWORD) - 1) / sizeof(DWORD)];
    if (copy == nullptr) {
        return -1;
    }
    CopyMemory(copy, resource, size);
    // An extended template starts with version 1 and 0xFFFF, and has its style after the help id
    // and the extended style.
    auto* words = reinterpret_cast<WORD*>(copy);
    bool extended = size >= 16 && words[0] == 1 && words[1] == 0xFFFF;
    copy[extended ? 3 : 0] |= DS_SETFOREGROUND;
    INT_PTR result = DialogBoxIndirectParamA(g_moduleInstance, reinterpret_cast<LPCDLGTEMPLATEA>(copy), owner,
                                             ExtensionDialogProc, reinterpret_cast<LPARAM>(&list));
    delete[] copy;
    return result;
}

DWORD WINAPI DialogThread(void* parameter) {
    auto* job = static_cast<DialogJob*>(parameter);
    HMODULE module = job->module;
    // The dialog asks the shell for the file's icon, as it does on Explorer's thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    INT_PTR result = RunDialog(job->list, job->owner);
    CloseHandle(job->openSignal);  // the dialog has ended: the setup program may go on
    FreeFileList(job->list);
    delete job;
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    ReleaseObjectReference();
    // The module's last code to run: its reference goes with the thread.
    FreeLibraryAndExitThread(module, result == 1 ? 0 : 1);
}

HRESULT LastError() {
    DWORD error = GetLastError();
    return error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
}

}  // namespace

HRESULT StartChangeDialog(FileList& list, HWND owner) {
    auto* job = new (std::nothrow) DialogJob{list, owner, nullptr, nullptr};
    if (job == nullptr) {
        FreeFileList(list);
        return E_OUTOFMEMORY;
    }
    list = {nullptr, 0};
    HRESULT result = E_FAIL;
    // Made here, so that the event stands from the moment Invoke succeeds until the dialog ends; a
    // dialog that the setup program could not see is not opened.
    job->openSignal = CreateEventW(nullptr, TRUE, FALSE, OpenDialogEventName);
    if (job->openSignal != nullptr && GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                                         reinterpret_cast<LPCWSTR>(g_moduleInstance), &job->module)) {
        // Counted as a live object, so that DllCanUnloadNow answers S_FALSE while the dialog is open.
        AddObjectReference();
        HANDLE thread = CreateThread(nullptr, 0, DialogThread, job, 0, nullptr);
        if (thread != nullptr) {
            CloseHandle(thread);
            return S_OK;
        }
        result = LastError();
        ReleaseObjectReference();
        FreeLibrary(job->module);
    } else {
        result = LastError();
    }
    if (job->openSignal != nullptr) {
        CloseHandle(job->openSignal);
    }
    FreeFileList(job->list);
    delete job;
    return result;
}
