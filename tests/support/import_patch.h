// One function that a module imports, redirected through its slot in the module's import address
// table for as long as the patch lives: a test's way to watch what the DLL asks of the system.
#pragma once
#include <windows.h>

class ImportPatch {
public:
    // `replacement` takes the place of `function`, imported by name from `importedDll`, in `module`.
    ImportPatch(HMODULE module, const char* importedDll, const char* function, void* replacement);
    ~ImportPatch();
    ImportPatch(const ImportPatch&) = delete;
    ImportPatch& operator=(const ImportPatch&) = delete;

    bool Applied() const { return slot != nullptr; }
    // What the slot held before: the function itself, for the replacement to pass the call on.
    void* Original() const { return original; }

private:
    ULONG_PTR* slot = nullptr;
    void* original = nullptr;
};
