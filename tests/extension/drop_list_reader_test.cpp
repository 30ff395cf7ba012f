// ReadDropList against the platform's own DragQueryFileA on generated lists, and its refusals of
// lists that are malformed or name a path it cannot hand on whole.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/file_list.h"
#include "file_list_checks.h"
#include "support/drop_list_data_object.h"

namespace {

std::wstring Utf16(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

std::string ToAnsi(const std::wstring& wide) {
    std::string ansi(wide.size() * 2 + 1, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0],
                                     static_cast<int>(ansi.size()), nullptr, nullptr);
    ansi.resize(static_cast<size_t>(length));
    return ansi;
}

std::wstring FromAnsi(const std::string& ansi) {
    std::wstring wide(ansi.size(), L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0],
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

// Every path the platform's per-index query gives for a list, with a buffer of MAX_PATH.
std::vector<std::string> DragQueryAll(const std::vector<BYTE>& block) {
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, block.size());
    std::memcpy(memory, block.data(), block.size());
    auto drop = static_cast<HDROP>(memory);
    std::vector<std::string> paths;
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        char path[MAX_PATH];
        UINT length = DragQueryFileA(drop, i, path, MAX_PATH);
        paths.emplace_back(path, length);
    }
    GlobalFree(memory);
    return paths;
}

// Moves the names `offset` bytes further from the header, as a list may place them (also unaligned).
std::vector<BYTE> WithNamesFurther(std::vector<BYTE> block, size_t offset) {
    block.insert(block.begin() + sizeof(DROPFILES), offset, 'P');
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles += static_cast<DWORD>(offset);
    return block;
}

struct ListHolder {
    FileList list{nullptr, 0};
    ~ListHolder() { FreeFileList(list); }
};

// Path pieces: ASCII, kana and kanji, among them double-byte characters whose trail byte is 0x5C
// ("\"), half-width kana, and the code page's extension rows.
const char* const FittingPieces[] = {"a",   "Z", "7",    " ",      ".",    "-",      "_",    "~",
                                     "(",   "!", "表示", "ソフト", "能力", "十",     "写真", "予定表",
                                     "ｱｲｳ", "ｰ", "①",    "髙",     "ー",   "データ", "\\"};
// Characters that the code page lacks: each converts to "?" or to a look-alike of another name.
const char* const LossyPieces[] = {"é", "ö", "ß", "〜", "€", "−", "—", "한", "😀", "¥", "£"};

class PathMaker {
public:
    explicit PathMaker(unsigned seed) : random(seed) {}

    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // A representable path of exactly `bytes` bytes in the ANSI code page.
    std::wstring Fitting(int bytes) {
        std::wstring path = L"C:\\";
        int length = 3;
        for (;;) {
            std::wstring piece = Utf16(FittingPieces[Between(0, std::size(FittingPieces) - 1)]);
            int pieceBytes = static_cast<int>(ToAnsi(piece).size());
            if (length + pieceBytes > bytes) {
                break;
            }
            path += piece;
            length += pieceBytes;
        }
        path.append(static_cast<size_t>(bytes - length), L'x');
        return path;
    }

    // A path of at most 200 bytes with one character that the code page cannot represent.
    std::wstring Lossy() {
        std::wstring path = Fitting(Between(4, 190));
        std::wstring piece = Utf16(LossyPieces[Between(0, std::size(LossyPieces) - 1)]);
        path.insert(static_cast<size_t>(Between(3, static_cast<int>(path.size()))), piece);
        return path;
    }

    int NearLimitOrAny() { return Between(0, 2) == 0 ? Between(250, MaxPathBytes) : Between(4, MaxPathBytes); }

private:
    std::mt19937 random;
};

TEST(DropListReader, GivesWhatDragQueryFileGivesForEveryWellFormedList) {
    PathMaker maker(20240611);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        int count = round == 0 ? 1000 : maker.Between(1, 40);
        std::vector<std::wstring> wide;
        std::vector<std::string> ansi;
        for (int i = 0; i < count; ++i) {
            wide.push_back(maker.Fitting(maker.NearLimitOrAny()));
            ansi.push_back(ToAnsi(wide.back()));
        }
        size_t offset = static_cast<size_t>(maker.Between(0, 3)) * 3;  // 0, 3, 6, 9: odd ones unalign wide names
        for (bool asWide : {false, true}) {
            SCOPED_TRACE(asWide ? "wide list" : "ANSI list");
            std::vector<BYTE> block = WithNamesFurther(asWide ? MakeDropList(wide) : MakeDropList(ansi), offset);
            std::vector<std::string> reference = DragQueryAll(block);
            ASSERT_EQ(ansi, reference) << "the generated names are ones the platform gives unchanged";
            ListHolder read;
            ASSERT_EQ(S_OK, ReadDropList(block.data(), block.size(), read.list));
            ExpectFileList(read.list, reference);
        }
    }
}

