#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "launcher/config.h"
#include "os/os.h"
#include "tests/unit/resource_bundle.h"
#include "tests/unit/test_support.h"

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override { reset_launcher_state(); }
    void TearDown() override { reset_launcher_state(); }
};

TEST_F(ConfigTest, FlagIsTrueUnlessItsFirstCharacterIsZero) {
    struct {
        const char* text;
        bool value;
    } cases[] = {{"0", false}, {"01", false}, {"0x", false}, {"1", true},
                 {"yes", true}, {"false", true}, {"", true}, {" 0", true}};
    for (auto& c : cases) EXPECT_EQ(parse_flag(c.text), c.value) << "[" << c.text << "]";
}

TEST_F(ConfigTest, NumberReadsLikeAtoi) {
    struct {
        const char* text;
        int value;
    } cases[] = {{"3", 3},   {" 3", 3},     {"3x", 3},   {"x", 0},  {"", 0},
                 {"-1", -1}, {"+7", 7},     {"\t 12 ", 12}, {"- 1", 0},
                 {"2147483647", 2147483647}, {"99999999999", 2147483647},
                 {"-99999999999", -2147483647 - 1}};
    for (auto& c : cases) EXPECT_EQ(parse_number(c.text), c.value) << "[" << c.text << "]";
}

TEST_F(ConfigTest, VersionReadsAsOneHexadecimalNumber) {
    struct {
        const char* text;
        std::uint32_t value;
    } cases[] = {{"0x00010005", 0x00010005}, {"10005", 0x10005}, {"0X1a", 0x1a}, {"", 0},
                 {"zz", 0},                  {"0x", 0},           {" 2f!", 0x2f}, {"0xg", 0}};
    for (auto& c : cases) EXPECT_EQ(parse_hex_number(c.text), c.value) << "[" << c.text << "]";
}

TEST_F(ConfigTest, PriorityIndexSelectsTheClassOrLeavesItAlone) {
    const std::uint32_t expected[] = {0x100, 0x80, 0x8000, 0x20, 0x4000, 0x40};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(priority_class_for_index(i), expected[i]);
    for (int i : {6, -1, 100, INT32_MIN}) EXPECT_EQ(priority_class_for_index(i), 0u) << i;
}

TEST_F(ConfigTest, HexDigitValueKnowsOnlyDigitsAndUpperCaseLetters) {
    EXPECT_EQ(hex_digit_value('0'), 0);
    EXPECT_EQ(hex_digit_value('9'), 9);
    EXPECT_EQ(hex_digit_value('A'), 10);
    EXPECT_EQ(hex_digit_value('F'), 15);
    EXPECT_EQ(hex_digit_value('a'), 'a' - 55);  // lower case is no digit here
}

TEST_F(ConfigTest, ScramblingRunsBothWays) {
    for (std::string name : std::vector<std::string>{"com.example.Main", "a", "org.orvilane.Main",
                             std::string("a.very.long.package.name.with.more.than.seventeen.Characters")}) {
        std::string hex = scramble_text(name);
        EXPECT_EQ(hex.size(), 2 * name.size());
        EXPECT_EQ(hex.find_first_of("abcdef"), std::string::npos);  // upper case only
        EXPECT_EQ(std::string(unscramble_hex_text(hex.c_str())), name);
    }
}

TEST_F(ConfigTest, ByteSeventeenOfEachCycleStaysAsDecoded) {
    // The key's terminator takes part in the cycle of 17: byte 16 is not changed.
    std::string name(20, 'q');
    std::string hex = scramble_text(name);
    EXPECT_EQ(hex.substr(32, 2), "71");  // 'q'
}

TEST_F(ConfigTest, DamagedMainClassTextsStayInsideTheArea) {
    std::string hex = scramble_text("com.example.Main");
    EXPECT_EQ(std::string(unscramble_hex_text((hex + "7").c_str())), "com.example.Main");  // odd digit ignored
    std::string long_name(300, 'x');
    std::string decoded = unscramble_hex_text(scramble_text(long_name).c_str());
    EXPECT_EQ(decoded, std::string(255, 'x'));  // 600 digits: cut at 255 bytes
    EXPECT_EQ(std::string(unscramble_hex_text("")), "");
}

TEST_F(ConfigTest, GeneratorAndLauncherShareTheKey) {
    // The built-in table comes from config/delivered.cfg through the generator.
    EXPECT_STREQ(unscramble_hex_text(load_resource_string(item_main_class).c_str()), "org.orvilane.Main");
}

