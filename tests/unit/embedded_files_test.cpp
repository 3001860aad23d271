#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "launcher/cleanup.h"
#include "launcher/embedded_files.h"
#include "os/child_process.h"
#include "os/files.h"
#include "tests/unit/resource_bundle.h"
#include "tests/unit/test_support.h"

namespace {

using bytes = std::vector<unsigned char>;

struct file_spec {
    std::string name;
    std::uint64_t filetime;
    std::string data;
};

void put32(bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// The resource as the generator lays it out; `count` may lie about the entries.
bytes resource_of(const std::vector<file_spec>& files, long long count = -1) {
    bytes out;
    put32(out, static_cast<std::uint32_t>(count < 0 ? static_cast<long long>(files.size()) : count));
    for (const file_spec& f : files) {
        out.insert(out.end(), f.name.begin(), f.name.end());
        out.push_back(0);
        put32(out, static_cast<std::uint32_t>(f.filetime));
        put32(out, static_cast<std::uint32_t>(f.filetime >> 32));
        put32(out, static_cast<std::uint32_t>(f.data.size()));
        out.insert(out.end(), f.data.begin(), f.data.end());
    }
    return out;
}

bytes raw(std::initializer_list<int> values) {
    bytes out;
    for (int v : values) out.push_back(static_cast<unsigned char>(v));
    return out;
}

// 2020-01-02 03:04:05.1234567 UTC and a few neighbours, as FILETIMEs.
constexpr std::uint64_t t2020 = 132224786451234567ull;
constexpr std::uint64_t t2001 = 126227808000000000ull;
constexpr std::uint64_t t1990 = 118386720000000001ull;

constexpr std::int64_t epoch_difference = 11644473600;

std::uint64_t filetime_of(const std::string& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec + epoch_difference) * 10000000ull +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec / 100);
}

void set_filetime(const std::string& path, std::uint64_t filetime) {
    struct timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(filetime / 10000000 - epoch_difference);
    times[1].tv_nsec = static_cast<long>(filetime % 10000000) * 100;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The reason line that follows a message, as the console shows it.
std::string reason(int error) { return std::string("\n\nReason: ") + std::strerror(error) + "\n\n"; }

// ---- the resource parser ---------------------------------------------------

TEST(EmbeddedResource, ReadsEveryFieldOfEachEntry) {
    std::string long_name(260, 'n');
    bytes r = resource_of({{"app.jar", t2020, "PK\x03\x04"}, {"empty.txt", 0, ""},
                           {long_name, 0xFFEEDDCCBBAA9988ull, std::string(70000, 'z')}});
    embedded_resource_check check = check_embedded_resource(r.data(), r.size());
    ASSERT_EQ(check.status, embedded_resource_status::valid);
    EXPECT_EQ(check.file_count, 3);

    embedded_file_cursor cursor = first_embedded_file(r.data(), r.size());
    embedded_file_entry e;
    ASSERT_TRUE(next_embedded_file(&cursor, &e));
    EXPECT_EQ(std::string(e.name, e.name_length), "app.jar");
    EXPECT_EQ(e.last_write_time, t2020);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.data), e.size), "PK\x03\x04");
    ASSERT_TRUE(next_embedded_file(&cursor, &e));
    EXPECT_EQ(std::string(e.name), "empty.txt");
    EXPECT_EQ(e.size, 0u);
    ASSERT_TRUE(next_embedded_file(&cursor, &e));
    EXPECT_EQ(e.name_length, 260u);
    EXPECT_EQ(e.last_write_time, 0xFFEEDDCCBBAA9988ull);
    EXPECT_EQ(e.size, 70000u);
    EXPECT_EQ(e.data + e.size, r.data() + r.size());
    EXPECT_FALSE(next_embedded_file(&cursor, &e));  // nothing more: the cursor stays at the end
    EXPECT_EQ(cursor.offset, r.size());
}

TEST(EmbeddedResource, JudgesDamagedAndTruncatedResources) {
    bytes one = resource_of({{"a.jar", t2020, "abc"}});
    bytes two = resource_of({{"a.jar", t2020, "abc"}, {"b.jar", t2020, "defg"}});
    auto cut = [](bytes b, std::size_t n) { return bytes(b.begin(), b.end() - static_cast<long>(n)); };
    bytes size_too_large = one;
    size_too_large[4 + 6 + 8] = 4;  // four data bytes claimed, three present
    bytes size_all_ones = one;
    for (int i = 0; i < 4; ++i) size_all_ones[4 + 6 + 8 + i] = 0xFF;
    bytes trailing = one;
    trailing.insert(trailing.end(), {1, 2, 3});

    using s = embedded_resource_status;
    struct {
        const char* what;
        bytes resource;
        s status;
        int count;
        int bad_entry;
        std::string bad_name;  // "<none>": unreadable
    } cases[] = {
        {"empty", {}, s::no_files, 0, -1, "<none>"},
        {"the delivered zero byte", raw({0}), s::no_files, 0, -1, "<none>"},
        {"two bytes", raw({1, 0}), s::header_cut, 0, -1, "<none>"},
        {"three bytes", raw({1, 0, 0}), s::header_cut, 0, -1, "<none>"},
        {"count 0", raw({0, 0, 0, 0}), s::valid, 0, -1, "<none>"},
        {"negative count: no entries", raw({0xFF, 0xFF, 0xFF, 0xFF}), s::valid, -1, -1, "<none>"},
        {"most negative count", resource_of({{"a.jar", 0, ""}}, 0x80000000ll), s::valid, INT32_MIN, -1, "<none>"},
        {"count larger than the entries", resource_of({{"a.jar", t2020, "abc"}}, 2), s::entry_cut, 2, 1, "<none>"},
        {"huge count", resource_of({{"a.jar", t2020, "abc"}}, 0x7FFFFFFF), s::entry_cut, 0x7FFFFFFF, 1, "<none>"},
        {"data cut short", cut(two, 1), s::entry_cut, 2, 1, "b.jar"},
        {"size field cut", cut(two, 4 + 2), s::entry_cut, 2, 1, "b.jar"},
        {"time field cut", cut(two, 4 + 4 + 3), s::entry_cut, 2, 1, "b.jar"},
        {"name without its zero byte", cut(two, 4 + 4 + 8 + 1), s::entry_cut, 2, 1, "<none>"},
        {"size past the end", size_too_large, s::entry_cut, 1, 0, "a.jar"},
        {"size 0xFFFFFFFF", size_all_ones, s::entry_cut, 1, 0, "a.jar"},
        {"bytes after the last entry", trailing, s::valid, 1, -1, "<none>"},
        {"name of 261 characters", resource_of({{std::string(261, 'x'), 0, ""}}), s::unsafe_name, 1, 0,
         std::string(261, 'x')},
        {"empty name", resource_of({{"a.jar", 0, "1"}, {"", 0, "2"}}), s::unsafe_name, 2, 1, ""},
        {"parent directory", resource_of({{"..\\evil.jar", 0, "x"}}), s::unsafe_name, 1, 0, "..\\evil.jar"},
    };
    for (auto& c : cases) {
        embedded_resource_check check = check_embedded_resource(c.resource.data(), c.resource.size());
        EXPECT_EQ(check.status, c.status) << c.what;
        EXPECT_EQ(check.file_count, c.count) << c.what;
        EXPECT_EQ(check.has_count, c.resource.size() >= 4) << c.what;
        EXPECT_EQ(check.bad_entry, c.bad_entry) << c.what;
        if (c.bad_name == "<none>")
            EXPECT_EQ(check.bad_name, nullptr) << c.what;
        else
            EXPECT_EQ(std::string(check.bad_name, check.bad_name_length), c.bad_name) << c.what;
    }
}

TEST(EmbeddedResource, NamesMustStayInsideTheExtractionDirectory) {
    const char* safe[] = {"app.jar", "lib\\a.jar", "lib/a.jar", "a..b", ".hidden", "x.", "COM10", "console.jar",
                          "CONx", "nul1", "LPT10", "COM\xb4", "caf\xe9.jar"};
    for (const char* name : safe) EXPECT_TRUE(embedded_file_name_is_safe(name, std::strlen(name))) << name;
    EXPECT_TRUE(embedded_file_name_is_safe(std::string(260, 'x').c_str(), 260));

    const char* unsafe[] = {"", ".", "..", "...", ".. ", ". .", " ", "..\\x.jar", "../x.jar", "a\\..\\..\\x.jar",
                            "a\\.\\b", "\\x.jar", "/x.jar", "\\\\server\\share\\x.jar", "C:x.jar", "C:\\x.jar",
                            "app.jar:stream", "a\\\\b", "a//b", "a\\", "CON", "con.jar", "NUL.txt", "aux .jar",
                            "COM1", "lpt9.jar", "conout$", "lib\\PRN.jar", "a?b", "a*b", "a|b", "a\"b", "a<b",
                            "a>b", "a\tb", "a\nb"};
    for (const char* name : unsafe) EXPECT_FALSE(embedded_file_name_is_safe(name, std::strlen(name))) << name;
    EXPECT_FALSE(embedded_file_name_is_safe(std::string(261, 'x').c_str(), 261));

    EXPECT_TRUE(plain_file_name("4F0A", 4));
    for (const char* name : {"", "..", "a\\b", "a/b", "C:"})
        EXPECT_FALSE(plain_file_name(name, std::strlen(name))) << name;
}

