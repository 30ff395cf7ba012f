// DropListDataObject and the DROPFILES builders.
#include "support/drop_list_data_object.h"

#include <shlobj.h>

#include <cstring>

namespace {
template <typename Char>
std::vector<BYTE> Build(const std::vector<std::basic_string<Char>>& names, BOOL wide) {
    DROPFILES header = {};
    header.pFiles = sizeof header;
    header.fWide = wide;
    std::vector<BYTE> block(sizeof header);
    std::memcpy(block.data(), &header, sizeof header);
    auto append = [&block](const Char* text, size_t length) {
        const BYTE* bytes = reinterpret_cast<const BYTE*>(text);
        block.insert(block.end(), bytes, bytes + (length + 1) * sizeof(Char));
    };
    for (const auto& name : names) {
        append(name.c_str(), name.size());
    }
    const Char empty[1] = {0};
    append(empty, 0);
    return block;
}
}  // namespace

std::vector<BYTE> MakeDropList(const std::vector<std::string>& ansiNames) { return Build(ansiNames, FALSE); }
std::vector<BYTE> MakeDropList(const std::vector<std::wstring>& wideNames) { return Build(wideNames, TRUE); }

// The pUnkForRelease of a stream medium: keeps its data object and counts the medium until released.
class DropListDataObject::MediumOwner final : public IUnknown {
public:
    explicit MediumOwner(DropListDataObject* data) : data(data) {
        data->AddRef();
        InterlockedIncrement(&data->mediaHeld);
    }

    STDMETHODIMP QueryInterface(REFIID interfaceId, void** out) override {
        *out = nullptr;
        if (!IsEqualIID(interfaceId, IID_IUnknown)) {
            return E_NOINTERFACE;
        }
        *out = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }
    STDMETHODIMP_(ULONG) Release() override {
        LONG count = InterlockedDecrement(&refCount);
        if (count == 0) {
            InterlockedDecrement(&data->mediaHeld);
            data->Release();
            delete this;
        }
        return static_cast<ULONG>(count);
    }

private:
    ~MediumOwner() = default;

    LONG refCount = 1;
    DropListDataObject* data;
};

DropListDataObject* DropListDataObject::Create(std::vector<BYTE> block, Answer answer) {
    return new DropListDataObject(std::move(block), answer);
}

STDMETHODIMP DropListDataObject::QueryInterface(REFIID interfaceId, void** out) {
    *out = nullptr;
    if (IsEqualIID(interfaceId, IID_IUnknown) || IsEqualIID(interfaceId, IID_IDataObject)) {
        *out = static_cast<IDataObject*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) DropListDataObject::AddRef() { return static_cast<ULONG>(InterlockedIncrement(&refCount)); }

STDMETHODIMP_(ULONG) DropListDataObject::Release() {
    LONG count = InterlockedDecrement(&refCount);
    if (count == 0) {
        delete this;
    }
    return static_cast<ULONG>(count);
}

STDMETHODIMP DropListDataObject::GetData(FORMATETC* format, STGMEDIUM* medium) {
    ++getDataCalls;
    std::memset(medium, 0, sizeof *medium);
    if (answer == Answer::Fails || format->cfFormat != CF_HDROP) {
        return DV_E_FORMATETC;
    }
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size());
    if (memory == nullptr) {
        return E_OUTOFMEMORY;
    }
    auto* bytes = static_cast<BYTE*>(GlobalLock(memory));
    std::memcpy(bytes, block.data(), block.size());
    if (answer == Answer::GlobalFilled) {
        std::memset(bytes + block.size(), 'n', GlobalSize(memory) - block.size());
    }
    GlobalUnlock(memory);
    if (answer == Answer::Stream) {
        IStream* stream = nullptr;
        if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
            GlobalFree(memory);
            return E_OUTOFMEMORY;
        }
        medium->tymed = TYMED_ISTREAM;
        medium->pstm = stream;
        medium->pUnkForRelease = new MediumOwner(this);
        return S_OK;
    }
    medium->tymed = TYMED_HGLOBAL;
    medium->hGlobal = memory;
    return S_OK;
}
