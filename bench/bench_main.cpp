// Entry point of the benchmark programs: COM as on Explorer's UI thread, then each measurement,
// or one child's work when started as a child.
#include <ole2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

#include "bench.h"
#include "process_start.h"

namespace {
std::vector<Measurement>& Measurements() {
    static std::vector<Measurement> measurements;
    return measurements;
}

std::vector<std::string>& Undecided() {
    static std::vector<std::string> undecided;
    return undecided;
}

std::map<std::string, std::function<int(const std::string&)>>& Children() {
    static std::map<std::string, std::function<int(const std::string&)>> children;
    return children;
}

int RunAsChild(const std::string& name, const std::string& argument) {
    auto child = Children().find(name);
    if (child == Children().end()) {
        std::fprintf(stderr, "no child named %s\n", name.c_str());
        return 2;
    }
    int code = child->second(argument);
    std::fflush(stdout);
    return code;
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

std::vector<double> TimeRuns(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    std::vector<double> timings;
    for (int i = 0; i < runs; ++i) {
        prepare();
        double start = NowMilliseconds();
        work();
        timings.push_back(NowMilliseconds() - start);
    }
    return timings;
}

double Best(const std::vector<double>& timings) {
    return timings.empty() ? 0 : *std::min_element(timings.begin(), timings.end());
}

double Median(std::vector<double> timings) {
    if (timings.empty()) {
        return 0;
    }
    std::sort(timings.begin(), timings.end());
    size_t middle = timings.size() / 2;
    return timings.size() % 2 != 0 ? timings[middle] : (timings[middle - 1] + timings[middle]) / 2;
}

double BestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work) {
    return Best(TimeRuns(runs, prepare, work));
}

std::vector<std::vector<double>> TimeInRounds(int sizes, int rounds, const std::function<void(int)>& prepare,
                                              const std::function<void(int)>& work, DWORD pauseMilliseconds) {
    std::vector<std::vector<double>> timings(static_cast<size_t>(sizes));
    for (int round = 0; round < rounds; ++round) {
        for (int i = 0; i < sizes; ++i) {
            int size = (round + i) % sizes;
            prepare(size);
            double start = NowMilliseconds();
            work(size);
            timings[static_cast<size_t>(size)].push_back(NowMilliseconds() - start);
        }
        Sleep(pauseMilliseconds);
    }
    return timings;
}

double GrowthExponent(const std::vector<double>& sizes, const std::vector<double>& times) {
    const size_t n = std::min(sizes.size(), times.size());
    double meanX = 0, meanY = 0;
    for (size_t i = 0; i < n; ++i) {
        meanX += std::log(sizes[i]) / static_cast<double>(n);
        meanY += std::log(times[i]) / static_cast<double>(n);
    }
    double covariance = 0, variance = 0;
    for (size_t i = 0; i < n; ++i) {
        double x = std::log(sizes[i]) - meanX;
        covariance += x * (std::log(times[i]) - meanY);
        variance += x * x;
    }
    return variance > 0 ? covariance / variance : 0;
}

bool Goal(const std::string& figure, double value, const char* unit, double goal) {
    bool met = value <= goal;
    std::printf("   %-52s %10.2f %-8s goal <= %-10.6g %s\n", figure.c_str(), value, unit, goal, met ? "PASS" : "MISS");
    std::fflush(stdout);
    return met;
}

bool GrowthGoal(const std::string& figure, const std::vector<double>& sizes,
                const std::vector<std::vector<double>>& timings, double goal) {
    std::vector<double> medians;
    for (const auto& each : timings) {
        medians.push_back(Median(each));
    }
    double exponent = GrowthExponent(sizes, medians);
    bool met = Goal(figure + " (fit)", std::pow(sizes.back() / sizes.front(), exponent), "times", goal);
    Figure("   the fit's exponent (1: in proportion)", exponent, "");
    Figure("   the two end sizes' medians alone", medians.back() / medians.front(), "times");
    return met;
}

void ReportUndecided(std::string figure) { Undecided().push_back(std::move(figure)); }

void Figure(const std::string& figure, double value, const char* unit, const char* note) {
    std::printf("   %-52s %10.2f %-8s %s\n", figure.c_str(), value, unit, note);
    std::fflush(stdout);
}

bool RunChild(const std::string& name, const std::string& argument, std::string& output) {
    output.clear();
    char program[MAX_PATH];
    if (GetModuleFileNameA(nullptr, program, MAX_PATH) == 0) {
        return false;
    }
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        return false;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::string commandLine = "\"" + std::string(program) + "\" --child " + name + " \"" + argument + "\"";
    PROCESS_INFORMATION process = {};
    bool started = StartProcess(commandLine, startup, process, true);
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return false;
    }
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        output.append(buffer, read);
    }
    CloseHandle(readEnd);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code == 0;
}

bool RegisterChild(std::string name, std::function<int(const std::string& argument)> run) {
    Children()[std::move(name)] = std::move(run);
    return true;
}

bool RegisterMeasurement(std::string name, std::function<bool()> run) {
    Measurements().push_back({std::move(name), std::move(run)});
    return true;
}

int main(int argc, char** argv) {
    AnnounceStart();
    OleInitialize(nullptr);
    if (argc > 2 && std::strcmp(argv[1], "--child") == 0) {
        int code = RunAsChild(argv[2], argc > 3 ? argv[3] : "");
        OleUninitialize();
        return code;
    }
    std::string filter = argc > 1 ? argv[1] : "";
    std::vector<std::string> missed;
    int matched = 0;
    for (const auto& measurement : Measurements()) {
        if (measurement.name.find(filter) == std::string::npos) {
            continue;
        }
        ++matched;
        std::printf("\n== %s\n", measurement.name.c_str());
        std::fflush(stdout);
        if (!measurement.run()) {
            missed.push_back(measurement.name);
        }
    }
    std::printf("\n");
    for (const auto& figure : Undecided()) {
        std::printf("UNDECIDED (counted as a miss): %s\n", figure.c_str());
    }
    for (const auto& name : missed) {
        std::printf("MISS (or failed): %s\n", name.c_str());
    }
    std::fflush(stdout);
    OleUninitialize();
    if (matched == 0) {
        return NothingMatched;
    }
    return missed.empty() ? 0 : 1;
}
