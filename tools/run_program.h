// Running another program from the tools and the benchmarks, without a
// shell: the arguments go to it as they are.
#pragma once

#include <spawn.h>
#include <sys/wait.h>

#include <string>
#include <vector>

extern char** environ;

// Runs arguments[0] (looked up on PATH unless it holds a slash) with the
// arguments, in this environment and with this process's output; true when
// it ran and exited with status 0. The arguments must not be empty.
inline bool program_succeeds(std::vector<std::string> arguments)
{
    std::vector<char*> argv;
    for (std::string& a : arguments)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child;
    int status = 0;
    return posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) == 0 &&
           waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
