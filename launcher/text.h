// Text utilities: a growable text, the argument splitter and a re-entrant
// tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>

// A growable heap text. Zero-filled means empty; the owner frees it with
// string_builder_free.
struct string_builder {
    char* text = nullptr;       // always terminated once it exists
    std::int32_t length = 0;    // characters held, terminator excluded
    std::int32_t capacity = 0;  // bytes allocated for text
};

// Appends `piece`; a null or empty piece changes nothing. Growth: 4 * n
// bytes when that exceeds 1024, else 1024, on each step.
void string_builder_append(string_builder* builder, const char* piece);
// The same for the `n` characters at `piece`, which need no terminator.
void string_builder_append_span(string_builder* builder, const char* piece, std::size_t n);
void string_builder_free(string_builder* builder);

// Items of a text of blank-separated words in which double quotes group
// blanks. Lists and items live until the process ends.
struct argument_list {
    std::int32_t count = 0;
    char** items = nullptr;
};

argument_list split_arguments(const char* text, bool reserve_first);

// Next token of `text` over the delimiter set; the caller starts with a null
// cursor and calls again until null. The walk writes terminators into the
// text.
char* next_token(char* text, const char* delimiters, char** cursor);
