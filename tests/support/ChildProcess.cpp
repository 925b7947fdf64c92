/*
 * Runs a test's child in its own process group, with standard output on a pipe and standard error
 * in a temporary file, and keeps track of whether it has been reaped. Start must succeed before
 * the other methods mean anything. ReadAll builds on ReadLine, and both share m_buffer, which
 * holds bytes read past the last newline. Wait records the status once, and Running, Kill and the
 * destructor go by that record.
 */
#include "ChildProcess.h"

#include "Wait.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ChildProcess::~ChildProcess()
{
    // A child that is still unreaped is killed and reaped here so that it leaves no zombie; the
    // wait is bounded at ten seconds.
    if (m_pid > 0 && !m_reaped)
    {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        Wait(status, std::chrono::seconds(10));
    }
    if (m_out >= 0)
        ::close(m_out);
    if (!m_stderrPath.empty())
        ::unlink(m_stderrPath.c_str());
}

bool ChildProcess::Start(const std::vector<std::string>& argv, const Environment& env,
                         const std::string& workingDirectory)
{
    int pipeFds[2];
    // Close-on-exec keeps later children from inheriting the write end, which would stop this pipe
    // from ever reaching end of file; dup2 clears the flag on the copy made onto standard output.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    // mkstemp fills in the Xs in place, so the array then holds the real path, which Stderr reads
    // and the destructor unlinks.
    char errTemplate[] = "/tmp/child-stderr-XXXXXX";
    const int errFd = ::mkstemp(errTemplate);
    if (errFd < 0)
        return false;
    m_stderrPath = errTemplate;

    m_pid = ::fork();
    if (m_pid < 0)
        return false;
    if (m_pid == 0)
    {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        // Standard input comes from /dev/null so the child never waits on the test's terminal.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::setpgid(0, 0);
        for (const auto& entry : env)
        {
            if (entry.second.empty())
                ::unsetenv(entry.first.c_str());
            else
                ::setenv(entry.first.c_str(), entry.second.c_str(), 1);
        }
        // 126 for a failed chdir and 127 for a failed exec follow the shell's convention and reach
        // Wait as the status.
        if (!workingDirectory.empty() && ::chdir(workingDirectory.c_str()) != 0)
            ::_exit(126);
        std::vector<char*> args;
        for (const std::string& word : argv)
            args.push_back(const_cast<char*>(word.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ::close(errFd);
    m_out = pipeFds[0];
    return true;
}

bool ChildProcess::ReadLine(std::string& line, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;)
    {
        // A line that is already buffered is returned before any read.
        const size_t newline = m_buffer.find('\n');
        if (newline != std::string::npos)
        {
            line = m_buffer.substr(0, newline);
            m_buffer.erase(0, newline + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return false;
        pollfd pfd = {m_out, POLLIN, 0};
        // A timeout or an interrupted poll loops back, and the deadline check above ends the loop.
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char chunk[4096];
        const ssize_t count = ::read(m_out, chunk, sizeof chunk);
        // At end of file or on an error the pipe is closed, and any text left without a newline is
        // returned as a last line.
        if (count <= 0)
        {
            ::close(m_out);
            m_out = -1;
            if (m_buffer.empty())
                return false;
            line.swap(m_buffer);
            m_buffer.clear();
            return true;
        }
        m_buffer.append(chunk, static_cast<size_t>(count));
    }
}

std::string ChildProcess::ReadAll(std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string all;
    std::string line;
    while (std::chrono::steady_clock::now() < deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!ReadLine(line, left))
            break;
        // Each line gets a newline, so output "x\ny" comes back as "x\ny\n".
        all += line + "\n";
    }
    all += m_buffer;
    m_buffer.clear();
    return all;
}

bool ChildProcess::Wait(int& status, std::chrono::milliseconds limit)
{
    if (m_reaped)
    {
        status = m_status;
        return true;
    }
    Wait::Until(
        [&]()
        {
            int raw = 0;
            // WNOHANG makes each try return at once; a waitpid error ends the wait early with
            // false.
            const pid_t done = ::waitpid(m_pid, &raw, WNOHANG);
            if (done == m_pid)
            {
                m_reaped = true;
                // For example, exit(3) gives 3 and SIGKILL gives 128 + 9 = 137.
                m_status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            return m_reaped || done < 0;
        },
        limit);
    if (m_reaped)
        status = m_status;
    return m_reaped;
}

bool ChildProcess::Running()
{
    int status = 0;
    return m_pid > 0 && !Wait(status, std::chrono::milliseconds(0));
}

void ChildProcess::Kill(int signal)
{
    // No signal is sent after reaping, because the system may have reused the pid.
    if (m_pid > 0 && !m_reaped)
        ::kill(m_pid, signal);
}

std::string ChildProcess::Stderr() const
{
    // The whole file is read on each call, so it shows everything written so far, even while the
    // child runs.
    std::ifstream in(m_stderrPath);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