TEST_F(ConfigTest, ResourceStringsOfAnyLengthAreReadWhole) {
    resource_bundle bundle;
    bundle.string(1040, std::string(1022, 'a'))
        .string(1041, std::string(1023, 'b'))
        .string(1042, std::string(1024, 'c'))
        .string(1043, std::string(2047, 'd'))
        .string(1044, std::string(5000, 'e'));
    bundle.install();
    EXPECT_EQ(load_resource_string(1040), std::string(1022, 'a'));
    EXPECT_EQ(load_resource_string(1041), std::string(1023, 'b'));
    EXPECT_EQ(load_resource_string(1042), std::string(1024, 'c'));
    EXPECT_EQ(load_resource_string(1043), std::string(2047, 'd'));
    EXPECT_EQ(load_resource_string(1044), std::string(5000, 'e'));
    EXPECT_EQ(load_resource_string(1045), "");
    EXPECT_EQ(load_resource_string(9999), "");
}

TEST(Utf8WholePrefix, KeepsOnlyWholeCharacters) {
    // a, e-acute (2 bytes), euro (3), an emoji (4): 10 bytes.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";
    const int size = static_cast<int>(text.size());
    const struct {
        int room;
        int kept;
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 3}, {4, 3}, {5, 3}, {6, 6}, {7, 6}, {8, 6}, {9, 6}, {10, 10}, {11, 10}};
    for (const auto& c : cases) EXPECT_EQ(os::utf8_whole_prefix(text.data(), size, c.room), c.kept) << c.room;
}

// Natively the ANSI code page is UTF-8, as in a Windows set to code page
// 65001: a buffer that ends inside a character keeps the characters before
// it, and the growing reader still reads every item whole.
TEST_F(ConfigTest, MultibyteItemsAreCutAtWholeCharactersAndStillReadWhole) {
    std::string two, three;
    for (int i = 0; i < 600; ++i) two += "\xC3\xA9";     // 1200 bytes
    for (int i = 0; i < 700; ++i) three += "\xE2\x82\xAC";  // 2100 bytes
    resource_bundle bundle;
    bundle.string(1040, two).string(1041, "x" + three).string(1042, "xy" + three);
    bundle.install();
    for (int size : {2, 3, 4, 5, 8, 1024, 1025}) {
        std::vector<char> buffer(static_cast<std::size_t>(size), '?');
        int n = os::load_string(1040, buffer.data(), size);
        EXPECT_EQ(n, (size - 1) / 2 * 2) << size;
        EXPECT_EQ(std::string(buffer.data()), two.substr(0, static_cast<std::size_t>(n > 0 ? n : 0))) << size;
        n = os::load_string(1041, buffer.data(), size);
        EXPECT_EQ(n, 1 + (size - 2) / 3 * 3) << size;
    }
    EXPECT_EQ(load_resource_string(1040), two);
    EXPECT_EQ(load_resource_string(1041), "x" + three);
    EXPECT_EQ(load_resource_string(1042), "xy" + three);
}

TEST_F(ConfigTest, LoadsEveryItemByItsParseRule) {
    resource_bundle bundle;
    bundle.string(item_main_class, scramble_text("com.example.Main"))
        .string(item_min_java_version, "10005")
        .string(item_jvm_options, "-Xmx1m \"-Dx=a b\"")
        .string(item_class_path, ".;lib")
        .string(item_extract_location, " 1x")
        .string(item_allow_multiple_instances, "0")
        .string(item_service_interactive, "false")
        .string(item_stdout_mode, "2")
        .string(item_priority_class_index, "9")
        .string(item_service_name, "Svc")
        .string(msg_already_running, "Already %s")
        .string(msg_access_error, "not loaded here");
    bundle.install();
    load_configuration();
    EXPECT_EQ(config.main_class, "com/example/Main");
    EXPECT_EQ(config.main_class_hex, scramble_text("com.example.Main"));
    EXPECT_EQ(config.min_java_version, "10005");
    EXPECT_EQ(config.min_java_version_number, 0x10005u);
    EXPECT_EQ(config.jvm_options, "-Xmx1m \"-Dx=a b\"");
    EXPECT_EQ(config.class_path, ".;lib");
    EXPECT_EQ(config.extract_location, 1);
    EXPECT_FALSE(config.allow_multiple_instances);
    EXPECT_TRUE(config.service_interactive);
    EXPECT_TRUE(config.restore_startup_directory);  // absent flag
    EXPECT_TRUE(config.service_only);               // absent flag
    EXPECT_EQ(config.splash_seconds, 0);            // absent number
    EXPECT_EQ(config.stdout_mode, 2);
    EXPECT_EQ(config.service_name, "Svc");
    EXPECT_EQ(config.jre_search_order, "");
    EXPECT_STREQ(config.message(msg_already_running), "Already %s");
    EXPECT_STREQ(config.message(msg_access_error), "");  // the start-up sequence loads this one
    EXPECT_FALSE(config.show_console);
}

