// The persisted option record, shared by every dialog of the process, and its registry store.
#pragma once
#include <atomic>
#include <cstdint>

enum PlacementMode : std::uint32_t {
    PlacementDefault = 0,
    PlacementLastPosition = 1,
    PlacementScreenCenter = 2,
    PlacementCoordinates = 3,
    PlacementMouseCursor = 4,
};

constexpr std::uint32_t PlacementModeMask = 0xFF;
constexpr std::uint32_t FlagMultipleFiles = 0x100;
constexpr std::uint32_t FlagNoMultipleWarning = 0x200;
constexpr std::uint32_t FlagNoMixedWarning = 0x400;
constexpr std::uint32_t DefaultFlags = FlagMultipleFiles;

// Five 32-bit fields in this order. Dialogs on several threads share the record without a
// lock: each field is read and written whole, in one access.
struct Settings {
    std::atomic<std::uint32_t> flags;
    std::atomic<std::int32_t> customLeft;
    std::atomic<std::int32_t> customTop;
    std::atomic<std::int32_t> lastLeft;
    std::atomic<std::int32_t> lastTop;
};

extern Settings g_settings;

// Under HKEY_CURRENT_USER.
extern const char SettingsKeyPath[];

// Sets all five fields to their defaults, then reads all five values over them; a missing key or
// value leaves its default.
void LoadSettings();
// Writes Left and Top; the record is not changed.
void SaveLastPosition(std::int32_t left, std::int32_t top);
// Reads CLeft, CTop and Flags over the record's current values, without defaults; a missing key
// or value leaves its field as it was, and Left and Top are not read.
void LoadOptionSettings();
// Stores `flags` in the record; then, only when the key can be opened for writing, stores the
// coordinates and writes all three values as given. `flags` is the complete new value.
void SaveOptionSettings(std::uint32_t flags, std::int32_t customLeft, std::int32_t customTop);
