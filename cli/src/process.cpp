/*
 * Starts a child program with its standard output, and on request its standard error, redirected
 * into pipes, and gathers what it writes. run_program spawns the child, closes its own copies of
 * the write ends, lets drain read until end of file, and waits for the exit status last, since a
 * child blocked on a full pipe would not exit.
 */
#include "process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace toolgate::cli {
namespace {

// Reads both pipes until each is closed; either fd may be -1.
void drain(int out_fd, std::string& out, int err_fd, std::string& err) {
    // poll skips entries with a negative fd, so -1 serves both for a pipe that was not asked for
    // and for one already closed.
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&out, &err};
    char buffer[65536];
    for (;;) {
        if (fds[0].fd < 0 && fds[1].fd < 0) return;
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        for (int k = 0; k < 2; ++k) {
            // A hang-up can be reported without POLLIN; read then gives 0 and the pipe is closed
            // below.
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                close(fds[k].fd);
                fds[k].fd = -1;
            } else {
                sinks[k]->append(buffer, static_cast<std::size_t>(n));
            }
        }
    }
}

}  // namespace

std::optional<ProcessResult> run_program(const std::vector<std::string>& argv, std::string& error,
                                         std::string* err_out) {
    int out_pipe[2];
    int err_pipe[2] = {-1, -1};
    if (pipe(out_pipe) != 0 || (err_out && pipe(err_pipe) != 0)) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    if (err_out) posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    for (int fd : {out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
        if (fd >= 0) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<char*> args;
    // The pointers refer into the strings of `argv`, which outlive the spawn; `argv` needs at
    // least one element.
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp returns the error number instead of setting errno.
    int spawned = posix_spawnp(&pid, argv[0].c_str(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent holds a write end, read cannot report end of file and drain would not
    // return.
    close(out_pipe[1]);
    if (err_pipe[1] >= 0) close(err_pipe[1]);
    if (spawned != 0) {
        close(out_pipe[0]);
        if (err_pipe[0] >= 0) close(err_pipe[0]);
        error = std::strerror(spawned);
        return std::nullopt;
    }
    ProcessResult result;
    std::string ignored;
    drain(out_pipe[0], result.out, err_pipe[0], err_out ? *err_out : ignored);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string program_from_env(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    // A variable set to nothing counts as unset.
    return value && *value ? value : fallback;
}

}  // namespace toolgate::cli
