#pragma once
// The local service program started as a child process, its output read
// line by line, and a fresh temporary folder.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace localservicetest {

// Runs the program (under the emulator when the build has one) with the
// given arguments; its standard output comes through a pipe.
class Program {
public:
    ~Program() { Kill(); }

    bool Spawn(const std::vector<std::string>& arguments) {
        int out[2];
        if (::pipe(out) != 0) return false;
        std::vector<std::string> words;
        const std::string runner = TARMAC_LOCALSERVICE_RUNNER;
        if (!runner.empty()) words.push_back(runner);
        words.push_back(TARMAC_LOCALSERVICE);
        words.insert(words.end(), arguments.begin(), arguments.end());
        pid_ = ::fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            std::vector<char*> argv;
            for (std::string& w : words)
                argv.push_back(w.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
        return true;
    }

    // Reads output until a line equal to line arrives or the time is up.
    bool WaitForLine(const std::string& line, int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            std::istringstream lines(text_);
            for (std::string l; std::getline(lines, l);)
                if (l == line) return true;
            const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     deadline - std::chrono::steady_clock::now())
                                     .count());
            if (left <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, left) <= 0) continue;
            char buffer[1024];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0) return false;
            text_.append(buffer, size_t(n));
        }
    }

    // The number after "<name> " in the output, 0 when missing.
    int Value(const std::string& name) const {
        std::istringstream lines(text_);
        for (std::string l; std::getline(lines, l);)
            if (l.rfind(name + " ", 0) == 0) return std::atoi(l.c_str() + name.size() + 1);
        return 0;
    }

    // Signals the program and waits for its exit; its status, or -1 when it
    // did not end in time.
    int Stop(int signal, int timeoutMs) {
        if (pid_ <= 0) return -1;
        ::kill(pid_, signal);
        return Wait(timeoutMs);
    }

    int Wait(int timeoutMs) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                char buffer[1024];
                for (ssize_t n; (n = ::read(out_, buffer, sizeof buffer)) > 0;)
                    text_.append(buffer, size_t(n));
                return status;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    const std::string& Output() const { return text_; }

private:
    void Kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    std::string text_;
};

inline std::string MakeFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "localserviceXXXXXX").string();
    const char* made = ::mkdtemp(pattern.data());
    return made != nullptr ? made : "";
}

} // namespace localservicetest
