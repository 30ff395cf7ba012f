// What every benchmark program shares: a clock, timing of repeated runs, the printed form of a
// figure beside its goal, child processes for measurements that need a fresh process, and a
// register of measurements.
#pragma once
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Milliseconds since an arbitrary start, from the performance counter.
double NowMilliseconds();

// The timings of `runs` runs of `work`; `prepare` runs before each timing, outside it.
std::vector<double> TimeRuns(int runs, const std::function<void()>& prepare, const std::function<void()>& work);
double Best(const std::vector<double>& timings);
double Median(std::vector<double> timings);

// The shortest of `runs` timings of `work`.
double BestOf(int runs, const std::function<void()>& prepare, const std::function<void()>& work);

// `rounds` timings of `work(size index)` at each of `sizes` sizes, `prepare(size index)` before
// each, outside it: each round times every size once, starting one size further on than the round
// before, so that a slow spell of the machine falls on all sizes alike rather than on the one then
// being timed. A pause after each round spreads the rounds out, so that a busy spell of a few
// seconds reaches only some of them. Indexed [size][round].
std::vector<std::vector<double>> TimeInRounds(int sizes, int rounds, const std::function<void(int)>& prepare,
                                              const std::function<void(int)>& work, DWORD pauseMilliseconds = 0);

// The exponent k of the power law time = c * size^k that fits the points best (least squares on
// their logarithms): 1 for time in proportion to the size, 2 for quadratic growth. A fit over all
// sizes moves far less between runs than the ratio of two sizes' times.
double GrowthExponent(const std::vector<double>& sizes, const std::vector<double>& times);

// The growth from the first of the sizes to the last, judged on the power law fitted to the
// medians of their timings (GrowthExponent), with the fit's exponent and the two end sizes'
// medians alone below it. Returns whether the goal (at most `goal` times) is met.
bool GrowthGoal(const std::string& figure, const std::vector<double>& sizes,
                const std::vector<std::vector<double>>& timings, double goal);

// One line of a measurement's table of goals: the figure, its goal (at most `goal`), and PASS or
// MISS. Returns whether the goal is met.
bool Goal(const std::string& figure, double value, const char* unit, double goal);
// A goal that the measurement could not decide either way within its limit: listed at the end of
// the program's output as such, and counted as a miss.
void ReportUndecided(std::string figure);
// A figure without a goal of its own, in the same columns.
void Figure(const std::string& figure, double value, const char* unit, const char* note = "");

// Runs this program again as a fresh process, `program --child NAME ARGUMENT`, and gives what it
// printed; false when it could not start or ended with a non-zero code.
bool RunChild(const std::string& name, const std::string& argument, std::string& output);

// What a child process does: prints its figures on standard output, returns the exit code.
bool RegisterChild(std::string name, std::function<int(const std::string& argument)> run);

// A named measurement that prints its own figures; false when it failed or missed a goal.
struct Measurement {
    std::string name;
    std::function<bool()> run;
};

// Measurements register themselves at start-up; main runs those whose name contains the
// program's first argument, or all of them, and exits with NothingMatched when no name does.
constexpr int NothingMatched = 3;
bool RegisterMeasurement(std::string name, std::function<bool()> run);