TEST(EmbeddedResource, NamesThatWindowsTakesForOneFileMakeTheResourceDamaged) {
    struct {
        const char* first;
        const char* second;
        bool same;
    } cases[] = {
        {"a.jar", "a.jar", true},
        {"a.jar", "A.JAR", true},
        {"a.jar", "a.jar.", true},
        {"a.jar", "a.jar ", true},
        {"a.jar", "A.jar. .", true},
        {"lib\\a.jar", "LIB/a.jar", true},
        {"lib\\a.jar", "lib.\\a.jar", true},
        {"caf\xe9.jar", "CAF\xc9.JAR", true},                          // e and E with acute
        {"\x9a\x9c\x9e\xff.jar", "\x8a\x8c\x8e\x9f.jar", true},  // the letters of 1252 beyond Latin-1
        {"a.jar", "a.jar.bak", false},
        {"a.jar", "a.jar_", false},
        {"a.jar", ".a.jar", false},
        {"a.jar", "lib\\a.jar", false},
        {"\xdf.jar", "SS.jar", false},    // sharp s has no upper case of its own
        {"\xf7.jar", "\xd7.jar", false},  // division and multiplication signs are no letters
    };
    for (auto& c : cases) {
        bytes r = resource_of({{"first.jar", t2020, "1"}, {c.first, t2020, "2"}, {c.second, t2020, "3"}});
        embedded_resource_check check = check_embedded_resource(r.data(), r.size());
        if (c.same) {
            EXPECT_EQ(check.status, embedded_resource_status::duplicate_name) << c.first << " " << c.second;
            EXPECT_EQ(check.bad_entry, 2) << c.second;
            ASSERT_NE(check.bad_name, nullptr) << c.second;
            EXPECT_EQ(std::string(check.bad_name, check.bad_name_length), c.second);
        } else {
            EXPECT_EQ(check.status, embedded_resource_status::valid) << c.first << " " << c.second;
        }
    }
}

TEST(EmbeddedResource, EveryReservedDeviceNameIsRefusedAsFolderAndAsFile) {
    std::vector<std::string> devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* port : {"COM", "LPT"}) {
        for (char digit = '0'; digit <= '9'; ++digit) devices.push_back(std::string(port) + digit);
        for (char superscript : {'\xb9', '\xb2', '\xb3'}) devices.push_back(std::string(port) + superscript);
    }
    auto lower = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return s;
    };
    for (const std::string& device : devices) {
        for (const std::string& name : {device, lower(device), device + ".jar", lower(device) + " .txt",
                                        device + ".tar.gz", device + " "}) {
            EXPECT_FALSE(plain_file_name(name.data(), name.size())) << name;
            EXPECT_FALSE(embedded_file_name_is_safe(name.data(), name.size())) << name;
            std::string nested = "lib\\" + name + "\\a.jar";
            EXPECT_FALSE(embedded_file_name_is_safe(nested.data(), nested.size())) << nested;
        }
        // Only the whole base name is reserved.
        for (const std::string& name : {device + "x", "x" + device, device + "x.jar", "_" + device + ".jar"}) {
            EXPECT_TRUE(plain_file_name(name.data(), name.size())) << name;
            EXPECT_TRUE(embedded_file_name_is_safe(name.data(), name.size())) << name;
        }
    }
}

TEST(EmbeddedResource, GeneratorWritesTheLayoutTheLauncherReads) {
    temp_directory dir;
    dir.write("app.jar", "jar bytes");
    dir.write("notes.txt", "");
    set_filetime(dir.path() + "/app.jar", t2020);
    set_filetime(dir.path() + "/notes.txt", t1990);
    dir.write("app.cfg", "main_class = a.B\nembed = app.jar\nembed = notes.txt\n");
    std::string bundle_path = dir.path() + "/bundle";
    std::string command = std::string(TESSALY_PYTHON) + " " + TESSALY_GENERATOR + " " + dir.path() +
                          "/app.cfg --bundle " + bundle_path;
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string bundle = read_file(bundle_path);
    os::posix::set_resource_bundle(reinterpret_cast<const unsigned char*>(bundle.data()), bundle.size());
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    bool found = os::find_resource(os::resource_type_rcdata, embedded_files_resource_id, &data, &size);
    bytes resource = found ? bytes(data, data + size) : bytes();
    os::posix::set_resource_bundle(nullptr, 0);
    ASSERT_TRUE(found);
    EXPECT_EQ(resource, resource_of({{"app.jar", t2020, "jar bytes"}, {"notes.txt", t1990, ""}}));
}

TEST(EmbeddedResource, DeliveredBuildCarriesOneZeroByte) {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(os::find_resource(os::resource_type_rcdata, embedded_files_resource_id, &data, &size));
    ASSERT_EQ(size, 1u);
    EXPECT_EQ(data[0], 0);
}

// ---- extraction ------------------------------------------------------------

// Names in the extraction directory that start with the temporaries' prefix.
std::vector<std::string> temporaries(const std::string& directory) {
    std::vector<std::string> found;
    for (const auto& item : std::filesystem::directory_iterator(directory)) {
        std::string name = item.path().filename().string();
        if (name.compare(0, 11, "~kqextract-") == 0) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    return found;
}

class ExtractionTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_launcher_state();
        dir.enter();
        const char* tmp = std::getenv("TMPDIR");
        saved_tmpdir = tmp != nullptr ? tmp : "";
        had_tmpdir = tmp != nullptr;
        temp_root = dir.path() + "/temp";
        ASSERT_EQ(mkdir(temp_root.c_str(), 0755), 0);
        setenv("TMPDIR", temp_root.c_str(), 1);
        config.class_path = ".;*.jar";
        config.extract_location = 0;
        config.main_class_hex = "4F0A27";
        config.install_switch = "-install";
        config.uninstall_switch = "-uninstall";
        config.service_start_switch = "-startlauncherinservicemode";
        config.set_message(msg_access_error, "Error accessing file/directory: %s");
        config.set_message(msg_write_error, "Error writing to file/directory: %s");
        bundle.string(item_main_class, config.main_class_hex);
    }
    void TearDown() override {
        release_held_copies();
        os::posix::inject_file_fault(os::posix::file_fault::none, 0);
        os::posix::pretend_process_id(0);
        if (had_tmpdir)
            setenv("TMPDIR", saved_tmpdir.c_str(), 1);
        else
            unsetenv("TMPDIR");
        reset_launcher_state();
    }
    void install(const bytes& resource) {
        bundle.data(os::resource_type_rcdata, embedded_files_resource_id, resource);
        bundle.install();
    }
    // Runs the extraction, as a start after the previous one ended, and
    // returns what it reported on standard error.
    std::string extract(bool expect_completed = true) {
        release_held_copies();
        return extract_while_held(expect_completed);
    }
    // The same while the copies of the previous extraction are still held,
    // as a second start finds them while the first runs.
    std::string extract_while_held(bool expect_completed = true) {
        testing::internal::CaptureStderr();
        bool completed = extract_embedded_files();
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(completed, expect_completed) << err;
        return err;
    }
    std::string in_dir(const std::string& name) const { return dir.path() + "/" + name; }

    temp_directory dir;
    resource_bundle bundle;
    std::string temp_root;
    std::string saved_tmpdir;
    bool had_tmpdir = false;
};

TEST_F(ExtractionTest, NothingHappensWithoutFiles) {
    for (const bytes& r : {raw({0}), bytes()}) {
        config.extract_location = 1;
        install(r);
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(config.embedded_file_count, 0);
        EXPECT_FALSE(config.has_extract_directory);
        EXPECT_EQ(config.class_path, ".;*.jar");
        EXPECT_FALSE(exists(in_dir("4F0A27")));
    }
    resource_bundle without_resource;  // no RCDATA 16000 at all
    without_resource.string(item_main_class, "4F0A27");
    without_resource.install();
    EXPECT_EQ(extract(), "");
    EXPECT_FALSE(config.has_extract_directory);
    EXPECT_EQ(config.embedded_file_count, 0);
}

TEST_F(ExtractionTest, InstallAndUninstallSwitchesSkipTheExtractionButTheStartSwitchDoesNot) {
    install(resource_of({{"app.jar", t2020, "jar"}}));
    struct {
        const char* argument;
        bool extracted;
    } cases[] = {{"-install", false}, {"-uninstall", false}, {"-startlauncherinservicemode", true},
                 {"-INSTALL", true}, {"-install2", true}};
    for (auto& c : cases) {
        unlink(in_dir("app.jar").c_str());
        config.class_path = ".;*.jar";
        config.embedded_file_count = 0;
        config.has_first_argument = true;
        config.first_argument = c.argument;
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(exists(in_dir("app.jar")), c.extracted) << c.argument;
        EXPECT_EQ(config.embedded_file_count, c.extracted ? 1 : 0) << c.argument;
        EXPECT_EQ(config.class_path, c.extracted ? ".;*.jar;./app.jar" : ".;*.jar") << c.argument;
    }
}

TEST_F(ExtractionTest, EachLocationGivesItsDirectoryAndPaths) {
    struct {
        int location;
        std::string directory;     // as extract_directory holds it
        std::string linux_folder;  // where the files land
        bool created;
    } cases[] = {
        {0, ".", dir.path(), false},
        {1, "./4F0A27", dir.path() + "/4F0A27", true},
        {2, temp_root + "/4F0A27", temp_root + "/4F0A27", true},
        {-1, temp_root + "/4F0A27", temp_root + "/4F0A27", true},
        {7, temp_root + "/4F0A27", temp_root + "/4F0A27", true},
    };
    install(resource_of({{"app.jar", t2020, "jar bytes"}, {"lib.jar", t1990, "lib"}}));
    for (auto& c : cases) {
        config.extract_location = c.location;
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "") << c.location;
        EXPECT_TRUE(config.has_extract_directory);
        EXPECT_EQ(config.extract_directory, c.directory);
        EXPECT_EQ(config.embedded_file_count, 2);
        EXPECT_EQ(config.class_path, ".;*.jar;" + c.directory + "/app.jar;" + c.directory + "/lib.jar") << c.location;
        EXPECT_EQ(read_file(c.linux_folder + "/app.jar"), "jar bytes");
        EXPECT_EQ(read_file(c.linux_folder + "/lib.jar"), "lib");
        EXPECT_EQ(filetime_of(c.linux_folder + "/app.jar"), t2020);
        EXPECT_EQ(filetime_of(c.linux_folder + "/lib.jar"), t1990);
        unlink((c.linux_folder + "/app.jar").c_str());
        unlink((c.linux_folder + "/lib.jar").c_str());
        if (c.created) {
            EXPECT_EQ(rmdir(c.linux_folder.c_str()), 0) << c.location;
        }
    }
}

