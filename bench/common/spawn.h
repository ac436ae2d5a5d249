#pragma once

// Starting and reaping the processes a benchmark measures or runs beside it.

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace bench {

// Runs program (looked up on PATH unless it holds a "/") with args as its argv. quiet sends its
// standard output to /dev/null; with input, its stdin is a pipe whose writing end is put there.
inline pid_t spawn(const std::string& program, std::vector<std::string> args, bool quiet, int* input = nullptr)
{
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet)
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    int ends[2] = { -1, -1 };
    if (input && pipe2(ends, O_CLOEXEC) == 0)
        posix_spawn_file_actions_adddup2(&actions, ends[0], 0);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (ends[0] >= 0) {
        close(ends[0]);
        *input = ends[1];
    }
    return rc == 0 ? pid : -1;
}

// Waits for pid's end through interruptions; its wait status.
inline int reap(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    return status;
}

} // namespace bench
