// Every registry value the user could leave under the settings key, of any type and 0 to 8 bytes,
// loads into its own field by the size rule and disturbs no other field.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "support/registry_scope.h"

namespace {

struct FieldValues {
    std::uint32_t flags;
    std::int32_t customLeft, customTop, lastLeft, lastTop;
    bool operator==(const FieldValues& other) const { return std::memcmp(this, &other, sizeof *this) == 0; }
};

FieldValues Record() {
    return {g_settings.flags.load(), g_settings.customLeft.load(), g_settings.customTop.load(),
            g_settings.lastLeft.load(), g_settings.lastTop.load()};
}

std::uint32_t& Field(FieldValues& values, const std::string& name) {
    if (name == "Flags")
        return values.flags;
    if (name == "CLeft")
        return reinterpret_cast<std::uint32_t&>(values.customLeft);
    if (name == "CTop")
        return reinterpret_cast<std::uint32_t&>(values.customTop);
    if (name == "Left")
        return reinterpret_cast<std::uint32_t&>(values.lastLeft);
    return reinterpret_cast<std::uint32_t&>(values.lastTop);
}

// What the ANSI query leaves in a 4-byte buffer that holds `current`: string types come back
// converted, sometimes with a terminator added, so the platform is asked rather than guessed.
std::uint32_t AnsiQueryOver(const char* name, std::uint32_t current) {
    HKEY key = nullptr;
    RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, KEY_READ, &key);
    std::uint32_t buffer = current;
    DWORD size = sizeof buffer;
    LONG result = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer), &size);
    RegCloseKey(key);
    return result == ERROR_SUCCESS && size <= 4 ? buffer : current;
}

TEST(RegistryValues, AnyTypeAndSizeLandsInItsOwnFieldOrLeavesIt) {
    const char* names[] = {"Flags", "CLeft", "CTop", "Left", "Top"};
    const DWORD types[] = {REG_NONE,     REG_SZ,   REG_EXPAND_SZ, REG_BINARY, REG_DWORD, REG_DWORD_BIG_ENDIAN,
                           REG_MULTI_SZ, REG_QWORD};
    const BYTE pattern[8] = {0x03, 0x82, 0xA0, 0x41, 0x55, 0x66, 0x77, 0x88};
    RegistryScope scope;
    // Neighbouring values hold known numbers, so a read that spills over would show.
    const FieldValues stored = {0x0000010Bu, -7, 8, -9, 10};

    for (const char* name : names) {
        for (DWORD type : types) {
            for (DWORD size = 0; size <= 8; ++size) {
                SCOPED_TRACE(std::string(name) + " type " + std::to_string(type) + " size " + std::to_string(size));
                RegistryScope::RemoveKey();
                FieldValues neighbours = stored;
                for (const char* other : names) {
                    if (std::string(other) != name) {
                        RegistryScope::SetDword(other, Field(neighbours, other));
                    }
                }
                RegistryScope::SetRaw(name, type, std::vector<BYTE>(pattern, pattern + size));

                FieldValues expected = {DefaultFlags, 0, 0, 0, 0};
                for (const char* other : names) {
                    if (std::string(other) != name) {
                        Field(expected, other) = Field(neighbours, other);
                    }
                }
                Field(expected, name) = AnsiQueryOver(name, Field(expected, name));
                if (type == REG_DWORD || type == REG_BINARY || type == REG_NONE) {
                    // Raw types come back as stored: check the size rule itself.
                    std::uint32_t rule = name == std::string("Flags") ? DefaultFlags : 0;
                    if (size <= 4) {
                        std::memcpy(&rule, pattern, size);
                    }
                    EXPECT_EQ(rule, Field(expected, name));
                }

                LoadSettings();
                EXPECT_TRUE(expected == Record())
                    << "flags " << std::hex << Record().flags << " expected " << expected.flags << std::dec
                    << "; CLeft " << Record().customLeft << " CTop " << Record().customTop << " Left "
                    << Record().lastLeft << " Top " << Record().lastTop;
            }
        }
    }
}

}  // namespace
