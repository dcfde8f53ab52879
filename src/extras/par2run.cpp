/*
 * Runs the par2 program to verify or repair a post's files and turns its output and exit status
 * into a TPar2Verdict, and plans which recovery volumes to fetch. Run checks the names and paths,
 * then forks a child in its own process group with a fixed environment and reads its merged output
 * through a pipe into TOutputParser until the output ends or the deadline passes. It then reaps
 * the child, or kills and reaps it. A second close-on-exec pipe tells which setup step failed in
 * the child. Finally the state taken from par2's words is checked against its exit code.
 * RecoveryVolumesToFetch chooses volumes by block count, and Par2LogLine renders a verdict as one
 * log line.
 */
#include "extras/par2run.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string_view>

#include "library/ascii.h"

namespace zorvex {
namespace {

// Characters past this length are dropped from a line of output.
constexpr size_t MAX_LINE = 1024;
// Only the last six lines of output that are not progress lines are kept, for error messages.
constexpr size_t LAST_LINES = 6;
// A recovery set from an article can name any number of files.
constexpr size_t MAX_TARGETS = 100000;
constexpr size_t LOG_NAMES = 5;
constexpr size_t LOG_NAME_LENGTH = 100;
// par2 numbers recovery blocks with 16 bits; a volume claiming more is not one.
constexpr long MAX_VOLUME_BLOCKS = 65535;

// Used both to search when PATH is unset or empty and as the whole PATH of the child.
const char* const DEFAULT_PATH = "/usr/local/bin:/usr/bin:/bin";

// Text from par2 or an article made fit for one log line.
std::string ShowName(std::string_view name, size_t limit = LOG_NAME_LENGTH) {
    std::string out;
    // Control bytes become '?'; a name longer than limit is cut and gets "..." appended.
    for (char c : name.substr(0, std::min(name.size(), limit)))
        out += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
    if (name.size() > limit) out += "...";
    return out;
}

bool Executable(const std::string& path) {
    struct stat st {};
    // Needs a regular file that access() reports as executable for this process.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The program's path, or empty with *error set.
std::string FindProgram(const std::string& program, std::string* error) {
    // A program name containing '/' is used as given and is not searched for.
    if (program.find('/') != std::string::npos) {
        if (Executable(program)) return program;
        *error = "par2 is not installed at " + program + " (Debian package par2)";
        return {};
    }
    const char* env = getenv("PATH");
    std::string path = env && *env ? env : DEFAULT_PATH;
    size_t start = 0;
    // Using <= lets a trailing ':' produce a final empty entry.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        std::string dir = path.substr(start, end - start);
        if (dir.empty()) dir = ".";
        // Only absolute directories are tried, so empty entries (turned into ".") and relative
        // ones are skipped.
        if (dir[0] == '/' && Executable(dir + "/" + program)) return dir + "/" + program;
        start = end + 1;
    }
    *error =
        "par2 is not installed: no program '" + program + "' on the PATH (Debian package par2)";
    return {};
}

// Strips only spaces and tabs, and returns a copy.
std::string Trim(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    return std::string(s);
}

bool ParseCount(std::string_view digits, long* out) {
    // At most 9 digits and no sign, so n stays below 1,000,000,000 and fits a long even at 32
    // bits.
    if (digits.empty() || digits.size() > 9) return false;
    long n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    *out = n;
    return true;
}

// Reads par2's output line by line as it comes: progress lines end in '\r'.
class TOutputParser {
  public:
    void Feed(const char* data, size_t size) {
        // Both '\r' and '\n' end a line, so "\r\n" yields an empty line, which EndLine drops; past
        // MAX_LINE the rest of a line is dropped.
        for (size_t i = 0; i < size; ++i) {
            char c = data[i];
            if (c == '\n' || c == '\r') {
                EndLine();
            } else if (Line.size() < MAX_LINE) {
                Line += c;
            }
        }
    }
    // Handles a last line that has no line ending.
    void Finish() { EndLine(); }