TEST_F(ExtractionTest, ClassPathGetsOneSeparatorAndNoTrailingOne) {
    install(resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "b"}}));
    struct {
        const char* before;
        const char* after;
    } cases[] = {{".;*.jar", ".;*.jar;./a.jar;./b.jar"},
                 {"lib;", "lib;./a.jar;./b.jar"},
                 {"", "./a.jar;./b.jar"},
                 {";", ";./a.jar;./b.jar"}};
    for (auto& c : cases) {
        config.class_path = c.before;
        extract();
        EXPECT_EQ(config.class_path, c.after) << c.before;
    }
    // No entries: the class path stays exactly as it was.
    install(raw({0, 0, 0, 0}));
    config.class_path = "lib;";
    EXPECT_EQ(extract(), "");
    EXPECT_EQ(config.class_path, "lib;");
    EXPECT_TRUE(config.has_extract_directory);
}

TEST_F(ExtractionTest, UpToDateMeansSameSizeAndSameTimeWhateverTheContents) {
    install(resource_of({{"app.jar", t2020, "stored!"}}));
    std::string copy = in_dir("app.jar");
    struct {
        const char* what;
        std::string contents;
        std::uint64_t filetime;
        bool rewritten;
    } cases[] = {
        {"same size and time, other bytes", "CHANGED", t2020, false},
        {"other size", "stored!!", t2020, true},
        {"other time", "stored!", t2020 + 1, true},
        {"older time", "stored!", t2001, true},
    };
    for (auto& c : cases) {
        dir.write("app.jar", c.contents);
        set_filetime(copy, c.filetime);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "") << c.what;
        EXPECT_EQ(read_file(copy), c.rewritten ? "stored!" : c.contents) << c.what;
        EXPECT_EQ(filetime_of(copy), c.rewritten ? t2020 : c.filetime) << c.what;
        EXPECT_EQ(config.class_path, ".;*.jar;./app.jar") << c.what;
    }
}

// A copy held without sharing (another instance's) is in use: neither
// rewritten nor reported. Another start that is testing the copy at the
// same moment holds it shared: that is no copy in use, and an out-of-date
// one is still replaced.
TEST_F(ExtractionTest, CopyInUseIsNeitherRewrittenNorReported) {
    install(resource_of({{"a.jar", t2020, "new"}, {"b.jar", t2020, "bbb"}}));
    for (bool shared : {false, true}) {
        dir.write("a.jar", "old contents");
        unlink(in_dir("b.jar").c_str());
        config.class_path = ".;*.jar";
        os::handle held = shared ? os::open_file_shared(in_dir("a.jar").c_str())
                                 : os::open_file_exclusive(in_dir("a.jar").c_str());
        ASSERT_NE(held, nullptr);
        EXPECT_EQ(extract(), "");
        os::close_file(held);
        EXPECT_EQ(read_file(in_dir("a.jar")), shared ? "new" : "old contents");
        EXPECT_EQ(read_file(in_dir("b.jar")), "bbb");
        EXPECT_EQ(config.class_path, ".;*.jar;./a.jar;./b.jar");
        EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>());
    }
}

TEST_F(ExtractionTest, FailureAtTheThirdOfFiveLeavesTwoWrittenAndTheClassPathAlone) {
    install(resource_of({{"a.jar", t2020, "a"},
                         {"b.jar", t2020, "b"},
                         {"missing\\c.jar", t2020, "c"},
                         {"d.jar", t2020, "d"},
                         {"e.jar", t2020, "e"}}));
    std::string err = extract(false);
    EXPECT_EQ(err, "Error writing to file/directory: ./missing/c.jar" + reason(ENOENT));
    EXPECT_TRUE(exists(in_dir("a.jar")));
    EXPECT_TRUE(exists(in_dir("b.jar")));
    EXPECT_FALSE(exists(in_dir("d.jar")));
    EXPECT_FALSE(exists(in_dir("e.jar")));
    EXPECT_EQ(config.class_path, ".;*.jar");
    EXPECT_EQ(config.embedded_file_count, 5);

    // Once the directory exists, a name with a directory part is written there.
    ASSERT_EQ(mkdir(in_dir("missing").c_str(), 0755), 0);
    EXPECT_EQ(extract(), "");
    EXPECT_EQ(read_file(in_dir("missing/c.jar")), "c");
    EXPECT_EQ(config.class_path, ".;*.jar;./a.jar;./b.jar;./missing/c.jar;./d.jar;./e.jar");
}

TEST_F(ExtractionTest, DirectoryInThePlaceOfACopyIsAWriteError) {
    install(resource_of({{"app.jar", t2020, "a"}}));
    ASSERT_EQ(mkdir(in_dir("app.jar").c_str(), 0755), 0);
    EXPECT_EQ(extract(false), "Error writing to file/directory: ./app.jar" + reason(EISDIR));
    EXPECT_EQ(config.class_path, ".;*.jar");
}

TEST_F(ExtractionTest, FailuresOfTheSystemCallsAreReportedWithTheirReason) {
    using f = os::posix::file_fault;
    struct {
        const char* what;
        f fault;
        int error;
        bool completed;
        std::uint64_t copy_time;  // of the old copy: the stored time makes it look up to date
        std::string report;
        std::string left;  // the copy's contents afterwards
    } cases[] = {
        {"size of the copy unreadable", f::file_size, EIO, true, t2020, "Internal error RC000006" + reason(EIO),
         "new"},
        {"time of the copy unreadable", f::last_write_time, EIO, true, t2020, "", "new"},
        // The old copy stays whole: the new one never took its place.
        {"write fails", f::write, ENOSPC, false, t2001, "Error writing to file/directory: ./app.jar" + reason(ENOSPC),
         "old"},
        {"short write", f::short_write, 0, false, t2001,
         "Error writing to file/directory: ./app.jar" + reason(ENOSPC), "old"},
        {"time cannot be set", f::set_last_write_time, EPERM, false, t2001,
         "Error writing to file/directory: ./app.jar" + reason(EPERM), "old"},
    };
    install(resource_of({{"app.jar", t2020, "new"}, {"next.jar", t2020, "next"}}));
    for (auto& c : cases) {
        dir.write("app.jar", "old");
        set_filetime(in_dir("app.jar"), c.copy_time);
        unlink(in_dir("next.jar").c_str());
        config.class_path = ".;*.jar";
        os::posix::inject_file_fault(c.fault, static_cast<std::uint32_t>(c.error));
        std::string err = extract(c.completed);
        os::posix::inject_file_fault(f::none, 0);
        EXPECT_EQ(err, c.report) << c.what;
        EXPECT_EQ(read_file(in_dir("app.jar")), c.left) << c.what;
        EXPECT_EQ(exists(in_dir("next.jar")), c.completed) << c.what;
        EXPECT_EQ(config.class_path, c.completed ? ".;*.jar;./app.jar;./next.jar" : ".;*.jar") << c.what;
    }
}

TEST_F(ExtractionTest, FailedWriteLeavesNoTemporaryAndTheCopyInPlaceAsItWas) {
    using f = os::posix::file_fault;
    struct {
        const char* what;
        f fault;
        int error;
    } cases[] = {{"create", f::create, EACCES},           {"write", f::write, ENOSPC},
                 {"short write", f::short_write, ENOSPC}, {"time", f::set_last_write_time, EPERM},
                 {"move into place", f::replace, EXDEV}};
    install(resource_of({{"app.jar", t2020, "new"}}));
    for (auto& c : cases) {
        for (bool old_copy : {false, true}) {
            unlink(in_dir("app.jar").c_str());
            if (old_copy) {
                dir.write("app.jar", "old");
                set_filetime(in_dir("app.jar"), t2001);
            }
            // A copy that exists but cannot be replaced is one in use: it serves unreported.
            bool in_use = old_copy && (c.fault == f::create || c.fault == f::replace);
            config.class_path = ".;*.jar";
            os::posix::inject_file_fault(c.fault, static_cast<std::uint32_t>(c.error));
            std::string err = extract(in_use);
            os::posix::inject_file_fault(f::none, 0);
            EXPECT_EQ(err, in_use ? "" : "Error writing to file/directory: ./app.jar" + reason(c.error))
                << c.what << old_copy;
            EXPECT_EQ(exists(in_dir("app.jar")), old_copy) << c.what;
            if (old_copy) {
                EXPECT_EQ(read_file(in_dir("app.jar")), "old") << c.what;
                EXPECT_EQ(filetime_of(in_dir("app.jar")), t2001) << c.what;
            }
            EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>()) << c.what << old_copy;
            EXPECT_EQ(config.class_path, in_use ? ".;*.jar;./app.jar" : ".;*.jar") << c.what;
        }
    }
}

TEST_F(ExtractionTest, TemporariesOfStartsThatEndedGoThoseBeingWrittenStay) {
    install(resource_of({{"app.jar", t2020, "new"}}));
    for (int location : {0, 1}) {
        config.extract_location = location;
        std::string folder = location == 0 ? dir.path() : in_dir("4F0A27");
        mkdir(folder.c_str(), 0700);
        std::string relative = location == 0 ? "" : "4F0A27/";
        for (const char* name : {"~kqextract-4000000-0.tmp", "~kqextract-4000001-3.tmp", "~kqextract-4000002-0.tmp",
                                 "~kqextract-x-0.tmp", "~kqextract-1-0.tmp.jar", "~kqextract--0.tmp", "notes.tmp"})
            dir.write(relative + name, "partial");
        ASSERT_EQ(mkdir((folder + "/~kqextract-4000003-0.tmp").c_str(), 0755), 0);
        os::handle writing = os::open_file_exclusive((folder + "/~kqextract-4000002-0.tmp").c_str());
        ASSERT_NE(writing, nullptr);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "");
        os::close_file(writing);
        EXPECT_EQ(temporaries(folder),
                  (std::vector<std::string>{"~kqextract--0.tmp", "~kqextract-1-0.tmp.jar", "~kqextract-4000002-0.tmp",
                                            "~kqextract-4000003-0.tmp", "~kqextract-x-0.tmp"}))
            << location;
        EXPECT_TRUE(exists(folder + "/notes.tmp"));
        EXPECT_EQ(read_file(folder + "/app.jar"), "new");
        EXPECT_EQ(config.class_path, ".;*.jar;." + std::string(location == 0 ? "" : "/4F0A27") + "/app.jar");
    }
}

