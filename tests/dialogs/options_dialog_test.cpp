// The Options dialog, opened from the change dialog's system menu: what it shows, saves and leaves.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "resource.h"
#include "support/extension_host.h"
#include "support/nested_dialog.h"
#include "support/registry_scope.h"
#include "support/screenshot.h"
#include "support/temp_folder.h"
#include "support/ui_driver.h"

namespace {

// The ids are not in the order of the stored modes: by the cases below, mode 3 is the coordinates
// button and mode 4 the mouse-cursor button. So an index into this list must not be taken for a
// mode. A button left out here would go unread, and ReadView would report 0 while it is checked.
constexpr int ModeButtonIds[] = {IDC_POS_NONE, IDC_POS_LAST, IDC_POS_CENTER, IDC_POS_CURSOR, IDC_POS_COORDS};

// What the dialog's controls show at one moment, compared as a whole, so that a test also notices
// a control it did not mean to change. The cases fill it by position, and several neighbours are
// bools: reordering the fields would still compile and quietly change what the cases expect.
struct OptionsView {
    int checkedMode = 0;  // the id of the one checked radio button, 0 for none, -1 for several
    bool coordinatesEnabled = false;
    // Kept as text, not as numbers, so that an empty field differs from "0" and a value beyond the
    // signed range is seen as the dialog prints it.
    std::string x, y;
    bool multipleFiles = false, noMultipleWarning = false, noMixedWarning = false;
    bool warningsEnabled = false;

