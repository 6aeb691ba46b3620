#pragma once

#include <string>

namespace ulmaro::test {

// A file list of short rows that each open a chain of 27 new folders: the shape whose index
// is many times the list's bytes.
inline std::string folderChainList(int rows) {
    std::string list = "Filename,Size\n";
    for (int i = 0; i < rows; ++i) {
        list += "C:\\" + std::to_string(100000 + i);
        for (char c = 'a'; c <= 'z'; ++c)
            list += std::string("\\") + c;
        list += "\\f," + std::to_string(i) + "\n";
    }
    return list;
}

} // namespace ulmaro::test
