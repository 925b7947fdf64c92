/*
 * These tests build zip packages with zip, bsdtar or a Python maker, run "updater Install
 * <package> [word]" as a real process, and then inspect the target folder. They check which files
 * are written, kept or refused, and whether the package's setup.sh was started. SCRIPT writes
 * args.txt at once and done.txt a second later, so tests can tell a started script from a finished
 * one. The fixture stages files, runs writers through Shell, runs the updater through Install,
 * which keeps its stderr, and applies ExpectNothingStarted to every refused package.
 */
#include "Sandbox.h"
#include "SigningKey.h"
#include "Wait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// The script records its first two arguments and the descriptors it has open, as listed from
// /proc/$$/fd. After a one-second sleep it writes done.txt. Every file goes next to the script.
const char SCRIPT[] = "#!/bin/sh\n"
                      "here=$(dirname \"$0\")\n"
                      "printf '%s\\n' \"$1\" \"$2\" > \"$here/args.txt\"\n"
                      "ls /proc/$$/fd > \"$here/fds.txt\"\n"
                      "sleep 1\n"
                      "echo done > \"$here/done.txt\"\n";

// Update packages made by real writers in a sandbox, installed by real updater processes.
class InstallTest : public testing::Test
{
protected:
    // The target's name holds spaces, an apostrophe and double quotes. Its path is the second
    // argument the script must receive intact.
    InstallTest()
        : m_target(m_box.Root() + "/downloads/it's a \"package\" dir"),
          m_outside(m_box.Root() + "/outside")
    {
        TestFiles::MakeDirs(m_target);
        TestFiles::MakeDirs(m_outside);
    }

    // Runs a command in a folder and waits for it.
    static void Shell(const std::string& dir, const std::vector<std::string>& argv)
    {
        ChildProcess process;
        // A failed ASSERT here returns only from Shell, not from the calling test, which then goes
        // on.
        ASSERT_TRUE(process.Start(argv, {}, dir));
        int status = -1;
        ASSERT_TRUE(process.Wait(status, std::chrono::seconds(60)));
        ASSERT_EQ(0, status) << argv[0] << ": " << process.Stderr();
    }

    // Lays out the package's files in a staging folder.
    std::string Stage(const std::string& scriptPath = "bin/setup.sh")
    {
        // The stage is removed first so files from an earlier Stage call, such as big.txt, do not
        // end up in the next package.
        const std::string stage = m_box.Root() + "/stage";
        TestFiles::RemoveAll(stage);
        TestFiles::Write(stage + "/" + scriptPath, SCRIPT);
        TestFiles::Write(stage + "/data/readme.txt", "hello");
        TestFiles::Write(stage + "/data/empty.txt", "");
        return stage;
    }

    std::string MakeWithPython(const std::string& kind)
    {
        const std::string package = m_target + "/" + kind + ".zip";
        // The maker gets the kind, the output path and the outside folder. What each kind contains
        // is decided by the maker.
        Shell(m_box.Root(), {"python3", VASKOR_MAKE_PACKAGE, kind, package, m_outside});
        return package;
    }

    // Runs "updater Install ..." and waits for it.
    int Install(const std::vector<std::string>& args, const ChildProcess::Environment& env = {})
    {
        ChildProcess updater;
        std::vector<std::string> argv = {"Install"};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(m_box.StartUpdater(updater, argv, env));
        int status = -1;
        // A run that does not end within 60 s is recorded as a failure. m_stderr is overwritten on
        // each call.
        EXPECT_TRUE(updater.Wait(status, std::chrono::seconds(60)));
        m_stderr = updater.Stderr();
        return status;
    }

    void ExpectNothingStarted(const std::string& what)
    {
        // The script would start after the updater has ended, so args.txt is awaited for 1.5 s.
        // Then no args at the top or in bin/, nothing outside, no escape.txt beside the target and
        // no log must be found.
        EXPECT_FALSE(Wait::ForFile(m_target + "/args.txt", std::chrono::milliseconds(1500)))
            << what;
        EXPECT_FALSE(TestFiles::Exists(m_target + "/bin/args.txt")) << what;
        EXPECT_EQ("", TestFiles::Tree(m_outside)) << what;
        EXPECT_FALSE(TestFiles::Exists(m_box.Root() + "/downloads/escape.txt")) << what;
        EXPECT_FALSE(TestFiles::Exists(m_box.LogFile())) << what;
    }

