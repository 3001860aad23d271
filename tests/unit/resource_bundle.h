// Builds a resource table for the native OS layer in the generator's bundle
// form, so a test can give the process a configuration of its own.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "os/posix/hooks.h"

class resource_bundle {
public:
    // A string-table item (ANSI/UTF-8 text, stored as UTF-16 like windres).
    resource_bundle& string(std::uint32_t id, const std::string& text) {
        strings_[id] = text;
        return *this;
    }
    resource_bundle& data(std::uint32_t type, std::uint32_t id, std::vector<unsigned char> bytes) {
        data_[{type, id}] = std::move(bytes);
        return *this;
    }

    // Makes this the process's resource table until the bundle is destroyed.
    void install() {
        bytes_.clear();
        std::map<std::uint32_t, std::vector<std::string>> blocks;
        for (auto& [id, text] : strings_) {
            auto& block = blocks[id / 16 + 1];
            block.resize(16);
            block[id % 16] = text;
        }
        for (auto& [block, texts] : blocks) {
            std::vector<unsigned char> raw;
            for (auto& text : texts) {
                std::u16string u = widen(text);
                put16(raw, static_cast<std::uint16_t>(u.size()));
                for (char16_t c : u) put16(raw, c);
            }
            add(6, block, raw);
        }
        for (auto& [key, bytes] : data_) add(key.first, key.second, bytes);
        os::posix::set_resource_bundle(bytes_.data(), bytes_.size());
    }

    ~resource_bundle() { os::posix::set_resource_bundle(nullptr, 0); }

private:
    static void put16(std::vector<unsigned char>& v, std::uint16_t x) {
        v.push_back(static_cast<unsigned char>(x & 0xFF));
        v.push_back(static_cast<unsigned char>(x >> 8));
    }
    static void put32(std::vector<unsigned char>& v, std::uint32_t x) {
        for (int i = 0; i < 4; ++i) v.push_back(static_cast<unsigned char>(x >> (8 * i)));
    }
    static std::u16string widen(const std::string& s) {
        std::u16string out;
        for (std::size_t i = 0; i < s.size();) {
            unsigned char c = static_cast<unsigned char>(s[i]);
            if (c < 0x80) {
                out += c;
                i += 1;
            } else if ((c >> 5) == 6 && i + 1 < s.size()) {
                out += static_cast<char16_t>(((c & 0x1F) << 6) | (s[i + 1] & 0x3F));
                i += 2;
            } else if (i + 2 < s.size()) {
                out += static_cast<char16_t>(((c & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
                i += 3;
            } else {
                out += c;
                i += 1;
            }
        }
        return out;
    }
    void add(std::uint32_t type, std::uint32_t id, const std::vector<unsigned char>& raw) {
        put32(bytes_, type);
        put32(bytes_, id);
        put32(bytes_, 0x409);
        put32(bytes_, static_cast<std::uint32_t>(raw.size()));
        bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    }

    std::map<std::uint32_t, std::string> strings_;
    std::map<std::pair<std::uint32_t, std::uint32_t>, std::vector<unsigned char>> data_;
    std::vector<unsigned char> bytes_;
};
