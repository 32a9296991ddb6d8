#pragma once

// What the benchmarks that run each side as a program share: the test
// account's password, and a child process measured with wait4 (wall clock,
// user + system CPU of the child and of the children it waited for, peak
// resident memory).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace benchchild {

inline std::string Password() {
    const char* env = std::getenv("ARKAVO_TEST_PASSWORD");
    return env && *env ? env : ARKAVO_TEST_PASSWORD_DEFAULT;
}

struct Figures {
    double wall = 0;  // seconds
    double cpu = 0;   // user + system seconds
    long peakKb = 0;
    int status = -1;
};

// Runs `args` (found on PATH), its standard input `stdinFile` when given.
inline Figures Run(std::vector<std::string> args, const std::string& stdinFile = {}) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!stdinFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, stdinFile.c_str(), O_RDONLY, 0);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Figures f;
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
        std::perror("spawn");
        posix_spawn_file_actions_destroy(&actions);
        return f;
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    f.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    f.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    f.peakKb = usage.ru_maxrss;
    f.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return f;
}

}  // namespace benchchild
