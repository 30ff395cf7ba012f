// The change dialog's state kept readable after the dialog has freed it, so that a dialog that
// went on using a freed state would show it by renaming files.
#pragma once
#include <windows.h>

#include <vector>

// Wine's heap writes its list links over the first bytes of a freed block, so a dialog that read
// its state after freeing it would find no file to rename and leave no trace. Taking the block
// of a freed state at once and filling it with the state's bytes, as if the heap had left it
// alone, makes any use of a freed state rename files; a state still alive is not touched.
class FreedStateKeptIntact {
public:
    explicit FreedStateKeptIntact(HWND changeDialog);
    ~FreedStateKeptIntact();
    FreedStateKeptIntact(const FreedStateKeptIntact&) = delete;
    FreedStateKeptIntact& operator=(const FreedStateKeptIntact&) = delete;

    // Right after the destruction: the heap hands a freed block out again first.
    void Refill();

private:
    BYTE* state;
    std::vector<BYTE> bytes;
    BYTE* block = nullptr;
};
