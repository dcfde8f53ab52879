// filesbbs: the files.bbs listing, one line per finished file in the plain
// catalogue that bulletin-board and file-area software reads. By default
// every download directory gets its own listing; a listing name holding a
// '/' is one file for all of them.
#pragma once

#include <cstdint>
#include <ctime>
#include <set>
#include <string>
#include <string_view>

#include "nntp/records.h"

namespace zorvex {

constexpr int FBBS_FORMAT_NONE = 0;
constexpr int FBBS_FORMAT_MAX = 5;
constexpr const char* FBBS_DEFAULT_NAME = "files.bbs";

// [fbbs] as the listing uses it. ([fbbs] 83 asks for short 8.3 names,
// which the file systems here do not have.)
struct TFilesBbsOptions {
    int Format = FBBS_FORMAT_NONE;  // 1 to 5 pick a line; anything else writes none
    std::string Name = FBBS_DEFAULT_NAME;
};

// Where a file of directory (ending with '/') is listed.
std::string FilesBbsPath(std::string_view listingName, std::string_view directory);

// The local date of the article's Date header; 1 January 1980 when there
// is none (no header, or a date the store could not read).
std::tm ListingDate(const THeader* header);

// The text of a file and its subject made safe for a line of its own:
// control bytes (line ends above all) become replacement, the rest stays.
std::string ListingText(std::string_view text, char replacement);

// The line of a file in the given format, with its line end; empty for a
// format that writes none. name and subject are taken as they come: see
// ListingText.
std::string FilesBbsLine(int format, std::string_view name, int64_t size, const std::tm& date,
                         std::string_view subject);

// What one file is listed with.
struct TListedFile {
    std::string_view Directory;  // its download directory, ending with '/'
    std::string_view Name;
    int64_t Size = 0;
    const THeader* Header = nullptr;  // its article: subject and date
};

class TFilesBbs {
  public:
    void SetOptions(const TFilesBbsOptions& options) { Options = options; }
    // The listing a file of directory goes to.
    std::string PathFor(std::string_view directory) const {
        return FilesBbsPath(Options.Name, directory);
    }

    // Appends the file's line to its listing. A listing that cannot be
    // opened or written loses the line; the first such failure of each
    // listing returns why in note, later ones say nothing until it could be
    // written again. Returns whether a line was written.
    bool List(const TListedFile& file, std::string* note);

  private:
    TFilesBbsOptions Options;
    std::set<std::string> Failing;  // listings whose failure was told
};

}  // namespace zorvex