    // A field added to the struct must be added here and in the output below, or a difference in
    // it goes unnoticed or unprinted.
    bool operator==(const OptionsView& o) const {
        return checkedMode == o.checkedMode && coordinatesEnabled == o.coordinatesEnabled && x == o.x && y == o.y &&
               multipleFiles == o.multipleFiles && noMultipleWarning == o.noMultipleWarning &&
               noMixedWarning == o.noMixedWarning && warningsEnabled == o.warningsEnabled;
    }
};

// GoogleTest finds this operator through the struct's namespace and uses it when an EXPECT_EQ
// fails; without it the message would show raw bytes.
std::ostream& operator<<(std::ostream& out, const OptionsView& v) {
    return out << "{mode " << v.checkedMode << ", xy " << (v.coordinatesEnabled ? "on" : "off") << " \"" << v.x
               << "\" \"" << v.y << "\", multiple " << v.multipleFiles << ", noMultiple " << v.noMultipleWarning
               << ", noMixed " << v.noMixedWarning << ", warnings " << (v.warningsEnabled ? "on" : "off") << "}";
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
// This asks for the control's own state. An id that the dialog lacks gives a null window, which
// reads as disabled.
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// X and Y, and the two warning boxes, are enabled together; a pair that disagrees fails here.
OptionsView ReadView(HWND dialog) {
    OptionsView view;
    for (int id : ModeButtonIds) {
        if (Checked(dialog, id)) {
            // The first checked button stores its id and a second one turns it into -1. A third
            // finds -1, which is not 0, and leaves it at -1.
            view.checkedMode = view.checkedMode == 0 ? id : -1;
        }
    }
    view.coordinatesEnabled = Enabled(dialog, IDC_POS_X);
    // EXPECT and not ASSERT, here and for the warning boxes: ASSERT returns without a value, which
    // a function returning a view cannot do. The caller still gets the whole view to compare.
    EXPECT_EQ(view.coordinatesEnabled, Enabled(dialog, IDC_POS_Y));
    view.x = ItemText(dialog, IDC_POS_X);
    view.y = ItemText(dialog, IDC_POS_Y);
    view.multipleFiles = Checked(dialog, IDC_MULTIPLE_FILES);
    view.noMultipleWarning = Checked(dialog, IDC_NO_MULTIPLE_WARNING);
    view.noMixedWarning = Checked(dialog, IDC_NO_MIXED_WARNING);
    view.warningsEnabled = Enabled(dialog, IDC_NO_MULTIPLE_WARNING);
    EXPECT_EQ(view.warningsEnabled, Enabled(dialog, IDC_NO_MIXED_WARNING));
    return view;
}

// The three registry values the dialog works on. An empty optional makes Store leave the value
// alone, and in ExpectStored it matches only a value that was read back as empty.
struct Stored {
    std::optional<std::uint32_t> flags, customLeft, customTop;
};

// Writes what is set and deletes nothing, so a loop over several cases has to remove the key first
// or a value of the case before could remain.
void Store(const Stored& values) {
    if (values.flags)
        RegistryScope::SetDword("Flags", *values.flags);
    if (values.customLeft)
        RegistryScope::SetDword("CLeft", *values.customLeft);
    if (values.customTop)
        RegistryScope::SetDword("CTop", *values.customTop);
}

Stored ReadStored() {
    return {RegistryScope::ReadDword("Flags"), RegistryScope::ReadDword("CLeft"), RegistryScope::ReadDword("CTop")};
}

// Three separate checks, so that one failure names its value and does not hide the other two.
void ExpectStored(const Stored& expected) {
    Stored actual = ReadStored();
    EXPECT_EQ(expected.flags, actual.flags) << "Flags";
    EXPECT_EQ(expected.customLeft, actual.customLeft) << "CLeft";
    EXPECT_EQ(expected.customTop, actual.customTop) << "CTop";
}

using OptionsDialogTest = SystemMenuDialogTest;

// As a DWORD this is 4294967296 - 10 = 4294967286, the text that the negative CLeft case expects
// in the X field.
constexpr std::uint32_t Minus10 = static_cast<std::uint32_t>(-10);

// Each case goes full circle: store the values, open the dialog, compare its controls, press OK,
// and compare the registry with what should be saved. Where shown and saved differ from stored,
// the case pins down a normalisation.
TEST_F(OptionsDialogTest, ShowsTheStoredOptionsAndOkSavesThemBack) {
    struct Case {
        const char* name;
        Stored stored;
        OptionsView shown;
        Stored saved;
    };
    // In the flags the low byte is the mode, 0x100 allows multiple files, 0x200 suppresses the
    // multiple-files warning and 0x400 the mixed-extension warning. So 0xE02 is mode 2 with both
    // warnings suppressed and 0x100 missing; its remaining 0x800 is lost on OK, which leaves
    // 0x602.
    const Case cases[] = {
        {"0x103: the coordinates button by the low byte alone",
         {0x103, 5, 7},
         {IDC_POS_COORDS, true, "5", "7", true, false, false, true},
         {0x103, 5, 7}},
        {"mode 1 is the last-position button",
         {0x101, 0, 0},
         {IDC_POS_LAST, false, "0", "0", true, false, false, true},
         {0x101, 0, 0}},
        {"mode 4 is the mouse-cursor button",
         {0x104, 0, 0},
         {IDC_POS_CURSOR, false, "0", "0", true, false, false, true},
         {0x104, 0, 0}},
        {"mode 5 checks no button and saves mode 0",
         {0x105, 3, 4},
         {0, false, "3", "4", true, false, false, true},
         {0x100, 3, 4}},
        {"bit 0x800 is shown nowhere and dropped; warnings disabled without multiple files",
         {0xE02, 0, 0},
         {IDC_POS_CENTER, false, "0", "0", false, true, true, false},
         {0x602, 0, 0}},
        {"a negative CLeft shows unsigned and saves as 0",
         {0x103, Minus10, 20},
         {IDC_POS_COORDS, true, "4294967286", "20", true, false, false, true},
         {0x103, 0, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The OK of the round before has written its values, so each round starts again without
        // the key.
        RegistryScope::RemoveKey();
        Store(c.stored);
        UiScript script;
        NestedDialog options(script, IDM_OPTIONS, IDC_POS_X);
        // Steps are queued here and run later. The lambda therefore captures by reference and
        // looks up options.nested when it runs; a copy taken now would be made before the dialog
        // exists. Returning true ends the step.
        script.Then("read and OK", [&] {
            EXPECT_EQ(c.shown, ReadView(options.nested));
            PressButton(options.nested, IDOK);
            return true;
        });
        options.CloseAll();
        Run(script);
        ExpectStored(c.saved);
    }
}

// A label too narrow for its text wraps, and the second line, its access key with it, falls below the label's
// bottom. Each coordinate label holds its text in the dialog's own font and ends before its field.
TEST_F(OptionsDialogTest, TheCoordinateLabelsHoldTheirWholeTextInTheDialogsFontAndEndBeforeTheirFields) {
    // The label is looked up by its window text, which still holds the "&". The measuring call
    // would count that "&" as a drawn character, so the width is taken from the second spelling.
    struct Case {
        const char* label;
        const char* shown;  // without the access key's marker
        int field;
    };
    const Case cases[] = {{"X座標(&X)", "X座標(X)", IDC_POS_X}, {"Y座標(&Y)", "Y座標(Y)", IDC_POS_Y}};
    // GTEST_SKIP returns from the function it stands in, and the step has to return a bool. The
    // step therefore leaves its finding here and the test skips after the script has run.
    bool noJapaneseGlyphs = false;
    UiScript script;
    NestedDialog options(script, IDM_OPTIONS, IDC_POS_X);
    script.Then("measure the labels and close", [&] {
        // Four horizontal dialog units are one average character width, so after the mapping
        // units.right is that width in pixels. With 6 pixels, a text of 45 pixels needs 45 * 4 / 6
        // = 30 units.
        RECT units = {0, 0, 4, 8};
        MapDialogRect(options.nested, &units);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.label);
            HWND label = FindWindowExA(options.nested, nullptr, "Static", Ansi(c.label).c_str());
            if (label == nullptr) {
                ADD_FAILURE() << "no label";
                // Goes on to the next label, so that one missing label does not keep the other
                // from being measured or the dialog from being closed.
                continue;
            }
            RECT box = {};
            GetWindowRect(label, &box);
            // Passing a null source window means screen coordinates, and the rectangle is
            // converted as two points. The field below gets the same treatment, so box.right and
            // field.left can be compared.
            MapWindowPoints(nullptr, options.nested, reinterpret_cast<POINT*>(&box), 2);
            RECT field = {};
            GetWindowRect(GetDlgItem(options.nested, c.field), &field);
            MapWindowPoints(nullptr, options.nested, reinterpret_cast<POINT*>(&field), 2);
            HDC dc = GetDC(label);
            // A fresh device context carries the system font, not the control's. Without selecting
            // the label's font, both the width and the glyph lookup would describe the wrong one.
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageA(label, WM_GETFONT, 0, 0)));
            const std::string text = Ansi(c.shown);
            SIZE extent = {};
            GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
            WORD glyph = 0;
            // With this flag a character that the font lacks comes back as 0xFFFF. The lookup must
            // happen while the label's font is still selected.
            GetGlyphIndicesW(dc, L"\u5EA7", 1, &glyph, GGI_MARK_NONEXISTING_GLYPHS);  // 座
            SelectObject(dc, old);
            ReleaseDC(label, dc);
            // This compares positions and not text, so it holds for any font and is checked before
            // the missing glyphs can end the round.
            EXPECT_LE(box.right, field.left) << "the label reaches into its field";
            if (glyph == 0xFFFF) {
                noJapaneseGlyphs = true;  // another font draws the text: its width says nothing of the dialog's
                continue;
            }
            // In dialog units, as the template gives the width: 4 to the average character's width.
            EXPECT_LE(extent.cx, box.right - box.left)
                << "the text needs " << extent.cx * 4.0 / units.right << " dialog units, the label has "
                << (box.right - box.left) * 4.0 / units.right;
        }
        PressButton(options.nested, IDCANCEL);
        return true;
    });
    options.CloseAll();
    Run(script);
    if (noJapaneseGlyphs) {
        GTEST_SKIP() << "the dialog's font has no Japanese glyphs here (the emulated ARM64 Wine carries no Japanese "
                        "font): the labels' widths were not measured";
    }
}

