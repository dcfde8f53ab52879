// The par2 runner against the real par2 program on a post the tests make
// (seeded bytes, `par2 create -r10 -n3`): intact, damaged, missing files,
// too few recovery blocks and fetching just enough volumes; hostile names,
// a missing program and one that hangs, through stand-in scripts; and the
// volume choice and log line on their own.
#include "extras/par2run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using namespace std::chrono_literals;
using test::Exists;
using test::ReadFile;
using test::WriteFile;
using Names = std::vector<std::string>;

// Runs Par2Verify and Par2Repair with the par2 program on three files of seeded bytes with ten
// percent recovery in three volumes, then damages, deletes, truncates, renames or holds back files
// and checks the verdict's state, exit code, names, blocks needed and last output lines.
// Par2PostTest makes that post in a temporary directory and skips without par2 on the PATH.
// Par2ProgramTest points TPar2Options::Program at scripts the test writes, to check name refusal,
// missing programs, the time limit, the child's argv, directory and environment, and how words and
// exit status combine. RecoveryVolumesToFetch and Par2LogLine are also checked alone.
bool HavePar2() {
    return std::system("command -v par2 >/dev/null 2>&1") == 0;
}

// std::mt19937 is fully specified, so one seed always gives the same bytes; only the low byte of
// each draw is used.
std::string SeededBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(random() & 0xff);
    return out;
}

// A fatal assertion here returns only from this helper; the calling test goes on unless it checks
// for failure.
void WriteScript(const std::string& path, const std::string& body) {
    WriteFile(path, "#!/bin/sh\n" + body);
    ASSERT_EQ(chmod(path.c_str(), 0755), 0) << path;
}

