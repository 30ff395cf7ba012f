// The setup program's choice of DLLs by native machine, run alone for each machine and for this one.
#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "install/install_support.h"
#include "support/temp_folder.h"
#include "support/wine_paths.h"

namespace {
// What the probe decided: "MACHINE FOLDER WOW", the folder empty when no DLL of ours runs natively.
// `option` hands it a machine ("/machine=N") or makes the system report one ("/wow64=N").
std::string Decide(const std::string& option) {
    TempFolder temp;
    std::string out = temp.Path() + "\\decision.txt";
    std::string probe = ToWindowsPath(std::string(SUFIMA_TEST_DIST) + "/native_machine_probe.exe");
    std::string arguments = " /out=\"" + out + "\"" + (option.empty() ? "" : " " + option);
    EXPECT_EQ(0u, RunCommand("\"" + probe + "\"" + arguments).exitCode);
    std::ifstream file(out);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}
}  // namespace

TEST(NativeMachine, EachMachineGetsItsOwnDllAndTheX86OneWhereThereIsA32BitView) {
    struct Case {
        const char* name;
        const char* machine;  // IMAGE_FILE_MACHINE_*, as IsWow64Process2 reports it
        const char* decision;
    };
    const Case cases[] = {
        {"ARM64: the ARM64 DLL for Explorer, not the x64 one", "43620", "43620 arm64 1"},
        {"x64", "34404", "34404 x64 1"},
        {"32-bit Windows: the x86 DLL alone", "332", "332 x86 0"},
        {"ARM32 Windows runs none of our DLLs", "452", "452  0"},
        {"no machine at all", "0", "0  0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decision, Decide(std::string("/machine=") + c.machine));
    }
}

// The machine is asked of the system. The probe is a 32-bit program in Wine's 64-bit prefix on an x64
// machine, as the setup program is on x64 Windows; on ARM64 it runs under WOW64 as well, and there
// only IsWow64Process2's native machine tells the two apart, so the test makes it say ARM64.
TEST(NativeMachine, ThisMachineIsTheOneWindowsReports) {
    struct Case {
        const char* name;
        const char* option;
        const char* decision;
    };
    const Case cases[] = {
        {"x64, as Wine runs", "", "34404 x64 1"},
        {"ARM64, as IsWow64Process2 reports it there", "/wow64=43620", "43620 arm64 1"},
        {"x64, as IsWow64Process2 reports it there", "/wow64=34404", "34404 x64 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.decision, Decide(c.option));
    }
}