// Nothing is stored beforehand, so the view must show the defaults: no position setting, zero
// coordinates, multiple files allowed and both warnings active. OK then writes all three values,
// the flags as 0x100.
TEST_F(OptionsDialogTest, WithoutAKeyShowsTheDefaultsTheChangeDialogLoaded) {
    UiScript script;
    NestedDialog options(script, IDM_OPTIONS, IDC_POS_X);
    script.Then("read and OK", [&] {
        EXPECT_EQ((OptionsView{IDC_POS_NONE, false, "0", "0", true, false, false, true}), ReadView(options.nested));
        PressButton(options.nested, IDOK);
        return true;
    });
    options.CloseAll();
    Run(script);
    ExpectStored({0x100, 0, 0});
}

// 0x700 is 0x100 + 0x200 + 0x400. Clearing multiple files takes away 0x100 alone, so 0x600 must be
// saved although both warning boxes are disabled at that moment.
TEST_F(OptionsDialogTest, ClearingMultipleFilesDisablesTheWarningsButKeepsAndSavesTheirChecks) {
    Store({0x700, 0, 0});
    UiScript script;
    NestedDialog options(script, IDM_OPTIONS, IDC_POS_X);
    script
        .Then("clear multiple files",
              [&] {
                  ClickButton(options.nested, IDC_MULTIPLE_FILES);
                  return true;
              })
        .Then("warnings disabled, still checked; OK",
              [&] {
                  EXPECT_EQ((OptionsView{IDC_POS_NONE, false, "0", "0", false, true, true, false}),
                            ReadView(options.nested));
                  return true;
              })
        .Then("let the screen catch up", WaitTicks(4))
        .Then("picture; OK", [&] {
            SaveDialogShot(options.nested, "options_dialog_warnings_disabled");
            PressButton(options.nested, IDOK);
            return true;
        });
    options.CloseAll();
    Run(script);
    ExpectStored({0x600, 0, 0});
}