TEST_F(ExtractionTest, TemporaryDirectoryThatCannotBeHadStopsBeforeTheFirstFile) {
    install(resource_of({{"app.jar", t2020, "a"}}));
    config.extract_location = 2;
    os::posix::inject_file_fault(os::posix::file_fault::temporary_directory, ENOENT);
    EXPECT_EQ(extract(false), "Error accessing file/directory: TEMP_PATH" + reason(ENOENT));
    EXPECT_FALSE(config.has_extract_directory);
    EXPECT_EQ(config.embedded_file_count, 1);
    EXPECT_EQ(config.class_path, ".;*.jar");
}

TEST_F(ExtractionTest, ExtractionDirectoryOverTheLimitIsNeverCut) {
    install(resource_of({{"app.jar", t2020, "a"}}));
    // A temporary directory long enough that the folder name passes 260 characters.
    std::string deep = temp_root;
    while (deep.size() < 240) {
        deep += "/dddddddddd";
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    setenv("TMPDIR", deep.c_str(), 1);
    config.extract_location = 2;
    config.main_class_hex = "4F0A274F0A274F0A27";
    std::string directory = deep + "/" + config.main_class_hex;
    ASSERT_GT(directory.size(), 260u);
    EXPECT_EQ(extract(false), "Error accessing file/directory: " + directory + reason(ENAMETOOLONG));
    EXPECT_FALSE(config.has_extract_directory);
    EXPECT_FALSE(exists(directory));

    // A TMPDIR that itself does not fit is a temporary directory that cannot be had.
    setenv("TMPDIR", std::string(300, 'x').c_str(), 1);
    EXPECT_EQ(extract(false), "Error accessing file/directory: TEMP_PATH" + reason(ENAMETOOLONG));
}

TEST_F(ExtractionTest, FolderNameThatIsNoPlainNameIsRefused) {
    install(resource_of({{"app.jar", t2020, "a"}}));
    struct {
        const char* folder;
        const char* directory;
    } cases[] = {{"", "./"}, {"..", "./.."}, {"a\\b", "./a\\b"}};
    config.extract_location = 1;
    for (auto& c : cases) {
        config.main_class_hex = c.folder;
        EXPECT_EQ(extract(false), std::string("Error accessing file/directory: ") + c.directory + reason(EINVAL))
            << c.folder;
        EXPECT_FALSE(config.has_extract_directory);
    }
    EXPECT_FALSE(exists(in_dir("app.jar")));
    EXPECT_FALSE(exists(dir.path() + "/../app.jar"));
}

TEST_F(ExtractionTest, PathOverTheLimitStopsAtThatFile) {
    std::string long_name(259, 'l');  // "./" and 259 characters: 261
    install(resource_of({{"a.jar", t2020, "a"}, {long_name, t2020, "l"}, {"c.jar", t2020, "c"}}));
    EXPECT_EQ(extract(false), "Error writing to file/directory: ./" + long_name + reason(ENAMETOOLONG));
    EXPECT_TRUE(exists(in_dir("a.jar")));
    EXPECT_FALSE(exists(in_dir(long_name)));
    EXPECT_FALSE(exists(in_dir("c.jar")));
    EXPECT_EQ(config.class_path, ".;*.jar");
}

// A directory whose path has exactly `length` characters, made below `parent`.
std::string directory_of_length(const std::string& parent, std::size_t length) {
    std::string path = parent;
    while (path.size() < length) {
        std::size_t left = length - path.size();
        path += "/" + std::string(left > 51 ? 40 : left - 1, 'd');
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
    }
    return path;
}

// MAX_PATH (260) counts the terminating NUL: Windows' ANSI calls take a full
// path of 259 characters, not one more. The extraction judges the path from
// the root, whatever relative path it writes through.
TEST_F(ExtractionTest, CopyIsWrittenOnlyWhenItsFullPathFitsWithItsNul) {
    std::string deep = directory_of_length(dir.path(), 200);
    ASSERT_EQ(chdir(deep.c_str()), 0);  // the executable's directory, current during the extraction
    struct {
        int location;
        std::size_t full_length;
        bool written;
    } cases[] = {{0, 259, true}, {0, 260, false}, {0, 261, false},
                 {1, 259, true}, {1, 260, false}, {1, 261, false}};
    for (auto& c : cases) {
        config.extract_location = c.location;
        config.class_path = ".;*.jar";
        std::string relative = c.location == 0 ? "." : "./4F0A27";
        std::string folder = deep + relative.substr(1);
        std::string name(c.full_length - folder.size() - 1, 'n');
        install(resource_of({{name, t2020, "x"}}));
        std::string err = extract(c.written);
        EXPECT_EQ(err, c.written ? "" : "Error writing to file/directory: " + relative + "/" + name + reason(ENAMETOOLONG))
            << c.location << " " << c.full_length;
        EXPECT_EQ(exists(folder + "/" + name), c.written) << c.location << " " << c.full_length;
        EXPECT_EQ(config.class_path, c.written ? ".;*.jar;" + relative + "/" + name : ".;*.jar");
        EXPECT_EQ(temporaries(folder), std::vector<std::string>());
        unlink((folder + "/" + name).c_str());
    }
}

// A copy whose temporary would not fit cannot be written either; one that is
// up to date needs no temporary and serves.
// The temporary's name has the same length whichever process writes it: a
// copy whose temporary just fits is written by every start, one whose
// temporary passes the limit by none.
TEST_F(ExtractionTest, CopyWhoseTemporaryWouldNotFitIsNotWritten) {
    const std::string temporary = "~kqextract-0000000000-0.tmp";
    for (std::uint32_t id : {1u, 4294967295u}) {
        SCOPED_TRACE(id);
        os::posix::pretend_process_id(id);
        std::string fits = dir.path() + "/f" + std::to_string(id % 10);
        std::string over = dir.path() + "/o" + std::to_string(id % 10);
        ASSERT_EQ(mkdir(fits.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(over.c_str(), 0755), 0);
        fits = directory_of_length(fits, 260 - 1 - 1 - temporary.size());
        over = directory_of_length(over, 260 - 1 - temporary.size());
        install(resource_of({{"a.jar", t2020, "a"}}));
        ASSERT_EQ(chdir(fits.c_str()), 0);
        EXPECT_EQ(extract(), "");
        EXPECT_TRUE(exists(fits + "/a.jar"));
        ASSERT_EQ(chdir(over.c_str()), 0);
        EXPECT_EQ(extract(false), "Error writing to file/directory: ./a.jar" + reason(ENAMETOOLONG));
        EXPECT_FALSE(exists(over + "/a.jar"));
        std::ofstream(over + "/a.jar") << "a";
        set_filetime(over + "/a.jar", t2020);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(config.class_path, ".;*.jar;./a.jar");
    }
}

// Another start may sweep the folder for leftovers at any moment: a
// temporary about to be moved into place is still held, so it stays.
TEST_F(ExtractionTest, TemporaryIsHeldUntilItIsInPlace) {
    install(resource_of({{"app.jar", t2020, "new"}}));
    before_copy_moved = [](const char*) { remove_abandoned_copies("."); };
    std::string err = extract();
    before_copy_moved = nullptr;
    EXPECT_EQ(err, "");
    EXPECT_EQ(read_file(in_dir("app.jar")), "new");
    EXPECT_EQ(temporaries(dir.path()), std::vector<std::string>());
}

// A count of 0 or less means no entries: nothing is reported, the class path
// stays, and the count is kept as read (so no cleanup process starts).
TEST_F(ExtractionTest, CountOfZeroOrLessMeansNoEntries) {
    struct {
        const char* what;
        bytes resource;
        int count;
    } cases[] = {
        {"zero", raw({0, 0, 0, 0}), 0},
        {"minus one", raw({0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {"most negative, an entry behind it", resource_of({{"a.jar", t2020, "a"}}, 0x80000000ll), INT32_MIN},
    };
    config.extract_location = 1;
    for (auto& c : cases) {
        rmdir(in_dir("4F0A27").c_str());
        config.class_path = "lib;";
        install(c.resource);
        EXPECT_EQ(extract(), "") << c.what;
        EXPECT_EQ(config.embedded_file_count, c.count) << c.what;
        EXPECT_EQ(config.class_path, "lib;") << c.what;
        EXPECT_TRUE(config.has_extract_directory) << c.what;
        EXPECT_TRUE(exists(in_dir("4F0A27"))) << c.what;
        EXPECT_FALSE(exists(in_dir("4F0A27/a.jar"))) << c.what;
    }
}

TEST_F(ExtractionTest, DamagedResourceWritesNothingAndSaysWhichEntry) {
    bytes cut_name = resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "b"}});
    cut_name.resize(cut_name.size() - 14);  // ends with "b.jar", without its zero byte
    bytes cut_data = resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "bb"}});
    cut_data.pop_back();  // the second entry claims two bytes and has one
    struct {
        const char* what;
        bytes resource;
        int count;
        std::string subject;
        int error;
    } cases[] = {
        {"header of 2 bytes", raw({1, 0}), 0, "./4F0A27", EBADMSG},
        {"count larger than the entries", resource_of({{"a.jar", t2020, "a"}}, 3), 3, "./4F0A27", EBADMSG},
        {"name without its zero byte", cut_name, 2, "./4F0A27", EBADMSG},
        {"data past the end", cut_data, 2, "./4F0A27/b.jar", EBADMSG},
        {"parent directory in a name", resource_of({{"a.jar", t2020, "a"}, {"..\\evil.jar", t2020, "x"}}), 2,
         "./4F0A27/..\\evil.jar", EINVAL},
        {"rooted name", resource_of({{"/tmp/evil.jar", t2020, "x"}}), 1, "./4F0A27//tmp/evil.jar", EINVAL},
        {"name of 261 characters", resource_of({{std::string(261, 'x'), t2020, "x"}}), 1, "./4F0A27", EINVAL},
        {"the same name twice", resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "b"}, {"A.JAR.", t2020, "c"}}),
         3, "./4F0A27/A.JAR.", EINVAL},
    };
    config.extract_location = 1;
    for (auto& c : cases) {
        config.class_path = ".;*.jar";
        config.embedded_file_count = 0;
        config.has_extract_directory = false;
        config.extract_directory.clear();
        install(c.resource);
        EXPECT_EQ(extract(false), "Error writing to file/directory: " + c.subject + reason(c.error)) << c.what;
        EXPECT_EQ(config.embedded_file_count, c.count) << c.what;
        // No "kestrin.extract.path" names the folder that was never made.
        EXPECT_FALSE(config.has_extract_directory) << c.what;
        EXPECT_EQ(config.class_path, ".;*.jar") << c.what;
        EXPECT_FALSE(exists(in_dir("4F0A27"))) << c.what;  // not even the directory
        EXPECT_FALSE(exists(in_dir("evil.jar"))) << c.what;
        EXPECT_FALSE(exists(in_dir("a.jar"))) << c.what;
    }
}

