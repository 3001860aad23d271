// libFuzzer target: the parse rules of the string-table items and the INI
// values (flags, decimal numbers, the hexadecimal minimum version, the
// registry's version names), the main-class unscrambling, and the message
// texts with their "%s". The input's second text is the version minimum and
// the message's argument.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/format.h"
#include "launcher/runtime_search.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void check_numbers(const std::string& text) {
    parse_flag(text);

    // The C library's reading, brought into range.
    long long wide = std::strtoll(text.c_str(), nullptr, 10);
    std::int32_t expected = wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(wide);
    if (parse_number(text) != expected) std::abort();

    // Hexadecimal, compared where the C library's reading fits 32 bits.
    errno = 0;
    unsigned long long hex = std::strtoull(text.c_str(), nullptr, 16);
    std::size_t sign = text.find_first_not_of(" \t\n\v\f\r");
    bool negative = sign != std::string::npos && text[sign] == '-';
    unsigned long long magnitude = negative ? 0ull - hex : hex;
    if (errno == 0 && magnitude <= 0xFFFFFFFFull && parse_hex_number(text) != static_cast<std::uint32_t>(hex))
        std::abort();
}

void check_unscramble(const std::string& text) {
    std::vector<char> hex(text.begin(), text.end());
    hex.push_back('\0');
    const char* name = unscramble_hex_text(hex.data());
    if (std::strlen(name) > 255) std::abort();
    // What the generator scrambles comes back, cut at 255 bytes.
    std::string plain = text.substr(0, 255);
    if (unscramble_hex_text(scramble_text(plain).c_str()) != plain) std::abort();
}

void check_version_filter(const std::string& version, const std::string& minimum) {
    config.min_java_version = minimum;
    std::unique_ptr<char[]> key_path(new char[key_path_size]);
    std::strcpy(key_path.get(), java_registry_keys[0]);
    std::unique_ptr<char[]> result(new char[max_path]);
    std::string name = version.substr(0, version_name_size - 1);
    // No registry: the filter and the key path run, no candidate exists.
    if (check_registry_java_version(key_path.get(), name.c_str(), result.get(), max_path)) std::abort();
}

// True when `format` holds no conversion but "%%" and one "%s": printf
// then reads it as the launcher does.
bool printf_reads_alike(const std::string& format) {
    bool filled = false;
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') continue;
        if (i + 1 < format.size() && format[i + 1] == '%') {
            ++i;
        } else if (i + 1 < format.size() && format[i + 1] == 's' && !filled) {
            filled = true;
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

void check_messages(const std::string& format, const std::string& argument) {
    config.set_message(msg_access_error, format);
    std::string text = message_text(msg_access_error, argument.c_str());
    if (text.size() > format.size() + argument.size()) std::abort();
    if (printf_reads_alike(format)) {
        int n = std::snprintf(nullptr, 0, format.c_str(), argument.c_str());
        std::vector<char> expected(static_cast<std::size_t>(n) + 1);
        std::snprintf(expected.data(), expected.size(), format.c_str(), argument.c_str());
        if (text != expected.data()) std::abort();
    }

    // Fixed areas cut a longer text at their end.
    for (std::size_t size : {std::size_t{1}, text.size() / 2 + 1, text.size(), text.size() + 1}) {
        if (size == 0) continue;
        std::unique_ptr<char[]> area(new char[size]);
        format_into(area.get(), size, "%s", text.c_str());
        std::size_t kept = text.size() < size - 1 ? text.size() : size - 1;
        if (std::strlen(area.get()) != kept || text.compare(0, kept, area.get()) != 0) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    fuzz_texts texts = split_fuzz_input(input, size);
    std::string text = texts.text.data();
    const std::string& second = texts.second;

    check_numbers(text);
    check_unscramble(text);
    check_version_filter(text, second);
    check_messages(text, second);
    return 0;
}
