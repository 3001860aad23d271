// libFuzzer target: the argument splitter and the tokenizer over any text
// (command lines, argument items, INI values, the runtime path list).
// The second text of the input is the tokenizer's delimiter set (" ;" when
// there is none).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/text.h"
#include "tests/fuzz/fuzz_input.h"

namespace {

void check_split(const std::vector<char>& text, bool reserve_first) {
    std::size_t length = text.size() - 1;
    bool quoted = std::memchr(text.data(), '"', length) != nullptr;
    argument_list list = split_arguments(text.data(), reserve_first);
    if (length == 0) {
        if (list.count != 0 || list.items != nullptr) std::abort();
        return;
    }
    std::int32_t first = reserve_first ? 1 : 0;
    // Each item ends at a blank of its own or at the text's end; an open
    // quote before a last blank can leave none.
    if (list.count < first || static_cast<std::size_t>(list.count - first) > length) std::abort();
    if ((list.items == nullptr) != (list.count == 0)) std::abort();
    if (reserve_first && list.items[0] != nullptr) std::abort();
    for (std::int32_t i = first; i < list.count; ++i) {
        const char* item = list.items[i];
        if (item == nullptr || std::strlen(item) > length) std::abort();
        if (!quoted && std::strchr(item, ' ') != nullptr) std::abort();
        std::free(list.items[i]);
    }
    std::free(list.items);
}

void check_tokens(const std::vector<char>& original, const char* delimiters) {
    std::vector<char> text(original);  // the walk writes into it
    char* const begin = text.data();
    char* const end = begin + text.size();
    std::string joined;
    std::size_t runs = 0;
    for (std::size_t i = 0; i + 1 < original.size(); ++i) {
        bool delimiter = std::strchr(delimiters, original[i]) != nullptr;
        if (!delimiter) joined += original[i];
        if (!delimiter && (i == 0 || std::strchr(delimiters, original[i - 1]) != nullptr)) ++runs;
    }
    // The tokens are the runs of other characters, in order, each whole.
    std::string tokens;
    std::size_t count = 0;
    char* cursor = nullptr;
    for (char* token = next_token(begin, delimiters, &cursor); token != nullptr;
         token = next_token(begin, delimiters, &cursor)) {
        if (token < begin || token >= end || *token == '\0' || ++count > runs) std::abort();
        if (cursor == nullptr || cursor < begin || cursor >= end) std::abort();
        for (const char* p = token; *p != '\0'; ++p)
            if (std::strchr(delimiters, *p) != nullptr) std::abort();
        tokens += token;
    }
    if (count != runs || tokens != joined || cursor != nullptr) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    fuzz_texts texts = split_fuzz_input(input, size);
    check_split(texts.text, false);
    check_split(texts.text, true);
    check_tokens(texts.text, texts.has_second ? texts.second.c_str() : " ;");
    return 0;
}
