// The settings record and its registry store: defaults, values of the wrong type or size, the
// option operations, and saves that cannot create the key.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "settings/settings.h"
#include "support/registry_scope.h"

namespace {

struct Record {
    std::uint32_t flags;
    std::int32_t customLeft, customTop, lastLeft, lastTop;
};

Record Current() {
    return {g_settings.flags.load(), g_settings.customLeft.load(), g_settings.customTop.load(),
            g_settings.lastLeft.load(), g_settings.lastTop.load()};
}

void Fill(const Record& r) {
    g_settings.flags.store(r.flags);
    g_settings.customLeft.store(r.customLeft);
    g_settings.customTop.store(r.customTop);
    g_settings.lastLeft.store(r.lastLeft);
    g_settings.lastTop.store(r.lastTop);
}

void ExpectRecord(const Record& expected) {
    Record actual = Current();
    EXPECT_EQ(expected.flags, actual.flags);
    EXPECT_EQ(expected.customLeft, actual.customLeft);
    EXPECT_EQ(expected.customTop, actual.customTop);
    EXPECT_EQ(expected.lastLeft, actual.lastLeft);
    EXPECT_EQ(expected.lastTop, actual.lastTop);
}

std::vector<std::string> SortedValueNames() {
    std::vector<std::string> names = RegistryScope::ValueNames();
    std::sort(names.begin(), names.end());
    return names;
}

// Other programs and scripts read the values as DWORDs and refuse any other type.
void ExpectWrittenAsDwords(std::initializer_list<const char*> names) {
    for (const char* name : names) {
        DWORD value = 0;
        DWORD size = sizeof value;
        LONG result = RegGetValueA(HKEY_CURRENT_USER, SettingsKeyPath, name, RRF_RT_REG_DWORD, nullptr, &value, &size);
        EXPECT_EQ(ERROR_SUCCESS, result) << name << " is not a REG_DWORD";
        if (result == ERROR_SUCCESS) {
            EXPECT_EQ(RegistryScope::ReadDword(name), value) << name;
        }
    }
}

std::vector<BYTE> Bytes(std::initializer_list<int> bytes) { return std::vector<BYTE>(bytes.begin(), bytes.end()); }

constexpr Record Garbage = {0xDEADBEEF, 11, 22, 33, 44};

class SettingsStore : public testing::Test {
protected:
    RegistryScope registry;
};

TEST_F(SettingsStore, FirstUseGivesDefaultsAndTheFirstCloseCreatesOnlyLeftAndTop) {
    ASSERT_FALSE(RegistryScope::KeyExists());
    Fill(Garbage);
    LoadSettings();
    ExpectRecord({0x100, 0, 0, 0, 0});

    SaveLastPosition(-1234, -5);  // a dialog closed on a display left of and above the primary one
    EXPECT_EQ((std::vector<std::string>{"Left", "Top"}), SortedValueNames());
    EXPECT_EQ(0xFFFFFB2Eu, RegistryScope::ReadDword("Left")) << "two's complement";
    EXPECT_EQ(0xFFFFFFFBu, RegistryScope::ReadDword("Top"));
    ExpectWrittenAsDwords({"Left", "Top"});
    ExpectRecord({0x100, 0, 0, 0, 0});  // saving the position leaves the record alone

    Fill(Garbage);
    LoadSettings();
    ExpectRecord({0x100, 0, 0, -1234, -5});
}

TEST_F(SettingsStore, LoadTakesEveryStoredFlagsValueWhole) {
    struct Case {
        const char* name;
        std::uint32_t stored;
    } cases[] = {
        {"coordinates, no multiple warning, multiple files off", 0x203},
        {"mode byte naming no mode", 0x707},
        {"bits above 10 kept", 0x80000D04},
        {"zero turns multiple files off", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RegistryScope::SetDword("Flags", c.stored);
        LoadSettings();
        EXPECT_EQ(c.stored, g_settings.flags.load());
    }
    RegistryScope::SetDword("CLeft", 0xFFFFFF9C);
    RegistryScope::SetDword("CTop", 7);
    RegistryScope::SetDword("Left", 0x80000000);
    RegistryScope::SetDword("Top", 0x7FFFFFFF);
    LoadSettings();
    ExpectRecord({0, -100, 7, INT32_MIN, INT32_MAX});
}

TEST_F(SettingsStore, ValuesOfTheWrongTypeOrSizeKeepTheirFieldAndDisturbNoOther) {
    struct Case {
        const char* name;
        DWORD type;
        std::vector<BYTE> data;
        bool replaces;  // the low-order bytes of the field take the data
    } cases[] = {
        {"REG_SZ of more than 4 bytes", REG_SZ, Bytes({'1', '2', '3', '4', '5', '6', 0}), false},
        {"REG_BINARY of 8 bytes", REG_BINARY, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), false},
        {"REG_QWORD", REG_QWORD, Bytes({1, 0, 0, 0, 0, 0, 0, 0}), false},
        {"REG_BINARY of 4 bytes, type ignored", REG_BINARY, Bytes({0x78, 0x56, 0x34, 0x12}), true},
        {"REG_BINARY of 2 bytes", REG_BINARY, Bytes({0x34, 0x12}), true},
        {"empty REG_DWORD", REG_DWORD, Bytes({}), true},
    };
    const char* names[] = {"CLeft", "CTop", "Left", "Top", "Flags"};
    for (const auto& c : cases) {
        for (int field = 0; field < 5; ++field) {
            SCOPED_TRACE(std::string(c.name) + " in " + names[field]);
            RegistryScope::RemoveKey();
            for (int other = 0; other < 5; ++other) {
                RegistryScope::SetDword(names[other], 0x1000u + other);
            }
            RegistryScope::SetRaw(names[field], c.type, c.data);

            Record expected = {0x1004, 0x1000, 0x1001, 0x1002, 0x1003};
            std::uint32_t fieldDefault = field == 4 ? 0x100 : 0;
            std::uint32_t loaded = fieldDefault;
            if (c.replaces) {
                for (size_t i = 0; i < c.data.size(); ++i) {
                    loaded = (loaded & ~(0xFFu << (8 * i))) | (std::uint32_t{c.data[i]} << (8 * i));
                }
            }
            std::uint32_t* slots[] = {reinterpret_cast<std::uint32_t*>(&expected.customLeft),
                                      reinterpret_cast<std::uint32_t*>(&expected.customTop),
                                      reinterpret_cast<std::uint32_t*>(&expected.lastLeft),
                                      reinterpret_cast<std::uint32_t*>(&expected.lastTop), &expected.flags};
            *slots[field] = loaded;

            Fill(Garbage);
            LoadSettings();
            ExpectRecord(expected);
        }
    }
}

TEST_F(SettingsStore, OneByteBinaryFlagsReplacesOnlyTheLowestByteOfTheDefault) {
    RegistryScope::SetRaw("Flags", REG_BINARY, Bytes({3}));
    LoadSettings();
    EXPECT_EQ(0x103u, g_settings.flags.load());
}

TEST_F(SettingsStore, LoadOptionSettingsReadsThreeValuesOverTheRecordWithoutDefaults) {
    Fill(Garbage);
    LoadOptionSettings();  // no key: the record stays as it is
    ExpectRecord(Garbage);

    RegistryScope::SetDword("CLeft", 0xFFFFFFFF);
    RegistryScope::SetDword("Left", 500);
    RegistryScope::SetDword("Top", 600);
    RegistryScope::SetRaw("CTop", REG_SZ, Bytes({'l', 'o', 'n', 'g', 'e', 'r', 0}));
    RegistryScope::SetRaw("Flags", REG_BINARY, Bytes({0x02}));
    LoadOptionSettings();
    // CTop unreadable keeps its previous value; Flags' one byte lands over the previous flags.
    ExpectRecord({0xDEADBE02, -1, 22, 33, 44});
}

TEST_F(SettingsStore, SaveOptionSettingsWritesThreeValuesAndStoresThem) {
    Fill(Garbage);
    SaveOptionSettings(0x304, -20, 30);
    ExpectRecord({0x304, -20, 30, 33, 44});
    EXPECT_EQ((std::vector<std::string>{"CLeft", "CTop", "Flags"}), SortedValueNames());
    EXPECT_EQ(0xFFFFFFECu, RegistryScope::ReadDword("CLeft"));
    EXPECT_EQ(30u, RegistryScope::ReadDword("CTop"));
    EXPECT_EQ(0x304u, RegistryScope::ReadDword("Flags"));
    ExpectWrittenAsDwords({"CLeft", "CTop", "Flags"});

    SaveLastPosition(1, 2);
    SaveOptionSettings(0x100, 5, 6);  // later saves overwrite; Left and Top stay
    ExpectWrittenAsDwords({"CLeft", "CTop", "Flags", "Left", "Top"});
    Fill(Garbage);
    LoadSettings();
    ExpectRecord({0x100, 5, 6, 1, 2});
}

// Another thread's dialog may store its own flags in the shared record while this save is under
// way (its own save, or its Options dialog loading them); the registry still gets this save's.
TEST_F(SettingsStore, SaveOptionSettingsWritesTheFlagsItIsGivenWhileOtherThreadsStoreTheirs) {
    constexpr std::uint32_t OtherFlags = 0x604;
    std::atomic<bool> stop{false};
    std::thread other([&] {
        while (!stop.load()) {
            g_settings.flags.store(OtherFlags);
        }
    });
    for (std::int32_t round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::uint32_t flags = 0x100u | static_cast<std::uint32_t>(round % 5);
        SaveOptionSettings(flags, round, -round);
        auto written = RegistryScope::ReadDword("Flags");
        if (written != flags) {
            ADD_FAILURE() << std::hex << std::showbase << "Flags " << written.value_or(0) << " written for a save of "
                          << flags;
            break;
        }
        EXPECT_EQ(static_cast<std::uint32_t>(round), RegistryScope::ReadDword("CLeft"));
        EXPECT_EQ(static_cast<std::uint32_t>(-round), RegistryScope::ReadDword("CTop"));
    }
    stop.store(true);
    other.join();
}

// A volatile parent key refuses the non-volatile key that the saves create.
class UnwritableSettingsKey : public testing::Test {
protected:
    void SetUp() override {
        RegDeleteTreeA(HKEY_CURRENT_USER, ParentPath);
        HKEY parent = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, ParentPath, 0, nullptr, REG_OPTION_VOLATILE,
                                                 KEY_ALL_ACCESS, nullptr, &parent, nullptr));
        RegCloseKey(parent);
        HKEY key = nullptr;
        LONG refused = RegCreateKeyExA(HKEY_CURRENT_USER, SettingsKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                       KEY_WRITE, nullptr, &key, nullptr);
        ASSERT_EQ(ERROR_CHILD_MUST_BE_VOLATILE, refused);
    }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, ParentPath); }

    static constexpr const char* ParentPath = "SOFTWARE\\Pimoku";
};

TEST_F(UnwritableSettingsKey, SavesWriteNothingAndOptionsKeepOnlyTheNewFlags) {
    Fill(Garbage);
    SaveOptionSettings(0x402, 100, 200);
    ExpectRecord({0x402, 11, 22, 33, 44});
    SaveLastPosition(7, 8);
    EXPECT_FALSE(RegistryScope::KeyExists());
    LoadSettings();
    ExpectRecord({0x100, 0, 0, 0, 0});
}

}  // namespace
