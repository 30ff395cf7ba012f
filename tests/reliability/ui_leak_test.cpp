// Two hundred runs of the change dialog, with the Options and About dialogs opened inside some
// of them: the process's GUI objects, handles and memory return to their level after the first
// runs, and the About dialog's font and cursor live as long as they are in use.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "reliability/folder_listing.h"
#include "resource.h"
#include "support/change_dialog_driver.h"
#include "support/dll_under_test.h"
#include "support/extension_host.h"
#include "support/nested_dialog.h"
#include "support/process_usage.h"
#include "support/registry_scope.h"
#include "support/temp_folder.h"

namespace {

enum class RunKind {
    OneFileRenamed,           // the file's own icon, then a rename
    SeveralFilesWithOptions,  // the warning, Options opened and left by Cancel or OK, then Cancel
    OneFileWithAbout,         // About opened and closed, then a rename
    SeveralFilesWithBoth,     // Options and About, then every file renamed
};

// The selection's files swap between two extensions, so every rename has a target that is free.
class Selection {
public:
    Selection(TempFolder& folder, std::vector<std::string> bases) : folder(folder), bases(std::move(bases)) {
        for (const auto& base : this->bases) {
            folder.Write(base + "." + extension, "content of " + base);
        }
    }
    std::vector<std::string> Paths() const {
        std::vector<std::string> paths;
        for (const auto& base : bases) {
            paths.push_back(folder.PathOf(base + "." + extension));
        }
        return paths;
    }
    std::string Next() const { return extension == "aa" ? "bb" : "aa"; }
    void Renamed() { extension = Next(); }
    // Where each file of the first listing should be now.
    void AddMoves(std::map<std::wstring, std::wstring>& moves) const {
        for (const auto& base : bases) {
            moves[Widen(base + ".aa")] = Widen(base + "." + extension);
        }
    }

private:
    TempFolder& folder;
    std::vector<std::string> bases;
    std::string extension = "aa";
};

struct RunRecord {
    int aboutOpened = 0;
    int titleFontDead = 0;    // the About title's font was not a live font while the dialog showed it
    int classCursorDead = 0;  // the static class cursor was destroyed after About closed
    int scriptsUnfinished = 0;
};

void RunOnce(RunKind kind, int index, Selection& one, Selection& several, RunRecord& record) {
    bool many = kind == RunKind::SeveralFilesWithOptions || kind == RunKind::SeveralFilesWithBoth;
    bool renames = kind != RunKind::SeveralFilesWithOptions;
    Selection& selection = many ? several : one;
    SeenDialog seen;
    SeenMessageBox warning;
    UiScript script(5000);
    if (many) {
        script.Then("multiple warning", AnswerMessageBox(warning, IDOK));
    }
    script.Then("change dialog", ActOnDialog(seen, [](HWND) {}));
    if (many) {
        script.Then("open Options", BackInChangeDialog(seen, OpenNestedDialog(IDM_OPTIONS)));
        script.Then("leave Options", LeaveNestedDialog(IDC_POS_X, nullptr, index % 8 < 4 ? IDCANCEL : IDOK));
    }
    if (kind == RunKind::OneFileWithAbout || kind == RunKind::SeveralFilesWithBoth) {
        script.Then("open About", BackInChangeDialog(seen, OpenNestedDialog(IDM_ABOUT)));
        script.Then("close About", LeaveNestedDialog(
                                       IDC_ABOUT_LINK,
                                       [&record](HWND about) {
                                           ++record.aboutOpened;
                                           record.titleFontDead += !FontAlive(AboutTitleFont(about));
                                       },
                                       index % 2 == 0 ? IDOK : 0));
        script.Then("class cursor after About", BackInChangeDialog(seen, [&record](HWND dialog) {
                        record.classCursorDead += !CursorAlive(StaticClassCursor(GetDlgItem(dialog, IDC_PROMPT)));
                    }));
    }
    script.Then("end", BackInChangeDialog(seen, renames ? TypeAndPress(selection.Next()) : TypeAndPress("", IDCANCEL)));
    InvokeChangeCommand(selection.Paths());
    record.scriptsUnfinished += !script.Finished();
    if (renames) {
        selection.Renamed();
    }
}

TEST(UiLeaks, TwoHundredDialogRunsReturnGuiObjectsAndHandlesToTheirLevel) {
    constexpr int Runs = 200;
    constexpr int WarmUpRuns = 20;
    const RunKind kinds[] = {RunKind::OneFileRenamed, RunKind::SeveralFilesWithOptions, RunKind::OneFileWithAbout,
                             RunKind::SeveralFilesWithBoth};
    RegistryScope registry;
    TempFolder folder;
    Selection one(folder, {"single"});
    Selection several(folder, {"first", "second", "third"});
    Listing start = ListFolder(folder.Path());
    RunRecord record;
    ProcessUsage afterWarmUp = {};
    for (int i = 0; i < Runs; ++i) {
        RunOnce(kinds[i % 4], i, one, several, record);
        if (i + 1 == WarmUpRuns) {
            afterWarmUp = MeasureProcess();
        }
        if ((i + 1) % 50 == 0) {
            std::printf("after %d runs: %s\n", i + 1, Describe(MeasureProcess()).c_str());
        }
    }
    ProcessUsage atEnd = MeasureProcess();
    std::printf("after warm-up (%d runs): %s\nat the end (%d runs): %s\n", WarmUpRuns, Describe(afterWarmUp).c_str(),
                Runs, Describe(atEnd).c_str());

    EXPECT_EQ(0, record.scriptsUnfinished);
    EXPECT_EQ(Runs / 2, record.aboutOpened);
    EXPECT_EQ(0, record.titleFontDead);
    EXPECT_EQ(0, record.classCursorDead);
    EXPECT_EQ(S_OK, CallDllCanUnloadNow());
    // Each run made a dialog, a system menu, message boxes and nested dialogs, and half of them
    // a file icon or a heavy font: one leaked object a run would show as 180.
    EXPECT_LE(atEnd.gdiObjects, afterWarmUp.gdiObjects + 8);
    EXPECT_LE(atEnd.userObjects, afterWarmUp.userObjects + 8);
    EXPECT_LE(atEnd.handles, afterWarmUp.handles + 8);
    EXPECT_LT(atEnd.privateBytes, afterWarmUp.privateBytes + 2 * 1024 * 1024);

    // 150 renames, back and forth: every file is where the last rename put it.
    std::map<std::wstring, std::wstring> moves;
    one.AddMoves(moves);
    several.AddMoves(moves);
    Listing end = ListFolder(folder.Path());
    Outcomes mayBecome;
    for (const auto& [from, to] : moves) {
        mayBecome[from] = {to};
    }
    EXPECT_TRUE(NoDataLost(start, end, mayBecome));
    EXPECT_EQ(Renamed(start, moves), end);
}

}  // namespace
