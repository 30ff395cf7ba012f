// The two icon groups: two 32 x 32 images each, 256 and 16 colours, in directory order.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "resource.h"
#include "support/dll_under_test.h"

namespace {

#pragma pack(push, 2)
// Follows each icon group of the DLL from its directory to its images: the directory's header and
// entries are copied out, and each entry's id leads to the image resource whose bitmap header and
// size must agree with the entry. At the end the system loads an icon from the same group. The
// entry struct mirrors the stored bytes, so its field order and packing must not change.
struct GroupEntry {
    BYTE width, height, colorCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInRes;
    WORD id;
};
#pragma pack(pop)
// Without the 2-byte packing the struct would grow to 16 bytes, and the second entry would be read
// at offset 22 instead of 20.
static_assert(sizeof(GroupEntry) == 14, "group directory entries are packed");

// Returns a pointer into the loaded module, which the caller must not free. If the resource is
// missing it returns null and leaves the size as it was.
const BYTE* LoadRaw(LPCSTR type, int id, DWORD* size) {
    HRSRC resource = FindResourceA(SufimaModule(), MAKEINTRESOURCEA(id), type);
    if (resource == nullptr) {
        return nullptr;
    }
    *size = SizeofResource(SufimaModule(), resource);
    return static_cast<const BYTE*>(LockResource(LoadResource(SufimaModule(), resource)));
}

TEST(IconGroups, HoldTheirImagesWithTheSizesAndDepthsGiven) {
    struct Image {
        WORD id;
        // One byte can't hold 256, so an 8-bit image has 0 here.
        BYTE colorCount;
        WORD bitCount;
    };
    struct Case {
        int group;
        Image images[2];
    } cases[] = {
        {IDI_ABOUT, {{1, 0, 8}, {2, 16, 4}}},
        {IDI_EXTENSION, {{3, 16, 4}, {4, 0, 8}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group);
        DWORD size = 0;
        // Type 14 is RT_GROUP_ICON; type 3, used below for the images, is RT_ICON.
        const BYTE* directory = LoadRaw(MAKEINTRESOURCEA(14), c.group, &size);
        ASSERT_NE(nullptr, directory);
        WORD header[3];
        std::memcpy(header, directory, sizeof header);
        EXPECT_EQ(0, header[0]);
        EXPECT_EQ(1, header[1]) << "an icon, not a cursor";
        ASSERT_EQ(2, header[2]);
        // The 6-byte header and two entries of 14 bytes make 34.
        ASSERT_EQ(6 + 2 * sizeof(GroupEntry), size);
        for (int i = 0; i < 2; ++i) {
            SCOPED_TRACE(i);
            GroupEntry entry;
            std::memcpy(&entry, directory + 6 + i * sizeof entry, sizeof entry);
            EXPECT_EQ(32, entry.width);
            EXPECT_EQ(32, entry.height);
            EXPECT_EQ(c.images[i].colorCount, entry.colorCount);
            EXPECT_EQ(c.images[i].bitCount, entry.bitCount);
            EXPECT_EQ(1, entry.planes);
            EXPECT_EQ(c.images[i].id, entry.id);

            DWORD imageSize = 0;
            const BYTE* image = LoadRaw(MAKEINTRESOURCEA(3), entry.id, &imageSize);
            ASSERT_NE(nullptr, image);
            EXPECT_EQ(entry.bytesInRes, imageSize);
            BITMAPINFOHEADER bitmap;
            std::memcpy(&bitmap, image, sizeof bitmap);
            EXPECT_EQ(sizeof bitmap, bitmap.biSize);
            EXPECT_EQ(32, bitmap.biWidth);
            EXPECT_EQ(64, bitmap.biHeight) << "colour image and transparency mask";
            EXPECT_EQ(c.images[i].bitCount, bitmap.biBitCount);
            DWORD colours = 1u << bitmap.biBitCount;
            // The mask has one bit per pixel, so 4 bytes for each of 32 rows. At 8 bits this is 40
            // + 1024 + 1024 + 128 = 2216 bytes, at 4 bits 40 + 64 + 512 + 128 = 744.
            DWORD expectedSize = sizeof bitmap + colours * 4 + 32 * 32 * bitmap.biBitCount / 8 + 32 * 4;
            EXPECT_EQ(expectedSize, imageSize) << "colour table, image and mask";
        }
        // Loaded without LR_SHARED, so the test owns the icon and has to destroy it.
        HICON icon = static_cast<HICON>(LoadImageA(SufimaModule(), MAKEINTRESOURCEA(c.group), IMAGE_ICON, 32, 32, 0));
        EXPECT_NE(nullptr, icon) << "the system can make an icon of it";
        DestroyIcon(icon);
    }
}

}  // namespace
