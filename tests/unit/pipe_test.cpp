#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "os/pipe.h"

// A flush wakes the reader, as on Windows; but bytes that a writer had
// already written are read first, since on the Windows pipe (no buffer) the
// writer's call returns only once the server has read them.
TEST(OutputPipeTest, FlushEndsTheReadOnlyAfterWhatWasWrittenBefore) {
    std::string name = std::string(os::pipe_name_prefix()) + "unit-" + std::to_string(getpid());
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
