// Making a COM object and handing it out through its own QueryInterface, the first reference.
#pragma once
#include <windows.h>

#include <new>

// An object the caller cannot take is destroyed at once, so nothing is left counted.
template <typename Object>
HRESULT CreateObject(REFIID interfaceId, void** out) {
    auto* object = new (std::nothrow) Object();
    if (object == nullptr) {
        return E_OUTOFMEMORY;
    }
    HRESULT result = object->QueryInterface(interfaceId, out);
    if (FAILED(result)) {
        delete object;
    }
    return result;
}
