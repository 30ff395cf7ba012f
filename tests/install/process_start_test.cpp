// StartProcess, which every test and tool starts its programs with, against a stand-in for Wine's odd failed start.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "process_start.h"
#include "support/failing_starts.h"
#include "support/temp_folder.h"

namespace {
std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}
}  // namespace

TEST(ProcessStart, OnlyAStartThatWineFailedIsTriedAgain) {
    TempFolder temp;
    const std::string log = temp.PathOf("runs.txt");
    const std::string failingProgram = "cmd.exe /c \"echo ran>>\"" + log + "\" & exit 3\"";
    struct Case {
        const char* name;
        int period;  // the stand-in fails the first of every `period` starts
        std::string command;
        bool started;
        DWORD result;  // the exit code when it started, the error otherwise
        const char* runs;
    };
    const Case cases[] = {
        {"a program that fails, after a failed start, runs once", 2, failingProgram, true, 3, "ran \r\n"},
        {"a missing program is not looked for again", 2, "\"" + temp.PathOf("missing.exe") + "\"", false,
         ERROR_FILE_NOT_FOUND, ""},
        {"a start that never works ends with Wine's error", 1, failingProgram, false, ERROR_INTERNAL_ERROR, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeleteFileA(log.c_str());
        FailingStarts starts(c.period);
        ASSERT_TRUE(starts.Applied());
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        bool started = StartProcess(c.command, startup, process);
        DWORD result = GetLastError();
        if (started) {
            EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(process.hProcess, 30000));
            GetExitCodeProcess(process.hProcess, &result);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        EXPECT_EQ(c.started, started);
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.runs, Contents(log));
        if (c.period == 2) {
            EXPECT_EQ(2, starts.Calls()) << "the failed start alone is tried again";
        }
    }
}
