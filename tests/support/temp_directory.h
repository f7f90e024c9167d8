// A fresh directory under /tmp for one test, removed with all it holds.
#pragma once
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <string>

struct temp_directory {
    std::string path;
    temp_directory()
    {
        char templ[] = "/tmp/tarnrun-files-XXXXXX";
        if (mkdtemp(templ))
            path = templ;
    }
    ~temp_directory()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::string at(const std::string& name) const { return path + "/" + name; }
    // Writes the bytes as the whole file; answers its path.
    std::string file(const std::string& name, const std::string& bytes = "") const
    {
        std::ofstream(at(name), std::ios::binary) << bytes;
        return at(name);
    }
    std::string read(const std::string& name) const
    {
        std::ifstream in(at(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};
