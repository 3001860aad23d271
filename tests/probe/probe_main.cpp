#include <cstdio>

#include "tests/probe/probe.h"

std::map<std::string, probe_command>& probe_commands() {
    static std::map<std::string, probe_command> commands;
    return commands;
}

probe_registration::probe_registration(const char* name, probe_command command) {
    probe_commands()[name] = command;
}

void probe_print(const char* name, const std::string& value) {
    std::printf("%s=%s\n", name, value.c_str());
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    if (argc < 2 || probe_commands().count(argv[1]) == 0) {
        std::fprintf(stderr, "usage: tessaly-probe COMMAND [ARGS]\ncommands:");
        for (auto& entry : probe_commands()) std::fprintf(stderr, " %s", entry.first.c_str());
        std::fprintf(stderr, "\n");
        return 2;
    }
    return probe_commands()[argv[1]](argc - 1, argv + 1);
}
