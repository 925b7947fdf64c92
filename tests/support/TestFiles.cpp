/*
 * Thin wrappers over streams, std::filesystem and stat for tests, most of them ignoring errors:
 * Read returns what it could read, empty for a missing file, and Write creates the parent folders
 * first. TempDir makes a unique folder under /tmp when constructed and removes it with RemoveAll
 * when destroyed.
 */
#include "TestFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <vector>

#include <sodium.h>

namespace fs = std::filesystem;

std::string TestFiles::Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void TestFiles::Write(const std::string& path, const std::string& bytes)
{
    // The parent folders are made first, so Write works into trees that do not exist yet.
    MakeDirs(fs::path(path).parent_path().string());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TestFiles::Sha256(const std::string& path)
{
    const std::string bytes = Read(path);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    // Two hex digits per byte plus the terminator: 32 digest bytes give 64 characters and a NUL.
    char hex[sizeof digest * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
    return hex;
}

bool TestFiles::Exists(const std::string& path)
{
    struct stat info;
    // lstat rather than stat, so a dangling symlink counts as existing.
    return ::lstat(path.c_str(), &info) == 0;
}

long long TestFiles::ModifiedNanos(const std::string& path)
{
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return -1;
    // E.g. 2 s and 5 ns give 2 * 1000000000 + 5 = 2000000005.
    return static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

std::string TestFiles::Tree(const std::string& dir)
{
    std::vector<std::string> names;
    std::error_code error;
    // An error stops the walk silently, and the names gathered so far are still returned.
    for (fs::recursive_directory_iterator it(dir, error), end; !error && it != end;
         it.increment(error))
    {
        const std::string name = fs::relative(it->path(), dir).string();
        // The iterator does not follow symlinks, so a link to a folder is listed without '/' and
        // its contents are not walked.
        names.push_back(it->is_directory() && !it->is_symlink() ? name + "/" : name);
    }
    std::sort(names.begin(), names.end());
    std::string tree;
    for (const std::string& name : names)
        tree += name + "\n";
    return tree;
}

std::string TestFiles::Fixture(const std::string& name)
{
    return std::string(VASKOR_FIXTURES) + "/" + name;
}

void TestFiles::MakeDirs(const std::string& path)
{
    std::error_code error;
    if (!path.empty())
        fs::create_directories(path, error);
}

void TestFiles::RemoveAll(const std::string& path)
{
    std::error_code error;
    // Giving the owner rwx on every folder first lets remove_all delete entries inside folders a
    // test made read-only.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
         it.increment(error))
    {
        if (it->is_directory() && !it->is_symlink())
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
    }
    fs::remove_all(path, error);
}

TempDir::TempDir()
{
    char pattern[] = "/tmp/vaskor-test-XXXXXX";
    // mkdtemp replaces the X's with a unique name and creates the folder.
    m_path = ::mkdtemp(pattern);
}

TempDir::~TempDir()
{
    TestFiles::RemoveAll(m_path);
}
