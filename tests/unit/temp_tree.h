// A directory tree under /tmp for one test, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

class temp_tree {
public:
    temp_tree() {
        char pattern[] = "/tmp/tessaly-unit-XXXXXX";
        root_ = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~temp_tree() {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }
    temp_tree(const temp_tree&) = delete;
    temp_tree& operator=(const temp_tree&) = delete;

    const std::string& root() const { return root_; }
    std::string path(const std::string& relative) const { return root_ + "/" + relative; }

    // A file (its directories made first); returns its full path.
    std::string file(const std::string& relative, const std::string& content = "x") const {
        std::string full = path(relative);
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream(full, std::ios::binary) << content;
        return full;
    }
    std::string dir(const std::string& relative) const {
        std::string full = path(relative);
        std::filesystem::create_directories(full);
        return full;
    }

private:
    std::string root_;
};
