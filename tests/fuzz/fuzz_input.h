// How the text fuzzers read their input: the bytes up to the first zero byte
// are the text, held in an area of exactly its length and terminator so that
// a read past it is caught; the bytes after that zero byte, up to the next
// one, are a second text, absent when the input has no zero byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct fuzz_texts {
    std::vector<char> text;
    bool has_second = false;
    std::string second;
};

inline fuzz_texts split_fuzz_input(const std::uint8_t* input, std::size_t size) {
    const char* bytes = reinterpret_cast<const char*>(input);
    const void* zero = std::memchr(input, '\0', size);
    std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - bytes) : size;
    fuzz_texts texts;
    texts.text.assign(bytes, bytes + length);
    texts.text.push_back('\0');
    if (zero != nullptr) {
        texts.has_second = true;
        texts.second = std::string(bytes + length + 1, size - length - 1).c_str();
    }
    return texts;
}
