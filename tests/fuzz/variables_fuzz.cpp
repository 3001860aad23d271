// libFuzzer target: the expansion of %NAME% variables in the JVM options,
// the class path option and the output file names, over any text, with a
// few variables set (quoted, empty, holding percent signs).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/class_path.h"
#include "launcher/runtime_search.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

std::string unquoted(std::string value) {
    if (!value.empty() && value.front() == '"') value.erase(0, 1);
    if (!value.empty() && value.back() == '"') value.pop_back();
    return value;
}

// The expansion by the rule read another way: the text cut at every percent
// sign, names at the odd places, the piece after an unmatched sign kept.
std::string expected_expansion(const std::string& text) {
    std::vector<std::string> pieces(1);
    for (char c : text) {
        if (c == '%')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    std::string result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        bool name = i % 2 == 1 && i + 1 < pieces.size();
        if (!name) {
            result += pieces[i];
        } else if (pieces[i] == "JAVA_HOME") {
            result += registry_java_home;
        } else if (!pieces[i].empty()) {
            const char* value = std::getenv(pieces[i].c_str());
            if (value != nullptr) result += unquoted(value);
        }
    }
    return result;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("A", "alpha", 1);
    setenv("Q", "\"C:\\Program Files\\q\"", 1);
    setenv("H", "\"", 1);
    setenv("E", "", 1);
    setenv("P", "%A%", 1);  // never expanded a second time
    setenv("JAVA_HOME", "not this one", 1);
    std::strcpy(registry_java_home, "C:\\jdk");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    std::vector<char> text = split_fuzz_input(input, size).text;

    char* expanded = expand_variables(text.data());
    std::string expected = expected_expansion(text.data());
    // An empty expansion is null.
    if (expected.empty() ? expanded != nullptr : expanded == nullptr || expected != expanded) std::abort();
    std::free(expanded);

    string_builder builder;
    append_unquoted(&builder, text.data());
    if (std::string(builder.text != nullptr ? builder.text : "") != unquoted(text.data())) std::abort();
    string_builder_free(&builder);
    return 0;
}