TEST_F(ConfigTest, MessageTextFillsOnlyItsOneString) {
    config.set_message(msg_access_error, "Error accessing file/directory: %s");
    EXPECT_EQ(message_text(msg_access_error, "C:\\100%\\x"), "Error accessing file/directory: C:\\100%\\x");
    config.set_message(msg_access_error, "%d %s %s 50%% %");
    EXPECT_EQ(message_text(msg_access_error, "a"), "%d a %s 50% %");
    config.set_message(msg_already_running, "An instance of this program is already running.");
    EXPECT_EQ(message_text(msg_already_running), "An instance of this program is already running.");
    EXPECT_EQ(message_text(1601), "");
}

class IniTest : public ConfigTest {
protected:
    void SetUp() override {
        ConfigTest::SetUp();
        dir.enter();
        config.ini_file_name = "app.ini";
        config.jvm_options = "-Xtable";
        config.app_arguments = "table-app";
        config.static_arguments = "table-static";
        config.stdout_file = "stdout.log";
        config.stderr_file = "stderr.log";
    }
    void ini(const std::string& body) { dir.write("app.ini", "[Application Configuration]\n" + body); }
    temp_directory dir;
};

TEST_F(IniTest, NonEmptyValuesReplaceTheTable) {
    ini("JvmOptions=-Xini\nAppOptions = \"quoted app\" \nStaticOptions=s1 s2\nStdErrFile=err.txt\n");
    apply_ini_overrides();
    EXPECT_EQ(config.jvm_options, "-Xini");
    EXPECT_EQ(config.app_arguments, "quoted app");
    EXPECT_EQ(config.static_arguments, "s1 s2");
    EXPECT_EQ(config.stdout_mode, 0);
    EXPECT_EQ(config.stderr_file, "err.txt");
    EXPECT_EQ(config.stderr_mode, 1);
}

TEST_F(IniTest, EmptyValuesAndOtherSectionsChangeNothing) {
    dir.write("app.ini", "[Other]\nJvmOptions=-Xother\n[application configuration]\nJvmOptions=\nAppOptions=\n");
    apply_ini_overrides();
    EXPECT_EQ(config.jvm_options, "-Xtable");
    EXPECT_EQ(config.app_arguments, "table-app");
}

TEST_F(IniTest, ShowConsoleIsReadLastAndSwitchesRedirectionOff) {
    ini("StdOutFile=out.txt\nShowConsole=1\n");
    apply_ini_overrides();
    EXPECT_TRUE(config.show_console);
    EXPECT_EQ(config.stdout_mode, 0);
    EXPECT_EQ(config.stderr_mode, 0);
    EXPECT_EQ(config.stdout_file, "out.txt");
}

TEST_F(IniTest, ShowConsoleOtherThanOneIsFalseAndLeavesTheModes) {
    for (const char* value : {"0", "yes", "11"}) {
        config.show_console = true;
        config.stdout_mode = 2;
        ini(std::string("ShowConsole=") + value + "\n");
        apply_ini_overrides();
        EXPECT_FALSE(config.show_console) << value;
        EXPECT_EQ(config.stdout_mode, 2) << value;
    }
}

TEST_F(IniTest, MissingFileOrNoNameIsSkippedSilently) {
    config.ini_file_name = "absent.ini";
    apply_ini_overrides();
    config.ini_file_name = "";
    ini("JvmOptions=-Xini\n");
    apply_ini_overrides();
    EXPECT_EQ(config.jvm_options, "-Xtable");
}

// Natively a name can stand for a pipe or a device that would never end or
// never give a byte; only a regular file is read.
TEST_F(IniTest, AnythingButARegularFileCountsAsMissing) {
    ASSERT_EQ(mkfifo("pipe.ini", 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.ini"), 0);
    ini("JvmOptions=-Xini\n");
    ASSERT_EQ(symlink("app.ini", "link.ini"), 0);
    struct {
        const char* name;
        const char* options;
    } cases[] = {{"pipe.ini", "-Xtable"}, {"zero.ini", "-Xtable"}, {"link.ini", "-Xini"}};
    for (auto& c : cases) {
        config.ini_file_name = c.name;
        std::string expected = c.options;
        int status = status_of_child([&] {
            apply_ini_overrides();
            return config.jvm_options == expected ? 0 : 1;
        });
        EXPECT_EQ(status, 0) << c.name << (status == -1 ? ": still reading" : "");
    }
}

TEST_F(IniTest, PathLongerThanTheProfileFunctionsTakeIsSkipped) {
    config.ini_file_name = std::string(300, 'n') + ".ini";
    apply_ini_overrides();  // must neither overflow nor read anything
    EXPECT_EQ(config.jvm_options, "-Xtable");
}

TEST_F(IniTest, ValuesAreCutAt1023Characters) {
    ini("JvmOptions=" + std::string(2000, 'v') + "\n");
    apply_ini_overrides();
    EXPECT_EQ(config.jvm_options, std::string(1023, 'v'));
}
