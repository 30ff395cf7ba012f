// ExplorerCommand: the change command as the packaged first menu of the shell asks for it.
#pragma once
#include <windows.h>
#include <shobjidl.h>

class ExplorerCommand final : public IExplorerCommand, public IObjectWithSite {
public:
    ExplorerCommand();
    ExplorerCommand(const ExplorerCommand&) = delete;
    ExplorerCommand& operator=(const ExplorerCommand&) = delete;

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP GetTitle(IShellItemArray* items, LPWSTR* name) override;
    STDMETHODIMP GetIcon(IShellItemArray* items, LPWSTR* icon) override;
    STDMETHODIMP GetToolTip(IShellItemArray* items, LPWSTR* tip) override;
    STDMETHODIMP GetCanonicalName(GUID* name) override;
    STDMETHODIMP GetState(IShellItemArray* items, BOOL okToBeSlow, EXPCMDSTATE* state) override;
    STDMETHODIMP Invoke(IShellItemArray* items, IBindCtx* context) override;
    STDMETHODIMP GetFlags(EXPCMDFLAGS* flags) override;
    STDMETHODIMP EnumSubCommands(IEnumExplorerCommand** commands) override;

    STDMETHODIMP SetSite(IUnknown* newSite) override;
    STDMETHODIMP GetSite(REFIID interfaceId, void** out) override;

private:
    template <typename Object>
    friend HRESULT CreateObject(REFIID interfaceId, void** out);
    ~ExplorerCommand();

    IUnknown* CurrentSite();
    HWND OwnerWindow();
    static HWND OwnerWindowOf(IUnknown* site);

    // The shell may ask for the state on a thread of its own while another holds the object.
    volatile LONG refCount;
    IUnknown* site;
    SRWLOCK siteLock;
};
