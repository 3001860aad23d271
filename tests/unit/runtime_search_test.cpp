// The Java runtime search over the in-memory registry and real files in a
// temporary tree.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launcher/config.h"
#include "launcher/runtime_search.h"
#include "os/posix/hooks.h"
#include "os/posix/memory_registry.h"
#include "tests/unit/temp_tree.h"

namespace {

constexpr os::registry_root hklm = os::registry_root::local_machine;
constexpr const char* runtime_lib = "<RuntimeLib>";

class RuntimeSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_config_ = config;
        config.launch_kind = launch_kind_console;
        config.service_mode = false;
        config.min_java_version = "0x00010005";
        config.jvm_path_list.clear();
        config.jre_search_order = "012345";
        registry_java_home[0] = '\0';
        default_jvm_subpath = nullptr;
        // The in-memory registry is a fixture member, so it outlives the hook; TearDown uninstalls
        // it before the members are destroyed.
        os::posix::use_memory_registry(&registry);
        if (const char* home = std::getenv("JAVA_HOME")) saved_java_home_ = home;
        // JAVA_HOME is removed so that method "5" sees only what a test sets; any earlier value is
        // kept and restored in TearDown.
        unsetenv("JAVA_HOME");
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd_ = cwd;
        // Running inside the tree makes relative path-list entries such as "bin/client/jvm.dll"
        // resolve to files the test created.
        ASSERT_EQ(chdir(tree.root().c_str()), 0);
    }
    void TearDown() override {
        EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
        if (saved_java_home_) setenv("JAVA_HOME", saved_java_home_->c_str(), 1);
        os::posix::use_memory_registry(nullptr);
        config = saved_config_;
    }

    // A version below key `index`; each value only when given.
    void version(int index, const std::string& name, std::optional<std::string> java_home,
                 std::optional<std::string> runtime = std::nullopt) {
        // Key paths use a backslash separator; the row table below places versions under key
        // indices 0 to 5.
        std::string path = std::string(java_registry_keys[index]) + "\\" + name;
        registry.create(hklm, path.c_str());
        // A value left out is not created at all, which differs from an empty string: other tests
        // pass "" to get an empty JavaHome.
        if (java_home) registry.set_string(hklm, path.c_str(), "JavaHome", *java_home);
        if (runtime) registry.set_string(hklm, path.c_str(), "RuntimeLib", *runtime);
    }
    void current_version(int index, const std::string& name) {
        // CurrentVersion sits on the key itself and names one of its subkeys.
        registry.set_string(hklm, java_registry_keys[index], "CurrentVersion", name);
    }

    // The search's result, or "<none>". The area is a heap block of exactly
    // `size` bytes, so that the sanitizer sees a write past its end.
    std::string find(std::size_t size = max_path) {
        // The 0x7f fill means the area holds no zero byte, so a result string ends only where the
        // search itself wrote a terminator.
        std::unique_ptr<char[]> area(new char[size]);
        std::memset(area.get(), '\x7f', size);
        // On failure the area is not read, so whatever the search left there does not matter.
        return find_java_runtime(area.get(), size) ? std::string(area.get()) : std::string("<none>");
    }

    temp_tree tree;
    os::posix::memory_registry registry;

private:
    launcher_config saved_config_;
    std::optional<std::string> saved_java_home_;
    std::string saved_cwd_;
};

