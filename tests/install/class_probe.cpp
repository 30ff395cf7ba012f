// A host of its own architecture for the install tests: loads the class the way Explorer or an Open dialog would.
// class_probe load PATH   the DLL at PATH serves the class through DllGetClassObject
// class_probe create      CoCreateInstance activates the class; prints the path of the DLL that COM loaded
// Exit code 0 when the class was obtained; otherwise the step that failed (see ProbeStep).
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "server/class_id.h"

namespace {
enum ProbeStep { Served = 0, BadUsage = 10, NotLoaded, NoExport, NoClassObject, NoInstance, NotActivated, NotFound };

using GetClassObjectFunction = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);

int Load(const char* path) {
    HMODULE module = LoadLibraryA(path);
    if (module == nullptr) {
        return NotLoaded;
    }
    auto getClassObject =
        reinterpret_cast<GetClassObjectFunction>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    if (getClassObject == nullptr) {
        return NoExport;
    }
    IClassFactory* factory = nullptr;
    if (getClassObject(ExtensionClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)) != S_OK) {
        return NoClassObject;
    }
    IContextMenu* menu = nullptr;
    HRESULT created = factory->CreateInstance(nullptr, IID_IContextMenu, reinterpret_cast<void**>(&menu));
    factory->Release();
    if (created != S_OK) {
        return NoInstance;
    }
    menu->Release();
    return Served;
}

int Create() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IContextMenu* menu = nullptr;
    if (CoCreateInstance(ExtensionClassId, nullptr, CLSCTX_INPROC_SERVER, IID_IContextMenu,
                         reinterpret_cast<void**>(&menu)) != S_OK) {
        return NotActivated;
    }
    HMODULE module = GetModuleHandleA("sufima.dll");
    char path[MAX_PATH] = {};
    int step = module != nullptr && GetModuleFileNameA(module, path, MAX_PATH) > 0 ? Served : NotFound;
    std::printf("%s", path);
    menu->Release();
    CoUninitialize();
    return step;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "load") == 0) {
        return Load(argv[2]);
    }
    if (argc == 2 && std::strcmp(argv[1], "create") == 0) {
        return Create();
    }
    std::fprintf(stderr, "usage: class_probe load PATH | class_probe create\n");
    return BadUsage;
}
