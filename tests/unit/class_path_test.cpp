// The class path option over real directory trees, and the expansion of
// percent-sign variables.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "launcher/class_path.h"
#include "launcher/config.h"
#include "launcher/runtime_search.h"
#include "launcher/text.h"
#include "os/dirs.h"
#include "os/posix/hooks.h"
#include "tests/unit/temp_tree.h"
#include "tests/unit/test_support.h"

namespace {

// Sets an environment variable for one scope.
class scoped_env {
public:
    scoped_env(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~scoped_env() {
        if (old_)
            setenv(name_.c_str(), old_->c_str(), 1);
        else
            unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

std::string expand(const char* text) {
    char* result = expand_variables(text);
    std::string s = result != nullptr ? result : "<null>";
    std::free(result);
    return s;
}

TEST(ExpandVariables, Segments) {
    scoped_env v("TESSALY_V", "1");
    scoped_env w("TESSALY_W", "two");
    scoped_env unset("TESSALY_UNSET", nullptr);
    struct {
        const char* text;
        const char* expansion;
    } cases[] = {
        {"plain", "plain"},
        {"", "<null>"},
        {"%%", "<null>"},
        {"%TESSALY_UNSET%", "<null>"},
        {"x%TESSALY_V%y", "x1y"},
        {"%TESSALY_V%%TESSALY_W%", "1two"},
        {"a%%b", "ab"},
        {"50%", "50"},                      // an unmatched sign is dropped
        {"a%b", "ab"},                      // ... and both sides kept
        {"%TESSALY_V%%TESSALY_W", "1TESSALY_W"},
        {"%tessaly_v%", "<null>"},          // names are the environment's, case and all
        {"-Dp=%TESSALY_UNSET%;x", "-Dp=;x"},
    };
    for (const auto& c : cases) EXPECT_EQ(expand(c.text), c.expansion) << c.text;
    EXPECT_EQ(expand_variables(nullptr), nullptr);
}

TEST(ExpandVariables, EnvironmentValuesLoseOneEnclosingPairOfQuotes) {
    struct {
        const char* value;
        const char* expansion;
    } cases[] = {
        {"\"C:\\Program Files\\x\"", "[C:\\Program Files\\x]"},
        {"\"open", "[open]"},
        {"close\"", "[close]"},
        {"\"", "[]"},
        {"\"\"", "[]"},
        {"", "[]"},
        {"in\"side", "[in\"side]"},
        {"\"\"twice\"\"", "[\"twice\"]"},
    };
    for (const auto& c : cases) {
        scoped_env v("TESSALY_Q", c.value);
        EXPECT_EQ(expand("[%TESSALY_Q%]"), c.expansion) << c.value;
    }
}

TEST(ExpandVariables, JavaHomeIsTheRegistrysNeverTheEnvironments) {
    scoped_env java_home("JAVA_HOME", "/env/jdk");
    scoped_env other_case("Java_Home", "/other/jdk");
    registry_java_home[0] = '\0';
    EXPECT_EQ(expand("%JAVA_HOME%/lib"), "/lib");
    EXPECT_EQ(expand("%Java_Home%/lib"), "/other/jdk/lib");  // another name: the environment's
    std::strcpy(registry_java_home, "/reg/jdk");
    EXPECT_EQ(expand("%JAVA_HOME%/lib"), "/reg/jdk/lib");
    std::strcpy(registry_java_home, "\"/quoted\"");  // taken whatever it holds
    EXPECT_EQ(expand("%JAVA_HOME%"), "\"/quoted\"");
    registry_java_home[0] = '\0';
}

TEST(AppendUnquoted, NullAppendsNothing) {
    string_builder b;
    append_unquoted(&b, nullptr);
    append_unquoted(&b, "\"\"");
    EXPECT_EQ(b.text, nullptr);
    append_unquoted(&b, "\"a b\"");
    EXPECT_STREQ(b.text, "a b");
    string_builder_free(&b);
}

class ClassPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_config_ = config;
        config.launch_kind = launch_kind_console;
        config.service_mode = false;
        config.jvm_options = "-Xmx512m -Dfile.encoding=UTF-8";
        config.class_path = ".;*.jar";
        registry_java_home[0] = '\0';
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved_cwd_ = cwd;
        ASSERT_EQ(chdir(tree.root().c_str()), 0);
    }
    void TearDown() override {
        os::posix::fail_directory_listing("", 0, 0);
        os::posix::pretend_unknown_entry_types(false);
        EXPECT_EQ(chdir(saved_cwd_.c_str()), 0);
        registry_java_home[0] = '\0';
        config = saved_config_;
    }

    // build_class_path_option with its error output.
    bool build(std::string* errors = nullptr) {
        testing::internal::CaptureStderr();
        bool built = build_class_path_option();
        std::string err = testing::internal::GetCapturedStderr();
        if (errors != nullptr)
            *errors = err;
        else
            EXPECT_EQ(err, "");
        return built;
    }
    static std::string option(const std::string& list) {
        return "-Xmx512m -Dfile.encoding=UTF-8 \"-Djava.class.path=" + list + "\"";
    }

    temp_tree tree;

private:
    launcher_config saved_config_;
    std::string saved_cwd_;
};

TEST_F(ClassPathTest, DeliveredItemsOverTheExampleDirectory) {
    tree.file("a.jar");
    tree.file("lib/b.zip");
    tree.file("lib/c.txt");
    tree.file("notes.ZIP");
    ASSERT_TRUE(build());
    EXPECT_EQ(config.jvm_options, option(".:./a.jar:./lib/b.zip:./notes.ZIP:*.jar"));
    argument_list options = split_arguments(config.jvm_options.c_str(), false);
    ASSERT_EQ(options.count, 3);
    EXPECT_STREQ(options.items[2], "-Djava.class.path=.:./a.jar:./lib/b.zip:./notes.ZIP:*.jar");
    for (int i = 0; i < options.count; ++i) std::free(options.items[i]);
    std::free(options.items);
    EXPECT_EQ(config.class_path, ".");  // walked by the tokenizer
}

TEST_F(ClassPathTest, ArchivesAtAnyDepthInListingOrder) {
    tree.file("lib/b.Zip");
    tree.file("lib/A.JAR");
    tree.file("lib/x/y/z.jar");
    tree.file("lib/x/first.zip");
    tree.file("lib/m.jar.bak");
    tree.file("lib/.jar");      // four characters: a match
    tree.file("lib/jar");
    tree.file("lib/dir.jar/inner.zip");  // a directory named like an archive is searched
    tree.file("lib/empty/none.txt");
    config.class_path = "lib/";
    ASSERT_TRUE(build());
    EXPECT_EQ(config.jvm_options,
              option("lib/:lib/.jar:lib/A.JAR:lib/b.Zip:lib/dir.jar/inner.zip:lib/x/first.zip:lib/x/y/z.jar"));
    EXPECT_EQ(config.class_path, "lib");  // the scan cut the trailing slash off the item
}

TEST_F(ClassPathTest, EntryTypesThatTheFileSystemLeavesUnknownAreLookedUp) {
    // Some file systems leave d_type empty: each entry is then looked up,
    // and the scan finds what it finds where the type is given.
    tree.file("lib/a.jar");
    tree.file("lib/sub/b.zip");
    tree.file("lib/sub/deeper/c.jar");
    tree.file("lib/dir.jar/inner.zip");
    tree.file("lib/notes.txt");
    ASSERT_EQ(symlink("a.jar", tree.path("lib/link.jar").c_str()), 0);
    for (bool unknown : {false, true}) {
        SCOPED_TRACE(unknown ? "types unknown" : "types given");
        config.jvm_options = "-Xmx512m -Dfile.encoding=UTF-8";
        config.class_path = "lib";
        os::posix::pretend_unknown_entry_types(unknown);
        EXPECT_TRUE(build());
        EXPECT_EQ(config.jvm_options,
                  option("lib:lib/a.jar:lib/dir.jar/inner.zip:lib/link.jar:lib/sub/b.zip:lib/sub/deeper/c.jar"));
    }
}

TEST_F(ClassPathTest, EntriesThatAreNotDirectoriesPassAsWritten) {
    tree.file("app.jar");
    tree.file("lib/inside.jar");
    config.class_path = ";;app.jar;missing/dir;;*.jar;" + tree.path("lib") + ";";
    ASSERT_TRUE(build());
    EXPECT_EQ(config.jvm_options, option("app.jar:missing/dir:*.jar:" + tree.path("lib") + ":" +
                                         tree.path("lib") + "/inside.jar"));
}

TEST_F(ClassPathTest, PercentEntryIsPassedUnscannedAndExpandedAfterwards) {
    tree.file("jdk/lib/tools.jar");  // never listed: the entry is not looked up
    scoped_env java_home("JAVA_HOME", tree.path("env").c_str());
    scoped_env v("TESSALY_V", "X");
    tree.file("lib/a%TESSALY_V%b.jar");
    config.class_path = "%JAVA_HOME%/lib;lib";
    ASSERT_TRUE(build());
    EXPECT_EQ(config.jvm_options, option("/lib:lib:lib/aXb.jar"));

    std::strcpy(registry_java_home, tree.path("jdk").c_str());
    config.jvm_options = "-Xmx512m -Dfile.encoding=UTF-8";
    config.class_path = "%JAVA_HOME%/lib";
    ASSERT_TRUE(build());
    EXPECT_EQ(config.jvm_options, option(tree.path("jdk") + "/lib"));
}

TEST_F(ClassPathTest, WithoutEntriesNoOptionIsAddedButTheOptionsAreExpanded) {
    scoped_env v("TESSALY_V", "\"1\"");
    struct {
        const char* options;
        const char* class_path;
        const char* result;
    } cases[] = {
        {"-Dv=%TESSALY_V% -Xss1m", "", "-Dv=1 -Xss1m"},
        {"-Dv=%TESSALY_V%", ";;;", "-Dv=1"},
        {"", "", ""},
        {"%TESSALY_UNSET_VARIABLE%", ";", ""},
    };
    for (const auto& c : cases) {
        config.jvm_options = c.options;
        config.class_path = c.class_path;
        EXPECT_TRUE(build());
        EXPECT_EQ(config.jvm_options, c.result) << c.options << " / " << c.class_path;
    }
    config.jvm_options = "";
    config.class_path = "x";
    ASSERT_TRUE(build());
    EXPECT_EQ(config.jvm_options, " \"-Djava.class.path=x\"");
}

TEST_F(ClassPathTest, FirstListingFailureStopsWithRC000001AndTheReason) {
    tree.file("lib/deep/a.jar");
    config.class_path = "lib;other";
    os::posix::fail_directory_listing("lib/deep", 0, EACCES);
    std::string errors;
    EXPECT_FALSE(build(&errors));
    EXPECT_EQ(errors, "Internal error RC000001\n\nReason: Permission denied\n\n");
    EXPECT_EQ(config.jvm_options, "-Xmx512m -Dfile.encoding=UTF-8");
}

TEST_F(ClassPathTest, LaterListingFailureStopsEveryLevelWithRC000002) {
    tree.file("lib/a.jar");
    tree.file("lib/deep/b.jar");
    tree.file("lib/deep/c.jar");
    tree.file("lib/z.jar");
    config.class_path = "lib";
    os::posix::fail_directory_listing("lib/deep", 3, EIO);  // ".", "..", b.jar, then the failure
    std::string errors;
    EXPECT_FALSE(build(&errors));
    EXPECT_EQ(errors, "Internal error RC000002\n\nReason: Input/output error\n\n");
    EXPECT_EQ(config.jvm_options, "-Xmx512m -Dfile.encoding=UTF-8");
}

// The real thing: root may list every directory, so the scan runs in a
// child that has given up root.
TEST_F(ClassPathTest, DirectoryTheProcessMayNotListStopsWithRC000001) {
    tree.file("locked/a.jar");
    ASSERT_EQ(chmod(tree.root().c_str(), 0755), 0);
    ASSERT_EQ(chmod(tree.path("locked").c_str(), 0), 0);
    std::string output = tree.path("stderr.txt");
    int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    config.class_path = "locked";
    std::fflush(nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(fd, 2);
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(77);
        _exit(build_class_path_option() ? 0 : 1);
    }
    close(fd);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    chmod(tree.path("locked").c_str(), 0755);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot give up root here";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::stringstream errors;
    errors << std::ifstream(output).rdbuf();
    EXPECT_EQ(errors.str(), "Internal error RC000001\n\nReason: Permission denied\n\n");
}

// Links are taken as what they lead to, whether or not the listing gives
// entry types, and a directory already on the way down is not entered
// again: every loop ends without a word. Each case runs in a child, so that
// a scan without end fails the case instead of hanging the test.
TEST_F(ClassPathTest, LinksAreFollowedAndEveryLoopEnds) {
    tree.file("cp/a.jar");
    tree.file("cp/sub/b.zip");
    tree.file("cp/sub/deep/e.jar");
    tree.file("other/c.jar");
    struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> links;  // name, target
        const char* class_path;
        const char* list;
    } cases[] = {
        {"an archive", {{"cp/linked.jar", "../other/c.jar"}}, "cp",
         "cp:cp/a.jar:cp/linked.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"a folder with an archive", {{"cp/elsewhere", "../other"}}, "cp",
         "cp:cp/a.jar:cp/elsewhere/c.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"a folder named like an archive", {{"cp/sub/d.jar", "../../other"}}, "cp",
         "cp:cp/a.jar:cp/sub/b.zip:cp/sub/d.jar/c.jar:cp/sub/deep/e.jar"},
        {"a loop to its own folder", {{"cp/sub/loop", "."}}, "cp", "cp:cp/a.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"two loops in one folder", {{"cp/sub/x", "."}, {"cp/sub/y", "."}}, "cp",
         "cp:cp/a.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"a loop to a folder between", {{"cp/sub/deep/up", ".."}}, "cp",
         "cp:cp/a.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        // The folder above holds the configured one under its real name:
        // met through the link, that one is not entered again either.
        {"a loop back up", {{"cp/loop", ".."}}, "cp",
         "cp:cp/a.jar:cp/loop/other/c.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"two folders linked into each other", {{"cp/sub/to_other", "../../other"}, {"other/back", "../cp/sub"}}, "cp",
         "cp:cp/a.jar:cp/sub/b.zip:cp/sub/deep/e.jar:cp/sub/to_other/c.jar"},
        {"the configured entry, with a loop back up", {{"entry", "cp"}, {"cp/loop", ".."}}, "entry",
         "entry:entry/a.jar:entry/loop/other/c.jar:entry/sub/b.zip:entry/sub/deep/e.jar"},
        // A link whose target is gone is passed on as the JVM would take
        // it: a missing archive is no error, a missing folder holds nothing.
        {"a link to a missing archive", {{"cp/gone.jar", "missing.jar"}}, "cp",
         "cp:cp/a.jar:cp/gone.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"a link to a missing folder", {{"cp/gone", "missing"}}, "cp", "cp:cp/a.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
        {"a link to itself", {{"cp/self", "self"}}, "cp", "cp:cp/a.jar:cp/sub/b.zip:cp/sub/deep/e.jar"},
    };
    for (const auto& c : cases) {
        for (const auto& link : c.links) ASSERT_EQ(symlink(link.second, tree.path(link.first).c_str()), 0);
        for (bool unknown : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (unknown ? ", types unknown" : ", types given"));
            config.jvm_options = "-Xmx512m -Dfile.encoding=UTF-8";
            config.class_path = c.class_path;
            os::posix::pretend_unknown_entry_types(unknown);
            std::string output = tree.path("scan.out");
            int status = status_of_child([&] {
                if (std::freopen(output.c_str(), "w", stderr) == nullptr) return 2;
                bool built = build_class_path_option();
                std::fprintf(stderr, "%d %s", built ? 1 : 0, config.jvm_options.c_str());
                return std::fflush(stderr);
            });
            EXPECT_EQ(status, 0) << (status == -1 ? "still scanning" : "");
            std::stringstream result;
            result << std::ifstream(output).rdbuf();
            EXPECT_EQ(result.str(), "1 " + option(c.list));
        }
        for (const auto& link : c.links) ASSERT_EQ(unlink(tree.path(link.first).c_str()), 0);
    }
}

// What makes a tree without links cost no more: only a directory reached
// through a link is identified, and each directory on the way down at most
// once however many levels below it are compared with it.
TEST_F(ClassPathTest, DirectoriesAreIdentifiedOnlyBelowLinks) {
    tree.file("lib/a.jar");
    tree.file("lib/sub/deeper/b.jar");
    tree.file("other/inner/most/c.jar");
    struct {
        const char* what;
        const char* link;  // under lib, to ../other; none when null
        std::size_t asked;
    } cases[] = {
        {"no link", nullptr, 0},
        // The link and the two levels below it, and lib itself once.
        {"a linked folder two levels deep", "elsewhere", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.link != nullptr) {
            ASSERT_EQ(symlink("../other", tree.path(std::string("lib/") + c.link).c_str()), 0);
        }
        config.jvm_options = "-Xmx512m -Dfile.encoding=UTF-8";
        config.class_path = "lib";
        std::size_t before = os::posix::directories_identified();
        ASSERT_TRUE(build());
        EXPECT_EQ(os::posix::directories_identified() - before, c.asked);
    }
    EXPECT_EQ(config.jvm_options, option("lib:lib/a.jar:lib/elsewhere/inner/most/c.jar:lib/sub/deeper/b.jar"));
}

std::size_t open_descriptors() {
    std::size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator("/proc/self/fd")) n += e.path().filename() != "";
    return n;
}

TEST_F(ClassPathTest, LinkedAndDeepDirectoriesAreScannedInPlace) {
    // Subdirectories are opened from their parent, links to directories and
    // levels beyond those that keep a descriptor by their whole path: the
    // order is the same, and no descriptor outlives the scan.
    tree.file("other/c.jar");
    tree.file("lib/a.jar");
    tree.file("lib/z.zip");
    ASSERT_EQ(symlink("../other", tree.path("lib/m-link").c_str()), 0);
    std::string deep = "lib/n";
    for (int i = 0; i < 70; ++i) deep += "/d";
    tree.file(deep + "/deep.jar");
    tree.file(deep + "/../beside.jar");
    config.class_path = "lib";
    std::size_t before = open_descriptors();
    ASSERT_TRUE(build());
    std::string parent = deep.substr(0, deep.size() - 2);
    EXPECT_EQ(config.jvm_options,
              option("lib:lib/a.jar:lib/m-link/c.jar:" + parent + "/beside.jar:" + deep + "/deep.jar:lib/z.zip"));
    EXPECT_EQ(open_descriptors(), before);

    // A listing that fails below the kept levels still stops the scan.
    os::posix::fail_directory_listing(deep, 0, EIO);
    std::string errors;
    EXPECT_FALSE(build(&errors));
    EXPECT_EQ(errors, "Internal error RC000001\n\nReason: Input/output error\n\n");
    EXPECT_EQ(open_descriptors(), before);
}

// Which reparse points the scan passes over on Windows: those that name
// another place, and those whose meaning is unknown; a placeholder of data
// kept elsewhere is an archive like any other.
TEST(ReparseTags, OnlyTagsThatNameAnotherPlaceOrAreUnknownAreLinks) {
    struct {
        std::uint32_t tag;
        bool link;
    } cases[] = {
        {0xA0000003u, true},   // junction, mount point
        {0xA000000Cu, true},   // symbolic link
        {0xA000001Du, true},   // symbolic link of the Linux subsystem
        {0x00000001u, true},   // a tag of no Microsoft range (Wine gives this)
        {0x00000000u, true},
        {0x9000001Au, false},  // cloud file placeholder
        {0x80000013u, false},  // deduplicated file
        {0x80000017u, false},  // WOF-compressed file
    };
    for (const auto& c : cases) EXPECT_EQ(os::reparse_tag_is_link(c.tag), c.link) << std::hex << c.tag;
}

TEST(ClassPathEntryKind, Kinds) {
    temp_tree tree;
    EXPECT_EQ(class_path_entry_kind(tree.dir("d").c_str()), 1);
    EXPECT_EQ(class_path_entry_kind(tree.file("f.jar").c_str()), 0);
    EXPECT_EQ(class_path_entry_kind(tree.path("missing").c_str()), -1);
    EXPECT_EQ(class_path_entry_kind("*.jar"), -1);
    EXPECT_EQ(class_path_entry_kind((tree.path("d") + "%X%").c_str()), 0);
}

}  // namespace