    Sandbox m_box;
    std::string m_target;
    std::string m_outside;
    std::string m_stderr;
};
} // namespace

TEST_F(InstallTest, UnpacksAndStartsTheScriptWithItsArgumentsIntact)
{
    const std::string stage = Stage();
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", package, "bin", "data"});
    TestFiles::Write(m_target + "/data/readme.txt", "an older file that is replaced");
    TestFiles::Write(m_target + "/data/keep.txt", "kept in the existing folder");

    // A nonzero status is expected even though the script is then started.
    EXPECT_NE(0, Install({package}));
    ASSERT_TRUE(Wait::ForFile(m_target + "/bin/done.txt", std::chrono::seconds(10))) << m_stderr;
    // The arguments are the sandbox's Applications folder and the script's own folder, each on its
    // own line.
    EXPECT_EQ(m_box.Root() + "/Applications\n" + m_target + "/bin\n",
              TestFiles::Read(m_target + "/bin/args.txt"));
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
    EXPECT_EQ("", TestFiles::Read(m_target + "/data/empty.txt"));
    // keep.txt shows that the existing folder is added to, not replaced.
    EXPECT_TRUE(TestFiles::Exists(m_target + "/data/keep.txt"));
    struct stat info;
    ASSERT_EQ(0, ::stat((m_target + "/bin/setup.sh").c_str(), &info));
    EXPECT_EQ(0755u, info.st_mode & 0777);
    EXPECT_FALSE(TestFiles::Exists(m_box.LogFile()));
}

// Files already in the folder with the package's size are compared: an unchanged one is
// left as it is (same inode), a changed one is replaced whole, wherever the change lies.
TEST_F(InstallTest, FilesAlreadyThereAreReplacedOnlyWhenChanged)
{
    const std::string stage = Stage("setup.sh");
    std::string big(600 * 1024, 'b');
    // Every seventh byte is varied: byte 0 is 'a', byte 7 is 'h', byte 14 is 'o'. This keeps the
    // file from being uniform.
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    TestFiles::Write(stage + "/data/big.bin", big);
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", package, "setup.sh", "data"});

    std::string changedLate = big;
    // Only the last byte differs, and the size is the same, so only a comparison that reaches the
    // end finds it.
    changedLate.back() = '!';
    TestFiles::Write(m_target + "/data/big.bin", changedLate);
    // "hellO" has the same five bytes' size as "hello" but different content.
    TestFiles::Write(m_target + "/data/readme.txt", "hellO");
    TestFiles::Write(m_target + "/data/empty.txt", "");
    struct stat unchanged;
    ASSERT_EQ(0, ::stat((m_target + "/data/empty.txt").c_str(), &unchanged));

    EXPECT_NE(0, Install({package}));
    ASSERT_TRUE(Wait::ForFile(m_target + "/done.txt", std::chrono::seconds(10))) << m_stderr;
    EXPECT_EQ(big, TestFiles::Read(m_target + "/data/big.bin"));
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
    struct stat after;
    ASSERT_EQ(0, ::stat((m_target + "/data/empty.txt").c_str(), &after));
    // An unchanged inode shows the identical empty.txt was not rewritten.
    EXPECT_EQ(unchanged.st_ino, after.st_ino);
    EXPECT_EQ("big.bin\nempty.txt\nreadme.txt\n", TestFiles::Tree(m_target + "/data"));
}

// On a file system that cannot make files without a name, each file is written under a
// temporary name and renamed: the result is the same, and a damaged entry leaves nothing.
TEST_F(InstallTest, WhereFilesCannotBeUnnamedTheyAreWrittenUnderATemporaryName)
{
    const std::string refusals = m_box.Root() + "/refusals.txt";
    const ChildProcess::Environment env =
        Sandbox::Preloading(VASKOR_NO_UNNAMED_FILES, {{"VASKOR_NO_UNNAMED_FILES", refusals}});
    const std::string stage = Stage();
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", package, "bin", "data"});
    TestFiles::Write(m_target + "/data/readme.txt", "hellO");
    Install({package}, env);
    EXPECT_TRUE(Wait::ForFile(m_target + "/bin/done.txt", std::chrono::seconds(10))) << m_stderr;
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
    EXPECT_EQ("empty.txt\nreadme.txt\n", TestFiles::Tree(m_target + "/data"));
    // The package has three files (setup.sh, readme.txt and empty.txt), so at least three
    // eight-byte "refused\n" lines are expected.
    EXPECT_LE(3u, TestFiles::Read(refusals).size() / std::string("refused\n").size());

    TestFiles::RemoveAll(m_target);
    TestFiles::MakeDirs(m_target);
    Install({MakeWithPython("flipped")}, env);
    ExpectNothingStarted("flipped");
    // Only the package and the entry before the damaged one remain. No temporary name is left
    // behind.
    EXPECT_EQ("flipped.zip\nsetup.sh\n", TestFiles::Tree(m_target));
}

