// ReadDropList against the platform's own DragQueryFileA on generated lists, and its refusals of
// lists that are malformed or name a path it cannot hand on whole.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdio>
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

// The buffer is large enough because a UTF-8 byte never yields more than one UTF-16 unit: three
// bytes of kana give one, four bytes of an emoji give two. The call returns the real length, and 0
// for an empty text.
std::wstring Utf16(const std::string& utf8) {
    std::wstring wide(utf8.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0],
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

// Two bytes per unit are enough for a double-byte code page. No flags and no default character are
// passed, so what the code page lacks is silently replaced, which the tests with lossy names rely
// on.
std::string ToAnsi(const std::wstring& wide) {
    std::string ansi(wide.size() * 2 + 1, '\0');
    int length = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), &ansi[0],
                                     static_cast<int>(ansi.size()), nullptr, nullptr);
    ansi.resize(static_cast<size_t>(length));
    return ansi;
}

// The way back from ToAnsi. A name that lost a character there does not return to its old form,
// and this is how the refusal test shows that a name was altered.
std::wstring FromAnsi(const std::string& ansi) {
    std::wstring wide(ansi.size(), L'\0');
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()), &wide[0],
                                     static_cast<int>(wide.size()));
    wide.resize(static_cast<size_t>(length));
    return wide;
}

// Every path the platform's per-index query gives for a list, with a buffer of MAX_PATH.
std::vector<std::string> DragQueryAll(const std::vector<BYTE>& block) {
    // With GMEM_FIXED the handle is the memory's own address, so it can be filled directly and
    // passed as an HDROP without locking.
    HGLOBAL memory = GlobalAlloc(GMEM_FIXED, block.size());
    std::memcpy(memory, block.data(), block.size());
    auto drop = static_cast<HDROP>(memory);
    std::vector<std::string> paths;
    // The index 0xFFFFFFFF asks for the number of files and not for a path.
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
    // The filler goes between header and names, and pFiles grows by the same amount: 20 becomes 23
    // for an offset of 3. An offset of 0 changes nothing.
    block.insert(block.begin() + sizeof(DROPFILES), offset, 'P');
    // Taken after the insertion, which may have moved the vector's memory.
    auto* header = reinterpret_cast<DROPFILES*>(block.data());
    header->pFiles += static_cast<DWORD>(offset);
    return block;
}

// Frees the list on every way out of a scope, including an ASSERT that returns early. The list
// starts out empty, so a read that is refused leaves nothing special to handle.
struct ListHolder {
    FileList list{nullptr, 0};
    ~ListHolder() { FreeFileList(list); }
};