// Which file each method finds: one version 1.6 below one key, whose
// JavaHome is set and whose RuntimeLib names a file that exists only where
// the row asks for it.
TEST_F(RuntimeSearchTest, EachMethodTriesItsKeysAndSubPaths) {
    // Each row sets the search order, the key index for version 1.6, the one file that exists,
    // whether the search should find it, and what default_jvm_subpath must hold afterwards
    // (nullptr for none).
    struct row {
        const char* order;
        int key;
        const char* file;  // the file that exists: RuntimeLib or below JavaHome
        bool found;
        const char* subpath_after;
    } rows[] = {
        {"1", 0, runtime_lib, true, nullptr},
        {"1", 1, runtime_lib, true, nullptr},
        {"1", 2, runtime_lib, true, nullptr},
        {"1", 3, runtime_lib, false, nullptr},
        {"1", 0, "jre/bin/client/jvm.dll", false, nullptr},  // no sub-path in force yet
        {"2", 3, runtime_lib, true, "jre\\bin\\client\\jvm.dll"},
        {"2", 3, "jre/bin/client/jvm.dll", true, "jre\\bin\\client\\jvm.dll"},
        {"2", 5, "jre/bin/jrockit/jvm.dll", true, "jre\\bin\\jrockit\\jvm.dll"},
        {"2", 5, "jre/bin/client/jvm.dll", false, "jre\\bin\\jrockit\\jvm.dll"},
        {"2", 4, runtime_lib, false, "jre\\bin\\jrockit\\jvm.dll"},
        {"2", 0, runtime_lib, false, "jre\\bin\\jrockit\\jvm.dll"},
        {"3", 3, "jre/bin/server/jvm.dll", true, "jre\\bin\\server\\jvm.dll"},
        {"3", 3, "jre/bin/client/jvm.dll", false, "jre\\bin\\server\\jvm.dll"},
        {"3", 5, runtime_lib, false, "jre\\bin\\server\\jvm.dll"},
        {"4", 3, "jre/bin/classic/jvm.dll", true, "jre\\bin\\classic\\jvm.dll"},
        {"4", 4, "jre/bin/classic/jvm.dll", true, "jre\\bin\\classic\\jvm.dll"},
        {"4", 4, runtime_lib, true, "jre\\bin\\classic\\jvm.dll"},
        {"4", 5, runtime_lib, false, "jre\\bin\\classic\\jvm.dll"},
        {"31", 0, "jre/bin/server/jvm.dll", true, "jre\\bin\\server\\jvm.dll"},
        {"41", 1, "jre/bin/classic/jvm.dll", true, "jre\\bin\\classic\\jvm.dll"},
        {"9x1", 2, runtime_lib, true, nullptr},
        {"9x", 2, runtime_lib, false, nullptr},
        {"", 0, runtime_lib, false, nullptr},
        {"05", 0, runtime_lib, false, nullptr},
    };
    // Read together, the rows say this. Method "1" takes RuntimeLib under keys 0 to 2 and uses no
    // sub-path. "2" tries key 3 with the client sub-path and key 5 with the JRockit one, and
    // leaves the last in force. "3" and "4" put the server and classic sub-paths in force, which a
    // later "1" then appends to JavaHome. Unknown characters such as "9x" are skipped.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string("order \"") + r.order + "\", key " + std::to_string(r.key) + ", " + r.file);
        registry = {};
        default_jvm_subpath = nullptr;
        // Files from the previous row are removed, so exactly one candidate exists in each row.
        std::filesystem::remove_all(tree.path("home"));
        std::filesystem::remove_all(tree.path("lib"));
        config.jre_search_order = r.order;
        std::string home = tree.dir("home");
        std::string lib = tree.path("lib/jvm.dll");
        version(r.key, "1.6", home, lib);
        std::string expected = r.file == runtime_lib ? tree.file("lib/jvm.dll") : tree.file("home/" + std::string(r.file));
        // Stdout is captured and dropped because some methods print each candidate they try.
        testing::internal::CaptureStdout();
        std::string found = find();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(found, r.found ? expected : "<none>");
        // default_jvm_subpath is a global that survives the search, so this checks which sub-path
        // was last put in force.
        EXPECT_STREQ(default_jvm_subpath != nullptr ? default_jvm_subpath : "<none>",
                     r.subpath_after != nullptr ? r.subpath_after : "<none>");
    }
}

TEST_F(RuntimeSearchTest, CurrentVersionComesFirstThenAgainAmongTheSubkeys) {
    std::vector<std::string> reads;
    // read_log records each value read, as "key:value", in order.
    registry.read_log = &reads;
    config.jre_search_order = "1";
    // No RuntimeLib is given and method "1" adds no sub-path, so every version fails and the whole
    // read sequence takes place.
    std::string home = tree.dir("home");  // nothing below it exists
    current_version(0, "1.6");
    version(0, "1.4", home);
    version(0, "1.5", home);
    version(0, "1.6", home);
    EXPECT_EQ(find(), "<none>");
    std::string key = java_registry_keys[0];
    std::vector<std::string> expected = {
        key + ":CurrentVersion",
        key + "\\1.6:JavaHome", key + "\\1.6:RuntimeLib",  // CurrentVersion
        key + "\\1.5:JavaHome", key + "\\1.5:RuntimeLib",  // 1.4 fails the filter unread
        key + "\\1.6:JavaHome", key + "\\1.6:RuntimeLib",
    };
    // The log is trimmed to the expected length, so only the leading reads are compared; a shorter
    // log still fails the comparison.
    reads.resize(std::min(reads.size(), expected.size()));
    EXPECT_EQ(reads, expected);
}