// Every name holding .vol counts as a volume; the sort gives a fixed order, since
// directory_iterator promises none.
Names VolumesIn(const std::string& dir) {
    Names out;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        std::string name = e.path().filename().string();
        if (name.find(".vol") != std::string::npos) out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// The blocks a volume name claims (base.volNN+MM.par2), for the checks.
int BlocksOf(const std::string& name) {
    // Reads after the last '+', so a base holding '+' does not matter; for p.vol07+08.par2 atoi
    // reads 08, stops at the dot and gives 8.
    size_t plus = name.rfind('+');
    return std::atoi(name.c_str() + plus + 1);
}

// Three files of a post and their recovery set; a.bin and b.bin are far
// larger than the recovery blocks, c.bin fits in them.
class Par2PostTest : public ::testing::Test {
  protected:
    // A skip in SetUp skips the test body as well.
    void SetUp() override {
        if (!HavePar2()) GTEST_SKIP() << "par2 is not installed (scripts/install-deps.sh)";
        ASSERT_FALSE(Dir.Path().empty());
        // Distinct seeds give each file its own content.
        Originals = {{"a.bin", SeededBytes(200000, 1)},
                     {"b.bin", SeededBytes(150000, 2)},
                     {"c.bin", SeededBytes(15000, 3)}};
        for (const auto& [name, bytes] : Originals) WriteFile(Dir.File(name), bytes);
        // The set is made after the files are written, so its checksums describe the originals
        // that ExpectOriginals compares with.
        Create("post.par2", "a.bin b.bin c.bin");
    }
    // Makes the set with par2 itself through the shell: -r10 asks for ten percent redundancy, -n3
    // for three recovery volumes, and -q -q silences it. The main name is in single quotes, so the
    // shell reads spaces, $(...) and backquotes in it literally, which
    // NameWithShellSyntaxIsOnlyAName relies on.
    void Create(const std::string& main, const std::string& files) {
        std::string command = "cd '" + Dir.Path() + "' && par2 create -q -q -r10 -n3 '" + main +
                              "' " + files + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    // EXPECT_TRUE on == keeps a failure message to the file name instead of printing both
    // contents.
    void ExpectOriginals() {
        for (const auto& [name, bytes] : Originals)
            EXPECT_TRUE(ReadFile(Dir.File(name)) == bytes) << name << " differs from the original";
    }
    // Moves recovery volumes aside, as if they were not fetched yet.
    void Hold(const Names& volumes) {
        // create_directory only returns false when held already exists.
        std::filesystem::create_directory(Dir.File("held"));
        for (const auto& v : volumes) std::filesystem::rename(Dir.File(v), Dir.File("held/" + v));
    }
    // Each volume must have been held first, or std::filesystem::rename throws.
    void Restore(const Names& volumes) {
        for (const auto& v : volumes) std::filesystem::rename(Dir.File("held/" + v), Dir.File(v));
    }

    test::TTempDir Dir;
    std::vector<std::pair<std::string, std::string>> Originals;
};

TEST_F(Par2PostTest, IntactPostIsVerified) {
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2");
    EXPECT_EQ(v.State, TPar2State::Correct) << v.Error;
    EXPECT_EQ(v.ExitCode, 0);
    EXPECT_TRUE(v.Damaged.empty());
    EXPECT_TRUE(v.Missing.empty());
    EXPECT_FALSE(v.TimedOut);
    ASSERT_FALSE(v.LastLines.empty());
    // The last line kept is par2's closing summary.
    EXPECT_EQ(v.LastLines.back(), "All files are correct, repair is not required.");
    EXPECT_EQ(Par2LogLine("post", v), "[VERIFIED] post");

    // A repair of an intact post changes nothing and says so.
    TPar2Verdict r = Par2Repair(Dir.Path(), "post.par2");
    EXPECT_EQ(r.State, TPar2State::Correct) << r.Error;
    ExpectOriginals();
}

struct TDamageCase {
    const char* Name;
    // Changes the post's files in the test's directory before the verify.
    std::function<void(const test::TTempDir&)> Damage;
    // Names par2 must report as damaged and as missing, each in the order listed.
    Names Damaged, Missing;
};

class Par2DamageTest : public Par2PostTest, public ::testing::WithParamInterface<TDamageCase> {};

// Each damage is within what the volumes repair: verify gives RepairPossible with exit 1 and no
// blocks needed, repair gives Repaired with exit 0, and a later verify finds the post correct.
TEST_P(Par2DamageTest, RepairRestoresTheOriginals) {
    const TDamageCase& c = GetParam();
    c.Damage(Dir);

    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2");
    EXPECT_EQ(v.State, TPar2State::RepairPossible) << v.Error;
    EXPECT_EQ(v.ExitCode, 1);
    EXPECT_EQ(v.Damaged, c.Damaged);
    EXPECT_EQ(v.Missing, c.Missing);
    EXPECT_EQ(v.BlocksNeeded, 0);

    TPar2Verdict r = Par2Repair(Dir.Path(), "post.par2");
    EXPECT_EQ(r.State, TPar2State::Repaired) << r.Error;
    EXPECT_EQ(r.ExitCode, 0);
    // What was wrong before the repair, not par2's check of its work.
    EXPECT_EQ(r.Damaged, c.Damaged);
    EXPECT_EQ(r.Missing, c.Missing);
    ASSERT_FALSE(r.LastLines.empty());
    EXPECT_EQ(r.LastLines.back(), "Repair complete.");
    EXPECT_EQ(Par2LogLine("post", r), "[REPAIRED] post");
    ExpectOriginals();

    EXPECT_EQ(Par2Verify(Dir.Path(), "post.par2").State, TPar2State::Correct);
}

// Opened for reading and writing, so the file keeps its length; an output-only stream would
// truncate it first.
void Overwrite(const std::string& path, long offset, const std::string& bytes) {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(offset);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// a.bin is 200000 bytes and b.bin 150000, so every overwrite lies inside its file; the truncation
// drops the last 25000 bytes of b.bin, which par2 counts as damaged rather than missing.
INSTANTIATE_TEST_SUITE_P(
    Damage, Par2DamageTest,
    ::testing::Values(
        TDamageCase{"FlippedBytes",
                    [](const test::TTempDir& d) { Overwrite(d.File("a.bin"), 5000, "XXXXXXXX"); },
                    {"a.bin"},
                    {}},
        TDamageCase{"Deleted",
                    [](const test::TTempDir& d) { std::remove(d.File("c.bin").c_str()); },
                    {},
                    {"c.bin"}},
        TDamageCase{
            "Truncated",
            [](const test::TTempDir& d) { std::filesystem::resize_file(d.File("b.bin"), 125000); },
            {"b.bin"},
            {}},
        TDamageCase{"FlippedAndDeleted",
                    [](const test::TTempDir& d) {
                        Overwrite(d.File("b.bin"), 123456, "\x01\x02\x03");
                        std::remove(d.File("c.bin").c_str());
                    },
                    {"b.bin"},
                    {"c.bin"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// With the volumes held back par2 says how many blocks it lacks; fetching
// the volumes the choice names makes the repair possible.
TEST_F(Par2PostTest, TooFewBlocksTellsTheNeedAndTheChosenVolumesSuffice) {
    // With only the smallest volume left, the missing c.bin needs more blocks than remain, which
    // the assertion on RepairNotPossible below requires.
    std::remove(Dir.File("c.bin").c_str());
    Names volumes = VolumesIn(Dir.Path());
    // -n3 made three volumes; asserted so the slicing below stays in the list.
    ASSERT_EQ(volumes.size(), 3u);
    // The smallest volume stays; the others are not fetched yet.
    std::sort(volumes.begin(), volumes.end(),
              [](const auto& a, const auto& b) { return BlocksOf(a) < BlocksOf(b); });
    Names held(volumes.begin() + 1, volumes.end());
    Hold(held);

    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2");
    ASSERT_EQ(v.State, TPar2State::RepairNotPossible) << v.Error;
    EXPECT_EQ(v.ExitCode, 2);
    EXPECT_EQ(v.Missing, Names{"c.bin"});
    EXPECT_TRUE(v.Damaged.empty());
    // A need of 0 would make the choice below empty, as the NothingNeeded case shows.
    ASSERT_GT(v.BlocksNeeded, 0);
    EXPECT_EQ(Par2LogLine("post", v), "[DAMAGED] post: missing c.bin; " +
                                          std::to_string(v.BlocksNeeded) +
                                          " more recovery blocks needed");

    // The repair refuses the same way and leaves the files as they were.
    TPar2Verdict r = Par2Repair(Dir.Path(), "post.par2");
    EXPECT_EQ(r.State, TPar2State::RepairNotPossible) << r.Error;
    EXPECT_EQ(r.BlocksNeeded, v.BlocksNeeded);
    EXPECT_FALSE(Exists(Dir.File("c.bin")));

    // The choice is made from the held names only, the volumes not yet fetched.
    Names fetch = RecoveryVolumesToFetch(held, v.BlocksNeeded);
    ASSERT_FALSE(fetch.empty());
    int total = 0;
    for (const auto& f : fetch) total += BlocksOf(f);
    EXPECT_GE(total, v.BlocksNeeded);
    // No single held volume that suffices is smaller than the choice.
    for (const auto& h : held)
        if (BlocksOf(h) >= v.BlocksNeeded) {
            EXPECT_LE(total, BlocksOf(h)) << h;
        }

    // Only the chosen volumes come back; the rest stay in held.
    Restore(fetch);
    TPar2Verdict fixed = Par2Repair(Dir.Path(), "post.par2");
    EXPECT_EQ(fixed.State, TPar2State::Repaired) << fixed.Error;
    ExpectOriginals();
}

// Both large files are gone and every volume is held, so par2 needs more blocks than all the
// volumes together hold and there is nothing worth fetching.
TEST_F(Par2PostTest, DamageBeyondEveryVolumeIsReportedAndNothingToFetch) {
    std::remove(Dir.File("a.bin").c_str());
    std::remove(Dir.File("b.bin").c_str());
    Names volumes = VolumesIn(Dir.Path());
    Hold(volumes);

    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2");
    ASSERT_EQ(v.State, TPar2State::RepairNotPossible) << v.Error;
    EXPECT_EQ(v.Missing, (Names{"a.bin", "b.bin"}));
    int all = 0;
    for (const auto& name : volumes) all += BlocksOf(name);
    EXPECT_GT(v.BlocksNeeded, all);
    EXPECT_TRUE(RecoveryVolumesToFetch(volumes, v.BlocksNeeded).empty());
    // Only the start is compared, since the block count after it comes from par2.
    EXPECT_EQ(Par2LogLine("post", v).rfind("[DAMAGED] post: missing a.bin, b.bin; ", 0), 0u)
        << Par2LogLine("post", v);
}

// An obfuscated post: a target under another name is found among the other
// files and the repair gives it its name back.
TEST_F(Par2PostTest, RenamedFileIsFoundAmongTheOtherFiles) {
    // Without OtherFiles par2 looks only for the recorded names, so the renamed file counts as
    // missing.
    std::filesystem::rename(Dir.File("b.bin"), Dir.File("x7f3.dat"));
    TPar2Verdict alone = Par2Verify(Dir.Path(), "post.par2");
    EXPECT_EQ(alone.State, TPar2State::RepairNotPossible) << alone.Error;
    EXPECT_EQ(alone.Missing, Names{"b.bin"});

    TPar2Options o;
    // A real file, the renamed one, a name that looks like an option, one with a path part, and
    // one that does not exist; as the argv in
    // ProgramRunsInThePostDirectoryWithItsOwnArgvAndEnvironment shows, option-like names and names
    // with a slash are not passed to par2.
    o.OtherFiles = {"a.bin", "x7f3.dat", "-p", "../x7f3.dat", "not-there.dat"};
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", o);
    // The renamed content is found, yet b.bin is still reported missing under its recorded name.
    EXPECT_EQ(v.State, TPar2State::RepairPossible) << v.Error;
    EXPECT_EQ(v.Missing, Names{"b.bin"});

    TPar2Verdict r = Par2Repair(Dir.Path(), "post.par2", o);
    EXPECT_EQ(r.State, TPar2State::Repaired) << r.Error;
    ExpectOriginals();
    EXPECT_FALSE(Exists(Dir.File("x7f3.dat")));
}

// Names with spaces, quotes and shell syntax are plain names: par2 gets them
// in its argv and no shell ever reads them.
TEST_F(Par2PostTest, NameWithShellSyntaxIsOnlyAName) {
    // Spaces, $(...), backquotes, a semicolon and double quotes; if a shell ran any of it, pwned
    // or pwned2 would be created.
    const std::string main = "post $(touch pwned); `touch pwned2` \"x\".par2";
    // Create single-quotes the name, so making the set runs nothing inside it.
    Create(main, "a.bin b.bin c.bin");
    ASSERT_TRUE(Exists(Dir.File(main)));
    // A two-byte change in b.bin gives the repair something to do.
    Overwrite(Dir.File("b.bin"), 10, "zz");
    TPar2Verdict v = Par2Repair(Dir.Path(), main);
    EXPECT_EQ(v.State, TPar2State::Repaired) << v.Error;
    ExpectOriginals();
    EXPECT_FALSE(Exists(Dir.File("pwned")));
    EXPECT_FALSE(Exists(Dir.File("pwned2")));
}

TEST_F(Par2PostTest, MainFileNotThereOrNotPar2) {
    // A main file absent from the directory gives an error naming the file.
    TPar2Verdict v = Par2Verify(Dir.Path(), "other.par2");
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_NE(v.Error.find("other.par2 is not in"), std::string::npos) << v.Error;

    // A main file that holds no par2 packets: par2's own complaint.
    WriteFile(Dir.File("junk.par2"), "not really par2\n");
    v = Par2Verify(Dir.Path(), "junk.par2");
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_EQ(v.ExitCode, 4);
    // When par2 fails, the error is its exit status followed by its last output line.
    EXPECT_EQ(v.Error, "par2 ended with exit status 4: Main packet not found.");

    // A directory that does not exist is an error too, and the log line marks the post UNVERIFIED.
    v = Par2Verify(Dir.File("gone"), "post.par2");
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_NE(v.Error.find("is not there"), std::string::npos) << v.Error;
    EXPECT_EQ(Par2LogLine("post", v).rfind("[UNVERIFIED] post: the post's directory", 0), 0u);
}

// Stand-ins for par2 through TPar2Options::Program: scripts the test writes.
class Par2ProgramTest : public ::testing::Test {
  protected:
    // The scripts run in place of par2, so the main file only has to exist under an acceptable
    // name.
    void SetUp() override {
        ASSERT_FALSE(Dir.Path().empty());
        WriteFile(Dir.File("post.par2"), "not really");
    }
    // Tests other than the hanging one keep the 60 s default.
    TPar2Options With(const std::string& script, std::chrono::milliseconds limit = 60s) {
        TPar2Options o;
        o.Program = Dir.File(script);
        o.TimeLimit = limit;
        return o;
    }
    test::TTempDir Dir;
};

// A refused name must fail before the script runs, since running would create fake.ran next to it;
// the error stays on one line even for names holding line ends.
TEST_F(Par2ProgramTest, HostileNamesAreRefusedBeforeTheProgramRuns) {
    WriteScript(Dir.File("fake"), "touch \"$0.ran\"\necho 'Repair complete.'\n");
    // Option-like names, names with a path part, empty, . and .., and names holding a line feed or
    // carriage return; a leading '-' is refused even before .par2.
    const char* refused[] = {"-r", "--", "../post.par2", "sub/post.par2", "/etc/passwd", "",
                             "..", ".",  "a\nb.par2",    "-.par2",        "post.par2\r"};
    for (const char* name : refused) {
        TPar2Verdict v = Par2Repair(Dir.Path(), name, With("fake"));
        EXPECT_EQ(v.State, TPar2State::Error) << name;
        EXPECT_NE(v.Error.find("refusing the file name"), std::string::npos) << v.Error;
        EXPECT_EQ(v.Error.find('\n'), std::string::npos) << v.Error;
        std::string why;
        EXPECT_FALSE(Par2NameAcceptable(name, &why)) << name;
        EXPECT_FALSE(why.empty());
    }
    EXPECT_FALSE(Exists(Dir.File("fake.ran")));
    // An inner '-', a '-' after a dot, quotes, $ and non-ASCII are accepted, and x.-y shows no
    // .par2 suffix is needed.
    for (const char* name : {"post.par2", "a-b.par2", "x.-y", "it's \"q\" $x.par2", "ünï.par2"})
        EXPECT_TRUE(Par2NameAcceptable(name, nullptr)) << name;
}

TEST_F(Par2ProgramTest, MissingProgramIsAClearError) {
    // An absolute path and a bare name must both give the not-installed message.
    for (const std::string& program : {Dir.File("no-such-par2"), std::string("no-such-par2-zx")}) {
        TPar2Options o;
        o.Program = program;
        TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", o);
        EXPECT_EQ(v.State, TPar2State::Error);
        EXPECT_EQ(v.Error.rfind("par2 is not installed", 0), 0u) << v.Error;
        // The UNVERIFIED line carries the error text unchanged.
        EXPECT_EQ(Par2LogLine("p", v), "[UNVERIFIED] p: " + v.Error);
    }
    // There but not a program that starts.
    WriteFile(Dir.File("broken"), "#!/nonexistent/interpreter\n");
    ASSERT_EQ(chmod(Dir.File("broken").c_str(), 0755), 0);
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", With("broken"));
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_NE(v.Error.find("cannot start"), std::string::npos) << v.Error;
}

// The script prints a line, starts a background sleep, writes its pid to sleeper.pid in the post
// directory and waits; at 500 ms both processes must be stopped.
TEST_F(Par2ProgramTest, HangingProgramIsKilledAtTheTimeLimit) {
    // The shell waits on a child of its own: both must go.
    WriteScript(Dir.File("hang"), "echo started\nsleep 60 &\necho $! > sleeper.pid\nwait\n");
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", With("hang", 500ms));
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_TRUE(v.TimedOut);
    EXPECT_EQ(v.ExitCode, -1);
    EXPECT_EQ(v.Error, "par2 did not finish within 500 ms and was stopped");
    // Output written before the stop is kept.
    EXPECT_EQ(v.LastLines, Names{"started"});
    std::string pid = ReadFile(Dir.File("sleeper.pid"));
    ASSERT_FALSE(pid.empty());
    // Drops the newline echo wrote after the pid.
    pid.pop_back();
    // Gone, or a zombie waiting for whoever adopted it.
    std::string stat;
    // The state letter follows the closing parenthesis of the command name in /proc/<pid>/stat; Z
    // means exited but not yet reaped.
    std::ifstream in("/proc/" + pid + "/stat");
    std::getline(in, stat);
    // Nothing read means the process is gone.
    if (!stat.empty()) {
        EXPECT_NE(stat.find(") Z"), std::string::npos) << stat;
    }
}

// The script prints its arguments, working directory, three environment variables, its standard
// input, whether the held descriptor is open in it, and a line on standard error.
TEST_F(Par2ProgramTest, ProgramRunsInThePostDirectoryWithItsOwnArgvAndEnvironment) {
    // A descriptor the client holds, as a socket would be.
    int held = open(Dir.File("post.par2").c_str(), O_RDONLY);
    // 0 to 2 are the standard streams, so this is an extra descriptor, which the expected lines
    // say the child must not have open.
    ASSERT_GE(held, 3);
    const std::string fd = std::to_string(held);
    WriteScript(Dir.File("show"),
                "printf 'args:'; printf '[%s]' \"$@\"; echo\necho \"dir:$(pwd)\"\n"
                "echo \"env:$LC_ALL:${HOME-nohome}:${ZORVEX_SECRET-none}\"\n"
                "echo \"stdin:$(cat)\"\n"
                "if [ -e /proc/$$/fd/" +
                    fd +
                    " ]; then echo fd open; else echo fd closed; fi\n"
                    "echo oops >&2\n");
    // Set only around this run and removed right after, so no other test sees it.
    setenv("ZORVEX_SECRET", "leaked", 1);
    TPar2Options o = With("show");
    o.OtherFiles = {"x.dat", "-r", "a/b", "post.par2", "y z.dat"};
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", o);
    unsetenv("ZORVEX_SECRET");
    close(held);
    // Words par2 never says, exit 0: no verdict, but the lines for the log.
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_EQ(v.ExitCode, 0);
    // verify -q --, the main file, then the other files without -r, a/b and the repeated main
    // file; the post directory as working directory; LC_ALL=C with HOME and ZORVEX_SECRET unset;
    // empty standard input; the descriptor closed; and standard error read along with standard
    // output.
    EXPECT_EQ(v.LastLines, (Names{"args:[verify][-q][--][post.par2][x.dat][y z.dat]",
                                  "dir:" + std::filesystem::canonical(Dir.Path()).string(),
                                  "env:C:nohome:none", "stdin:", "fd closed", "oops"}));
    // Exit 0 without par2's words is still an error, given with the last line.
    EXPECT_EQ(v.Error, "par2 ended with exit status 0: oops");
}

// par2's words and its exit status must agree; otherwise the status wins.
TEST_F(Par2ProgramTest, WordsAndExitStatusMustAgree) {
    // Correct words with exit 1, possible followed by failure with exit 5, and a completed repair
    // from a shell killed by a signal all give Error; a CR LF line end still matches; Blocks is
    // the count from the 'You need' line.
    struct TCase {
        const char* Script;
        TPar2State State;
        int Blocks;
    } cases[] = {
        {"echo 'All files are correct, repair is not required.'\n", TPar2State::Correct, 0},
        {"echo 'All files are correct, repair is not required.'\nexit 1\n", TPar2State::Error, 0},
        {"printf 'Repair is possible.\\r\\n'\nexit 1\n", TPar2State::RepairPossible, 0},
        {"echo 'Repair is possible.'\necho 'Repair Failed.'\nexit 5\n", TPar2State::Error, 0},
        {"echo 'Repair is not possible.'\n"
         "echo 'You need 7 more recovery blocks to be able to repair.'\nexit 2\n",
         TPar2State::RepairNotPossible, 7},
        {"echo 'Repair complete.'\nkill -9 $$\n", TPar2State::Error, 0},
    };
    for (const auto& c : cases) {
        WriteScript(Dir.File("says"), c.Script);
        TPar2Verdict v = Par2Repair(Dir.Path(), "post.par2", With("says"));
        EXPECT_EQ(v.State, c.State) << c.Script << v.Error;
        EXPECT_EQ(v.BlocksNeeded, c.Blocks) << c.Script;
        // The error text is set exactly when the state is Error.
        EXPECT_EQ(v.Error.empty(), c.State != TPar2State::Error) << c.Script << v.Error;
    }
}

// With SIGCHLD ignored the kernel reaps par2 itself: its words alone are
// no verdict.
TEST_F(Par2ProgramTest, ExitNotKnownIsNoVerdict) {
    WriteScript(Dir.File("says"), "echo 'All files are correct, repair is not required.'\n");
    // Zero-initialised; with SIGCHLD set to SIG_IGN exited children are reaped at once and no exit
    // status can be collected.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &old), 0);
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", With("says"));
    // The old action is put back, so later tests can learn exit statuses again.
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(v.State, TPar2State::Error);
    EXPECT_EQ(v.Error.rfind("cannot learn how par2 ended", 0), 0u) << v.Error;
}

TEST_F(Par2ProgramTest, TargetLinesWithOddNamesAndLongOutput) {
    // Progress as par2 prints it without -q, a quote inside a name, and far
    // more output than the log keeps.
    WriteScript(Dir.File("says"),
                "i=0; while [ $i -lt 5000 ]; do printf 'Scanning: %d.0%%\\r' $i; i=$((i+1)); "
                "done\n"
                "echo 'Target: \"a \"q\" - b.bin\" - damaged. Found 1 of 2 data blocks.'\n"
                "echo 'Target: \"c.bin\" - missing.'\necho 'Target: \"d.bin\" - found.'\n"
                "echo 'Target: \"e.bin\" - is a match for \"f.bin\".'\n"
                "echo 'Repair is required.'\necho 'Repair is not possible.'\n"
                "echo 'You need 12 more recovery blocks to be able to repair.'\nexit 2\n");
    // 5000 progress lines ending in carriage returns; none may reach LastLines, which keeps at
    // most six lines.
    TPar2Verdict v = Par2Verify(Dir.Path(), "post.par2", With("says"));
    EXPECT_EQ(v.State, TPar2State::RepairNotPossible) << v.Error;
    // Only damaged and missing targets are listed, found and matched ones are not, and the damaged
    // name keeps its inner quotes and " - ".
    EXPECT_EQ(v.Damaged, Names{"a \"q\" - b.bin"});
    EXPECT_EQ(v.Missing, Names{"c.bin"});
    EXPECT_EQ(v.BlocksNeeded, 12);
    ASSERT_FALSE(v.LastLines.empty());
    EXPECT_LE(v.LastLines.size(), 6u);
    EXPECT_EQ(v.LastLines.back(), "You need 12 more recovery blocks to be able to repair.");
    for (const auto& line : v.LastLines) EXPECT_EQ(line.find("Scanning"), std::string::npos);
}

struct TFetchCase {
    const char* Name;
    Names Volumes;
    // Blocks still lacking; 0 means nothing to fetch.
    int Need;
    Names Expected;
};

class RecoveryVolumesTest : public ::testing::TestWithParam<TFetchCase> {};

TEST_P(RecoveryVolumesTest, ChoosesTheSmallestSufficientTotal) {
    const TFetchCase& c = GetParam();
    EXPECT_EQ(RecoveryVolumesToFetch(c.Volumes, c.Need), c.Expected);
}

// Block counts 1, 2, 4 and 8, so every need up to 15 has one exact subset.
const Names POWERS = {"p.vol00+01.par2", "p.vol01+02.par2", "p.vol03+04.par2", "p.vol07+08.par2"};

// For 7, 1+2+4 beats 8 on total; on a tied total fewer files win; without an exact sum the
// smallest overshoot wins; names keep their given order; names not of the form base.volNN+MM.par2,
// a zero or huge count, or an empty base are ignored and add nothing; suffix case does not matter;
// a repeated name counts once; a base may hold dots and '+'.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryVolumesTest,
    ::testing::Values(
        TFetchCase{"ExactSumOfTwo", POWERS, 5, {"p.vol00+01.par2", "p.vol03+04.par2"}},
        TFetchCase{"OneVolumeExactly", POWERS, 8, {"p.vol07+08.par2"}},
        TFetchCase{"SmallerTotalBeatsFewerFiles",
                   POWERS,
                   7,
                   {"p.vol00+01.par2", "p.vol01+02.par2", "p.vol03+04.par2"}},
        TFetchCase{"Everything", POWERS, 15, POWERS}, TFetchCase{"OverEverything", POWERS, 16, {}},
        TFetchCase{"NothingNeeded", POWERS, 0, {}},
        TFetchCase{"FewerFilesOnATie",
                   {"q.vol00+04.par2", "q.vol04+04.par2", "q.vol08+08.par2"},
                   8,
                   {"q.vol08+08.par2"}},
        TFetchCase{"OvershootWhenNoExactSum",
                   {"q.vol00+05.par2", "q.vol05+07.par2", "q.vol12+20.par2"},
                   6,
                   {"q.vol05+07.par2"}},
        TFetchCase{"OrderAsGiven",
                   {"q.vol09+03.par2", "q.vol00+05.par2", "q.vol05+04.par2"},
                   8,
                   {"q.vol09+03.par2", "q.vol00+05.par2"}},
        TFetchCase{"OtherNamesIgnored",
                   {"p.par2", "p.vol1.par2", "p.volxx+02.par2", "p.vol00+02.txt", "readme.nfo",
                    "p.vol00+00.par2", ".vol00+09.par2", "p.vol00+99999.par2", "p.vol+09.par2",
                    "p.vol00+-9.par2", "p.vol00+03.par2"},
                   3,
                   {"p.vol00+03.par2"}},
        TFetchCase{"IgnoredNamesDoNotCount", {"p.vol00+02.txt", "p.vol02+02.par2"}, 3, {}},
        TFetchCase{
            "CaseOfTheSuffix", {"P.VOL00+03.PAR2", "p.Vol03+06.Par2"}, 6, {"p.Vol03+06.Par2"}},
        TFetchCase{"SameNameTwiceIsOneVolume", {"p.vol00+04.par2", "p.vol00+04.par2"}, 8, {}},
        TFetchCase{"BaseWithDotsAndPlus",
                   {"my.post+1.vol000+032.par2", "my.post+1.vol032+064.par2"},
                   40,
                   {"my.post+1.vol032+064.par2"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Against every subset, on random offers: the choice reaches the need with
// the smallest total, then the fewest files.
TEST(RecoveryVolumesSearchTest, MatchesAnExhaustiveSearch) {
    // A fixed seed makes the 300 rounds repeatable; with at most 10 volumes the full search covers
    // at most 1023 subsets.
    std::mt19937 random(34);
    for (int round = 0; round < 300; ++round) {
        const int count = 1 + static_cast<int>(random() % 10);
        Names volumes;
        std::vector<int> blocks;
        for (int i = 0; i < count; ++i) {
            blocks.push_back(1 + static_cast<int>(random() % 40));
            // Start numbers of i * 100 keep every name distinct, so no two volumes merge as a
            // repeated name would.
            volumes.push_back("r.vol" + std::to_string(i * 100) + "+" +
                              std::to_string(blocks.back()) + ".par2");
        }
        // A need of up to 120 can exceed what a small offer holds, which tests the empty result.
        const int need = 1 + static_cast<int>(random() % 120);
        int bestTotal = -1, bestFiles = 0;
        // Every non-empty subset as a bit mask; the best has the smallest total reaching need,
        // ties going to fewer files.
        for (unsigned mask = 1; mask < (1u << count); ++mask) {
            int total = 0, files = 0;
            for (int i = 0; i < count; ++i)
                if (mask & (1u << i)) total += blocks[i], ++files;
            if (total < need) continue;
            if (bestTotal < 0 || total < bestTotal || (total == bestTotal && files < bestFiles))
                bestTotal = total, bestFiles = files;
        }
        Names chosen = RecoveryVolumesToFetch(volumes, need);
        if (bestTotal < 0) {
            EXPECT_TRUE(chosen.empty()) << "round " << round;
            continue;
        }
        int total = 0;
        for (const auto& c : chosen) total += BlocksOf(c);
        // Totals and counts are compared, not names, since several subsets may tie on both.
        EXPECT_EQ(total, bestTotal) << "round " << round << " need " << need;
        EXPECT_EQ(static_cast<int>(chosen.size()), bestFiles) << "round " << round;
    }
}

// The tag follows the state; missing names come before damaged ones; at most five names are
// listed, then a count of the rest; 'block' is singular for 1; line ends in names become '?';
// RepairPossible ends with 'repair possible'.
TEST(Par2LogLineTest, OneLinePerPost) {
    auto verdict = [](TPar2State state, Names missing, Names damaged, int blocks,
                      std::string error = {}) {
        TPar2Verdict v;
        v.State = state;
        v.Missing = std::move(missing);
        v.Damaged = std::move(damaged);
        v.BlocksNeeded = blocks;
        v.Error = std::move(error);
        return v;
    };
    struct TCase {
        TPar2Verdict Verdict;
        std::string Post, Expected;
    } cases[] = {
        {verdict(TPar2State::Correct, {}, {}, 0), "My Post", "[VERIFIED] My Post"},
        {verdict(TPar2State::Repaired, {"a.bin"}, {}, 0), "p", "[REPAIRED] p"},
        {verdict(TPar2State::RepairNotPossible, {"a.bin", "b.bin"}, {}, 50), "p",
         "[DAMAGED] p: missing a.bin, b.bin; 50 more recovery blocks needed"},
        {verdict(TPar2State::RepairNotPossible, {"a.bin"}, {"c.bin"}, 3), "p",
         "[DAMAGED] p: missing a.bin; damaged c.bin; 3 more recovery blocks needed"},
        {verdict(TPar2State::RepairNotPossible, {"1", "2", "3", "4", "5", "6", "7"}, {}, 9), "p",
         "[DAMAGED] p: missing 1, 2, 3, 4, 5 and 2 more; 9 more recovery blocks needed"},
        {verdict(TPar2State::RepairPossible, {}, {"a.bin"}, 0), "p",
         "[DAMAGED] p: damaged a.bin; repair possible"},
        {verdict(TPar2State::RepairNotPossible, {"a\nb\r.bin"}, {}, 1), "new\nline",
         "[DAMAGED] new?line: missing a?b?.bin; 1 more recovery block needed"},
        {verdict(TPar2State::Error, {}, {}, 0, "par2 is not installed at /x"), "p",
         "[UNVERIFIED] p: par2 is not installed at /x"},
    };
    for (const auto& c : cases) EXPECT_EQ(Par2LogLine(c.Post, c.Verdict), c.Expected);

    // A long name is cut, so the line stays readable.
    std::string line =
        Par2LogLine("p", verdict(TPar2State::RepairNotPossible, {std::string(5000, 'x')}, {}, 1));
    EXPECT_LT(line.size(), 300u);
    EXPECT_NE(line.find("...; 1 more recovery block needed"), std::string::npos) << line;
}

}  // namespace
}  // namespace zorvex
