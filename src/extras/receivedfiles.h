// receivedfiles: every file the driver finished in this run, by group and
// all together (the master list), as the Received Files window shows them,
// with the window's Delete. Filing a file also writes its files.bbs line.
// The window holds ids and entry numbers, never pointers: both stay valid
// as long as the list does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "extras/filesbbs.h"
#include "nntp/records.h"

namespace zorvex {

// How a file ended, as the driver says, and the window's own deletion.
enum TReceivedResult : int {
    RECEIVED_OK = 0,
    RECEIVED_ERROR = 1,
    RECEIVED_INCOMPLETE = 2,
    RECEIVED_USER_ABORT = 3,
    RECEIVED_POSSIBLE_VIRUS = 4,
    RECEIVED_USER_DELETED = 5,
};

constexpr const char* RECEIVED_MASTER_NAME = " [Master List]";
constexpr const char* RECEIVED_DELETE_TITLE = "Confirm";
constexpr const char* RECEIVED_ERROR_TITLE = "Error";
constexpr const char* RECEIVED_NO_SELECTION = "Please select an entry in the file list first!";
constexpr const char* RECEIVED_NO_DATA = "Unable to get listbox data";
constexpr const char* RECEIVED_INFO_TITLE = "Picture Information";
constexpr const char* RECEIVED_VIEW_TITLE = "View";

// One finished file.
struct TReceivedFile {
    std::string GroupName;
    std::string Directory;  // ends with '/'
    std::string FileName;
    int64_t Size = 0;
    TReceivedResult Result = RECEIVED_OK;
    int Errors = 0;
    bool Deleted = false;  // removed by the driver: listed in files.bbs, filed nowhere
    // Its article; the header store keeps records until it goes, and it
    // outlives this list.
    const THeader* Header = nullptr;
    TArticleNo Article = 0;
    std::string MessageId;  // for the Info dialog; "n/a" when the driver had none
};

// The "Picture Information" text of a file: group, article number and
// identifier, subject, poster, file, date, lines, posting host (a header
// field the article lacked reads "null").
std::string ReceivedFileInformation(const TReceivedFile& file);

using TReceivedId = size_t;
// An entry of the window's group list: the master list, or a group by the
// order it got its first file.
using TReceivedEntry = int;
constexpr TReceivedEntry RECEIVED_MASTER = -1;

struct TReceivedGroup {
    std::string Name;
    int Count = 0;
    int64_t TotalBytes = 0;
    std::vector<TReceivedId> Files;  // in filing order
};

struct TReceivedEntryLine {
    TReceivedEntry Entry;
    std::string Text;  // "NAME: N files, Kk bytes"
};

class TReceivedFiles {
  public:
    TReceivedFiles();

    // The listing's settings; the owner hands them over whenever they may
    // have changed.
    void SetListing(const TFilesBbsOptions& options) { Listing.SetOptions(options); }

    struct TFiled {
        std::optional<TReceivedId> Id;  // none for a file the driver deleted
        std::string Note;               // a listing that could not be written, said once
    };
    // Every file the driver finished, whatever its result: its listing line,
    // then the master list and its group's, unless it was deleted.
    TFiled File(const TReceivedFile& file);

    // Counts the files filed and deleted: an open window compares it with
    // the count it last drew to see whether to draw again.
    uint64_t Revision() const { return Changes; }

    // Null for an id that was never given.
    const TReceivedFile* Find(TReceivedId id) const;
    // The master list or a group; null for an entry that does not exist.
    const TReceivedGroup* Entry(TReceivedEntry entry) const;
    const TReceivedGroup& Master() const { return All; }

    // The window's group list: the master list first, then every group
    // with a file.
    std::vector<TReceivedEntryLine> EntryLines() const;
    // "DIRECTORYNAME", or "[del] DIRECTORYNAME" once the user deleted it.
    std::string FileLine(TReceivedId id) const;
    std::string FullPath(TReceivedId id) const;

    // ReceivedFileInformation of a file; empty for an unknown id.
    std::string Information(TReceivedId id) const;

    // The question the window asks before Delete.
    std::string DeleteQuestion(TReceivedId id) const;
    // Deletes the file from the disk; it stays listed, marked deleted. A
    // file already gone counts as deleted; one marked so is not touched
    // again. One whose name a later download took is not deleted: the
    // file there is the later one. False, with why, when the file could
    // not be deleted or the id is unknown.
    bool Delete(TReceivedId id, std::string* error);

  private:
    TFilesBbs Listing;
    std::deque<TReceivedFile> Nodes;  // by id
    TReceivedGroup All;
    std::vector<TReceivedGroup> Groups;
    std::unordered_map<std::string, TReceivedEntry> GroupIndex;
    // The file filed last under each full path: the one on the disk.
    std::unordered_map<std::string, TReceivedId> OnDisk;
    // Listings a download took the name of, once said.
    std::unordered_set<std::string> Downloaded;
    uint64_t Changes = 0;
};

}  // namespace zorvex
