// The entry point where the linker cannot pick wmain itself (no -municode): hands the wide command line to it.
#include <windows.h>
#include <shellapi.h>

int wmain(int argc, wchar_t** argv);

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argv == nullptr) {
        return 2;
    }
    int result = wmain(argc, argv);
    LocalFree(argv);
    return result;
}