// Regression: the extractor removed "<name>.vaskor-partial" as its own leftover before
// writing <name>, deleting a file the package itself carries under that name.
TEST_F(InstallTest, AnEntryNamedLikeAPartialFileIsKept)
{
    const std::string package = MakeWithPython("partial-name");
    EXPECT_NE(0, Install({package}));
    ASSERT_TRUE(Wait::ForFile(m_target + "/done.txt", std::chrono::seconds(10))) << m_stderr;
    EXPECT_EQ("carried", TestFiles::Read(m_target + "/data/readme.txt.vaskor-partial"));
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
    EXPECT_EQ("readme.txt\nreadme.txt.vaskor-partial\n", TestFiles::Tree(m_target + "/data"));
}

// With a publisher key in the bundle, install mode unpacks only the package whose hash a
// verified check recorded: not before any check, not another package, not one changed since.
TEST_F(InstallTest, WithPublisherKeysOnlyTheOfferedPackageIsInstalled)
{
    SigningKey key;
    ASSERT_TRUE(key.Generate(m_box.Root(), "publisher"));
    // The public key goes into the bundle, and from then on installs require a verified check.
    m_box.TrustKey(key.PublicKeyFile());
    const std::string stage = Stage();
    const std::string package = m_target + "/update.zip";
    const std::string other = m_target + "/other.zip";
    Shell(stage, {"zip", "-q", "-r", package, "bin", "data"});
    Shell(stage, {"zip", "-q", "-r", other, "data", "bin"});
    const auto expectRefused = [&](const std::vector<std::string>& args, const char* what)
    {
        EXPECT_NE(0, Install(args)) << what;
        ExpectNothingStarted(what);
        EXPECT_FALSE(TestFiles::Exists(m_target + "/data")) << what;
        EXPECT_NE(std::string::npos, m_stderr.find("not installed")) << what << m_stderr;
    };
    expectRefused({package}, "before any check");

    // The served update info carries the SHA-256 of the package as it is now.
    m_box.Serve(Sandbox::UpdateInfo("2.1.0", "", TestFiles::Sha256(package)));
    const std::string expires = std::to_string(std::time(nullptr) + 3600);
    // The signature is made over the served file with a trusted comment of serial 1 and an expiry
    // one hour ahead.
    ASSERT_TRUE(
        key.Sign(m_box.Served(), m_box.Served() + ".minisig", "serial:1 expires:" + expires));
    const Sandbox::Run run = m_box.CheckWithHost({});
    ASSERT_EQ(2u, run.messages.size()) << run.host << run.err;
    // Install mode writes no log; the check's own is set aside.
    TestFiles::RemoveAll(m_box.LogFile());

    // A different package is refused even with the force word.
    expectRefused({other, "force"}, "another package");
    const std::string pristine = TestFiles::Read(package);
    // Appending bytes changes the hash, so the recorded one no longer matches.
    TestFiles::Write(package, pristine + "appended after the check");
    expectRefused({package}, "a package changed since the check");

    // The package is restored to its exact bytes, which matches the recorded hash again, so the
    // install goes ahead.
    TestFiles::Write(package, pristine);
    EXPECT_NE(0, Install({package}));
    EXPECT_TRUE(Wait::ForFile(m_target + "/bin/done.txt", std::chrono::seconds(10))) << m_stderr;
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
}