// Lists placed so that their last byte is the last one before a no-access page: any read past a
// list faults. The fault is let through once (the page is opened and reads as zeros) and recorded,
// so that the test names the list; a fault anywhere else prints the list's name before the crash.
class PageEndPlacement {
public:
    PageEndPlacement() {
        SYSTEM_INFO system;
        GetSystemInfo(&system);
        page = system.dwPageSize;
        base = static_cast<BYTE*>(VirtualAlloc(nullptr, Capacity + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // The guard has to begin on a page boundary, because protection applies to whole pages. It
        // does as long as Capacity is a multiple of the page size.
        guard = base + Capacity;
        CloseGuard();
        // Set before the handler is registered, since the handler finds its object through this
        // pointer.
        active = this;
        // The 1 puts the handler first in line, ahead of handlers registered earlier.
        handler = AddVectoredExceptionHandler(1, OnException);
    }
    ~PageEndPlacement() {
        // The handler goes first, so that it cannot run on an object whose memory is already
        // released.
        RemoveVectoredExceptionHandler(handler);
        active = nullptr;
        VirtualFree(base, 0, MEM_RELEASE);
    }
    // A copy would remove the same handler and release the same memory a second time.
    PageEndPlacement(const PageEndPlacement&) = delete;
    PageEndPlacement& operator=(const PageEndPlacement&) = delete;

    // To be asserted before the first Read, which copies into this memory without checking again.
    bool Ready() const { return base != nullptr && handler != nullptr; }

    // ReadDropList on the first `size` bytes of `list`, placed against the page; a read past them
    // fails the test with `name`.
    HRESULT Read(const std::string& name, const std::vector<BYTE>& list, size_t size, FileList& out) {
        if (size > Capacity) {
            ADD_FAILURE() << name << " is too large to place";
            return E_UNEXPECTED;
        }
        // The block's end is fixed and its start moves with the size: 19 bytes start at guard -
        // 19, and index 19 would be the first byte of the guard page.
        BYTE* block = guard - size;
        std::memcpy(block, list.data(), size);
        // Setting the name arms the handler, and clearing it after the call disarms it. Faults
        // outside ReadDropList therefore pass through untouched.
        reading = name.c_str();
        faultOffset = -1;
        HRESULT result = ReadDropList(block, size, out);
        reading = nullptr;
        if (faultOffset >= 0) {
            // The guard's address is even, so the parity of the size is also that of the block's
            // address. The offset counts from 0, so a fault on the guard's first byte is reported
            // as 1 byte past the end.
            ADD_FAILURE() << name << " (" << size << " bytes at an " << (size % 2 == 0 ? "even" : "odd")
                          << " address) was read " << faultOffset + 1 << " byte(s) past its end";
            // The handler has left the page readable; unless it is closed again, later overruns
            // would go unnoticed.
            CloseGuard();
        }
        return result;
    }

private:
    static constexpr size_t Capacity = 64 * 1024;

    void CloseGuard() {
        DWORD previous;
        VirtualProtect(guard, page, PAGE_NOACCESS, &previous);
    }

    // Vectored handlers see the exceptions of the whole process, so whatever does not belong to a
    // read in progress is handed on.
    static LONG CALLBACK OnException(EXCEPTION_POINTERS* exception) {
        PageEndPlacement* self = active;
        const EXCEPTION_RECORD* record = exception->ExceptionRecord;
        if (self == nullptr || self->reading == nullptr || record->ExceptionCode != EXCEPTION_ACCESS_VIOLATION) {
            return EXCEPTION_CONTINUE_SEARCH;
        }
        // For an access violation the second parameter is the address that could not be accessed.
        auto* address = reinterpret_cast<BYTE*>(record->ExceptionInformation[1]);
        if (address < self->guard || address >= self->guard + self->page) {
            // This fault will end the process before GoogleTest can report anything, so the list's
            // name is printed at once.
            std::fprintf(stderr, "access violation at %p while reading %s\n", static_cast<void*>(address),
                         self->reading);
            return EXCEPTION_CONTINUE_SEARCH;
        }
        self->faultOffset = address - self->guard;
        DWORD previous;
        VirtualProtect(self->guard, self->page, PAGE_READONLY, &previous);
        // Repeats the faulting instruction, which now succeeds. Later reads in the page no longer
        // fault, so the offset stays that of the first one.
        return EXCEPTION_CONTINUE_EXECUTION;
    }

    // The callback gets no pointer of our own, so the object is reached through this static. Only
    // one placement may therefore exist at a time.
    static inline PageEndPlacement* active = nullptr;
    BYTE* base = nullptr;
    BYTE* guard = nullptr;
    DWORD page = 0;
    PVOID handler = nullptr;
    // Volatile, as is the offset below, because the handler uses them in the middle of
    // ReadDropList, where the compiler sees no access to them.
    const char* volatile reading = nullptr;
    volatile long long faultOffset = -1;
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
    // Callers pass fixed seeds, so a failing round can be run again with the same paths.
    explicit PathMaker(unsigned seed) : random(seed) {}

    // Both ends are included.
    int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }

    // A representable path of exactly `bytes` bytes in the ANSI code page.
    std::wstring Fitting(int bytes) {
        // The drive prefix already takes 3 bytes, so a shorter length cannot be asked for; the
        // callers start at 4.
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
        // Drawing stops at the first piece that does not fit, and single-byte letters fill the
        // rest. For 10 bytes, the prefix and a piece of 6 make 9; a piece of 4 no longer fits, so
        // one x is added.
        path.append(static_cast<size_t>(bytes - length), L'x');
        return path;
    }

    // A path of at most 200 bytes with one character that the code page cannot represent.
    std::wstring Lossy() {
        // Kept well below the length limit, so that the lost character is the only reason to
        // refuse the path.
        std::wstring path = Fitting(Between(4, 190));
        std::wstring piece = Utf16(LossyPieces[Between(0, std::size(LossyPieces) - 1)]);
        // Position 3 at the earliest keeps the drive prefix whole. The fitting pieces contain no
        // surrogate pairs, so the insertion cannot split one.
        path.insert(static_cast<size_t>(Between(3, static_cast<int>(path.size()))), piece);
        return path;
    }

    // One draw in three comes from the lengths just below the limit, where an error by one would
    // show.
    int NearLimitOrAny() { return Between(0, 2) == 0 ? Between(250, MaxPathBytes) : Between(4, MaxPathBytes); }

private:
    std::mt19937 random;
};

TEST(DropListReader, GivesWhatDragQueryFileGivesForEveryWellFormedList) {
    PathMaker maker(20240611);
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The first round uses 1000 names to cover a long list; the others stay small.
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
            // Checks the test's own data before ReadDropList is judged by it: if the platform
            // altered a generated name, the comparison further down would mean nothing.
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
        // Drawn before the insertion with both ends included, so the bad path may also come first
        // or last.
        size_t bad = static_cast<size_t>(maker.Between(0, static_cast<int>(wide.size())));
        // Even rounds insert a path that is too long, odd rounds one with a character the code
        // page lacks.
        bool tooLong = round % 2 == 0;
        wide.insert(wide.begin() + static_cast<long>(bad),
                    tooLong ? maker.Fitting(maker.Between(MaxPathBytes + 1, 300)) : maker.Lossy());
        std::vector<std::vector<BYTE>> blocks = {MakeDropList(wide)};
        if (tooLong) {
            std::vector<std::string> ansi;
            for (const auto& name : wide) {
                ansi.push_back(ToAnsi(name));
            }
            // Added for long paths alone. In an ANSI list a lossy name is already converted, and a
            // look-alike in it cannot be told from a real name.
            blocks.push_back(MakeDropList(ansi));
        }
        for (const auto& block : blocks) {
            SCOPED_TRACE(&block == &blocks[0] ? "wide list" : "ANSI list");
            std::vector<std::string> reference = DragQueryAll(block);
            ASSERT_EQ(wide.size(), reference.size());
            EXPECT_NE(wide[bad], FromAnsi(reference[bad])) << "the platform names another file here";
            ListHolder read;
            // One bad path refuses the whole list, and the good ones around it are not handed out
            // either.
            EXPECT_EQ(E_INVALIDARG, ReadDropList(block.data(), block.size(), read.list));
            ExpectEmpty(read.list);
        }
    }
}