TEST(DropListReader, RefusesAListWithAPathThePlatformWouldGiveAltered) {
    PathMaker maker(7);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::wstring> wide;
        for (int i = maker.Between(1, 20); i > 0; --i) {
            wide.push_back(maker.Fitting(maker.NearLimitOrAny()));
        }
        size_t bad = static_cast<size_t>(maker.Between(0, static_cast<int>(wide.size())));
        bool tooLong = round % 2 == 0;
        wide.insert(wide.begin() + static_cast<long>(bad),
                    tooLong ? maker.Fitting(maker.Between(MaxPathBytes + 1, 300)) : maker.Lossy());
        std::vector<std::vector<BYTE>> blocks = {MakeDropList(wide)};
        if (tooLong) {
            std::vector<std::string> ansi;
            for (const auto& name : wide) {
                ansi.push_back(ToAnsi(name));
            }
            blocks.push_back(MakeDropList(ansi));
        }
        for (const auto& block : blocks) {
            SCOPED_TRACE(&block == &blocks[0] ? "wide list" : "ANSI list");
            std::vector<std::string> reference = DragQueryAll(block);
            ASSERT_EQ(wide.size(), reference.size());
            EXPECT_NE(wide[bad], FromAnsi(reference[bad])) << "the platform names another file here";
            ListHolder read;
            EXPECT_EQ(E_INVALIDARG, ReadDropList(block.data(), block.size(), read.list));
            ExpectEmpty(read.list);
        }
    }
}

TEST(DropListReader, RefusesMalformedListsWithoutReadingPastTheBlock) {
    auto cutBy = [](std::vector<BYTE> block, size_t bytes) {
        block.resize(block.size() - bytes);
        return block;
    };
    // The names run on to the block's end with no terminator at all.
    auto unterminated = [](std::vector<BYTE> block, size_t tail) {
        std::fill(block.begin() + sizeof(DROPFILES), block.end(), 'n');
        block.resize(block.size() + tail, 'n');
        return block;
    };
    auto namesAt = [](std::vector<BYTE> block, DWORD offset) {
        reinterpret_cast<DROPFILES*>(block.data())->pFiles = offset;
        return block;
    };
    std::vector<BYTE> ansi = MakeDropList(std::vector<std::string>{"C:\\a.txt", "C:\\b.txt"});
    std::vector<BYTE> wide = MakeDropList(std::vector<std::wstring>{L"C:\\a.txt", L"C:\\b.txt"});
    struct Case {
        const char* name;
        std::vector<BYTE> block;
        size_t size;  // 0: the block's own size
    } cases[] = {
        {"shorter than its header", ansi, sizeof(DROPFILES) - 1},
        {"names start at the block's end", namesAt(ansi, static_cast<DWORD>(ansi.size())), 0},
        {"names start past the block", namesAt(ansi, 0x7FFFFFF0), 0},
        {"empty ANSI list", MakeDropList(std::vector<std::string>{}), 0},
        {"empty wide list", MakeDropList(std::vector<std::wstring>{}), 0},
        {"ANSI list without its closing empty name", cutBy(ansi, 1), 0},
        {"wide list without its closing empty name", cutBy(wide, 2), 0},
        {"wide list ending in half a character", cutBy(wide, 1), 0},
        {"ANSI names without any terminator", unterminated(ansi, 0), 0},
        {"wide names without any terminator", unterminated(wide, 1), 0},
        {"ANSI path holding a question mark", MakeDropList(std::vector<std::string>{"C:\\a.txt", "C:\\caf?.txt"}), 0},
        {"ANSI path holding an asterisk", MakeDropList(std::vector<std::string>{"C:\\*.txt"}), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the given size, so that a read past it is a read past the allocation.
        size_t size = c.size != 0 ? c.size : c.block.size();
        std::vector<BYTE> exact(c.block.begin(), c.block.begin() + static_cast<long>(size));
        ListHolder read;
        EXPECT_EQ(E_INVALIDARG, ReadDropList(exact.data(), size, read.list));
        ExpectEmpty(read.list);
    }
    ListHolder none;
    EXPECT_EQ(E_INVALIDARG, ReadDropList(nullptr, 100, none.list));
    ExpectEmpty(none.list);
}

}  // namespace
