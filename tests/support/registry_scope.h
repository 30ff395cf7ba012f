// The settings key for one test: removed at the start (first use) and at the end.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class RegistryScope {
public:
    RegistryScope();
    ~RegistryScope();
    RegistryScope(const RegistryScope&) = delete;
    RegistryScope& operator=(const RegistryScope&) = delete;

    static void RemoveKey();
    static bool KeyExists();
    static void SetDword(const char* name, std::uint32_t value);
    static void SetRaw(const char* name, DWORD type, const std::vector<BYTE>& data);
    // The value's data when it is a 4-byte value of any type.
    static std::optional<std::uint32_t> ReadDword(const char* name);
    // Every value name under the key.
    static std::vector<std::string> ValueNames();
};
