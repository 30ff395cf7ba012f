// Steps run by a thread timer, so that they act from inside whatever modal loop (menu, dialog,
// message box) the thread is in, and a watchdog thread for a run that stalls.
#pragma once
#include <windows.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

class StepRunner {
public:
    // A step returns true when it is done; otherwise it is tried again at the next tick.
    // `elapsed` counts from the moment the step became the current one.
    using Step = std::function<bool(ULONGLONG elapsed)>;

    struct Pace {
        UINT tickMilliseconds;
        bool nextStepInSameTick;  // otherwise a step that is done lets the loop run before the next one
    };
    struct Watchdog {
        DWORD limitMilliseconds;
        bool limitPerStep;  // the limit counts from the current step's start, otherwise from Start
        // Runs on the watchdog's thread once the limit has passed; no step runs after that.
        std::function<void()> onStall;
    };

    StepRunner(Pace pace, Watchdog watchdog);
    ~StepRunner();
    StepRunner(const StepRunner&) = delete;
    StepRunner& operator=(const StepRunner&) = delete;

    void Add(std::string description, Step step);
    // Called on the runner's thread after Start and whenever a step is done.
    void OnProgress(std::function<void()> callback) { onProgress = std::move(callback); }
    // Starts the timer on the calling thread, which must run messages, and the watchdog.
    void Start();
    // Ends the timer and the watchdog, waiting for the watchdog; on the runner's own thread (a step may call it).
    void Stop();

    bool Finished() const { return next == steps.size(); }
    bool Stalled() const { return stalled.load(); }
    // True once Stop has been called, for a stall handler that keeps working until then.
    bool Stopping() const;
    // The description of the first step not done, for messages.
    std::string Pending() const;
    DWORD ThreadId() const { return threadId; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD);
    void RunSteps();
    void Watch();

    struct Entry {
        std::string description;
        Step step;
    };
    Pace pace;
    Watchdog watchdog;
    std::vector<Entry> steps;
    std::function<void()> onProgress;
    std::atomic<size_t> next{0};
    bool running = false;
    bool stopped = false;
    std::atomic<bool> stalled{false};
    ULONGLONG startTick = 0;
    std::atomic<ULONGLONG> stepStart{0};
    UINT_PTR timer = 0;
    DWORD threadId = 0;
    HANDLE stopEvent;
    std::thread watcher;
};