    // The verdict as par2's words have it; the caller weighs the exit status.
    void Fill(TPar2Verdict* v) const {
        // Order holds each target's first status in the order it was first seen.
        v->LastLines.assign(Last.begin(), Last.end());
        for (const auto& [name, status] : Order) {
            if (status == TARGET_DAMAGED) v->Damaged.push_back(name);
            if (status == TARGET_MISSING) v->Missing.push_back(name);
        }
        // par2 checks files in parallel: its order changes from run to run.
        std::sort(v->Damaged.begin(), v->Damaged.end());
        std::sort(v->Missing.begin(), v->Missing.end());
        v->BlocksNeeded = BlocksNeeded;
        // Repaired wins over Correct, which wins over NotPossible and then Possible: a repair that
        // printed "Repair is possible." and then "Repair complete." is Repaired. Without any of
        // these sentences the state is Error.
        if (RepairComplete)
            v->State = TPar2State::Repaired;
        else if (AllCorrect)
            v->State = TPar2State::Correct;
        else if (NotPossible)
            v->State = TPar2State::RepairNotPossible;
        else if (Possible)
            v->State = TPar2State::RepairPossible;
        else
            v->State = TPar2State::Error;
    }

  private:
    enum TTarget { TARGET_FOUND, TARGET_DAMAGED, TARGET_MISSING };

    void EndLine() {
        // Parse sees progress lines as well; they match none of its sentences.
        std::string line = Trim(Line);
        Line.clear();
        if (line.empty()) return;
        Parse(line);
        // Progress lines, which end in '%', are kept out of Last.
        if (!line.empty() && line.back() == '%') return;  // progress
        // With limit MAX_LINE no "..." is added, since Feed caps each line at MAX_LINE.
        Last.push_back(ShowName(line, MAX_LINE));
        if (Last.size() > LAST_LINES) Last.pop_front();
    }

    void Parse(const std::string& line) {
        // Matches whole sentences exactly; Run starts par2 with LC_ALL=C so that its messages are
        // the untranslated ones.
        if (line == "All files are correct, repair is not required.") {
            AllCorrect = true;
        } else if (line == "Repair is possible.") {
            Possible = true;
        } else if (line == "Repair is not possible.") {
            NotPossible = true;
        } else if (line == "Repair complete.") {
            RepairComplete = true;
        } else if (line.starts_with("You need ") &&
                   line.ends_with(" more recovery blocks to be able to repair.")) {
            // Skips the 9 characters of "You need ": "You need 12 more recovery blocks to be able
            // to repair." gives 12. A count ParseCount refuses leaves BlocksNeeded as it was.
            std::string_view rest = std::string_view(line).substr(9);
            long n = 0;
            if (ParseCount(rest.substr(0, rest.find(' ')), &n)) BlocksNeeded = static_cast<int>(n);
        } else if (line.starts_with("Target: \"")) {
            ParseTarget(line);
        }
    }

    // Target: "NAME" - found. / - missing. / - damaged. Found 1 of 2 data blocks.
    // The name may hold quotes itself: the status follows the last '" - '.
    void ParseTarget(const std::string& line) {
        size_t end = line.rfind("\" - ");
        // 9 is the length of 'Target: "'; a separator found before that point is not one that
        // follows a name.
        if (end == std::string::npos || end < 9) return;
        std::string name = line.substr(9, end - 9);
        std::string_view status = std::string_view(line).substr(end + 4);
        TTarget t;
        if (status.starts_with("found."))
            t = TARGET_FOUND;
        else if (status.starts_with("missing."))
            t = TARGET_MISSING;
        else if (status.starts_with("damaged."))
            t = TARGET_DAMAGED;
        else
            return;
        // A repair lists the targets again when it checks its work: the
        // first word on a file says what was wrong with it.
        if (Seen.size() < MAX_TARGETS && Seen.emplace(name, t).second) Order.emplace_back(name, t);
    }