TEST_F(ExtractionTest, LoadConfigurationExtractsAsItsLastStep) {
    bundle.string(item_class_path, "lib")
        .string(item_extract_location, "0")
        .string(msg_write_error, "Error writing to file/directory: %s");
    install(resource_of({{"app.jar", t2020, "jar"}}));
    config.class_path.clear();
    load_configuration();
    EXPECT_EQ(config.class_path, "lib;./app.jar");
    EXPECT_EQ(config.embedded_file_count, 1);
    EXPECT_EQ(config.extract_directory, ".");
    EXPECT_EQ(read_file(in_dir("app.jar")), "jar");
}

// ---- cleanup ---------------------------------------------------------------

class CleanupTest : public ExtractionTest {
protected:
    void SetUp() override {
        ExtractionTest::SetUp();
        // The cleanup mode reads its settings from the resources, not the record.
        bundle.string(item_extract_location, "2");
        config.extract_location = 2;
        folder = temp_root + "/4F0A27";
    }
    // The cleanup process, once the launcher's process has ended.
    void clean_up() {
        release_held_copies();
        remove_extracted_files(0);
    }
    std::string folder;
};

TEST_F(CleanupTest, DeletesTheCopiesAndTheFolder) {
    install(resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "b"}}));
    extract();
    ASSERT_TRUE(exists(folder + "/a.jar"));
    dir.write("temp/keep", "");  // nothing beside the folder is touched
    unlink((folder + "/b.jar").c_str());  // a copy already gone is passed over
    clean_up();
    EXPECT_FALSE(exists(folder + "/a.jar"));
    EXPECT_FALSE(exists(folder));
    EXPECT_TRUE(exists(temp_root + "/keep"));
}

// In the temporary directory a file under a copy's name that is not the
// embedded file is another account's: it stays, and so does the folder.
TEST_F(CleanupTest, InTheTemporaryDirectoryOnlyTheEmbeddedFilesGo) {
    install(resource_of({{"a.jar", t2020, "aaa"}, {"b.jar", t2020, "bbb"}}));
    extract();
    release_held_copies();
    unlink((folder + "/b.jar").c_str());
    std::ofstream(folder + "/b.jar") << "BBB";
    set_filetime(folder + "/b.jar", t2020);
    clean_up();
    EXPECT_FALSE(exists(folder + "/a.jar"));
    EXPECT_EQ(read_file(folder + "/b.jar"), "BBB");
}

TEST_F(CleanupTest, TemporariesLeftByEndedStartsGoWithTheFolder) {
    install(resource_of({{"a.jar", t2020, "a"}}));
    extract();
    dir.write("temp/4F0A27/~kqextract-4000000-0.tmp", "partial");
    clean_up();
    EXPECT_FALSE(exists(folder));
}

TEST_F(CleanupTest, WaitsForTheLauncherProcessToEnd) {
    install(resource_of({{"a.jar", t2020, "a"}}));
    extract();
    int release[2];
    ASSERT_EQ(pipe(release), 0);
    pid_t launcher = fork();
    ASSERT_GE(launcher, 0);
    if (launcher == 0) {
        // The launcher ends when the test lets it.
        char byte;
        _exit(read(release[0], &byte, 1) == 1 ? 0 : 1);
    }
    close(release[0]);
    release_held_copies();  // the launcher stands for the start that holds them
    // The copies are still there while the launcher runs, however long
    // this looks; then the launcher ends.
    bool still_there = false;
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        still_there = exists(folder + "/a.jar");
        char byte = 0;
        if (write(release[1], &byte, 1) != 1) std::abort();
    });
    remove_extracted_files(static_cast<std::uint32_t>(launcher));
    ender.join();
    close(release[1]);
    int status;
    waitpid(launcher, &status, 0);
    EXPECT_TRUE(still_there);
    EXPECT_FALSE(exists(folder));
}

TEST_F(CleanupTest, CopyStillInUseStaysAndSoDoesItsFolder) {
    install(resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "b"}}));
    extract();
    release_held_copies();
    os::handle held = os::open_file_exclusive((folder + "/a.jar").c_str());
    ASSERT_NE(held, nullptr);
    clean_up();
    os::close_file(held);
    EXPECT_TRUE(exists(folder + "/a.jar"));
    EXPECT_FALSE(exists(folder + "/b.jar"));
    EXPECT_TRUE(exists(folder));
}

TEST_F(CleanupTest, DamagedOrEmptyResourceDeletesNothing) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    dir.write("temp/4F0A27/a.jar", "a");
    bytes cut = resource_of({{"a.jar", t2020, "a"}, {"b.jar", t2020, "b"}});
    cut.pop_back();
    for (const bytes& r : {raw({0}), raw({1, 0}), cut, resource_of({{"../a.jar", t2020, "a"}})}) {
        install(r);
        clean_up();
        EXPECT_TRUE(exists(folder + "/a.jar"));
    }
}

// The cleanup judges each copy's full path as the extraction did: a copy
// that fits goes; a file beyond the limit, which no start wrote (only Linux
// can put it there), is not the cleanup's either.
TEST_F(CleanupTest, DeletesOnlyCopiesWhoseFullPathFits) {
    std::string deep = directory_of_length(temp_root, 200);
    setenv("TMPDIR", deep.c_str(), 1);
    folder = deep + "/4F0A27";
    std::string fits(259 - folder.size() - 1, 'f'), over(260 - folder.size() - 1, 'o');
    install(resource_of({{fits, t2020, "f"}, {over, t2020, "o"}}));
    EXPECT_EQ(extract(false), "Error writing to file/directory: " + folder + "/" + over + reason(ENAMETOOLONG));
    EXPECT_TRUE(exists(folder + "/" + fits));
    EXPECT_FALSE(exists(folder + "/" + over));
    std::ofstream(folder + "/" + over) << "by hand";
    clean_up();
    EXPECT_FALSE(exists(folder + "/" + fits));
    EXPECT_TRUE(exists(folder + "/" + over));
}

TEST_F(CleanupTest, NoTemporaryDirectoryIsReportedAndNothingDeleted) {
    install(resource_of({{"a.jar", t2020, "a"}}));
    extract();
    os::posix::inject_file_fault(os::posix::file_fault::temporary_directory, ENOENT);
    testing::internal::CaptureStderr();
    clean_up();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Error accessing file/directory: TEMP_PATH" + reason(ENOENT));
    EXPECT_TRUE(exists(folder + "/a.jar"));
}

// ---- the temporary directory: copies held, links never followed -------------

// There, too, a copy whose temporary would not fit is not written, and one
// that is the embedded file serves without one.
TEST_F(CleanupTest, TemporaryDirectoryCopyWhoseTemporaryWouldNotFit) {
    const std::string temporary = "~kqextract-0000000000-0.tmp";
    std::string deep = directory_of_length(temp_root, 260 - 1 - temporary.size() - 7);
    setenv("TMPDIR", deep.c_str(), 1);
    folder = deep + "/4F0A27";
    ASSERT_EQ(folder.size() + 1 + temporary.size(), 260u);
    install(resource_of({{"a.jar", t2020, "a"}}));
    EXPECT_EQ(extract(false), "Error writing to file/directory: " + folder + "/a.jar" + reason(ENAMETOOLONG));
    EXPECT_FALSE(exists(folder + "/a.jar"));
    std::ofstream(folder + "/a.jar") << "a";
    set_filetime(folder + "/a.jar", t2020);
    EXPECT_EQ(extract(), "");
    EXPECT_EQ(config.class_path, ".;*.jar;" + folder + "/a.jar");
}

// Other accounts may write the temporary directory: a copy there serves
// only with the embedded bytes, whatever its size and time say.
TEST_F(CleanupTest, TemporaryDirectoryCopyServesOnlyWithTheEmbeddedBytes) {
    install(resource_of({{"app.jar", t2020, "stored!"}}));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string copy = folder + "/app.jar";
    struct {
        const char* what;
        std::string contents;
        std::uint64_t filetime;
        bool rewritten;
    } cases[] = {
        {"same size and time, other bytes", "CHANGED", t2020, true},
        {"last byte other", "stored?", t2020, true},
        {"other size", "stored!!", t2020, true},
        {"other time", "stored!", t2020 + 1, true},
        {"the embedded file", "stored!", t2020, false},
    };
    for (auto& c : cases) {
        unlink(copy.c_str());
        std::ofstream(copy, std::ios::binary) << c.contents;
        set_filetime(copy, c.filetime);
        struct stat before;
        ASSERT_EQ(stat(copy.c_str(), &before), 0);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "") << c.what;
        struct stat after;
        ASSERT_EQ(stat(copy.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.rewritten) << c.what;
        EXPECT_EQ(read_file(copy), "stored!") << c.what;
        EXPECT_EQ(filetime_of(copy), t2020) << c.what;
        EXPECT_EQ(config.class_path, ".;*.jar;" + copy) << c.what;
        EXPECT_EQ(temporaries(folder), std::vector<std::string>()) << c.what;
    }
    // A time that the copy cannot give back as it was set (Wine's, before
    // 1970) still lets the start hold the copy it has just written.
    unlink(copy.c_str());
    config.class_path = ".;*.jar";
    os::posix::inject_file_fault(os::posix::file_fault::last_write_time, EOVERFLOW);
    EXPECT_EQ(extract(), "");
    os::posix::inject_file_fault(os::posix::file_fault::none, 0);
    EXPECT_EQ(read_file(copy), "stored!");
    EXPECT_EQ(config.class_path, ".;*.jar;" + copy);
}