TEST_F(RuntimeSearchTest, CurrentVersionWinsOverAnEarlierSubkey) {
    config.jre_search_order = "1";
    // Both versions pass the filter and 1.6 is listed first, yet CurrentVersion sends the search
    // to 1.7 before any enumeration.
    version(0, "1.6", "", tree.file("six/jvm.dll"));
    version(0, "1.7", "", tree.file("seven/jvm.dll"));
    current_version(0, "1.7");
    EXPECT_EQ(find(), tree.path("seven/jvm.dll"));
}

TEST_F(RuntimeSearchTest, VersionFilterComparesTheFirstAndThirdCharacters) {
    struct {
        const char* minimum;
        const char* version;
        bool passes;
    } cases[] = {
        {"0x00010005", "1.5.0", true},  {"0x00010005", "1.6", true},   {"0x00010005", "1.6.0_20", true},
        {"0x00010005", "1.4.2", false}, {"0x00010005", "2.0", false},  {"0x00010005", "1.10", false},
        {"0x00010005", "1", false},     {"0x00010005", "9", false},    {"0x00010005", "1.", false},
        {"0x00010005", "", false},      {"0x00020000", "1.9", false},  {"0x00020000", "2.0", true},
        {"0x00010015", "1.5", true},  // only the lowest four bits count
        {"none", "0.0", true},          {"none", "x", false},
    };
    // Every case shares this one file as RuntimeLib, so a version that passes the filter also has
    // a runtime to find, and the result follows the filter alone.
    tree.file("jvm.dll");
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.minimum) + " " + c.version);
        registry = {};
        config.min_java_version = c.minimum;
        std::string key = java_registry_keys[0];
        registry.set_string(hklm, (key + "\\" + c.version).c_str(), "RuntimeLib", tree.path("jvm.dll"));
        // The key is copied into an area of key_path_size bytes before it is handed to the
        // function.
        char key_path[key_path_size];
        std::strcpy(key_path, key.c_str());
        char result[max_path];
        EXPECT_EQ(check_registry_java_version(key_path, c.version, result, sizeof result), c.passes);
    }
}

TEST_F(RuntimeSearchTest, RuntimeLibIsTakenWithAnEmptyJavaHomeButJavaHomeAloneNeedsACandidate) {
    config.jre_search_order = "1";
    // With an empty JavaHome the RuntimeLib file is taken directly, and registry_java_home stays
    // empty.
    version(0, "1.6", "", tree.file("rt/jvm.dll"));
    EXPECT_EQ(find(), tree.path("rt/jvm.dll"));
    EXPECT_STREQ(registry_java_home, "");

    registry = {};
    std::string home = tree.dir("jdk");
    tree.file("jdk/jre/bin/client/jvm.dll");
    // The client jvm.dll exists below JavaHome, but RuntimeLib names a file that is absent, so the
    // search fails. JavaHome is still recorded in registry_java_home.
    version(0, "1.6", home, tree.path("rt/missing.dll"));
    EXPECT_EQ(find(), "<none>");  // method "1" sets no sub-path of its own
    EXPECT_EQ(std::string(registry_java_home), home);
}

TEST_F(RuntimeSearchTest, PathListIsWalkedAndCutByMethodZero) {
    // Method "0" walks the ';'-separated list and takes the first entry naming an existing file.
    // It then leaves config.jvm_path_list cut after its first entry, whichever entry matched.
    config.jvm_path_list = "a.dll;bin/client/jvm.dll";
    config.jre_search_order = "0";
    tree.file("bin/client/jvm.dll");
    EXPECT_EQ(find(), "bin/client/jvm.dll");  // as written, relative to the current directory
    EXPECT_EQ(config.jvm_path_list, "a.dll");
}