    std::string Line;
    std::deque<std::string> Last;
    // Seen keeps repeats out and bounds memory at MAX_TARGETS names; Order keeps the sequence for
    // Fill.
    std::map<std::string, TTarget> Seen;
    std::vector<std::pair<std::string, TTarget>> Order;
    bool AllCorrect = false, Possible = false, NotPossible = false, RepairComplete = false;
    int BlocksNeeded = 0;
};

std::string Seconds(std::chrono::milliseconds ms) {
    // 30000 ms gives "30 s", 1500 ms gives "1500 ms".
    auto count = ms.count();
    if (count % 1000 == 0) return std::to_string(count / 1000) + " s";
    return std::to_string(count) + " ms";
}

// Runs par2 with argv in dir and reads its verdict.
TPar2Verdict Run(const std::string& dir, const std::string& command,
                 const std::string& mainPar2Name, const TPar2Options& options) {
    TPar2Verdict verdict;
    std::string why;
    // The main name is checked first because it becomes an argument and a path inside dir.
    if (!Par2NameAcceptable(mainPar2Name, &why)) {
        verdict.Error = why;
        return verdict;
    }
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        verdict.Error = "the post's directory " + dir + " is not there";
        return verdict;
    }
    if (stat((dir + "/" + mainPar2Name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        verdict.Error = "the par2 file " + ShowName(mainPar2Name) + " is not in " + dir;
        return verdict;
    }
    // FindProgram writes its reason straight into verdict.Error.
    std::string program = FindProgram(options.Program, &verdict.Error);
    if (program.empty()) return verdict;

    // Everything the child needs is made before the fork: after it only
    // async-signal-safe calls are allowed.
    std::vector<std::string> args = {program, command, "-q", "--", mainPar2Name};
    // Other files that repeat the main name or fail Par2NameAcceptable are dropped without a word.
    for (const auto& other : options.OtherFiles)
        if (other != mainPar2Name && Par2NameAcceptable(other, nullptr)) args.push_back(other);
    std::vector<char*> argv;
    // argv points into the strings of args, so args must not change until the exec.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string envPath = std::string("PATH=") + DEFAULT_PATH;
    std::string envLocale = "LC_ALL=C";
    // The child gets only these two variables, not this process's environment.
    char* envp[] = {envLocale.data(), envPath.data(), nullptr};

    int out[2], failed[2];
    // O_CLOEXEC keeps both pipes from leaking into other programs; dup2 onto descriptors 1 and 2
    // clears the flag for those copies.
    if (pipe2(out, O_CLOEXEC) != 0) {
        verdict.Error = std::string("cannot run par2: ") + strerror(errno);
        return verdict;
    }
    // Carries errno from a child whose exec failed; closes on a good exec.
    if (pipe2(failed, O_CLOEXEC) != 0) {
        verdict.Error = std::string("cannot run par2: ") + strerror(errno);
        close(out[0]);
        close(out[1]);
        return verdict;
    }
    pid_t pid = fork();
    if (pid < 0) {
        verdict.Error = std::string("cannot run par2: ") + strerror(errno);
        for (int fd : {out[0], out[1], failed[0], failed[1]}) close(fd);
        return verdict;
    }
    if (pid == 0) {
        // A group of its own, so that a stuck program and anything it
        // started go together.
        setpgid(0, 0);
        int step = 0;
        // Standard input is /dev/null, so par2 can never wait for input.
        int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (in >= 0 && dup2(in, 0) >= 0 && dup2(out[1], 1) >= 0 && dup2(out[1], 2) >= 0) {
            // Sockets and files the client holds stay out of par2.
            close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
            step = 1;
            if (chdir(dir.c_str()) == 0) {
                step = 2;
                execve(program.c_str(), argv.data(), envp);
            }
        }
        // step tells how far the child got: 0 before its input and output were set up, 1 before
        // chdir, 2 when execve itself failed.
        int report[2] = {step, errno};
        ssize_t ignored = write(failed[1], report, sizeof report);
        (void)ignored;
        // _exit skips atexit handlers and stdio flushes of the state copied from the parent.
        _exit(127);
    }
    // Both sides set the group, so a kill soon after the fork finds it.
    setpgid(pid, pid);
    // The parent's write ends must close, or reading out[0] would never see end of file.
    close(out[1]);
    close(failed[1]);

    TOutputParser parser;
    // One deadline covers both reading the output and waiting for the exit.
    const auto deadline = std::chrono::steady_clock::now() + options.TimeLimit;
    bool reading = true;
    while (reading) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            verdict.TimedOut = true;
            break;
        }
        pollfd p{out[0], POLLIN, 0};
        // Each poll waits at most one second, so the deadline is checked again at least that
        // often.
        int timeout = static_cast<int>(std::min<long long>(left.count(), 1000));
        int r = poll(&p, 1, timeout);
        // A poll error other than EINTR ends the reading; the wait below still applies.
        if (r < 0 && errno != EINTR) break;
        if (r <= 0) continue;
        char buffer[4096];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        // n == 0 is end of file: par2 and everything holding the pipe have closed it.
        if (n > 0)
            parser.Feed(buffer, static_cast<size_t>(n));
        else if (n == 0 || (errno != EINTR && errno != EAGAIN))
            reading = false;
    }
    // The output closed, but the program may still hold on: it has until
    // the deadline to exit.
    int status = 0;
    bool reaped = false;
    int waitError = 0;
    while (!verdict.TimedOut) {
        // Polls without blocking every 10 ms, so the wait stops at the deadline.
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            reaped = true;
            break;
        }
        if (done < 0 && errno != EINTR) {
            waitError = errno;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            verdict.TimedOut = true;
            break;
        }
        usleep(10000);
    }
    if (verdict.TimedOut) {
        // The leader is not reaped yet, so its group id still names it.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    close(out[0]);
    // Flushes a last line cut off when the output closed.
    parser.Finish();

    int report[2] = {0, 0};
    // The child has ended by now, so the write end is closed: a full report means par2 never
    // started, and with a good exec this reads 0 bytes.
    ssize_t got = read(failed[0], report, sizeof report);
    close(failed[0]);

    parser.Fill(&verdict);
    // A failed start is reported ahead of a timeout or exit status.
    if (got == static_cast<ssize_t>(sizeof report)) {
        verdict.State = TPar2State::Error;
        const char* what = report[0] == 0   ? "cannot set up its input and output"
                           : report[0] == 1 ? "cannot enter the post's directory"
                                            : "cannot start";
        verdict.Error = "par2 (" + program + ") " + what + ": " + strerror(report[1]);
        return verdict;
    }
    if (verdict.TimedOut) {
        verdict.State = TPar2State::Error;
        verdict.Error =
            "par2 did not finish within " + Seconds(options.TimeLimit) + " and was stopped";
        return verdict;
    }
    if (!reaped) {
        // Only when something else reaps children (SIGCHLD ignored).
        verdict.State = TPar2State::Error;
        verdict.Error = "cannot learn how par2 ended: " + std::string(strerror(waitError));
        return verdict;
    }
    // WEXITSTATUS is read only for a normal exit.
    if (WIFEXITED(status)) verdict.ExitCode = WEXITSTATUS(status);
    // par2 exits 0 when all is well or repaired, 1 when a repair is
    // possible, 2 when not; words and status must agree.
    const int expected = verdict.State == TPar2State::RepairPossible      ? 1
                         : verdict.State == TPar2State::RepairNotPossible ? 2
                         : verdict.State == TPar2State::Error             ? -2
                                                                          : 0;
    if (verdict.ExitCode != expected) {
        // The last line of output is added to the error for context.
        std::string last = verdict.LastLines.empty() ? "no output" : verdict.LastLines.back();
        if (WIFSIGNALED(status))
            verdict.Error = "par2 was killed by signal " + std::to_string(WTERMSIG(status));
        else
            verdict.Error = "par2 ended with exit status " + std::to_string(verdict.ExitCode);
        verdict.Error += ": " + last;
        verdict.State = TPar2State::Error;
    }
    return verdict;
}

std::string NameList(const std::vector<std::string>& names) {
    std::string out;
    // Seven names give the first five, then " and 2 more".
    for (size_t i = 0; i < names.size() && i < LOG_NAMES; ++i) {
        if (i) out += ", ";
        out += ShowName(names[i]);
    }
    if (names.size() > LOG_NAMES)
        out += " and " + std::to_string(names.size() - LOG_NAMES) + " more";
    return out;
}

// The blocks in a volume named base.volNN+MM.par2, or 0 when it is not one.
long VolumeBlocks(std::string_view name) {
    // "x.vol03+04.par2" gives 4: ".par2" is removed, "04" after the last '+' is the block count,
    // the digits "03" before it must parse, and ".vol" must end what remains, with at least one
    // character before it. Suffixes are compared without regard to case.
    constexpr std::string_view SUFFIX = ".par2";
    if (name.size() < SUFFIX.size() ||
        !EqualsIgnoringCase(name.substr(name.size() - SUFFIX.size()), SUFFIX))
        return 0;
    name.remove_suffix(SUFFIX.size());
    size_t plus = name.rfind('+');
    if (plus == std::string_view::npos) return 0;
    long blocks = 0, first = 0;
    if (!ParseCount(name.substr(plus + 1), &blocks)) return 0;
    std::string_view head = name.substr(0, plus);
    size_t digits = head.size();
    while (digits > 0 && head[digits - 1] >= '0' && head[digits - 1] <= '9') --digits;
    if (!ParseCount(head.substr(digits), &first)) return 0;
    head.remove_suffix(head.size() - digits);
    if (head.size() < 5 || !EqualsIgnoringCase(head.substr(head.size() - 4), ".vol")) return 0;
    if (blocks < 1 || blocks > MAX_VOLUME_BLOCKS) return 0;
    return blocks;
}

}  // namespace

