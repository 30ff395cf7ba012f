// The version block as file-property tools read it: fixed part, the twelve strings in order, the translation.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/dll_under_test.h"

namespace {

// One node of the version block: length, value length, type, key, then value and children,
// each aligned to 4 bytes from the block's start.
struct VersionNode {
    std::wstring key;
    // Points into the loaded module's resource; the node doesn't own it.
    const BYTE* value;
    WORD valueLength;  // in characters for text, in bytes for binary
    WORD type;         // 1 text, 0 binary
    std::vector<VersionNode> children;
};

// Rounds up to a multiple of 4. For the root node the 6-byte head and the 32-byte key end at 38,
// so its value starts at 40.
size_t Align(size_t offset) { return (offset + 3) & ~static_cast<size_t>(3); }

// Parses the node at the offset and, by recursion, all nodes inside it. Offsets count from the
// start of the whole block even for nested nodes, because the padding is measured from there.
VersionNode ParseNode(const BYTE* base, size_t offset) {
    VersionNode node;
    WORD length, valueLength, type;
    memcpy(&length, base + offset, 2);
    memcpy(&valueLength, base + offset + 2, 2);
    memcpy(&type, base + offset + 4, 2);
    size_t position = offset + 6;
    for (;; position += 2) {
        WCHAR c;
        memcpy(&c, base + position, 2);
        if (c == 0) {
            break;
        }
        node.key += c;
    }
    // The loop stops on the key's terminator, so 2 more bytes are passed before aligning.
    position = Align(position + 2);
    node.value = base + position;
    node.valueLength = valueLength;
    node.type = type;
    // Text values count UTF-16 units and are doubled to get bytes; binary values already count
    // bytes.
    position = Align(position + (type == 1 ? valueLength * 2u : valueLength));
    // Whatever remains within the node's own length is children. A string entry that ends with its
    // value has nothing left, so the loop doesn't run.
    while (position < offset + length) {
        WORD childLength;
        memcpy(&childLength, base + position, 2);
        // A length of 0 would leave the position where it is and the loop would never end.
        if (childLength == 0) {
            break;
        }
        node.children.push_back(ParseNode(base, position));
        // A child's length leaves out the padding behind it, so the next sibling is found by
        // aligning.
        position = Align(position + childLength);
    }
    return node;
}

VersionNode LoadVersionBlock() {
    // Type 16 is RT_VERSION, whose block has the id 1.
    HRSRC resource = FindResourceA(SufimaModule(), MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(16));
    EXPECT_NE(nullptr, resource);
    return ParseNode(static_cast<const BYTE*>(LockResource(LoadResource(SufimaModule(), resource))), 0);
}

// Finds the first direct child with exactly this key, or null. The pointer leads into the node's
// own list, so the tests keep the root in a local variable while they use it.
const VersionNode* Child(const VersionNode& node, const wchar_t* key) {
    for (const auto& child : node.children) {
        if (child.key == key) {
            return &child;
        }
    }
    return nullptr;
}

TEST(VersionBlock, FixedPartDescribesVersion1030Dll) {
    VersionNode root = LoadVersionBlock();
    EXPECT_EQ(L"VS_VERSION_INFO", root.key);
    // Must hold before the copy below, which takes the full size of the struct from the value.
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), root.valueLength);
    VS_FIXEDFILEINFO fixed;
    memcpy(&fixed, root.value, sizeof fixed);
    EXPECT_EQ(0xFEEF04BDu, fixed.dwSignature);
    // MAKELONG takes the low word first, so this is 1.0 and the next value 3.0, together 1.0.3.0.
    EXPECT_EQ(MAKELONG(0, 1), fixed.dwFileVersionMS);
    EXPECT_EQ(MAKELONG(0, 3), fixed.dwFileVersionLS);
    EXPECT_EQ(MAKELONG(0, 1), fixed.dwProductVersionMS);
    EXPECT_EQ(MAKELONG(0, 3), fixed.dwProductVersionLS);
    EXPECT_EQ(0x3Fu, fixed.dwFileFlagsMask);
    EXPECT_EQ(0u, fixed.dwFileFlags);
    // 0x40004 is VOS_NT_WINDOWS32, and file type 2 is VFT_DLL.
    EXPECT_EQ(0x40004u, fixed.dwFileOS);
    EXPECT_EQ(2u, fixed.dwFileType);
    EXPECT_EQ(0u, fixed.dwFileSubtype);
    EXPECT_EQ(0u, fixed.dwFileDateMS);
    EXPECT_EQ(0u, fixed.dwFileDateLS);
}

