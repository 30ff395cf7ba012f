// StepRunner: the timer that runs the steps and the watchdog that watches them.
#include "step_runner.h"

namespace {
// The timer procedure gets no context, so each thread keeps the runner it started.
thread_local StepRunner* t_runner = nullptr;
}  // namespace

StepRunner::StepRunner(Pace pace, Watchdog watchdog)
    : pace(pace), watchdog(std::move(watchdog)), stopEvent(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}

StepRunner::~StepRunner() {
    Stop();
    CloseHandle(stopEvent);
}

void StepRunner::Add(std::string description, Step step) { steps.push_back({std::move(description), std::move(step)}); }

void StepRunner::Start() {
    threadId = GetCurrentThreadId();
    t_runner = this;
    startTick = GetTickCount64();
    stepStart = startTick;
    if (onProgress) {
        onProgress();
    }
    timer = SetTimer(nullptr, 0, pace.tickMilliseconds, Tick);
    watcher = std::thread([this] { Watch(); });
}

void StepRunner::Stop() {
    stopped = true;
    if (timer != 0) {
        KillTimer(nullptr, timer);
        timer = 0;
    }
    SetEvent(stopEvent);
    if (watcher.joinable()) {
        watcher.join();
    }
    if (t_runner == this) {
        t_runner = nullptr;
    }
}

bool StepRunner::Stopping() const { return WaitForSingleObject(stopEvent, 0) != WAIT_TIMEOUT; }

std::string StepRunner::Pending() const { return next < steps.size() ? steps[next].description : "(none)"; }

void CALLBACK StepRunner::Tick(HWND, UINT, UINT_PTR, DWORD) {
    if (t_runner != nullptr) {
        t_runner->RunSteps();
    }
}

void StepRunner::RunSteps() {
    if (running || stopped || stalled) {
        return;
    }
    running = true;  // a step that opens a modal loop must not be re-entered from it
    do {
        if (next >= steps.size() || !steps[next].step(GetTickCount64() - stepStart) || stopped) {
            break;
        }
        next = next + 1;
        stepStart = GetTickCount64();
        if (onProgress) {
            onProgress();
        }
    } while (pace.nextStepInSameTick && !stopped);
    running = false;
}

void StepRunner::Watch() {
    for (;;) {
        ULONGLONG from = watchdog.limitPerStep ? stepStart.load() : startTick;
        ULONGLONG deadline = from + watchdog.limitMilliseconds;
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) {
            break;
        }
        // Woken at the deadline, it looks again: the current step may have changed meanwhile.
        if (WaitForSingleObject(stopEvent, static_cast<DWORD>(deadline - now)) != WAIT_TIMEOUT) {
            return;
        }
    }
    stalled = true;
    if (watchdog.onStall) {
        watchdog.onStall();
    }
}