bool Par2NameAcceptable(const std::string& name, std::string* why) {
    // The checks run in order and the first problem found is reported; why may be null.
    const char* problem = nullptr;
    if (name.empty())
        problem = "it is empty";
    else if (name.find('/') != std::string::npos)
        problem = "it holds a '/'";
    else if (name[0] == '-')
        problem = "it starts with '-'";
    else if (name == "." || name == "..")
        problem = "it names a directory";
    else if (std::any_of(name.begin(), name.end(),
                         [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; }))
        problem = "it holds control characters";
    if (!problem) return true;
    if (why) *why = "refusing the file name \"" + ShowName(name) + "\" for par2: " + problem;
    return false;
}

TPar2Verdict Par2Verify(const std::string& dir, const std::string& mainPar2Name,
                        const TPar2Options& options) {
    // Only the command differs between verify and repair.
    return Run(dir, "verify", mainPar2Name, options);
}

TPar2Verdict Par2Repair(const std::string& dir, const std::string& mainPar2Name,
                        const TPar2Options& options) {
    return Run(dir, "repair", mainPar2Name, options);
}

std::vector<std::string> RecoveryVolumesToFetch(const std::vector<std::string>& volumeNames,
                                                int blocksNeeded) {
    // Returns the volumes to fetch so that their blocks reach blocksNeeded, or nothing when no
    // recovery block is needed or the named volumes cannot supply enough.
    if (blocksNeeded <= 0) return {};
    std::vector<size_t> index;  // into volumeNames
    std::vector<long> blocks;
    long total = 0, largest = 0;
    std::vector<std::string> seen;
    for (size_t i = 0; i < volumeNames.size(); ++i) {
        long b = VolumeBlocks(volumeNames[i]);
        if (b == 0) continue;
        // Names that are not volumes are ignored, and a name seen before counts once.
        if (std::find(seen.begin(), seen.end(), volumeNames[i]) != seen.end()) continue;
        seen.push_back(volumeNames[i]);
        index.push_back(i);
        blocks.push_back(b);
        total += b;
        largest = std::max(largest, b);
    }
    if (total < blocksNeeded) return {};
    // A smallest sufficient choice drops below the need when any of its
    // volumes goes, so it ends short of need + largest.
    const long limit = std::min<long>(total, blocksNeeded + largest - 1);
    const size_t width = static_cast<size_t>(limit) + 1;
    // Marks a sum that no choice of volumes reaches.
    constexpr int NONE = 1 << 30;
    // files[s]: fewest volumes that sum to exactly s; took[i][s]: whether
    // volume i is in that choice after the first i+1 volumes.
    std::vector<int> files(width, NONE);
    files[0] = 0;
    std::vector<std::vector<bool>> took(blocks.size(), std::vector<bool>(width, false));
    for (size_t i = 0; i < blocks.size(); ++i) {
        const long b = blocks[i];
        // Walking sums downward lets each volume be used at most once; the strict < keeps the
        // earlier choice on a tie.
        for (long s = limit; s >= b; --s) {
            if (files[s - b] != NONE && files[s - b] + 1 < files[s]) {
                files[s] = files[s - b] + 1;
                took[i][s] = true;
            }
        }
    }
    long best = -1;
    // The smallest reachable sum at or above the need wins, and among the ways to reach it, the
    // fewest volumes. With need 10 and volumes 8, 4, 4, the reachable sums are 4, 8, 12 and 16, so
    // best is 12.
    for (long s = blocksNeeded; s <= limit; ++s) {
        if (files[s] != NONE) {
            best = s;
            break;
        }
    }
    if (best < 0) return {};
    std::vector<bool> chosen(blocks.size(), false);
    long s = best;
    // Walks back from the last volume: took[i][s] marks the last volume that improved sum s, and
    // subtracting its blocks leads to the choice that came before. For 12 this picks the second
    // volume (4), then the first (8).
    for (size_t i = blocks.size(); i-- > 0 && s > 0;) {
        if (took[i][s]) {
            chosen[i] = true;
            s -= blocks[i];
        }
    }
    std::vector<std::string> out;
    // Results come in the order of volumeNames.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (chosen[i]) out.push_back(volumeNames[index[i]]);
    return out;
}

