// Entry point of the benchmark programs: COM as on Explorer's UI thread, then each measurement.
#include <ole2.h>

#include <cstdio>

#include "bench.h"

namespace {
std::vector<Measurement>& Measurements() {
    static std::vector<Measurement> measurements;
    return measurements;
}
}  // namespace

double NowMilliseconds() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<double>(now.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

double BestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    double best = 0;
    for (int i = 0; i < runs; ++i) {
        prepare();
        double start = NowMilliseconds();
        work();
        double elapsed = NowMilliseconds() - start;
        if (i == 0 || elapsed < best) {
            best = elapsed;
        }
    }
    return best;
}

bool RegisterMeasurement(std::string name, std::function<bool()> run) {
    Measurements().push_back({std::move(name), std::move(run)});
    return true;
}

int main(int argc, char** argv) {
    OleInitialize(nullptr);
    std::string filter = argc > 1 ? argv[1] : "";
    bool measured = true;
    for (const auto& measurement : Measurements()) {
        if (measurement.name.find(filter) == std::string::npos) {
            continue;
        }
        std::printf("== %s\n", measurement.name.c_str());
        std::fflush(stdout);
        if (!measurement.run()) {
            std::printf("   failed or missed its goal\n");
            measured = false;
        }
    }
    OleUninitialize();
    return measured ? 0 : 1;
}