TEST_F(RuntimeSearchTest, RegistryMethodsSeeThePathListAsMethodZeroLeftIt) {
    std::string home = tree.dir("jdk");
    // After method "0" the item reads as its first entry.
    config.jvm_path_list = "a.dll;bin/client/jvm.dll";
    config.jre_search_order = "01";
    // Method "1" appends config.jvm_path_list to JavaHome, so what it tries depends on whether "0"
    // ran first.
    version(0, "1.6", home);
    tree.file("jdk/a.dll");
    EXPECT_EQ(find(), home + "/a.dll");
    EXPECT_EQ(config.jvm_path_list, "a.dll");

    // Before method "0" the whole text, separator included, follows JavaHome.
    config.jvm_path_list = "a.dll;bin/client/jvm.dll";
    config.jre_search_order = "10";
    // The file name contains ';' literally, because the uncut text is appended as one name.
    tree.file("jdk/a.dll;bin/client/jvm.dll");
    EXPECT_EQ(find(), home + "/a.dll;bin/client/jvm.dll");
    EXPECT_EQ(config.jvm_path_list, "a.dll;bin/client/jvm.dll");

    // Separators before the first entry stay in the cut text.
    config.jvm_path_list = ";;x.dll;y.dll";
    config.jre_search_order = "0";
    // Neither x.dll nor y.dll exists; the cut keeps the leading separators together with the first
    // entry.
    EXPECT_EQ(find(), "<none>");
    EXPECT_EQ(config.jvm_path_list, ";;x.dll");
}

TEST_F(RuntimeSearchTest, PathListSkipsDirectoriesAndEmptyEntries) {
    tree.dir("dir.dll");
    tree.file("real.dll");
    // Empty entries, the trailing separator and a directory ending in ".dll" are all passed over.
    config.jvm_path_list = ";;dir.dll;;real.dll;";
    config.jre_search_order = "0";
    EXPECT_EQ(find(), "real.dll");
}

TEST_F(RuntimeSearchTest, JavaHomeInQuotesIsShownAndTaken) {
    config.jre_search_order = "5";
    std::string candidate = tree.path("jdk/jre/bin/client/jvm.dll");
    // The value is the tree path with "j\"dk" inside quotes. The candidate below has "jdk", so
    // every double quote is dropped, not only the outer pair.
    setenv("JAVA_HOME", ("\"" + tree.path("j\"dk") + "\"").c_str(), 1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(find(), "<none>");
    // The candidate is printed as a line even when the file is missing.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), candidate + "\n");

    tree.file("jdk/jre/bin/client/jvm.dll");
    testing::internal::CaptureStdout();
    EXPECT_EQ(find(), candidate);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), candidate + "\n");
}

