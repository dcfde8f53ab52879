// par2run: checks and repairs a post's files with the par2 program
// (par2cmdline, Debian package par2), run in the post's directory with an
// argv of its own (never a shell), its output read back to tell whether the
// files are correct, repairable, or how many recovery blocks are short.
// File names come from articles anyone can post: a name that could be taken
// for an option or that leaves the directory is refused before par2 sees it.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zorvex {

enum class TPar2State {
    Error,              // par2 could not run or said nothing we understand; see Error
    Correct,            // all files are correct
    RepairPossible,     // damaged, enough recovery blocks here (verify only)
    RepairNotPossible,  // damaged, BlocksNeeded more recovery blocks wanted
    Repaired,           // the repair finished and par2 verified the result
};

struct TPar2Verdict {
    TPar2State State = TPar2State::Error;
    // More recovery blocks needed when the repair is not possible.
    int BlocksNeeded = 0;
    // The target files par2 found damaged or missing, sorted by name; after
    // a repair, the ones it repaired.
    std::vector<std::string> Damaged;
    std::vector<std::string> Missing;
    std::string Error;  // why there is no verdict; empty otherwise
    bool TimedOut = false;
    int ExitCode = -1;  // par2's exit status; -1 when it did not exit by itself
    // par2's last lines, for the log.
    std::vector<std::string> LastLines;
};

struct TPar2Options {
    // A name looked up on the PATH, or a path.
    std::string Program = "par2";
    // A repair of a large post takes long; par2 is stopped only when it is
    // clearly stuck.
    std::chrono::milliseconds TimeLimit = std::chrono::hours(2);
    // The post's other files, which may hold a target under another name
    // (obfuscated posts); a repair gives them the target's name. Names
    // Par2NameAcceptable refuses are left out.
    std::vector<std::string> OtherFiles;
};

// Checks the files that dir/mainPar2Name describes, reading the recovery
// volumes of the same base name beside it.
TPar2Verdict Par2Verify(const std::string& dir, const std::string& mainPar2Name,
                        const TPar2Options& options = {});
// Repairs them when the recovery blocks present suffice; the damaged
// originals stay beside the repaired files as NAME.1 (par2's backups).
TPar2Verdict Par2Repair(const std::string& dir, const std::string& mainPar2Name,
                        const TPar2Options& options = {});

// Whether a name from an article may be handed to par2: one plain name in the
// directory. Sets *why when not.
bool Par2NameAcceptable(const std::string& name, std::string* why);

// Of recovery volumes named like base.vol03+04.par2 (04 blocks in it), the
// ones to fetch for blocksNeeded more blocks: the smallest total that
// reaches it, then the fewest files; in the order given. Other names are
// ignored. Empty when the volumes cannot reach the need (or nothing is
// needed).
std::vector<std::string> RecoveryVolumesToFetch(const std::vector<std::string>& volumeNames,
                                                int blocksNeeded);

// The one log line for a post: "[VERIFIED] post", "[REPAIRED] post",
// "[DAMAGED] post: missing a.bin, b.bin; N more recovery blocks needed", or
// "[UNVERIFIED] post: why" when par2 gave no verdict.
std::string Par2LogLine(const std::string& postName, const TPar2Verdict& verdict);

}  // namespace zorvex
