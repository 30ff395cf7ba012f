// Loading and unloading sufima.dll and sufima_command.dll against a DLL that does nothing, in fresh processes and in
// cycles within one process.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"

namespace {

constexpr int FreshProcesses = 20;
constexpr int Cycles = 200;

const char* const Dlls[] = {"bench_empty.dll", "sufima.dll", "sufima_command.dll"};
constexpr int DllCount = sizeof Dlls / sizeof Dlls[0];

// Explorer has these loaded long before it loads a handler; the DLL's own load is what counts.
void LoadWhatExplorerHasLoaded() {
    for (const char* name : {"user32.dll", "gdi32.dll", "advapi32.dll", "ole32.dll", "shell32.dll"}) {
        LoadLibraryA(name);
    }
}

// Argument "first NAME": one load and unload, the first of the process. "cycles NAME": many in a row.
// Prints one line per load: the milliseconds of LoadLibrary and of FreeLibrary.
int TimeLoads(const std::string& argument) {
    size_t space = argument.find(' ');
    if (space == std::string::npos) {
        return 2;
    }
    std::string mode = argument.substr(0, space);
    std::string dll = argument.substr(space + 1);
    LoadWhatExplorerHasLoaded();
    int loads = mode == "cycles" ? Cycles : 1;
    for (int i = 0; i < loads; ++i) {
        double start = NowMilliseconds();
        HMODULE module = LoadLibraryA(dll.c_str());
        double loaded = NowMilliseconds();
        if (module == nullptr) {
            std::fprintf(stderr, "%s did not load, error %lu\n", dll.c_str(), GetLastError());
            return 1;
        }
        FreeLibrary(module);
        double unloaded = NowMilliseconds();
        std::printf("%.4f %.4f\n", loaded - start, unloaded - loaded);
    }
    return 0;
}

struct LoadTimes {
    std::vector<double> load;
    std::vector<double> loadAndUnload;
};

bool Collect(const std::string& argument, LoadTimes& times) {
    std::string output;
    if (!RunChild("load", argument, output)) {
        std::printf("   the measuring process for \"%s\" failed\n", argument.c_str());
        return false;
    }
    const char* text = output.c_str();
    char* end = nullptr;
    for (;;) {
        double load = std::strtod(text, &end);
        if (end == text) {
            break;
        }
        text = end;
        double unload = std::strtod(text, &end);
        text = end;
        times.load.push_back(load);
        times.loadAndUnload.push_back(load + unload);
    }
    return !times.load.empty();
}

bool LoadTime() {
    LoadTimes first[DllCount];
    LoadTimes cycles[DllCount];
    // Alternating, so that neither DLL always finds the other's traces in the caches.
    for (int run = 0; run < FreshProcesses; ++run) {
        for (int d = 0; d < DllCount; ++d) {
            if (!Collect(std::string("first ") + Dlls[d], first[d])) {
                return false;
            }
        }
    }
    for (int d = 0; d < DllCount; ++d) {
        if (!Collect(std::string("cycles ") + Dlls[d], cycles[d])) {
            return false;
        }
    }
    std::printf("   LoadLibrary, and LoadLibrary + FreeLibrary; in %d fresh processes (the first load of each),\n",
                FreshProcesses);
    std::printf("   and %d load-unload cycles in one process; the DLLs that the DLL imports already loaded\n", Cycles);
    std::printf("   %-18s | %-27s | %-27s | %-22s\n", "", "first load, fresh process", "first load + unload",
                "load + unload cycles");
    std::printf("   %-18s | %12s %14s | %12s %14s | %10s %11s\n", "DLL", "best ms", "median ms", "best ms", "median ms",
                "best ms", "median ms");
    for (int d = 0; d < DllCount; ++d) {
        std::printf("   %-18s | %12.3f %14.3f | %12.3f %14.3f | %10.3f %11.3f\n", Dlls[d], Best(first[d].load),
                    Median(first[d].load), Best(first[d].loadAndUnload), Median(first[d].loadAndUnload),
                    Best(cycles[d].loadAndUnload), Median(cycles[d].loadAndUnload));
    }
    for (int d = 1; d < DllCount; ++d) {
        std::string dll = Dlls[d];
        Figure(dll + " over empty, first load (medians)", Median(first[d].load) - Median(first[0].load), "ms",
               "(no goal)");
        Figure(dll + " over empty, cycles (medians)", Median(cycles[d].loadAndUnload) - Median(cycles[0].loadAndUnload),
               "ms", "(no goal)");
    }
    return true;
}

const bool registered =
    RegisterMeasurement("DLL load time against an empty DLL", LoadTime) && RegisterChild("load", TimeLoads);

}  // namespace
