// A stand-in for the test program's CreateProcessW that now and then fails as Wine's odd failed start does.
#pragma once
#include <windows.h>

#include "support/import_patch.h"

// While it lives, the first of every `period` calls fails with ERROR_INTERNAL_ERROR and starts nothing;
// the others start the program. One inside another takes over the counting until it ends.
class FailingStarts {
public:
    explicit FailingStarts(int period);
    ~FailingStarts();
    FailingStarts(const FailingStarts&) = delete;
    FailingStarts& operator=(const FailingStarts&) = delete;

    bool Applied() const { return patch.Applied(); }
    // The calls since it was made, the failed ones included.
    int Calls() const;

private:
    ImportPatch patch;
    int outerPeriod;
    int outerCalls;
};

// Sets one up for the whole run when SUFIMA_FAILING_STARTS is 1: the suites must pass all the same.
void FailStartsWhenAsked();