// Covers both directions of the switch: the fields become enabled with the coordinates button and
// disabled again with another. The X typed in between is saved as 100 under mode 0, and the
// emptied Y is saved as 0.
TEST_F(OptionsDialogTest, RadioButtonsSwitchTheCoordinateFieldsWhichAreSavedEvenWhenDisabled) {
    Store({0x100, 0, 0});
    UiScript script;
    NestedDialog options(script, IDM_OPTIONS, IDC_POS_X);
    script
        .Then("choose coordinates",
              [&] {
                  ClickButton(options.nested, IDC_POS_COORDS);
                  return true;
              })
        .Then("let the screen catch up", WaitTicks(4))
        .Then("picture; type X 100, empty Y, choose no setting",
              [&] {
                  EXPECT_TRUE(ReadView(options.nested).coordinatesEnabled);
                  SaveDialogShot(options.nested, "options_dialog_coordinates");
                  SetItemText(options.nested, IDC_POS_X, "100");
                  SetItemText(options.nested, IDC_POS_Y, "");
                  // Chosen after the typing, so that OK finds the fields disabled but holding new
                  // text.
                  ClickButton(options.nested, IDC_POS_NONE);
                  return true;
              })
        .Then("fields disabled; OK", [&] {
            // The empty Y still shows as empty here; it becomes 0 only in what is saved.
            EXPECT_EQ((OptionsView{IDC_POS_NONE, false, "100", "", true, false, false, true}),
                      ReadView(options.nested));
            PressButton(options.nested, IDOK);
            return true;
        });
    options.CloseAll();
    Run(script);
    ExpectStored({0x100, 100, 0});
}