TEST(VersionBlock, StringTableHoldsTheTwelveKeysInOrder) {
    VersionNode root = LoadVersionBlock();
    const VersionNode* strings = Child(root, L"StringFileInfo");
    ASSERT_NE(nullptr, strings);
    ASSERT_EQ(1u, strings->children.size());
    const VersionNode& table = strings->children[0];
    // The key joins language 0411 and code page 04b0 in hex, the same pair that the Translation
    // value holds as two words.
    EXPECT_EQ(L"041104b0", table.key);

    const std::vector<std::pair<std::wstring, std::wstring>> expected = {
        {L"Comments", L""},
        {L"CompanyName", L" "},
        {L"FileDescription", L"Sufima (ShellExtension DLL)"},
        {L"FileVersion", L"1, 0, 3, 0"},
        {L"InternalName", L"sufima"},
        {L"LegalCopyright", L"Copyright (C) 2026 Pimoku"},
        {L"LegalTrademarks", L""},
        {L"OriginalFilename", L"sufima.exe"},
        {L"PrivateBuild", L""},
        {L"ProductName", L"Sufima (ShellExtension DLL)"},
        {L"ProductVersion", L"1, 0, 3, 0"},
        {L"SpecialBuild", L""},
    };
    // The loop indexes both lists with one counter, so unequal sizes must end the test first.
    ASSERT_EQ(expected.size(), table.children.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const VersionNode& entry = table.children[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(expected[i].first, entry.key);
        EXPECT_EQ(1, entry.type);
        std::wstring value(reinterpret_cast<const WCHAR*>(entry.value), entry.valueLength);
        // Makes values stored with and without a counted terminator compare equal: "sufima" may
        // have length 6 or 7.
        while (!value.empty() && value.back() == L'\0') {
            value.pop_back();  // tools count the terminator in the value length
        }
        EXPECT_EQ(expected[i].second, value);
        // After the stripping, a value made of only a terminator looks empty as well, so the
        // stored length is checked separately.
        if (expected[i].second.empty()) {
            EXPECT_EQ(0, entry.valueLength) << "an empty key has a value of length 0";
        }
    }
}

TEST(VersionBlock, TranslationIsJapaneseUnicode) {
    VersionNode root = LoadVersionBlock();
    const VersionNode* variables = Child(root, L"VarFileInfo");
    ASSERT_NE(nullptr, variables);
    ASSERT_EQ(1u, variables->children.size());
    const VersionNode& translation = variables->children[0];
    EXPECT_EQ(L"Translation", translation.key);
    // Two words, language first and then code page, are copied out below.
    ASSERT_EQ(4, translation.valueLength);
    WORD pair[2];
    memcpy(pair, translation.value, sizeof pair);
    EXPECT_EQ(0x0411, pair[0]);
    EXPECT_EQ(0x04B0, pair[1]);
}

TEST(VersionBlock, ReadsBackThroughTheVersionApi) {
    char path[MAX_PATH];
    // The version API works on a file, so the path of the loaded DLL is looked up first.
    GetModuleFileNameA(SufimaModule(), path, MAX_PATH);
    DWORD size = GetFileVersionInfoSizeA(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, data.data()));
    char* description = nullptr;
    UINT length = 0;
    // The result points into the data buffer and isn't a copy, so the buffer must outlive the
    // comparison. The path names the string table by the same 041104b0 key.
    ASSERT_TRUE(VerQueryValueA(data.data(), "\\StringFileInfo\\041104b0\\FileDescription",
                               reinterpret_cast<void**>(&description), &length));
    EXPECT_STREQ("Sufima (ShellExtension DLL)", description);
}

}  // namespace
