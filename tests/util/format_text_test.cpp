// The module's own formatter: what the titles are written with, cut to the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/ui_driver.h"
#include "util/format_text.h"

namespace {

// The arguments travel as a va_list into the formatter: a formatter of another ABI (a system DLL's,
// under a Wine built for Linux on ARM64) reads them wrongly or crashes, so the cases pass strings and
// numbers together.
TEST(FormatText, WritesStringsAndNumbersAndCutsToTheBuffer) {
    const std::string name = Ansi("写真ソ.txt");  // ソ ends in 0x5C, which a formatter must copy as it is
    struct Case {
        const char* name;
        size_t size;
        std::string expected;
    } cases[] = {
        {"room for all", 64, name + " -12345 / 2147483647"},
        {"cut to the buffer, zero-terminated", 8, name.substr(0, 7)},
        {"a one-byte buffer holds the zero only", 1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        char out[80];
        std::fill(out, out + sizeof out, 'x');
        FormatText(out, c.size, "%s %d / %d", name.c_str(), -12345, 2147483647);
        EXPECT_EQ(c.expected, std::string(out));
        EXPECT_EQ('x', out[c.size]) << "wrote past the buffer";
    }
}

}  // namespace