TEST_F(RuntimeSearchTest, UnsetJavaHomeShowsNothing) {
    config.jre_search_order = "5";
    testing::internal::CaptureStdout();
    EXPECT_EQ(find(), "<none>");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(RuntimeSearchTest, RegistryJavaHomeOutlivesALaterMethodsSuccess) {
    std::string home = tree.dir("registry-jdk");
    // Method "1" records this JavaHome but finds nothing, since no RuntimeLib is set and no
    // sub-path is in force. Method "5" then succeeds, and the recorded home is kept.
    version(0, "1.6", home);
    setenv("JAVA_HOME", tree.path("env-jdk").c_str(), 1);
    tree.file("env-jdk/jre/bin/client/jvm.dll");
    config.jre_search_order = "15";
    testing::internal::CaptureStdout();
    EXPECT_EQ(find(), tree.path("env-jdk/jre/bin/client/jvm.dll"));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(std::string(registry_java_home), home);
}

TEST_F(RuntimeSearchTest, DefaultSubPathStaysInForceForLaterMethods) {
    std::string home = tree.dir("jdk");
    version(0, "1.6", home);
    tree.file("jdk/jre/bin/jrockit/jvm.dll");
    // "2" finds nothing under keys 3 and 5, yet leaves the JRockit sub-path set; "1" appends it to
    // key 0's JavaHome.
    config.jre_search_order = "21";  // "2" ends with the JRockit sub-path
    EXPECT_EQ(find(), home + "/jre/bin/jrockit/jvm.dll");
}

// Texts that do not fit their areas are never cut into another path, and
// nothing is read or written beyond an area.
TEST_F(RuntimeSearchTest, CandidateLongerThanTheResultAreaIsNotTried) {
    // The home is root + "/" + 200 + "/" + 20 characters. "/jre/bin/client/jvm.dll" adds 23, so
    // the home fits java_home_size while the candidate exceeds max_path; the two asserts check
    // exactly this.
    std::string home = tree.dir(std::string(200, 'h') + "/" + std::string(20, 'h'));
    // tree.file takes a path relative to the root, hence the root and its following slash are
    // stripped.
    tree.file(home.substr(tree.root().size() + 1) + "/jre/bin/client/jvm.dll");
    version(3, "1.6", home);
    config.jre_search_order = "2";
    ASSERT_LT(home.size(), java_home_size);
    ASSERT_GT(home.size() + 23, max_path);
    EXPECT_EQ(find(), "<none>");
    EXPECT_EQ(find(1024), home + "/jre/bin/client/jvm.dll");
}

// Every way a candidate reaches the result area, with candidates one below,
// at and one above what the 260 bytes hold.
TEST_F(RuntimeSearchTest, CandidatesAtTheEdgeOfTheResultArea) {
    enum source { runtime_lib_value, home_and_path_list, home_and_subpath, path_list_entry, java_home_variable };
    struct {
        source from;
        const char* order;
        const char* tail;  // what follows the Java home
    } sources[] = {
        {runtime_lib_value, "1", "lib/jvm.dll"},
        {home_and_path_list, "1", "lib/jvm.dll"},
        {home_and_subpath, "2", "jre/bin/client/jvm.dll"},
        {path_list_entry, "0", "lib/jvm.dll"},
        {java_home_variable, "5", "jre/bin/client/jvm.dll"},
    };
    for (const auto& s : sources) {
        // With a terminator, max_path - 2 fits, max_path - 1 fills the area exactly, and max_path
        // does not fit.
        for (std::size_t length : {max_path - 2, max_path - 1, max_path}) {
            SCOPED_TRACE(std::string("order ") + s.order + ", candidate of " + std::to_string(length));
            registry = {};
            default_jvm_subpath = nullptr;
            config.jvm_path_list.clear();
            config.jre_search_order = s.order;
            std::filesystem::remove_all(tree.path("c"));
            // The Java home: directories under the tree, padded to the length.
            std::size_t home_length = length - 1 - std::strlen(s.tail);
            std::string home = tree.path("c");
            while (home_length - home.size() > 150) home += "/" + std::string(100, 'p');
            home += "/" + std::string(home_length - home.size() - 1, 'q');
            std::string candidate = home + "/" + s.tail;
            ASSERT_EQ(candidate.size(), length);
            tree.file(candidate.substr(tree.root().size() + 1));
            // The five cases are: the whole candidate as RuntimeLib with an empty JavaHome;
            // JavaHome plus the path list under method "1"; JavaHome under key 3 plus the client
            // sub-path; the whole candidate as the only path-list entry; and JAVA_HOME plus the
            // client sub-path.
            switch (s.from) {
                case runtime_lib_value: version(0, "1.6", "", candidate); break;
                case home_and_path_list:
                    config.jvm_path_list = s.tail;
                    version(0, "1.6", home);
                    break;
                case home_and_subpath: version(3, "1.6", home); break;
                case path_list_entry: config.jvm_path_list = candidate; break;
                case java_home_variable: setenv("JAVA_HOME", home.c_str(), 1); break;
            }
            testing::internal::CaptureStdout();
            std::string found = find(max_path);
            testing::internal::GetCapturedStdout();
            // JAVA_HOME is removed each round so that the next round starts without it.
            unsetenv("JAVA_HOME");
            EXPECT_EQ(found, length < max_path ? candidate : "<none>");
        }
    }
}

TEST_F(RuntimeSearchTest, RegistryValuesThatDoNotFitTheirAreasCountAsMissing) {
    config.jre_search_order = "2";
    std::string key = std::string(java_registry_keys[3]) + "\\1.6";
    tree.file("jvm.dll");
    // A JavaHome of 260 characters does not fit its area of 260 bytes.
    registry.set_string(hklm, key.c_str(), "JavaHome", std::string(260, 'j'));
    EXPECT_EQ(find(), "<none>");
    EXPECT_STREQ(registry_java_home, "");
    // A JavaHome stored without terminator that fills the area exactly is whole.
    registry.set_value(hklm, key.c_str(), "JavaHome", os::registry_type_string, std::string(260, 'k'));
    EXPECT_EQ(find(), "<none>");
    EXPECT_EQ(std::string(registry_java_home), std::string(260, 'k'));
    // A value of another type is no path.
    registry.set_value(hklm, key.c_str(), "JavaHome", os::registry_type_binary, tree.root() + '\0');
    EXPECT_EQ(find(), "<none>");
    EXPECT_STREQ(registry_java_home, "");
    // A RuntimeLib that fills the result area without a terminator is no path.
    registry.set_value(hklm, key.c_str(), "RuntimeLib", os::registry_type_string, tree.path("jvm.dll"));
    // The area is exactly as long as the path, leaving no room for a terminator; one byte more,
    // and the same value is found.
    EXPECT_EQ(find(tree.path("jvm.dll").size()), "<none>");
    EXPECT_EQ(find(tree.path("jvm.dll").size() + 1), tree.path("jvm.dll"));
}

TEST_F(RuntimeSearchTest, LongVersionNamesArePassedOver) {
    config.jre_search_order = "1";
    tree.file("jvm.dll");
    std::string key = java_registry_keys[0];
    // A CurrentVersion longer than the version area reads as nothing; one
    // that fits but makes the key path too long is passed over.
    std::string long_name = "1.6" + std::string(230, 'x');
    // A 300-character CurrentVersion reads as nothing. The enumeration then reaches long_name,
    // which passes the filter by its leading "1.6", but key + "\\" + long_name is too long for the
    // key path.
    registry.set_string(hklm, key.c_str(), "CurrentVersion", std::string(300, '1'));
    registry.set_string(hklm, (key + "\\" + long_name).c_str(), "RuntimeLib", tree.path("jvm.dll"));
    EXPECT_EQ(find(), "<none>");
    registry = {};
    // An overlong CurrentVersion stored without a terminator also reads as nothing, and the
    // enumeration still goes on to 1.7.
    registry.set_value(hklm, key.c_str(), "CurrentVersion", os::registry_type_string, std::string(256, '7'));
    registry.set_string(hklm, (key + "\\1.7").c_str(), "RuntimeLib", tree.path("jvm.dll"));
    EXPECT_EQ(find(), tree.path("jvm.dll"));
    // The enumeration ends at a subkey name longer than its area.
    registry = {};
    // This subkey name is too long for its area, and the enumeration ends there, so the valid 1.6
    // after it is never tried.
    registry.set_string(hklm, (key + "\\1.5" + std::string(300, 'x')).c_str(), "RuntimeLib", tree.path("jvm.dll"));
    registry.set_string(hklm, (key + "\\1.6").c_str(), "RuntimeLib", tree.path("jvm.dll"));
    EXPECT_EQ(find(), "<none>");
}

TEST_F(RuntimeSearchTest, LongJavaHomeVariableIsShownWholeAndTakenOnlyWhenItFits) {
    // The home is more than 300 characters, so the candidate only fits the 1024-byte area; it is
    // printed in full on both calls.
    std::string home = tree.dir(std::string(150, 'a') + "/" + std::string(150, 'b'));
    std::string candidate = home + "/jre/bin/client/jvm.dll";
    tree.file(candidate.substr(tree.root().size() + 1));
    setenv("JAVA_HOME", home.c_str(), 1);
    config.jre_search_order = "5";
    testing::internal::CaptureStdout();
    EXPECT_EQ(find(), "<none>");
    EXPECT_EQ(find(1024), candidate);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), candidate + "\n" + candidate + "\n");
}

TEST(FileIsMissing, OnlyReadableFilesExist) {
    temp_tree tree;
    // file_is_missing returns 0 for a readable regular file and 1 for a directory, a missing path
    // and an empty path.
    EXPECT_EQ(file_is_missing(tree.file("f.dll").c_str()), 0);
    EXPECT_EQ(file_is_missing(tree.dir("d").c_str()), 1);
    EXPECT_EQ(file_is_missing(tree.path("none").c_str()), 1);
    EXPECT_EQ(file_is_missing(""), 1);
    std::string fifo = tree.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO counts as present, and the call returns without a writer on the other end.
    EXPECT_EQ(file_is_missing(fifo.c_str()), 0);  // opened without waiting for a writer
}

// Without the fixture, config is saved and restored here, and with no registry installed, methods
// "1" to "4" all fail.
TEST(RuntimeSearchWithoutRegistry, RegistryMethodsFindNothing) {
    launcher_config saved = config;
    config.jre_search_order = "1234";
    os::posix::use_memory_registry(nullptr);
    char result[max_path];
    EXPECT_FALSE(find_java_runtime(result, sizeof result));
    // Even on failure the result area is set to the empty string.
    EXPECT_STREQ(result, "");
    config = saved;
}

}  // namespace
