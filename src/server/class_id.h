// The one COM class the module serves.
#pragma once
#include <windows.h>

// {91C53C54-8B0C-4B9A-830E-47CF65F88748}; install/register.cmd names the same value.
extern const CLSID ExtensionClassId;
