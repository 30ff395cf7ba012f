// Checks of a FileList's shape shared by the reader's and the extension object's tests.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "extension/file_list.h"

// The two fields as the extension object lays them out, for reading them through its pointer.
struct FileListFields {
    char** paths;
    int count;
};

// `count` global blocks of 292 bytes in drop-list order, each zero from its path's terminator on.
inline void ExpectFileList(const FileListFields& list, const std::vector<std::string>& expected) {
    ASSERT_EQ(static_cast<int>(expected.size()), list.count);
    if (expected.empty()) {
        EXPECT_EQ(nullptr, list.paths);
        return;
    }
    ASSERT_NE(nullptr, list.paths);
    EXPECT_EQ(expected.size() * sizeof(char*), GlobalSize(list.paths)) << "the array is global memory of count entries";
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("entry " + std::to_string(i));
        const char* block = list.paths[i];
        ASSERT_NE(nullptr, block);
        EXPECT_EQ(PathBlockSize, GlobalSize(const_cast<char*>(block)));
        EXPECT_EQ(expected[i], std::string(block));
        for (size_t b = expected[i].size(); b < PathBlockSize; ++b) {
            if (block[b] != 0) {
                ADD_FAILURE() << "byte " << b << " after the path is not zero";
                break;
            }
        }
    }
}

inline void ExpectFileList(const FileList& list, const std::vector<std::string>& expected) {
    ExpectFileList(FileListFields{list.paths, list.count}, expected);
}

inline void ExpectEmpty(const FileList& list) {
    EXPECT_EQ(nullptr, list.paths);
    EXPECT_EQ(0, list.count);
}
