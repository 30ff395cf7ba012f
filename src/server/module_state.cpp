// Definitions of the module's process-wide state.
#include "server/module_state.h"

HINSTANCE g_moduleInstance = nullptr;
volatile LONG g_objectCount = 0;
