// The settings record's registry store: five REG_DWORD values under one key of the current user.
#include <windows.h>

#include <cstring>

#include "settings/settings.h"

Settings g_settings = {};
const char SettingsKeyPath[] = "SOFTWARE\\Pimoku\\Sufima";

namespace {

static_assert(sizeof(std::atomic<std::uint32_t>) == 4 && sizeof(std::atomic<std::int32_t>) == 4,
              "the record's fields are plain 32-bit values");
static_assert(sizeof(Settings) == 20, "the record is five 32-bit fields");

class SettingsKey {
public:
    static SettingsKey ForReading() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) {
            key = nullptr;
        }
        return SettingsKey(key);
    }

    static SettingsKey ForWriting() {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                            &key, nullptr) != ERROR_SUCCESS) {
            key = nullptr;
        }
        return SettingsKey(key);
    }

    SettingsKey(SettingsKey&& other) noexcept : key(other.key) { other.key = nullptr; }
    SettingsKey(const SettingsKey&) = delete;
    SettingsKey& operator=(const SettingsKey&) = delete;
    ~SettingsKey() {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }

    explicit operator bool() const { return key != nullptr; }

    // A value of at most 4 bytes replaces that many low-order bytes of `current`; a missing,
    // longer or unreadable value leaves it. The reported type plays no part.
    std::uint32_t Read(const char* name, std::uint32_t current) const {
        BYTE data[4];
        std::memcpy(data, &current, sizeof data);  // x86: lowest-order byte first, as the registry stores it
        DWORD size = sizeof data;
        if (RegQueryValueExA(key, name, nullptr, nullptr, data, &size) == ERROR_SUCCESS && size <= sizeof data) {
            std::uint32_t value;
            std::memcpy(&value, data, sizeof value);
            return value;
        }
        return current;
    }

    std::int32_t Read(const char* name, std::int32_t current) const {
        return static_cast<std::int32_t>(Read(name, static_cast<std::uint32_t>(current)));
    }

    void Write(const char* name, std::uint32_t value) const {
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }

    void Write(const char* name, std::int32_t value) const { Write(name, static_cast<std::uint32_t>(value)); }

private:
    explicit SettingsKey(HKEY key) : key(key) {}
    HKEY key;
};

}  // namespace

void LoadSettings() {
    std::uint32_t flags = DefaultFlags;
    std::int32_t customLeft = 0, customTop = 0, lastLeft = 0, lastTop = 0;
    if (SettingsKey key = SettingsKey::ForReading()) {
        customLeft = key.Read("CLeft", customLeft);
        customTop = key.Read("CTop", customTop);
        lastLeft = key.Read("Left", lastLeft);
        lastTop = key.Read("Top", lastTop);
        flags = key.Read("Flags", flags);
    }
    // Each field's final value in one store, so other threads never see a half-built value.
    g_settings.customLeft.store(customLeft);
    g_settings.customTop.store(customTop);
    g_settings.lastLeft.store(lastLeft);
    g_settings.lastTop.store(lastTop);
    g_settings.flags.store(flags);
}

void SaveLastPosition(std::int32_t left, std::int32_t top) {
    if (SettingsKey key = SettingsKey::ForWriting()) {
        key.Write("Left", left);
        key.Write("Top", top);
    }
}

void LoadOptionSettings() {
    if (SettingsKey key = SettingsKey::ForReading()) {
        g_settings.customLeft.store(key.Read("CLeft", g_settings.customLeft.load()));
        g_settings.customTop.store(key.Read("CTop", g_settings.customTop.load()));
        g_settings.flags.store(key.Read("Flags", g_settings.flags.load()));
    }
}

void SaveOptionSettings(std::uint32_t flags, std::int32_t customLeft, std::int32_t customTop) {
    g_settings.flags.store(flags);
    if (SettingsKey key = SettingsKey::ForWriting()) {
        g_settings.customLeft.store(customLeft);
        key.Write("CLeft", customLeft);
        g_settings.customTop.store(customTop);
        key.Write("CTop", customTop);
        // The value given, not the record's: another thread's save may have stored its own since.
        key.Write("Flags", flags);
    }
}