// A copy that another process keeps so that it cannot be replaced is used
// only when it is the embedded file, whatever its time (another build of
// the application may stamp the same bytes with another time); any other is
// reported and ends the extraction (the copy stays as it was, nothing after
// it is written). A copy used is held by this start as one it wrote.
TEST_F(CleanupTest, TemporaryDirectoryCopyHeldByAnotherIsUsedOnlyWhenVerified) {
    install(resource_of({{"a.jar", t2020, "new"}, {"b.jar", t2020, "bbb"}}));
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::string a = folder + "/a.jar", b = folder + "/b.jar";
    struct {
        const char* what;
        std::string contents;
        std::uint64_t filetime;
        bool exclusive;  // held sharing nothing, else sharing reading as a start holds it
        bool serves;
    } cases[] = {
        {"same size and time, other bytes, held as a start holds it", "old", t2020, false, false},
        {"same size, other time and bytes, held as a start holds it", "old", t2001, false, false},
        {"other bytes, held sharing nothing", "old contents", t2020, true, false},
        {"the embedded file, held sharing nothing", "new", t2020, true, false},
        {"the embedded file, held as another start holds it", "new", t2020, false, true},
        {"the embedded bytes 100 ns later, held as another start holds it", "new", t2020 + 1, false, true},
        {"the embedded bytes at another time, held as another start holds it", "new", t2001, false, true},
    };
    for (auto& c : cases) {
        unlink(a.c_str());
        unlink(b.c_str());
        std::ofstream(a, std::ios::binary) << c.contents;
        set_filetime(a, c.filetime);
        config.class_path = ".;*.jar";
        os::handle held = c.exclusive ? os::open_file_exclusive(a.c_str()) : os::open_file_held(a.c_str());
        ASSERT_NE(held, nullptr) << c.what;
        std::string err = extract(c.serves);
        os::close_file(held);
        os::handle after = os::open_file_exclusive(a.c_str());
        EXPECT_EQ(after == nullptr, c.serves) << c.what << ": held by the extraction";
        if (after != nullptr) os::close_file(after);
        EXPECT_EQ(err, c.serves ? "" : "Error writing to file/directory: " + a + reason(EBUSY)) << c.what;
        EXPECT_EQ(read_file(a), c.contents) << c.what;
        EXPECT_EQ(filetime_of(a), c.filetime) << c.what;
        EXPECT_EQ(exists(b), c.serves) << c.what;
        EXPECT_EQ(config.class_path, c.serves ? ".;*.jar;" + a + ";" + b : ".;*.jar") << c.what;
        EXPECT_EQ(temporaries(folder), std::vector<std::string>()) << c.what;
    }
}

// What the extraction hands to the class path stays as verified while the
// launcher runs: nobody replaces or deletes it, and the cleanup leaves it;
// others, a second start among them, can still read and verify it.
TEST_F(CleanupTest, VerifiedCopyCannotBeReplacedOrDeletedUntilTheLauncherEnds) {
    install(resource_of({{"a.jar", t2020, "aaa"}, {"b.jar", t2020, "bbb"}}));
    std::string other = temp_root + "/other.jar";
    for (bool written : {true, false}) {  // written by this start, or found and verified
        SCOPED_TRACE(written);
        std::string a = folder + "/a.jar";
        if (written) unlink(a.c_str());
        EXPECT_EQ(extract(), "");
        std::ofstream(other) << "planted";
        EXPECT_FALSE(os::replace_file(other.c_str(), a.c_str()));
        EXPECT_FALSE(os::delete_file(a.c_str()));
        EXPECT_EQ(os::open_file_exclusive(a.c_str()), nullptr);
        os::handle reader = os::open_file_shared(a.c_str());
        EXPECT_NE(reader, nullptr);
        os::close_file(reader);
        // A second start while the first runs.
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract_while_held(), "");
        EXPECT_EQ(config.class_path, ".;*.jar;" + a + ";" + folder + "/b.jar");
        remove_extracted_files(0);
        EXPECT_EQ(read_file(a), "aaa");
        EXPECT_TRUE(exists(folder + "/b.jar"));
    }
    // Once it has ended, the copies may go.
    clean_up();
    EXPECT_FALSE(exists(folder));
}