TEST(DropListReader, RefusesMalformedListsWithoutReadingPastTheBlock) {
    // This helper and the two below take the block by value, so the two lists that the cases share
    // stay intact.
    auto cutBy = [](std::vector<BYTE> block, size_t bytes) {
        block.resize(block.size() - bytes);
        return block;
    };
    // The names run on to the block's end with no terminator at all.
    auto unterminated = [](std::vector<BYTE> block, size_t tail) {
        std::fill(block.begin() + sizeof(DROPFILES), block.end(), 'n');
        // A tail of 1 byte makes the wide names' area odd, so that it ends in half a character;
        // with 0 it ends on a whole one.
        block.resize(block.size() + tail, 'n');
        return block;
    };
    auto namesAt = [](std::vector<BYTE> block, DWORD offset) {
        reinterpret_cast<DROPFILES*>(block.data())->pFiles = offset;
        return block;
    };
    std::vector<BYTE> ansi = MakeDropList(std::vector<std::string>{"C:\\a.txt", "C:\\b.txt"});
    std::vector<BYTE> wide = MakeDropList(std::vector<std::wstring>{L"C:\\a.txt", L"C:\\b.txt"});
    // The size is given apart from the block for the cases that cut into the header, whose block
    // itself stays complete.
    struct Case {
        const char* name;
        std::vector<BYTE> block;
        size_t size;  // 0: the block's own size
    } cases[] = {
        {"shorter than its header", ansi, sizeof(DROPFILES) - 1},
        {"shorter than its header by two", ansi, sizeof(DROPFILES) - 2},
        {"names start at the block's end", namesAt(ansi, static_cast<DWORD>(ansi.size())), 0},
        {"names start past the block", namesAt(ansi, 0x7FFFFFF0), 0},
        {"empty ANSI list", MakeDropList(std::vector<std::string>{}), 0},
        {"empty wide list", MakeDropList(std::vector<std::wstring>{}), 0},
        {"ANSI list without its closing empty name", cutBy(ansi, 1), 0},
        {"wide list without its closing empty name", cutBy(wide, 2), 0},
        {"wide list ending in half a character", cutBy(wide, 1), 0},
        {"wide list ending in half a name's terminator", cutBy(wide, 3), 0},
        {"ANSI names without any terminator", unterminated(ansi, 0), 0},
        {"wide names without any terminator", unterminated(wide, 1), 0},
        {"wide names without any terminator, even length", unterminated(wide, 0), 0},
        {"ANSI path holding a question mark", MakeDropList(std::vector<std::string>{"C:\\a.txt", "C:\\caf?.txt"}), 0},
        {"ANSI path holding an asterisk", MakeDropList(std::vector<std::string>{"C:\\*.txt"}), 0},
    };
    PageEndPlacement placement;
    ASSERT_TRUE(placement.Ready());
    for (const auto& c : cases) {
        // One byte more before the names flips the parity of the block's start, its end staying
        // against the page.
        for (size_t further : {0, 1}) {
            if (further == 1 && c.size != 0) {
                continue;  // no whole header to move the names behind
            }
            std::string name = std::string(c.name) + (further == 1 ? ", names one byte further" : "");
            SCOPED_TRACE(name);
            // Made before the size is taken, so that the added byte counts and the list still ends
            // at the guard page.
            std::vector<BYTE> block = further == 1 ? WithNamesFurther(c.block, 1) : c.block;
            size_t size = c.size != 0 ? c.size : block.size();
            ListHolder read;
            EXPECT_EQ(E_INVALIDARG, placement.Read(name, block, size, read.list));
            ExpectEmpty(read.list);
        }
    }
    ListHolder none;
    // Called directly, because Read would copy the bytes to its own memory and never pass a null
    // pointer. The size of 100 shows that the pointer itself is checked.
    EXPECT_EQ(E_INVALIDARG, ReadDropList(nullptr, 100, none.list));
    ExpectEmpty(none.list);
}

