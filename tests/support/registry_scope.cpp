// RegistryScope over HKCU\SOFTWARE\Pimoku\Sufima.
#include "support/registry_scope.h"

#include <gtest/gtest.h>

namespace {
constexpr const char* KeyPath = "SOFTWARE\\Pimoku\\Sufima";

HKEY OpenForWriting() {
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        ADD_FAILURE() << "cannot create the settings key";
        return nullptr;
    }
    return key;
}
}  // namespace

RegistryScope::RegistryScope() { RemoveKey(); }
RegistryScope::~RegistryScope() { RemoveKey(); }

void RegistryScope::RemoveKey() { RegDeleteTreeA(HKEY_CURRENT_USER, KeyPath); }

bool RegistryScope::KeyExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return false;
    }
    RegCloseKey(key);
    return true;
}

void RegistryScope::SetDword(const char* name, std::uint32_t value) {
    SetRaw(name, REG_DWORD, std::vector<BYTE>(reinterpret_cast<BYTE*>(&value), reinterpret_cast<BYTE*>(&value) + 4));
}

void RegistryScope::SetRaw(const char* name, DWORD type, const std::vector<BYTE>& data) {
    if (HKEY key = OpenForWriting()) {
        RegSetValueExA(key, name, 0, type, data.data(), static_cast<DWORD>(data.size()));
        RegCloseKey(key);
    }
}

std::optional<std::uint32_t> RegistryScope::ReadDword(const char* name) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    DWORD size = sizeof value;
    LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS || size != sizeof value) {
        return std::nullopt;
    }
    return value;
}

std::vector<std::string> RegistryScope::ValueNames() {
    std::vector<std::string> names;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return names;
    }
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
            break;
        }
        names.emplace_back(name, length);
    }
    RegCloseKey(key);
    return names;
}