// A symbolic link as the folder, as a copy or under a temporary's name is
// never written through by the extraction, which stops there, nor deleted
// through (or itself) by the cleanup.
TEST_F(CleanupTest, LinksAreNeitherWrittenNorDeletedThrough) {
    const std::string temporary = "~kqextract-0000004242-0.tmp";
    os::posix::pretend_process_id(4242);
    std::string elsewhere = dir.path() + "/elsewhere";
    ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
    struct {
        const char* what;
        std::string link;    // in the temporary directory
        std::string target;  // in `elsewhere`; a missing one is a dangling link
        std::string subject;
        int error;
    } cases[] = {
        {"folder", "4F0A27", "", folder, ELOOP},
        {"copy", "4F0A27/a.jar", "victim.jar", folder + "/a.jar", ELOOP},
        {"dangling copy", "4F0A27/a.jar", "missing.jar", folder + "/a.jar", ELOOP},
        {"temporary", "4F0A27/" + temporary, "victim.jar", folder + "/a.jar", EEXIST},
    };
    install(resource_of({{"a.jar", t2020, "aaa"}, {"b.jar", t2020, "bbb"}}));
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        for (const char* name : {"a.jar", "b.jar", "victim.jar"})
            std::ofstream(elsewhere + "/" + name) << "theirs";
        if (c.target.empty()) {
            ASSERT_EQ(symlink(elsewhere.c_str(), folder.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            ASSERT_EQ(symlink((elsewhere + "/" + c.target).c_str(), (temp_root + "/" + c.link).c_str()), 0);
        }
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(false), "Error writing to file/directory: " + c.subject + reason(c.error));
        EXPECT_EQ(config.class_path, ".;*.jar");
        clean_up();
        struct stat st;
        EXPECT_EQ(lstat((temp_root + "/" + c.link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        for (const char* name : {"a.jar", "b.jar", "victim.jar"})
            EXPECT_EQ(read_file(elsewhere + "/" + name), "theirs") << name;
        EXPECT_FALSE(exists(elsewhere + "/missing.jar"));
        EXPECT_FALSE(exists(elsewhere + "/" + temporary));
    }
}

// ---- the temporary directory: folders of this account only ------------------

uid_t other_user() {
    const passwd* nobody = getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

mode_t mode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

ino_t inode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> names_in(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(directory)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// The folders that `folder` was set aside as: its path, a dash and 32
// hexadecimal digits.
std::vector<std::string> set_aside(const std::string& folder) {
    std::string prefix = folder.substr(folder.rfind('/') + 1) + "-";
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(folder.substr(0, folder.rfind('/')))) {
        std::string name = e.path().filename();
        if (name.size() == prefix.size() + 32 && name.compare(0, prefix.size(), prefix) == 0 &&
            name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos)
            found.push_back(e.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

// The folder is used as it is only when no other account can ever have
// opened it: the start's own, or one found private (owned by this user or
// root, mode 0700). One of those owners that lets in group or others is set
// aside under its name, a dash and 32 hexadecimal digits, with all it holds
// untouched, and a new folder made in its place; another user's is neither
// used nor emptied by the cleanup, even of the copies a start put there.
TEST_F(CleanupTest, FolderIsUsedOnlyWhenPrivateFromItsCreation) {
    install(resource_of({{"a.jar", t2020, "aaa"}, {"b.jar", t2020, "bbb"}}));
    enum class outcome { used, set_aside, refused };
    struct {
        const char* what;
        bool made_first;
        mode_t mode;
        bool other_owner;
        outcome expected;
    } cases[] = {
        {"made by the start", false, 0, false, outcome::used},
        {"this user's, private", true, 0700, false, outcome::used},
        {"this user's, open to all", true, 0777, false, outcome::set_aside},
        {"this user's, read by all", true, 0755, false, outcome::set_aside},
        {"this user's, open to its group", true, 0770, false, outcome::set_aside},
        {"this user's, listed by others only", true, 0704, false, outcome::set_aside},
        {"another user's", true, 0700, true, outcome::refused},
        {"another user's, open to all", true, 0777, true, outcome::refused},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        for (const std::string& aside : set_aside(folder)) std::filesystem::remove_all(aside);
        config.class_path = ".;*.jar";
        ino_t found = 0;
        if (c.made_first) {
            ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
            // What a start of that user would have put there, and more.
            std::ofstream(folder + "/a.jar") << "aaa";
            set_filetime(folder + "/a.jar", t2020);
            std::ofstream(folder + "/keep.txt") << "kept";
            ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
            if (c.other_owner) {
                ASSERT_EQ(chown(folder.c_str(), other_user(), static_cast<gid_t>(-1)), 0);
            }
            found = inode_of(folder);
        }
        if (c.expected == outcome::refused) {
            EXPECT_EQ(extract(false), "Error writing to file/directory: " + folder + reason(EACCES));
            EXPECT_EQ(config.class_path, ".;*.jar");
            EXPECT_EQ(inode_of(folder), found);
            EXPECT_EQ(mode_of(folder), c.mode);
            EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a.jar", "keep.txt"}));
            EXPECT_EQ(set_aside(folder), std::vector<std::string>());
            clean_up();
            EXPECT_EQ(read_file(folder + "/a.jar"), "aaa");
            continue;
        }
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(config.class_path, ".;*.jar;" + folder + "/a.jar;" + folder + "/b.jar");
        EXPECT_EQ(mode_of(folder), 0700u);
        std::vector<std::string> asides = set_aside(folder);
        if (c.expected == outcome::used) {
            EXPECT_EQ(asides, std::vector<std::string>());
            if (c.made_first) {
                EXPECT_EQ(inode_of(folder), found);
            }
            std::vector<std::string> held = {"a.jar", "b.jar"};
            if (c.made_first) held.push_back("keep.txt");
            EXPECT_EQ(names_in(folder), held);
        } else {
            // The old folder went aside whole, as it was: nothing in it was
            // looked at, changed or deleted.
            ASSERT_EQ(asides.size(), 1u);
            EXPECT_EQ(inode_of(asides[0]), found);
            EXPECT_EQ(mode_of(asides[0]), c.mode);
            EXPECT_EQ(names_in(asides[0]), (std::vector<std::string>{"a.jar", "keep.txt"}));
            EXPECT_EQ(read_file(asides[0] + "/keep.txt"), "kept");
            EXPECT_NE(inode_of(folder), found);
            EXPECT_EQ(names_in(folder), (std::vector<std::string>{"a.jar", "b.jar"}));
        }
        // A second start uses the folder as the first left it.
        ino_t used = inode_of(folder);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(inode_of(folder), used);
        EXPECT_EQ(set_aside(folder), asides);
        clean_up();
        EXPECT_EQ(exists(folder), c.made_first && c.expected == outcome::used);  // keep.txt keeps it
        EXPECT_FALSE(exists(folder + "/a.jar"));
        for (const std::string& aside : asides) EXPECT_EQ(names_in(aside), (std::vector<std::string>{"a.jar", "keep.txt"}));
    }
}

// The cleanup empties only a folder that is private: one that lets in
// group or others, even this user's with the start's copies in it, is left
// with all it holds.
TEST_F(CleanupTest, CleanupEmptiesOnlyAPrivateFolder) {
    install(resource_of({{"a.jar", t2020, "aaa"}}));
    for (mode_t mode : {0700, 0750, 0705, 0777}) {
        SCOPED_TRACE(mode);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "");
        ASSERT_EQ(chmod(folder.c_str(), mode), 0);
        clean_up();
        EXPECT_EQ(exists(folder + "/a.jar"), mode != 0700);
        EXPECT_EQ(exists(folder), mode != 0700);
        std::filesystem::remove_all(folder);
    }
}

// A folder open to others that cannot be set aside stops the extraction
// with the folder's path and the reason: nothing is written into it, and it
// stays where and as it is. Another open that holds it (as another program
// would, without delete sharing on Windows), or that keeps the turn of its
// set-aside natively, is waited for a few turns only.
TEST_F(CleanupTest, FolderThatCannotBeSetAsideStopsTheExtraction) {
    install(resource_of({{"a.jar", t2020, "aaa"}}));
    enum class cause { held, turn_kept, rename_fails, no_random };
    struct {
        const char* what;
        cause why;
        int error;
    } cases[] = {
        {"held by another open", cause::held, EBUSY},
        {"its set-aside turn kept by another open", cause::turn_kept, EBUSY},
        {"the rename fails", cause::rename_fails, EXDEV},
        {"no random name", cause::no_random, ENOSYS},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        std::ofstream(folder + "/keep.txt") << "kept";
        ino_t found = inode_of(folder);
        os::handle holder = c.why == cause::held ? os::open_directory_held(folder.c_str()) : nullptr;
        int turn = c.why == cause::turn_kept ? open(folder.c_str(), O_RDONLY | O_DIRECTORY) : -1;
        if (turn >= 0) {
            ASSERT_EQ(flock(turn, LOCK_EX), 0);
        }
        if (c.why == cause::rename_fails) os::posix::inject_file_fault(os::posix::file_fault::set_aside, EXDEV);
        if (c.why == cause::no_random) os::posix::fail_random_bytes(true);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(false), "Error writing to file/directory: " + folder + reason(c.error));
        os::close_file(holder);
        if (turn >= 0) close(turn);
        os::posix::inject_file_fault(os::posix::file_fault::none, 0);
        os::posix::fail_random_bytes(false);
        EXPECT_EQ(config.class_path, ".;*.jar");
        EXPECT_EQ(inode_of(folder), found);
        EXPECT_EQ(mode_of(folder), 0777u);
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(set_aside(folder), std::vector<std::string>());
        // Once nothing stands in the way, the next start sets it aside.
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "");
        EXPECT_EQ(set_aside(folder).size(), 1u);
        for (const std::string& aside : set_aside(folder)) std::filesystem::remove_all(aside);
    }
}

// The name a folder goes aside under is never taken from anything there,
// not even an empty folder, which a plain rename would replace.
TEST_F(CleanupTest, SetAsideNeverReplacesWhatHoldsTheNewName) {
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    std::string taken = folder + "-" + std::string(32, 'a');
    for (bool empty : {true, false}) {
        SCOPED_TRACE(empty);
        std::filesystem::remove_all(taken);
        ASSERT_EQ(mkdir(taken.c_str(), 0700), 0);
        if (!empty) std::ofstream(taken + "/theirs") << "theirs";
        ino_t found = inode_of(folder), there = inode_of(taken);
        EXPECT_FALSE(os::set_directory_aside(folder.c_str(), taken.c_str()));
        EXPECT_EQ(os::last_error(), static_cast<std::uint32_t>(EEXIST));
        EXPECT_EQ(inode_of(folder), found);
        EXPECT_EQ(inode_of(taken), there);
    }
}

// ---- starts that race on a folder open to others ------------------------------

// Where a forked start stops the first time it gets there: just before it
// sets the folder aside (having found it open to others); within the set
// aside, once it has opened the folder, when it finds another set-aside of
// that folder in progress and gives way to it, once it has found that the
// path still names the folder, or once it has renamed it; or just before it
// opens the folder, having tried to make it.
enum class hold_at {
    nowhere,
    folder_set_aside,
    set_aside_opened,
    set_aside_gave_way,
    set_aside_compared,
    set_aside_renamed,
    folder_opened
};

// A start in a process of its own. Held, it says so at that moment and
// waits there until released. It reports whether it completed and the class
// path it got.
class forked_start {
public:
    explicit forked_start(hold_at moment) {
        if (pipe(to_child_) != 0 || pipe(from_child_) != 0) std::abort();
        pid_ = fork();
        if (pid_ != 0) {
            close(to_child_[0]);
            close(from_child_[1]);
            return;
        }
        close(to_child_[1]);
        close(from_child_[0]);
        channel_in = to_child_[0];
        channel_out = from_child_[1];
        switch (moment) {
            case hold_at::nowhere:
                break;
            case hold_at::folder_set_aside:
                before_folder_set_aside = hold_here;
                break;
            case hold_at::folder_opened:
                before_folder_opened = hold_here;
                break;
            case hold_at::set_aside_opened:
                hold_within_set_aside(os::posix::set_aside_step::opened);
                break;
            case hold_at::set_aside_gave_way:
                hold_within_set_aside(os::posix::set_aside_step::gave_way);
                break;
            case hold_at::set_aside_compared:
                hold_within_set_aside(os::posix::set_aside_step::compared);
                break;
            case hold_at::set_aside_renamed:
                hold_within_set_aside(os::posix::set_aside_step::renamed);
                break;
        }
        bool completed = extract_embedded_files();
        std::string report = (completed ? "1" : "0") + config.class_path;
        _exit(write(channel_out, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0 : 3);
    }
    // Waits until the start is held at the seam; false when it ended first.
    bool wait_until_held() {
        char byte = 0;
        if (read(from_child_[0], &byte, 1) != 1 || byte != 'h') return false;
        return true;
    }
    void release() {
        char byte = 'r';
        if (write(to_child_[1], &byte, 1) != 1) std::abort();
    }
    // What the start reported once it ended: "1" or "0", then its class path.
    std::string finish() {
        close(to_child_[1]);
        std::string report;
        char buffer[512];
        for (ssize_t n; (n = read(from_child_[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
        close(from_child_[0]);
        int status = 0;
        waitpid(pid_, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " (status " + std::to_string(status) + ")";
        return report;
    }

private:
    static void hold_here(const char*) {
        static bool held = false;
        if (held) return;
        held = true;
        char byte = 'h';
        if (write(channel_out, &byte, 1) != 1 || read(channel_in, &byte, 1) != 1) _exit(4);
    }
    static void hold_within_set_aside(os::posix::set_aside_step step) {
        held_step = step;
        os::posix::observe_set_aside([](const char* path, os::posix::set_aside_step reached) {
            if (reached == held_step) hold_here(path);
        });
    }
    static int channel_in;
    static int channel_out;
    static os::posix::set_aside_step held_step;
    pid_t pid_ = -1;
    int to_child_[2] = {-1, -1};
    int from_child_[2] = {-1, -1};
};
int forked_start::channel_in = -1;
int forked_start::channel_out = -1;
os::posix::set_aside_step forked_start::held_step = os::posix::set_aside_step::opened;

// Starts that find the same folder open to others all succeed with the new
// private folder, whichever sets the old one aside, and it goes aside once,
// whole. Each moment between them is reached by holding one start at the
// seam before its rename: another has set the folder aside and made the new
// one (and holds it) meanwhile, or has set it aside only; or both have
// found the old folder open before either set it aside. Later moments too:
// one that has opened the old folder to set it aside finds another's new
// folder at the name by the time it would rename, and leaves it; one about
// to open the folder finds it just set aside, and makes the new one itself;
// one that would set it aside while another is between its comparison and
// its rename gives way, and looks again once that one has ended.
TEST_F(CleanupTest, StartsRacingOnAFolderOpenToOthersAllSucceed) {
    install(resource_of({{"a.jar", t2020, "aaa"}, {"b.jar", t2020, "bbb"}}));
    const std::string expected = "1.;*.jar;" + folder + "/a.jar;" + folder + "/b.jar";
    auto open_folder = [&] {
        std::filesystem::remove_all(folder);
        for (const std::string& aside : set_aside(folder)) std::filesystem::remove_all(aside);
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
        std::ofstream(folder + "/keep.txt") << "kept";
    };
    auto set_aside_once_whole = [&] {
        std::vector<std::string> asides = set_aside(folder);
        ASSERT_EQ(asides.size(), 1u);
        EXPECT_EQ(names_in(asides[0]), std::vector<std::string>{"keep.txt"});
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(read_file(folder + "/a.jar"), "aaa");
        EXPECT_EQ(read_file(folder + "/b.jar"), "bbb");
    };
    // The new folder that the other start left serves the one held until
    // now as it is: it is neither set aside nor made again.
    auto released_last_keeps_the_new_folder = [&](forked_start& held) {
        ino_t made = inode_of(folder);
        held.release();
        EXPECT_EQ(held.finish(), expected);
        EXPECT_EQ(inode_of(folder), made);
        set_aside_once_whole();
    };
    // One start held while another runs to its end, sets the folder aside
    // and makes the new one; then the held one goes on.
    struct {
        const char* what;
        hold_at held;
    } held_while_another_runs[] = {
        {"another start sets it aside while one waits to", hold_at::folder_set_aside},
        {"another start sets it aside and makes the new one while one has it open to set aside",
         hold_at::set_aside_opened},
    };
    for (auto& c : held_while_another_runs) {
        SCOPED_TRACE(c.what);
        open_folder();
        forked_start held(c.held);
        ASSERT_TRUE(held.wait_until_held());
        forked_start other(hold_at::nowhere);
        EXPECT_EQ(other.finish(), expected);
        released_last_keeps_the_new_folder(held);
    }
    {
        SCOPED_TRACE("both found it open, then one sets it aside, then the other");
        open_folder();
        forked_start first(hold_at::folder_set_aside), second(hold_at::folder_set_aside);
        ASSERT_TRUE(first.wait_until_held());
        ASSERT_TRUE(second.wait_until_held());
        first.release();
        EXPECT_EQ(first.finish(), expected);
        second.release();
        EXPECT_EQ(second.finish(), expected);
        set_aside_once_whole();
    }
    {
        SCOPED_TRACE("another start has set it aside and not yet made the new one");
        open_folder();
        forked_start waiting(hold_at::folder_set_aside);
        ASSERT_TRUE(waiting.wait_until_held());
        ASSERT_EQ(rename(folder.c_str(), (folder + "-" + std::string(32, '0')).c_str()), 0);
        waiting.release();
        EXPECT_EQ(waiting.finish(), expected);
        set_aside_once_whole();
    }
    // One start held first, then another; the first goes on to its end,
    // then the other.
    struct {
        const char* what;
        hold_at first, second;
        bool gone_while_held;
    } held_in_turn[] = {
        {"another start sets it aside between one's attempt to make it and its open", hold_at::folder_opened,
         hold_at::set_aside_renamed, true},
        {"another start would set it aside while one is between its comparison and its rename",
         hold_at::set_aside_compared, hold_at::set_aside_gave_way, false},
    };
    for (auto& c : held_in_turn) {
        SCOPED_TRACE(c.what);
        open_folder();
        forked_start first(c.first);
        ASSERT_TRUE(first.wait_until_held());
        forked_start second(c.second);
        ASSERT_TRUE(second.wait_until_held());
        EXPECT_EQ(exists(folder), !c.gone_while_held);
        first.release();
        EXPECT_EQ(first.finish(), expected);
        released_last_keeps_the_new_folder(second);
    }
    {
        SCOPED_TRACE("many at once, unheld");
        for (int round = 0; round < 3; ++round) {
            open_folder();
            std::vector<std::unique_ptr<forked_start>> starts;
            for (int i = 0; i < 8; ++i) starts.push_back(std::make_unique<forked_start>(hold_at::nowhere));
            for (auto& start : starts) EXPECT_EQ(start->finish(), expected);
            set_aside_once_whole();
        }
    }
}

// An open or a rename of the folder that found nothing at its path means
// that it was set aside or removed meanwhile, whatever the path names by the
// time anyone looks: a third start may have made the new folder already.
// The start looks again; it does not stop with the error.
TEST_F(CleanupTest, FolderFoundGoneIsLookedAtAgainWhateverIsThereNow) {
    install(resource_of({{"a.jar", t2020, "aaa"}}));
    static int turns;
    // The second turn at the seam finds the folder there again.
    void (*found_again)(const char*) = [](const char*) {
        if (++turns == 2) os::posix::inject_file_fault(os::posix::file_fault::none, 0);
    };
    struct {
        const char* what;
        os::posix::file_fault fails;
        void (**seam)(const char*);
        mode_t mode;
        std::size_t set_aside;
    } cases[] = {
        {"its open", os::posix::file_fault::open_directory, &before_folder_opened, 0700, 0},
        {"its set-aside", os::posix::file_fault::set_aside, &before_folder_set_aside, 0777, 1},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        for (const std::string& aside : set_aside(folder)) std::filesystem::remove_all(aside);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        turns = 0;
        *c.seam = found_again;
        os::posix::inject_file_fault(c.fails, ENOENT);
        config.class_path = ".;*.jar";
        EXPECT_EQ(extract(), "");
        *c.seam = nullptr;
        os::posix::inject_file_fault(os::posix::file_fault::none, 0);
        EXPECT_EQ(config.class_path, ".;*.jar;" + folder + "/a.jar");
        EXPECT_EQ(read_file(folder + "/a.jar"), "aaa");
        EXPECT_EQ(mode_of(folder), 0700u);
        EXPECT_EQ(set_aside(folder).size(), c.set_aside);
    }
}

// Every folder between the extraction folder and a copy passes the same
// test: a link, or another user's folder, stops the extraction there, and
// the cleanup deletes nothing in it or through it. This user's folder
// serves, with or without the start's copies in it already.
TEST_F(CleanupTest, FolderOnACopysPathPassesTheSameTest) {
    std::string elsewhere = dir.path() + "/elsewhere";
    install(resource_of({{"a.jar", t2020, "aaa"}, {"lib\\b.jar", t2020, "bbb"}, {"lib\\c.jar", t2020, "ccc"}}));
    enum class lib_kind { this_users, other_users, link, dangling_link };
    struct {
        const char* what;
        lib_kind kind;
        int error;  // 0: the folder serves
    } cases[] = {
        {"this user's", lib_kind::this_users, 0},
        {"another user's", lib_kind::other_users, EACCES},
        {"a link to a folder", lib_kind::link, ELOOP},
        {"a link to nothing", lib_kind::dangling_link, ELOOP},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(elsewhere);
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        std::string lib = folder + "/lib";
        std::string holder = c.kind == lib_kind::link ? elsewhere : c.kind == lib_kind::dangling_link ? elsewhere + "/gone" : lib;
        if (c.kind == lib_kind::link || c.kind == lib_kind::dangling_link) {
            ASSERT_EQ(symlink(holder.c_str(), lib.c_str()), 0);
        } else {
            ASSERT_EQ(mkdir(lib.c_str(), 0755), 0);
        }
        if (c.kind != lib_kind::dangling_link) {
            // A start's copy, as the cleanup would delete it.
            std::ofstream(holder + "/b.jar") << "bbb";
            set_filetime(holder + "/b.jar", t2020);
        }
        if (c.kind == lib_kind::other_users) {
            ASSERT_EQ(chown(lib.c_str(), other_user(), static_cast<gid_t>(-1)), 0);
        }
        config.class_path = ".;*.jar";
        if (c.error != 0) {
            EXPECT_EQ(extract(false), "Error writing to file/directory: " + lib + reason(c.error));
            EXPECT_EQ(config.class_path, ".;*.jar");
            EXPECT_FALSE(exists(holder + "/c.jar"));
            EXPECT_EQ(temporaries(folder), std::vector<std::string>());
        } else {
            EXPECT_EQ(extract(), "");
            EXPECT_EQ(config.class_path, ".;*.jar;" + folder + "/a.jar;" + lib + "/b.jar;" + lib + "/c.jar");
            EXPECT_EQ(read_file(lib + "/c.jar"), "ccc");
        }
        clean_up();
        EXPECT_FALSE(exists(folder + "/a.jar"));
        EXPECT_EQ(exists(holder + "/b.jar"), c.error != 0 && c.kind != lib_kind::dangling_link);
        EXPECT_FALSE(exists(holder + "/c.jar"));
    }
}

// ---- the process calls of the native OS layer ------------------------------

TEST(ChildProcess, DetachedStartRunsTheProgramWithItsWords) {
    temp_directory dir;
    std::string out = dir.path() + "/out";
    std::string line = "\"/bin/sh\" -c \"echo started $0 > " + out + "\" \"two words\"";
    ASSERT_TRUE(os::start_detached_process("/bin/sh", line.c_str()));
    // The detached program writes when it gets to it; a minute is for one
    // that never does.
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (read_file(out).find('\n') == std::string::npos && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(read_file(out), "started two words\n");
    EXPECT_FALSE(os::start_detached_process("/nonexistent/program", "\"/nonexistent/program\""));
}

TEST(ChildProcess, WaitOnAProcessThatCannotBeOpenedIsNoWait) {
    EXPECT_EQ(os::open_process_for_wait(0), nullptr);
    EXPECT_EQ(os::open_process_for_wait(0xFFFFFFFFu), nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) _exit(0);
    int status;
    waitpid(child, &status, 0);
    EXPECT_EQ(os::open_process_for_wait(static_cast<std::uint32_t>(child)), nullptr);  // gone and reaped

    os::handle self = os::open_process_for_wait(static_cast<std::uint32_t>(getpid()));
    ASSERT_NE(self, nullptr);
    EXPECT_FALSE(os::wait_for_process(self, 50));  // a time-out
    os::close_process(self);
}

}  // namespace
