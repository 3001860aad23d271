/*
 * Tests the launcher's text helpers: string_builder's allocation and growth sizes, how
 * split_arguments breaks a command line around spaces and quotes, and how next_token walks a
 * writable text cut at delimiters. The cases fix exact capacities, item lists and the bytes left
 * in the walked text, so any change to these rules shows up here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/text.h"

namespace {

// A null item is shown as "<null>" because building a std::string from a null pointer is
// undefined.
std::vector<std::string> items_of(const argument_list& list) {
    std::vector<std::string> items;
    for (int i = 0; i < list.count; ++i) items.push_back(list.items[i] != nullptr ? list.items[i] : "<null>");
    return items;
}

}  // namespace

TEST(StringBuilder, FirstAllocationIsFourTimesThePieceOrAtLeast1024) {
    struct {
        std::size_t piece;
        int capacity;
    } cases[] = {{1, 1024}, {100, 1024}, {256, 1024}, {257, 1028}, {300, 1200}};
    for (auto& c : cases) {
        string_builder b;
        string_builder_append(&b, std::string(c.piece, 'x').c_str());
        EXPECT_EQ(b.capacity, c.capacity) << c.piece;
        EXPECT_EQ(b.length, static_cast<int>(c.piece));
        EXPECT_EQ(std::string(b.text), std::string(c.piece, 'x'));
        string_builder_free(&b);
    }
}

// Growth follows the same step, 1024 or four times the piece: 200 plus 823 is 1023 and the
// terminator makes 1024, which fits; one more byte needs 1025 and adds 1024; then 1024 plus 2000
// plus 1 exceeds 2048 and adds 8000.
TEST(StringBuilder, GrowsByOneStepWhenTextAndTerminatorWouldNotFit) {
    string_builder b;
    string_builder_append(&b, std::string(200, 'a').c_str());
    ASSERT_EQ(b.capacity, 1024);
    string_builder_append(&b, std::string(823, 'b').c_str());  // 1023 + terminator fits
    EXPECT_EQ(b.capacity, 1024);
    string_builder_append(&b, "c");  // would need 1025
    EXPECT_EQ(b.capacity, 2048);
    string_builder_append(&b, std::string(2000, 'd').c_str());  // long piece: grows by 4 * n
    EXPECT_EQ(b.capacity, 2048 + 8000);
    EXPECT_EQ(b.length, 200 + 823 + 1 + 2000);
    EXPECT_EQ(std::string(b.text), std::string(200, 'a') + std::string(823, 'b') + "c" + std::string(2000, 'd'));
    string_builder_free(&b);
}

// No buffer is allocated here, so the builder is not freed.
TEST(StringBuilder, EmptyOrNullPieceLeavesAnEmptyBuilderWithoutText) {
    string_builder b;
    string_builder_append(&b, nullptr);
    string_builder_append(&b, "");
    EXPECT_EQ(b.text, nullptr);
    EXPECT_EQ(b.length, 0);
    EXPECT_EQ(b.capacity, 0);
}

// The quoting rules are not symmetrical, so each case is pinned on its own; for example one
// trailing space adds nothing, two add an empty item, and a tab does not separate.
TEST(SplitArguments, FollowsTheQuotingRules) {
    struct {
        const char* text;
        std::vector<std::string> items;
    } cases[] = {
        {"-Xmx512m -Dfile.encoding=UTF-8", {"-Xmx512m", "-Dfile.encoding=UTF-8"}},
        {"-Xmx512m \"-Djava.class.path=.;lib\\a.jar\"", {"-Xmx512m", "-Djava.class.path=.;lib\\a.jar"}},
        {"  a  b ", {"a", "", "b"}},
        {"\"a b\" c", {"a b", "c"}},
        {"-Dp=\"a b\" c", {"-Dp=\"a b\"", "c"}},
        {"\"a b\"c d", {"a b\"", "d"}},
        {"a \"b c", {"a", "b "}},
        {"a \"b ", {"a"}},
        {"\"\" x", {"", "x"}},
        {"a", {"a"}},
        {"a ", {"a"}},
        {"a  ", {"a", ""}},
        {"a\tb", {"a\tb"}},
        {"   ", {""}},
        {" ", {""}},
        {"\"", {""}},
        {"a \"", {"a", ""}},
    };
    for (auto& c : cases) {
        // false asks for no reserved slot, so the items are exactly the parsed pieces.
        argument_list list = split_arguments(c.text, false);
        EXPECT_EQ(items_of(list), c.items) << "text: [" << c.text << "]";
        EXPECT_EQ(list.count, static_cast<int>(c.items.size()));
    }
}

// Null and empty text are treated alike: no array is allocated at all.
TEST(SplitArguments, NullAndEmptyTextsGiveNoItemsAndNoArray) {
    for (const char* text : {static_cast<const char*>(nullptr), ""}) {
        argument_list list = split_arguments(text, false);
        EXPECT_EQ(list.count, 0);
        EXPECT_EQ(list.items, nullptr);
    }
}

TEST(SplitArguments, ReservedFirstSlotStaysNull) {
    // With a reserved slot the count includes the null first item, so "a b" gives three.
    argument_list list = split_arguments("a b", true);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(list.items[0], nullptr);
    EXPECT_STREQ(list.items[1], "a");
    EXPECT_STREQ(list.items[2], "b");
}

// The same text is passed on every call while the cursor carries the position; at the end the call
// returns null and clears the cursor.
TEST(NextToken, SkipsRunsOfDelimitersAndCutsTheText) {
    char text[] = ";a;;b;";
    char* cursor = nullptr;
    std::vector<std::string> tokens;
    for (char* t = next_token(text, ";", &cursor); t != nullptr; t = next_token(text, ";", &cursor))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(cursor, nullptr);
    EXPECT_STREQ(text, ";a");  // the walk leaves terminators behind
}

// No delimiter follows "only", so no terminator is written and the text stays whole.
TEST(NextToken, LastTokenEndingTheTextLeavesItWhole) {
    char text[] = "only";
    char* cursor = nullptr;
    EXPECT_STREQ(next_token(text, ";", &cursor), "only");
    EXPECT_EQ(next_token(text, ";", &cursor), nullptr);
    EXPECT_STREQ(text, "only");
}

// A text made only of delimiters yields no token and leaves the cursor null.
TEST(NextToken, NullTextOrOnlyDelimitersGiveNull) {
    char* cursor = nullptr;
    EXPECT_EQ(next_token(nullptr, ";", &cursor), nullptr);
    char separators[] = ";;;";
    EXPECT_EQ(next_token(separators, ";", &cursor), nullptr);
    EXPECT_EQ(cursor, nullptr);
}