TEST_F(InstallTest, TheScriptOutlivesTheUpdaterAndInheritsNoDescriptors)
{
    const std::string stage = Stage("setup.sh");
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", package, "setup.sh"});
    // Install returns once the updater has ended, while the script is still within its one-second
    // sleep.
    Install({package});
    // The updater has ended; the script is still sleeping.
    EXPECT_TRUE(Wait::ForFile(m_target + "/args.txt", std::chrono::seconds(10)));
    EXPECT_FALSE(TestFiles::Exists(m_target + "/done.txt"));
    EXPECT_TRUE(Wait::ForFile(m_target + "/done.txt", std::chrono::seconds(10)));

    // The same script started with every other descriptor closed shows the shell's own.
    TempDir clean;
    TestFiles::Write(clean / "setup.sh", SCRIPT);
    // ls opens a descriptor of its own in both runs, so equal listings show the updater passed the
    // script no descriptors beyond those of a close_fds start.
    Shell(clean.Path(), {"python3", "-c",
                         "import subprocess, sys; subprocess.run(['sh', sys.argv[1], 'a', 'b'], "
                         "close_fds=True, check=True)",
                         clean / "setup.sh"});
    EXPECT_EQ(TestFiles::Read(clean / "fds.txt"), TestFiles::Read(m_target + "/fds.txt"));
}

TEST_F(InstallTest, ArchivesFromOtherWriters)
{
    // Larger than what is inflated in one piece, so it is streamed.
    std::string big;
    // The lines are appended until the text reaches 3 MiB.
    for (int line = 0; big.size() < 3 * 1024 * 1024; ++line)
        big += "line " + std::to_string(line) + " of a file too large to inflate at once\n";
    const struct
    {
        const char* writer;
        const char* script;
        std::vector<std::string> command;
    } cases[] = {
        {"zip -0 (stored)", "bin/setup.sh", {"zip", "-q", "-0", "-r", "@", "bin", "data"}},
        {"zip -D (no folder entries)", "setup.sh", {"zip", "-q", "-D", "-r", "@", "setup.sh"}},
        {"zip -fz (ZIP64 records)", "bin/setup.sh", {"zip", "-q", "-fz", "-r", "@", "bin", "data"}},
        {"bsdtar", "bin/setup.sh", {"bsdtar", "--format", "zip", "-cf", "@", "bin", "data"}},
        {"python", "bin/setup.sh", {}},
        {"streamed", "setup.sh", {}},
    };
    for (const auto& c : cases)
    {
        TestFiles::RemoveAll(m_target);
        TestFiles::MakeDirs(m_target);
        const std::string writer = c.writer;
        std::string package = m_target + "/update.zip";
        // The python and streamed kinds come from the maker and carry no big.txt.
        if (c.command.empty())
            package = MakeWithPython(writer);
        else
        {
            const std::string stage = Stage(c.script);
            TestFiles::Write(stage + "/data/big.txt", big);
            std::vector<std::string> command = c.command;
            // Each "@" in the command becomes the package path.
            std::replace(command.begin(), command.end(), std::string("@"), package);
            Shell(stage, command);
        }
        const std::string script = c.script;
        // This is the script's folder inside the target. For "bin/setup.sh", rfind gives 3 and the
        // prefix is "bin/". For "setup.sh", npos + 1 wraps to 0, giving "".
        const std::string dir = m_target + "/" + script.substr(0, script.rfind('/') + 1);
        // Each third word, whether force, FORCE or something else, must still lead to the script
        // being started.
        for (const char* force : {"force", "FORCE", "other"})
        {
            TestFiles::RemoveAll(dir + "args.txt");
            Install({package, force});
            EXPECT_TRUE(Wait::ForFile(dir + "args.txt", std::chrono::seconds(10)))
                << writer << " " << force << m_stderr;
        }
        // Only packages made with a command and a bin/ script are checked for big.txt.
        if (script == "bin/setup.sh" && !c.command.empty())
        {
            EXPECT_EQ(big, TestFiles::Read(m_target + "/data/big.txt")) << writer;
        }
    }
}

// A self-extracting stub before the archive, whose offsets were written without it.
TEST_F(InstallTest, AnArchiveAfterAStubIsUnpacked)
{
    const std::string stage = Stage();
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", "plain.zip", "bin", "data"});
    // A 5000-byte stub comes before a zip whose recorded offsets count from its own first byte.
    TestFiles::Write(package, std::string(5000, '#') + TestFiles::Read(stage + "/plain.zip"));
    Install({package});
    EXPECT_TRUE(Wait::ForFile(m_target + "/bin/args.txt", std::chrono::seconds(10))) << m_stderr;
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
}

TEST_F(InstallTest, AFileListedBeforeItsFolderStopsWithNothingStarted)
{
    const std::string package = MakeWithPython("file-before-dir");
    Install({package});
    ExpectNothingStarted("file-before-dir");
    EXPECT_FALSE(TestFiles::Exists(m_target + "/bin"));
}

