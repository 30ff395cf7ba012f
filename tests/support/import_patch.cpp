// ImportPatch: finds the slot through the module's import descriptors and rewrites it.
#include "support/import_patch.h"

namespace {

template <typename T>
T* AtOffset(HMODULE module, DWORD offset) {
    return reinterpret_cast<T*>(reinterpret_cast<BYTE*>(module) + offset);
}

ULONG_PTR* FindSlot(HMODULE module, const char* importedDll, const char* function) {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(module);
    const auto* nt = AtOffset<const IMAGE_NT_HEADERS>(module, static_cast<DWORD>(dos->e_lfanew));
    const IMAGE_DATA_DIRECTORY& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (imports.VirtualAddress == 0) {
        return nullptr;
    }
    for (auto* descriptor = AtOffset<IMAGE_IMPORT_DESCRIPTOR>(module, imports.VirtualAddress); descriptor->Name != 0;
         ++descriptor) {
        if (lstrcmpiA(AtOffset<const char>(module, descriptor->Name), importedDll) != 0 ||
            descriptor->OriginalFirstThunk == 0) {
            continue;
        }
        // The names stay in the lookup table; the loader has put the addresses into the other one.
        const auto* names = AtOffset<const IMAGE_THUNK_DATA>(module, descriptor->OriginalFirstThunk);
        auto* addresses = AtOffset<IMAGE_THUNK_DATA>(module, descriptor->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++addresses) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const auto* byName =
                AtOffset<const IMAGE_IMPORT_BY_NAME>(module, static_cast<DWORD>(names->u1.AddressOfData));
            if (lstrcmpA(reinterpret_cast<const char*>(byName->Name), function) == 0) {
                return reinterpret_cast<ULONG_PTR*>(&addresses->u1.Function);
            }
        }
    }
    return nullptr;
}

void Write(ULONG_PTR* slot, ULONG_PTR value) {
    DWORD protection = 0;
    if (VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
        *slot = value;
        VirtualProtect(slot, sizeof *slot, protection, &protection);
    }
}

}  // namespace

ImportPatch::ImportPatch(HMODULE module, const char* importedDll, const char* function, void* replacement) {
    if (module == nullptr) {
        return;
    }
    slot = FindSlot(module, importedDll, function);
    if (slot != nullptr) {
        original = reinterpret_cast<void*>(*slot);
        Write(slot, reinterpret_cast<ULONG_PTR>(replacement));
    }
}

ImportPatch::~ImportPatch() {
    if (slot != nullptr) {
        Write(slot, reinterpret_cast<ULONG_PTR>(original));
    }
}
