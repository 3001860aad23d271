#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "os/pipe.h"
#include "os/posix/hooks.h"
#include "tests/unit/test_support.h"

namespace {

// A child that ends through exit() is no test of leaks: what it holds it
// has from its parent.
std::atomic<bool> ending_child{false};

}  // namespace

extern "C" int __lsan_is_turned_off() { return ending_child.load() ? 1 : 0; }

// A flush wakes the reader, as on Windows; but bytes that a writer had
// already written are read first, since on the Windows pipe (no buffer) the
// writer's call returns only once the server has read them.
TEST(OutputPipeTest, FlushEndsTheReadOnlyAfterWhatWasWrittenBefore) {
    temp_directory dir;
    std::string name = dir.path() + "/pipe";
    os::handle pipe = os::create_named_pipe(name.c_str());
    ASSERT_NE(pipe, os::invalid_handle());
    int writer = open(name.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string before = "Exception in thread \"main\" x\n\tat Main.main(Main.java:3)\n";
    ASSERT_EQ(write(writer, before.data(), before.size()), static_cast<ssize_t>(before.size()));
    ASSERT_TRUE(os::flush_pipe(pipe));

    std::string read_back;
    char buffer[16];
    std::uint32_t n = 0;
    ASSERT_TRUE(os::read_pipe(pipe, buffer, sizeof buffer, &n));
    read_back.append(buffer, n);
    // Once woken, what comes later is not waited for.
    ASSERT_EQ(write(writer, "after\n", 6), 6);
    while (os::read_pipe(pipe, buffer, sizeof buffer, &n)) read_back.append(buffer, n);
    EXPECT_EQ(read_back, before);
    close(writer);
    os::close_pipe(pipe);
}

// The output pipe's name is its own: it joins no pipe that another program
// made under that name, and no program adds an instance to it (where Java's
// stream could connect instead). Windows' rules, through the native
// layer's seam that makes a pipe with other parameters; the first case shows
// that the seam would let a second instance in.
TEST(OutputPipeTest, NoOtherProgramSharesTheOutputPipesName) {
    const os::named_pipe_parameters other = {os::pipe_access_duplex | os::file_flag_overlapped, 0, 255, 0, 0, 0};
    const os::named_pipe_parameters* output = &os::output_pipe_parameters;
    struct {
        const char* name;
        const os::named_pipe_parameters* first;
        const os::named_pipe_parameters* second;
        bool second_made;
    } cases[] = {
        {"another program's pipe takes more instances of its kind", &other, &other, true},
        {"the output pipe does not join another program's pipe", &other, output, false},
        {"no program adds an instance to the output pipe", output, &other, false},
        {"nor a second output pipe", output, output, false},
    };
    auto make = [&](const std::string& name, const os::named_pipe_parameters* parameters) {
        return parameters == output ? os::create_named_pipe(name.c_str())
                                    : os::posix::create_other_pipe(name.c_str(), *parameters);
    };
    temp_directory dir;
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string name = dir.path() + "/pipe-" + std::to_string(index++);
        os::handle first = make(name, c.first);
        ASSERT_NE(first, os::invalid_handle());
        os::handle second = make(name, c.second);
        EXPECT_EQ(second != os::invalid_handle(), c.second_made);
        // The name stays while an instance does.
        os::close_pipe(first);
        EXPECT_EQ(access(name.c_str(), F_OK) == 0, c.second_made);
        if (second != os::invalid_handle()) os::close_pipe(second);
        EXPECT_NE(access(name.c_str(), F_OK), 0) << "left behind: " << name;
    }
}

// Only this user may open the output pipe, whatever the process's umask
// would let through: no other takes its one instance before Java does.
TEST(OutputPipeTest, OnlyThisUserMayOpenTheOutputPipe) {
    temp_directory dir;
    std::string name = dir.path() + "/pipe";
    mode_t saved = umask(0);
    os::handle pipe = os::create_named_pipe(name.c_str());
    umask(saved);
    ASSERT_NE(pipe, os::invalid_handle());
    struct stat st;
    ASSERT_EQ(lstat(name.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, geteuid());
    os::close_pipe(pipe);
}

// A process that ends with its pipe open (its reader still reading, or a
// close that gave up) leaves no FIFO behind for a later process of its id;
// a child that it forked leaves the parent's alone.
TEST(OutputPipeTest, AProcessThatEndsWithItsPipeOpenLeavesNoFifo) {
    temp_directory dir;
    const std::string parent_name = dir.path() + "/parent";
    const std::string child_name = dir.path() + "/child";
    os::handle parent_pipe = os::create_named_pipe(parent_name.c_str());
    ASSERT_NE(parent_pipe, os::invalid_handle());
    int status = status_of_child([&] {
        static os::handle kept = os::create_named_pipe(child_name.c_str());
        if (kept == os::invalid_handle()) return 2;
        if (access(child_name.c_str(), F_OK) != 0) return 3;
        ending_child = true;
        std::exit(0);
    });
    EXPECT_EQ(status, 0);
    EXPECT_NE(access(child_name.c_str(), F_OK), 0) << "left behind: " << child_name;
    EXPECT_EQ(access(parent_name.c_str(), F_OK), 0) << "the parent's was removed";
    os::close_pipe(parent_pipe);
}