TEST(DropListReader, ReadsNoByteOutsideAnyCutOrDamagedList) {
    // Contains double-byte characters, so that cuts and damage also fall between the two bytes of
    // one.
    std::string kanji = ToAnsi(Utf16("C:\\表示\\ソフト.txt"));
    struct Case {
        const char* name;
        std::vector<BYTE> block;
    } cases[] = {
        {"ANSI list", MakeDropList(std::vector<std::string>{"C:\\a.txt", kanji, "C:\\b"})},
        {"wide list", MakeDropList(std::vector<std::wstring>{L"C:\\a.txt", FromAnsi(kanji), L"C:\\b"})},
        {"wide list with unaligned names",
         WithNamesFurther(MakeDropList(std::vector<std::wstring>{L"C:\\a.txt", FromAnsi(kanji)}), 3)},
        {"ANSI list of one name", MakeDropList(std::vector<std::string>{"C:\\x"})},
    };
    PageEndPlacement placement;
    ASSERT_TRUE(placement.Ready());
    std::mt19937 random(4711);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every prefix lacks at least the closing empty name's terminator.
        for (size_t size = 0; size <= c.block.size(); ++size) {
            std::string name = std::string(c.name) + " cut to " + std::to_string(size) + " bytes";
            ListHolder read;
            HRESULT result = placement.Read(name, c.block, size, read.list);
            EXPECT_EQ(size == c.block.size() ? S_OK : E_INVALIDARG, result) << name;
        }
        for (int round = 0; round < 300; ++round) {
            std::vector<BYTE> damaged = c.block;
            std::string name = std::string(c.name) + " with bytes overwritten:";
            // One to four bytes are overwritten; the same position may be drawn twice, in which
            // case the later value stands.
            for (int n = std::uniform_int_distribution<int>(1, 4)(random); n > 0; --n) {
                size_t at = std::uniform_int_distribution<size_t>(0, damaged.size() - 1)(random);
                // Zeros and 0xFF bytes most often cut names or move the names' start.
                int kind = std::uniform_int_distribution<int>(0, 3)(random);
                // A quarter of the draws write 0, a quarter 0xFF, and the remaining half a random
                // byte.
                damaged[at] = kind == 0 ? 0 : kind == 1 ? 0xFF : static_cast<BYTE>(random());
                // Position and value are recorded, so that the message of a failure is enough to
                // rebuild the list.
                name += " " + std::to_string(at) + "=" + std::to_string(damaged[at]);
            }
            ListHolder read;
            HRESULT result = placement.Read(name, damaged, damaged.size(), read.list);
            // Damage may leave a well-formed list, for example when one letter replaces another,
            // so both results are allowed. What counts here is that no read reaches the guard page
            // and that a refusal leaves the output empty.
            EXPECT_TRUE(result == S_OK || result == E_INVALIDARG) << name << ": " << std::hex << result;
            if (result != S_OK) {
                ExpectEmpty(read.list);
            }
        }
    }
}

}  // namespace
