/*
 * Files each finished file into its files.bbs listing, then into a deque of records indexed by id,
 * its group's entry and the master list, and bumps the change counter the window polls. Ids are
 * positions in Nodes, which only grows here, so an id stays valid; groups get entry numbers in the
 * order of their first file. OnDisk maps each full path to the newest id filed there: File updates
 * it and Delete consults it, so deleting an older entry cannot remove a later download of the same
 * name. Lookups give null or empty text for an unknown id.
 */
#include "extras/receivedfiles.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "library/format.h"

namespace zorvex {

namespace {

// Integer division truncates: 1536 bytes reads "1k bytes", anything under 1024 reads "0k bytes".
std::string EntryText(const TReceivedGroup& group) {
    return Format("%s: %d files, %lldk bytes", group.Name.c_str(), group.Count,
                  static_cast<long long>(group.TotalBytes / 1024));
}

// Keeps Count equal to Files.size() and TotalBytes the sum of their sizes.
void Add(TReceivedGroup& group, TReceivedId id, int64_t size) {
    group.Files.push_back(id);
    group.Count += 1;
    group.TotalBytes += size;
}

}  // namespace

TReceivedFiles::TReceivedFiles() {
    All.Name = RECEIVED_MASTER_NAME;
}

TReceivedFiles::TFiled TReceivedFiles::File(const TReceivedFile& file) {
    TFiled filed;
    // A post may bring a file of the listing's name: appending to it would
    // change what was downloaded.
    const std::string listing = Listing.PathFor(file.Directory);
    const std::string path = file.Directory + file.FileName;
    // The listing is skipped when a filed download already sits at its path, or when this very
    // file (not driver-deleted) carries its name; inserting into Downloaded makes the note appear
    // once per listing.
    if (OnDisk.count(listing) || (!file.Deleted && path == listing)) {
        if (Downloaded.insert(listing).second)
            filed.Note =
                Format("The file listing %s is a downloaded file: files are left out of it",
                       listing.c_str());
    } else {
        Listing.List({file.Directory, file.FileName, file.Size, file.Header}, &filed.Note);
    }
    // A driver-deleted file gets only its listing line: no id, no group, and Changes does not
    // move.
    if (file.Deleted) return filed;

    // The id is the index the record gets, so the third file filed gets id 2.
    const TReceivedId id = Nodes.size();
    Nodes.push_back(file);
    // A later file at the same path overwrites the mapping, so it always names the newest one.
    OnDisk[path] = id;
    // For a new group name the next entry number is stored and added is true; for a known one the
    // existing number comes back.
    auto [at, added] =
        GroupIndex.try_emplace(file.GroupName, static_cast<TReceivedEntry>(Groups.size()));
    if (added) Groups.push_back(TReceivedGroup{file.GroupName, 0, 0, {}});
    Add(Groups[static_cast<size_t>(at->second)], id, file.Size);
    Add(All, id, file.Size);
    ++Changes;
    filed.Id = id;
    return filed;
}

const TReceivedFile* TReceivedFiles::Find(TReceivedId id) const {
    return id < Nodes.size() ? &Nodes[id] : nullptr;
}

const TReceivedGroup* TReceivedFiles::Entry(TReceivedEntry entry) const {
    // RECEIVED_MASTER is -1, so it is checked before the negative test turns every other negative
    // away.
    if (entry == RECEIVED_MASTER) return &All;
    if (entry < 0 || static_cast<size_t>(entry) >= Groups.size()) return nullptr;
    return &Groups[static_cast<size_t>(entry)];
}

std::vector<TReceivedEntryLine> TReceivedFiles::EntryLines() const {
    std::vector<TReceivedEntryLine> lines;
    lines.push_back({RECEIVED_MASTER, EntryText(All)});
    for (size_t i = 0; i < Groups.size(); ++i)
        if (Groups[i].Count > 0)
            lines.push_back({static_cast<TReceivedEntry>(i), EntryText(Groups[i])});
    return lines;
}

std::string TReceivedFiles::FileLine(TReceivedId id) const {
    const TReceivedFile* file = Find(id);
    if (!file) return std::string();
    return (file->Result == RECEIVED_USER_DELETED ? "[del] " : "") + file->Directory +
           file->FileName;
}

std::string TReceivedFiles::FullPath(TReceivedId id) const {
    const TReceivedFile* file = Find(id);
    return file ? file->Directory + file->FileName : std::string();
}

std::string TReceivedFiles::Information(TReceivedId id) const {
    const TReceivedFile* file = Find(id);
    return file ? ReceivedFileInformation(*file) : std::string();
}

// Any header field may be absent: a missing header or null field reads "null", and a zero date or
// one localtime_r cannot convert leaves Date blank.
std::string ReceivedFileInformation(const TReceivedFile& received) {
    const TReceivedFile* file = &received;
    const THeader* h = file->Header;
    auto text = [](const char* value) { return std::string(value ? value : "null"); };
    char date[64] = "";
    if (h && h->Date != 0) {
        const time_t when = h->Date;
        if (struct tm local; localtime_r(&when, &local))
            strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S", &local);
    }
    return "Newsgroup: " + file->GroupName + "\nMessage number: " + std::to_string(file->Article) +
           "\nMessage identifier: " + file->MessageId +
           "\nSubject: " + text(h ? h->Subject : nullptr) +
           "\nPoster: " + text(h ? h->Poster : nullptr) + "\nFile name: " + file->Directory +
           file->FileName + "\nDate: " + date + "\nLines: " + std::to_string(h ? h->Lines : 0) +
           "\nPosting host: " + text(h ? h->PostingHost : nullptr);
}

std::string TReceivedFiles::DeleteQuestion(TReceivedId id) const {
    return Format("Confirm deletion of \"%s\" ? ", FullPath(id).c_str());
}

bool TReceivedFiles::Delete(TReceivedId id, std::string* error) {
    if (id >= Nodes.size()) {
        if (error) *error = RECEIVED_NO_DATA;
        return false;
    }
    TReceivedFile& file = Nodes[id];
    // A second Delete of the same id succeeds without touching the disk.
    if (file.Result == RECEIVED_USER_DELETED) return true;
    const std::string path = file.Directory + file.FileName;
    const char* why = nullptr;
    auto latest = OnDisk.find(path);
    // Ownership is checked first; a NUL byte would make c_str() cut the name short and unlink a
    // different path; ENOENT counts as done since the file is already gone.
    if (latest != OnDisk.end() && latest->second != id)
        why = "a later download has that name now";
    else if (path.find('\0') != std::string::npos)
        why = "the name holds a NUL byte";
    else if (unlink(path.c_str()) != 0 && errno != ENOENT)
        why = std::strerror(errno);
    if (why) {
        if (error) *error = Format("Unable to delete %s (%s)", path.c_str(), why);
        return false;
    }
    // The record stays in every list; the bump in Changes makes an open window redraw it with
    // "[del] ".
    file.Result = RECEIVED_USER_DELETED;
    ++Changes;
    return true;
}

}  // namespace zorvex
