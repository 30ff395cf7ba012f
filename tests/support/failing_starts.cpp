// FailingStarts: the program's own import of CreateProcessW redirected to a counting stand-in.
#include "support/failing_starts.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
using CreateProcessWType = decltype(&CreateProcessW);
CreateProcessWType g_original = nullptr;
int g_period = 2;
int g_calls = 0;

BOOL WINAPI StandIn(LPCWSTR application, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                    LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                    LPCWSTR folder, LPSTARTUPINFOW startup, LPPROCESS_INFORMATION process) {
    if (g_calls++ % g_period == 0) {
        SetLastError(ERROR_INTERNAL_ERROR);
        return FALSE;
    }
    return g_original(application, commandLine, processAttributes, threadAttributes, inherit, flags, environment,
                      folder, startup, process);
}
}  // namespace

FailingStarts::FailingStarts(int period)
    : patch(GetModuleHandleW(nullptr), "KERNEL32.dll", "CreateProcessW", reinterpret_cast<void*>(&StandIn)),
      outerPeriod(g_period),
      outerCalls(g_calls) {
    // Inside another one the slot already holds the stand-in, which must not end up calling itself.
    if (patch.Original() != reinterpret_cast<void*>(&StandIn)) {
        g_original = reinterpret_cast<CreateProcessWType>(patch.Original());
    }
    g_period = period;
    g_calls = 0;
}

FailingStarts::~FailingStarts() {
    g_period = outerPeriod;
    g_calls = outerCalls;
}

int FailingStarts::Calls() const { return g_calls; }

void FailStartsWhenAsked() {
    const char* asked = std::getenv("SUFIMA_FAILING_STARTS");
    if (asked != nullptr && std::strcmp(asked, "1") == 0) {
        static FailingStarts starts(2);
        std::fprintf(stderr, "SUFIMA_FAILING_STARTS: every second start of a program fails\n");
    }
}
