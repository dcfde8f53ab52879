// A program of the project run by a test as a user or a service manager
// runs it: in a directory of its own, stdin from /dev/null, its output in
// files the test reads.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "library/fileio.h"

extern char** environ;

namespace zorvex::test {

struct TChild {
    pid_t Pid = -1;
    std::string OutPath, ErrPath;
    std::string Out() const { return ReadText(OutPath); }
    std::string Err() const { return ReadText(ErrPath); }
    static std::string ReadText(const std::string& path) {
        std::string text;
        ReadWholeFile(path, &text);
        return text;
    }
};

// Starts program with args in cwd, its output in capture/stdout and
// capture/stderr; each "NAME=value" of env replaces that variable.
inline TChild SpawnChild(const char* program, const std::vector<std::string>& args,
                         const std::string& cwd, const std::string& capture,
                         const std::vector<std::string>& env = {}) {
    TChild c;
    c.OutPath = capture + "/stdout";
    c.ErrPath = capture + "/stderr";
    std::vector<char*> argv{const_cast<char*>(program)};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Built before the fork: after it, only async-signal-safe calls until exec.
    std::vector<std::string> vars = env;
    for (char** e = environ; *e; ++e) {
        const std::string var(*e);
        bool replaced = false;
        for (const std::string& v : env)
            if (var.compare(0, v.find('=') + 1, v, 0, v.find('=') + 1) == 0) replaced = true;
        if (!replaced) vars.push_back(var);
    }
    std::vector<char*> envp;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const int out = ::open(c.OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const int err = ::open(c.ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const char* dir = cwd.c_str();
    c.Pid = in >= 0 && out >= 0 && err >= 0 ? ::fork() : -1;
    if (c.Pid == 0) {
        if (::chdir(dir) != 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    for (int fd : {in, out, err})
        if (fd >= 0) ::close(fd);
    return c;
}

// The exit code; -1 when killed, or still running at the limit (then killed).
inline int WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace zorvex::test
