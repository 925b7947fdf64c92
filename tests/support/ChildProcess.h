#pragma once

#include <chrono>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

// A child process started by a test: standard output read through a pipe, standard error
// kept in a file, environment changes on top of the test's own. Every wait has a limit.
class ChildProcess
{
public:
    typedef std::map<std::string, std::string> Environment;

    ChildProcess() = default;
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Starts argv[0] with the given arguments; an empty value in env removes the variable.
    bool Start(const std::vector<std::string>& argv, const Environment& env = {},
               const std::string& workingDirectory = "");

    // Reads one line of standard output; false at its end or after the limit.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit);

    // Waits for the exit; false after the limit. Status: exit code, or 128 + signal.
    bool Wait(int& status, std::chrono::milliseconds limit);

    // Everything still unread on standard output, up to its end (bounded by limit).
    std::string ReadAll(std::chrono::milliseconds limit);

    std::string Stderr() const;
    void Kill(int signal = 9);
    pid_t Pid() const { return m_pid; }
    bool Running();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::string m_stderrPath;
    bool m_reaped = false;
    int m_status = 0;
};
