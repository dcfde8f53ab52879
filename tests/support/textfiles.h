// Reads of files a run may or may not have left, and their lines.
#pragma once

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace zorvex::test {

// The whole file, or empty when it cannot be read.
inline std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of a text without their ends, LF or CR LF.
inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace zorvex::test
