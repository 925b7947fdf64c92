#pragma once

#include <string>

// File helpers for tests: whole-file reads and writes, and a temporary directory that is
// removed with everything in it when the test ends.
class TestFiles
{
public:
    static std::string Read(const std::string& path);
    static void Write(const std::string& path, const std::string& bytes);
    static bool Exists(const std::string& path);
    // Modification time in nanoseconds, or -1.
    static long long ModifiedNanos(const std::string& path);
    // Names of every entry below dir, relative, sorted; directories end with '/'.
    static std::string Tree(const std::string& dir);
    static std::string Fixture(const std::string& name);
    // The SHA-256 of a file's bytes, in lower-case hexadecimal.
    static std::string Sha256(const std::string& path);
    static void MakeDirs(const std::string& path);
    static void RemoveAll(const std::string& path);
};

class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    std::string operator/(const std::string& relative) const { return m_path + "/" + relative; }

private:
    std::string m_path;
};
