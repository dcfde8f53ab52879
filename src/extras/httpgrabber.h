// httpgrabber: the web addresses seen in received articles, one record per
// address kept across runs with how often it was seen, in which group and
// on which article date. Saved as the list "httpgrab.lst" (one field a
// line) and rendered as the page "httpgrab.htm", the addresses first seen
// in this run first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "extras/urlgrabber.h"
#include "library/statussink.h"
#include "library/strman.h"

namespace zorvex {

// The table's hash size, as the list files of earlier versions were made
// with: it fixes the order of the records in both files.
constexpr int URL_TABLE_BITS = 10;
// A hostile article cannot make the table grow without end: past this many
// addresses new ones are passed over (and said so once); ones known already
// are still counted.
constexpr size_t URL_TABLE_MAX = 100000;
// An address longer than this is passed over: a cut one would be wrong.
constexpr size_t URL_LENGTH_MAX = 4096;
// The mark of an address seen for the first time ever in this run.
constexpr int32_t URL_NEW_MARK = 2;

struct TUrlEntry : TStringEntry {
    int32_t NewMark;    // URL_NEW_MARK or 0
    const char* Group;  // interned in the grabber's group names; null for none
    uint32_t Date;      // of the article it was seen in last; 0 for none
};

// One address as the files show it.
struct TUrlRecord {
    std::string Key;  // without "http://"; an https address keeps "https://"
    int32_t Count = 0;
    bool New = false;
    std::string Group;
    uint32_t Date = 0;
};

// The addresses of one line, as keys: the text after "http://" (or
// "https://" with that scheme before it) up to a blank, a double quote, a
// ')' or the end of the line; possibly empty. The scheme is matched as
// written, in lower case, and a character that breaks a partial match does
// not begin a new one ("hhttp://x" holds none).
std::vector<std::string> FindUrlKeys(std::string_view line);

// The address a key stands for.
std::string UrlOfKey(std::string_view key);

class THttpGrabber final : public TUrlGrabber {
  public:
    THttpGrabber(std::string listPath, std::string pagePath);
    ~THttpGrabber() override;
    THttpGrabber(const THttpGrabber&) = delete;
    THttpGrabber& operator=(const THttpGrabber&) = delete;

    // Where a pass-over past URL_TABLE_MAX is said; none by default.
    void SetStatus(TStatusSink* status) { Status = status; }

    // Records every address of the line: seen once more, in group, on date.
    void Grab(std::string_view line, std::string_view group, uint32_t date) override;

    // Reads the list saved before; a missing file is an empty list. False
    // (with why) when the file exists and cannot be read: the list is then
    // not saved over in this run.
    bool Load(std::string* error);
    // Reads records in the list's form, as Load does with the file's text.
    void LoadText(std::string_view text);
    // Writes the list and the page, each replaced whole; one that cannot be
    // written does not keep the other from being written. Nothing before
    // Load. False with why when either failed.
    bool Save(std::string* error);

    // The page as Save writes it.
    std::string Page();
    // The list file as Save writes it.
    std::string ListText();
    // Every record in the files' order.
    std::vector<TUrlRecord> Records();
    size_t Count() const { return Table.Count(); }
    size_t PassedOver() const { return PassedOver_; }

  private:
    TUrlEntry* Record(std::string_view key);
    const char* GroupName(std::string_view group);

    std::string ListPath, PagePath;
    TStringManager Table{sizeof(TUrlEntry), URL_TABLE_BITS};
    TStringManager GroupNames{kBaseEntrySize, 8};
    TStatusSink* Status = nullptr;
    bool Loaded = false;
    bool Unreadable = false;
    size_t PassedOver_ = 0;
};

}  // namespace zorvex
