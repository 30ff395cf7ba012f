// What every benchmark program shares: a clock, best-of timing and a register of measurements.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Milliseconds since an arbitrary start, from the performance counter.
double NowMilliseconds();

// The shortest of `runs` timings of `work`; `prepare` runs before each timing, outside it.
double BestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work);

// A named measurement that prints its own figures; false when it failed or missed its goal.
struct Measurement {
    std::string name;
    std::function<bool()> run;
};

// Measurements register themselves at start-up; main runs those whose name contains the
// program's first argument, or all of them.
bool RegisterMeasurement(std::string name, std::function<bool()> run);