std::string Par2LogLine(const std::string& postName, const TPar2Verdict& verdict) {
    const std::string post = ShowName(postName);
    std::vector<std::string> parts;
    // Missing and damaged names are gathered first; Correct, Repaired and Error return without
    // them.
    if (!verdict.Missing.empty()) parts.push_back("missing " + NameList(verdict.Missing));
    if (!verdict.Damaged.empty()) parts.push_back("damaged " + NameList(verdict.Damaged));
    switch (verdict.State) {
        case TPar2State::Correct:
            return "[VERIFIED] " + post;
        case TPar2State::Repaired:
            return "[REPAIRED] " + post;
        case TPar2State::RepairPossible:
            parts.push_back("repair possible");
            break;
        case TPar2State::RepairNotPossible:
            if (verdict.BlocksNeeded > 0)
                parts.push_back(std::to_string(verdict.BlocksNeeded) + " more recovery " +
                                (verdict.BlocksNeeded == 1 ? "block" : "blocks") + " needed");
            break;
        case TPar2State::Error:
            // The error is cut to MAX_LINE and has control bytes replaced.
            return "[UNVERIFIED] " + post + ": " + ShowName(verdict.Error, MAX_LINE);
    }
    std::string line = "[DAMAGED] " + post;
    // The first part follows ": " and the rest follow "; ", as in "[DAMAGED] post: missing a, b;
    // repair possible".
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? "; " : ": ") + parts[i];
    return line;
}

}  // namespace zorvex
