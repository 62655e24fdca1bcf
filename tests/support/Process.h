// SPDX-License-Identifier: MIT
#pragma once

// Runs a program as a child process for end-to-end tests.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace testproc {

struct Result {
    int ExitCode = -1;  // -1 when killed or not started
    int Signal = 0;     // the signal that ended the child, 0 when it exited
    std::string Out, Err;
    bool TimedOut = false;
};

// A child whose standard output and error are pipes; killed on destruction if still running.
class Child {
public:
    Child(const std::vector<std::string>& argv) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
            return;
        }
        Pid = fork();
        if (Pid == 0) {
            dup2(out[1], 1);
            dup2(err[1], 2);
            const int devnull = open("/dev/null", O_RDONLY);
            dup2(devnull, 0);
            std::vector<char*> args;
            for (const auto& a : argv) {
                args.push_back(const_cast<char*>(a.c_str()));
            }
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        OutFd = out[0];
        ErrFd = err[0];
    }
    ~Child() {
        if (Pid > 0 && !Reaped) {
            kill(Pid, SIGKILL);
            waitpid(Pid, nullptr, 0);
        }
        if (OutFd >= 0)
            close(OutFd);
        if (ErrFd >= 0)
            close(ErrFd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Reads standard output until it holds a full line or the deadline passes.
    bool ReadLine(std::string& line, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = Pending.find('\n');
            if (nl != std::string::npos) {
                line = Pending.substr(0, nl);
                Pending.erase(0, nl + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !ReadSome(OutFd, Pending, static_cast<int>(left))) {
                return false;
            }
        }
    }

    void Signal(int sig) { kill(Pid, sig); }
    pid_t ProcessId() const { return Pid; }
    pid_t Id() const { return Pid; }

    // Closes the reading end of the child's standard output, as a reader that went away does.
    void CloseOut() {
        if (OutFd >= 0) {
            close(OutFd);
            OutFd = -1;
        }
        Pending.clear();
    }

    // True once the child catches sig (its handler is installed), looking until the deadline.
    bool WaitUntilCatching(int sig, int timeoutMs) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        const std::string statusFile = "/proc/" + std::to_string(Pid) + "/status";
        while (std::chrono::steady_clock::now() < end) {
            if (FILE* f = fopen(statusFile.c_str(), "r")) {
                char line[256];
                unsigned long long caught = 0;
                while (fgets(line, sizeof line, f) != nullptr) {
                    if (sscanf(line, "SigCgt: %llx", &caught) == 1) {
                        break;
                    }
                }
                fclose(f);
                if (caught & (1ULL << (sig - 1))) {
                    return true;
                }
            }
            usleep(5000);
        }
        return false;
    }

    // Collects the rest of the output and the exit code; kills the child after timeoutMs.
    Result Wait(int timeoutMs) {
        Result r;
        r.Out = Pending;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        bool outOpen = OutFd >= 0, errOpen = ErrFd >= 0;
        while (outOpen || errOpen) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0) {
                r.TimedOut = true;
                kill(Pid, SIGKILL);
                break;
            }
            pollfd fds[2] = {{OutFd, POLLIN, 0}, {ErrFd, POLLIN, 0}};
            if (poll(fds, 2, static_cast<int>(std::min<long>(left, 200))) < 0) {
                continue;
            }
            if (outOpen && (fds[0].revents & (POLLIN | POLLHUP))) {
                outOpen = ReadSome(OutFd, r.Out, 0);
            }
            if (errOpen && (fds[1].revents & (POLLIN | POLLHUP))) {
                errOpen = ReadSome(ErrFd, r.Err, 0);
            }
            if (!outOpen)
                fds[0].fd = -1;
            if (!errOpen)
                fds[1].fd = -1;
        }
        int status = 0;
        waitpid(Pid, &status, 0);
        Reaped = true;
        r.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.Signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        return r;
    }

private:
    // Appends what is there (waiting up to timeoutMs); false at end of file.
    static bool ReadSome(int fd, std::string& into, int timeoutMs) {
        pollfd p{fd, POLLIN, 0};
        if (timeoutMs > 0 && poll(&p, 1, timeoutMs) <= 0) {
            return true;
        }
        char buf[65536];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        into.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t Pid = -1;
    int OutFd = -1, ErrFd = -1;
    bool Reaped = false;
    std::string Pending;
};

inline Result Run(const std::vector<std::string>& argv, int timeoutMs = 60000) {
    Child c(argv);
    return c.Wait(timeoutMs);
}

}  // namespace testproc