TEST_F(InstallTest, HostileAndBrokenPackagesStartNothingAndWriteNothingOutside)
{
    for (const char* kind : {"dotdot", "dotdot-inner", "absolute", "symlink-through",
                             "size-mismatch", "truncated", "flipped"})
    {
        TestFiles::RemoveAll(m_target);
        TestFiles::MakeDirs(m_target);
        const int status = Install({MakeWithPython(kind)});
        // A status from 129 to 128 + SIGRTMAX is taken as death by a signal.
        EXPECT_FALSE(status > 128 && status <= 128 + SIGRTMAX) << kind << " crashed: " << m_stderr;
        ExpectNothingStarted(kind);
    }
    // Extraction stopped at the damaged entry: the one before it is there, the damaged one is
    // not left behind as if it were good.
    EXPECT_TRUE(TestFiles::Exists(m_target + "/setup.sh"));
    EXPECT_FALSE(TestFiles::Exists(m_target + "/payload.txt"));
}

// Entries are read on one thread and written on another, in archive order: of several "setup.sh",
// the last one is started, and every entry before a damaged one is written.
TEST_F(InstallTest, EntriesAreWrittenInArchiveOrder)
{
    const std::string package = MakeWithPython("ordered");
    EXPECT_NE(0, Install({package}));
    ASSERT_TRUE(Wait::ForFile(m_target + "/z/done.txt", std::chrono::seconds(10))) << m_stderr;
    // The script in a/ is not started, only the last setup.sh in z/.
    EXPECT_FALSE(TestFiles::Exists(m_target + "/a/args.txt"));
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ("entry " + std::to_string(i),
                  TestFiles::Read(m_target + "/data/" + std::to_string(i) + ".txt"));
}

TEST_F(InstallTest, ALinkEntryBecomesAPlainFile)
{
    Install({MakeWithPython("symlink-entry")});
    EXPECT_TRUE(Wait::ForFile(m_target + "/args.txt", std::chrono::seconds(10)));
    struct stat info;
    // lstat checks the entry itself, so a link would show as a link rather than as its target.
    ASSERT_EQ(0, ::lstat((m_target + "/link").c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // The file holds the link's target path as text, here the outside folder.
    EXPECT_EQ(m_outside, TestFiles::Read(m_target + "/link"));
}

TEST_F(InstallTest, AFolderThatIsASymbolicLinkIsNotFollowed)
{
    const std::string stage = Stage();
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", package, "bin", "data"});
    // With bin/ a link to the outside folder, the install must write and start nothing.
    ASSERT_EQ(0, ::symlink(m_outside.c_str(), (m_target + "/bin").c_str()));
    Install({package});
    ExpectNothingStarted("bin is a link");
    ASSERT_EQ(0, ::unlink((m_target + "/bin").c_str()));
    ASSERT_EQ(0, ::mkdir((m_target + "/bin").c_str(), 0755));
    // A link in the place of a file is replaced by the file, never written through.
    ASSERT_EQ(0, ::symlink((m_outside + "/victim").c_str(), (m_target + "/bin/setup.sh").c_str()));
    Install({package});
    EXPECT_TRUE(Wait::ForFile(m_target + "/bin/args.txt", std::chrono::seconds(10)));
    EXPECT_EQ("", TestFiles::Tree(m_outside));
}

TEST_F(InstallTest, NoPackageOrNotAZipStartsNothing)
{
    TestFiles::Write(m_target + "/not-a-zip.zip", "this is plain text, not an archive\n");
    // The cases are no path, an empty path, a missing file, a text file and a folder.
    const std::vector<std::vector<std::string>> commands = {
        {}, {""}, {m_target + "/missing.zip"}, {m_target + "/not-a-zip.zip"}, {m_target}};
    for (const auto& args : commands)
    {
        Install(args);
        ExpectNothingStarted(args.empty() ? "(no path)" : args[0]);
    }
    // The text file must be the only thing left in the target.
    EXPECT_EQ("not-a-zip.zip\n", TestFiles::Tree(m_target));
}

TEST_F(InstallTest, APackageWithoutAScriptIsUnpackedButStartsNothing)
{
    const std::string stage = Stage();
    const std::string package = m_target + "/update.zip";
    Shell(stage, {"zip", "-q", "-r", package, "data"});
    Install({package});
    // Without setup.sh nothing is started, yet the data is still unpacked.
    ExpectNothingStarted("no setup.sh");
    EXPECT_EQ("hello", TestFiles::Read(m_target + "/data/readme.txt"));
}
