// A data object that serves a drop list of our making, and the builders for such lists.
#pragma once
#include <windows.h>
#include <objidl.h>

#include <string>
#include <vector>

// A DROPFILES block: header, the names each zero-terminated, and the closing empty name.
std::vector<BYTE> MakeDropList(const std::vector<std::string>& ansiNames);
std::vector<BYTE> MakeDropList(const std::vector<std::wstring>& wideNames);

class DropListDataObject final : public IDataObject {
public:
    enum class Answer {
        Global,  // the block in a moveable global memory handle, as the shell serves it
        Fails,   // GetData fails
        // The block as a stream medium, which a caller must not lock, with a pUnkForRelease that
        // counts the medium as held until the caller releases it.
        Stream,
        // As Global, but any bytes that the allocation has beyond the block (GlobalSize may round
        // up) are non-zero, so that a list without its end finds no terminator in the memory.
        GlobalFilled,
    };

    // Starts with one reference, the caller's.
    static DropListDataObject* Create(std::vector<BYTE> block, Answer answer = Answer::Global);

    LONG References() const { return refCount; }
    int GetDataCalls() const { return getDataCalls; }
    // Stream media handed out whose pUnkForRelease the caller has not released.
    LONG MediaHeld() const { return mediaHeld; }

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;
    STDMETHODIMP GetData(FORMATETC* format, STGMEDIUM* medium) override;
    STDMETHODIMP GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    STDMETHODIMP QueryGetData(FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) override { return E_NOTIMPL; }
    STDMETHODIMP SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFormatEtc(DWORD, IEnumFORMATETC**) override { return E_NOTIMPL; }
    STDMETHODIMP DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP DUnadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumDAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }

private:
    class MediumOwner;

    DropListDataObject(std::vector<BYTE> block, Answer answer) : block(std::move(block)), answer(answer) {}
    ~DropListDataObject() = default;

    LONG refCount = 1;
    int getDataCalls = 0;
    LONG mediaHeld = 0;
    std::vector<BYTE> block;
    Answer answer;
};
