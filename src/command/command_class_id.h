// The one COM class the command module serves.
#pragma once
#include <windows.h>

// {8332543E-364F-4BA6-BA4C-150FC2729053}; the package's manifest names the same value.
extern const CLSID CommandClassId;
