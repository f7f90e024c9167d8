// A text split into its lines (each without its newline; a last line
// without a newline is left out, as a child's report always ends in one).
#pragma once
#include <string>
#include <vector>

inline std::vector<std::string> text_lines(const std::string& text)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        out.push_back(text.substr(start, end - start));
    return out;
}
