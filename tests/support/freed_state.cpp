// FreedStateKeptIntact: the state's bytes, copied while it lives, put back into its block.
#include "support/freed_state.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>

FreedStateKeptIntact::FreedStateKeptIntact(HWND changeDialog)
    : state(reinterpret_cast<BYTE*>(GetWindowLongPtrA(changeDialog, DWLP_USER))),
      bytes(state, state + (state != nullptr ? _msize(state) : 0)) {}

FreedStateKeptIntact::~FreedStateKeptIntact() { std::free(block); }

void FreedStateKeptIntact::Refill() {
    block = static_cast<BYTE*>(std::malloc(bytes.size()));
    if (block != nullptr) {
        std::copy(bytes.begin(), bytes.end(), block);
    }
}