// The registry is changed while the dialog is open, so a write on leaving would show. Saving the
// altered controls would give mode 0 with 0x100 and 0x400, that is 0x500, and a CTop of 33, where
// 0x104 and 11 are expected.
TEST_F(OptionsDialogTest, EveryWayOutButOkWritesNothingThoughOpeningReloadedTheRecord) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing; the window
        // reaches them as an argument.
        void (*leave)(HWND options);
    };
    const Case cases[] = {
        {"Cancel",
         [](HWND options) {
             PressButton(options, IDCANCEL);
         }},
        {"Escape",
         [](HWND options) {
             PostKey(options, VK_ESCAPE);
         }},
        {"close box",
         [](HWND options) {
             // Posted, so the call returns before the dialog has handled it. The last step of the
             // script therefore waits until the window is gone.
             PostMessageA(options, WM_SYSCOMMAND, SC_CLOSE, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope::RemoveKey();
        UiScript script;
        // Stored after the change dialog has loaded its defaults, so that only a reload shows it.
        NestedDialog options(script, IDM_OPTIONS, IDC_POS_X, [](HWND) { Store({0x403, 9, 11}); });
        script
            .Then("reloaded values shown; change controls and the registry behind the dialog",
                  [&] {
                      EXPECT_EQ((OptionsView{IDC_POS_COORDS, true, "9", "11", false, false, true, false}),
                                ReadView(options.nested));
                      ClickButton(options.nested, IDC_POS_NONE);
                      ClickButton(options.nested, IDC_MULTIPLE_FILES);
                      SetItemText(options.nested, IDC_POS_Y, "33");
                      RegistryScope::SetDword("Flags", 0x104);
                      return true;
                  })
            .Then("leave",
                  [&] {
                      c.leave(options.nested);
                      return true;
                  })
            .Then("options dialog gone", [&] { return !IsWindow(options.nested); });
        options.CloseAll();
        Run(script);
        ExpectStored({0x104, 9, 11});
    }
}

// The two files have different extensions, and 0x300 leaves the mixed-extension warning active
// when the change dialog opens. Ticking the box adds 0x400, and the dialog that is already open
// must honour it: no confirmation, and both files renamed.
TEST_F(OptionsDialogTest, SavedNoMixedWarningReachesTheOpenChangeDialogsOk) {
    Store({0x300, 0, 0});  // no multiple-selection warning at the change dialog's start
    std::vector<std::string> files = {folder.Write("a.txt"), folder.Write("b.log")};
    bool confirmationShown = false;
    UiScript script;
    NestedDialog options(script, IDM_OPTIONS, IDC_POS_X);
    script
        .Then("tick no mixed-extension warning; OK",
              [&] {
                  ClickButton(options.nested, IDC_NO_MIXED_WARNING);
                  PressButton(options.nested, IDOK);
                  return true;
              })
        .Then("options gone; type md and OK in the change dialog",
              [&] {
                  if (IsWindow(options.nested)) {
                      // Returning false makes the step run again, so the typing waits until the
                      // options dialog has closed.
                      return false;
                  }
                  SetItemText(options.change, IDC_EXTENSION_EDIT, "md");
                  PressButton(options.change, IDOK);
                  return true;
              })
        .Then("(watching for a confirmation box)", [&] {
            // A box here means the new setting did not reach the change dialog. It is noted and
            // answered with both No and Cancel, so that it goes away whichever of the two buttons
            // it has.
            if (HWND box = FindMessageBox()) {
                confirmationShown = true;
                PostMessageA(box, WM_COMMAND, IDNO, 0);
                PostMessageA(box, WM_COMMAND, IDCANCEL, 0);
            }
            // Never true, so the script keeps watching until the command returns. For that reason
            // the test calls the command itself and asks about TimedOut, and does not expect a
            // finished script.
            return false;
        });
    EXPECT_TRUE(SUCCEEDED(InvokeChangeCommand(files)));
    EXPECT_FALSE(script.TimedOut());
    EXPECT_FALSE(confirmationShown);
    EXPECT_EQ(0x700u, RegistryScope::ReadDword("Flags"));
    auto after = folder.Snapshot();
    EXPECT_EQ(1u, after.count("a.md"));
    EXPECT_EQ(1u, after.count("b.md"));
}

}  // namespace
