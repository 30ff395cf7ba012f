// Entry point of every test program: COM in a single-threaded apartment, as on Explorer's UI thread.
#include <windows.h>
#include <ole2.h>

#include <gtest/gtest.h>

#include "process_start.h"
#include "support/failing_starts.h"

int main(int argc, char** argv) {
    AnnounceStart();
    testing::InitGoogleTest(&argc, argv);
    FailStartsWhenAsked();
    OleInitialize(nullptr);
    int result = RUN_ALL_TESTS();
    OleUninitialize();
    return result;
}
