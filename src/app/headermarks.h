// headermarks: what the header listing window shows of a group's headers
// and the decisions it makes on them. The marks (lockouts, duplicates,
// keywords, cross-posts) are bits of each header's flag word, recomputed
// from the same lists and lookups the acceptance checks use; the user's
// decisions (accept, reject, seen) are flag changes through the store, so
// that the walk honours them and every observer hears of them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/acceptance.h"
#include "nntp/newsstore.h"

namespace zorvex {

class TDupeTables;
class TLockoutLists;
struct TSettings;

constexpr uint32_t HEADER_LISTED = 0x4;  // a row of the header listing window
constexpr uint32_t HEADER_DUPE_SUBJECT = 0x20;
constexpr uint32_t HEADER_LOCKOUT_POSTER = 0x40;
constexpr uint32_t HEADER_LOCKOUT_SUBJECT = 0x80;
constexpr uint32_t HEADER_DUPE_FILE = 0x100;
constexpr uint32_t HEADER_LOCKOUT_XREF = 0x200;
constexpr uint32_t HEADER_TOO_MANY_XREF = 0x400;
constexpr uint32_t HEADER_KEYWORD = 0x800;
constexpr uint32_t HEADER_LOCKOUT_HOST = 0x1000;
constexpr uint32_t HEADER_MARKS = 0x1FE0;
// The marks that hide a header while locked-out headers are not shown.
constexpr uint32_t HEADER_LOCKOUT_MARKS = HEADER_LOCKOUT_POSTER | HEADER_LOCKOUT_SUBJECT |
                                          HEADER_LOCKOUT_XREF | HEADER_TOO_MANY_XREF |
                                          HEADER_LOCKOUT_HOST;

// What the marks and the visibility read of the settings.
struct THeaderMarkOptions {
    int MaxXref = 0;  // 0 or less: any number of groups
    bool DupeFiles = false;
    int CaseConvert = 0;
    int MinLines = 0;
    int MaxLines = 16384;
    bool ShowLockouts = true;
    bool ShowTooBig = true;
};
THeaderMarkOptions HeaderMarkOptionsFrom(const TSettings& settings);

// The line-count tests as the walk applies them (an unknown count, 0 or
// less, is neither).
bool TooSmall(const THeader& header, const THeaderMarkOptions& options);
bool TooLong(const THeader& header, const THeaderMarkOptions& options);

// Whether the window lists a header with these flags.
bool HeaderVisible(uint32_t flags, const THeader& header, const THeaderMarkOptions& options);

// The tags the Subject column puts before the subject, each with its blank.
std::string SubjectTags(const THeader& header, bool groupHasKeywords,
                        const THeaderMarkOptions& options);

// The C library's local date text without its newline, "bogus date" for a
// date that was not understood.
std::string HeaderDateText(const THeader& header);

// Find: whether text occurs, ignoring case, in the poster or the subject.
bool HeaderMatchesSearch(const THeader& header, std::string_view text);

// One line of the header log, its newline included.
std::string HeaderLogLine(const THeader& header, const char* nullText);
constexpr const char* HEADER_LOG_TITLE = "Number T-Next T-Prev From, Subject, Date\n";
// The header log of group (every header in number order) to path; false
// with why when it cannot be written.
bool WriteHeaderLog(const std::string& path, const TNewsGroup& group, const char* nullText,
                    std::string* error);

class THeaderMarker : private TAcceptanceHost {
  public:
    THeaderMarker(TNewsStore& store, TLockoutLists* lockouts, TDupeTables* dupes);

    void SetOptions(const THeaderMarkOptions& options) { Options = options; }
    const THeaderMarkOptions& Opts() const { return Options; }

    // Whether the keyword list of group or All-Groups has entries.
    bool HasKeywords(TNewsGroup& group);
    // The marks (HEADER_MARKS bits) header has now in group. The dupe
    // lookups leave the tables' ages alone.
    uint32_t MarksOf(TNewsGroup& group, const THeader& header);
    // Recomputes the marks of every header of group in number order (a
    // changed mark also sets HEADER_REQUESTED, the repaint mark), then
    // lists or unlists each by the visibility rule (a header newly listed
    // gets HEADER_LISTED and HEADER_REQUESTED). Returns whether the list
    // of listed headers changed.
    bool Refresh(TNewsGroup& group);

    // The user's decisions, on one header or on every header by a poster.
    void Accept(TNewsGroup& group, THeader& header);
    void Reject(TNewsGroup& group, THeader& header);
    void ToggleSeen(TNewsGroup& group, THeader& header);
    void AcceptAuthor(TNewsGroup& group, const char* poster);
    void RejectAuthor(TNewsGroup& group, const char* poster);

  private:
    TNewsGroup* GroupChecked() override { return Checked; }
    void RejectLine(const THeader*, std::string_view, bool) override {}
    void CutArticleShort(const THeader*) override {}
    void MarkHandled(THeader*) override {}
    void MarkAuthor(TNewsGroup& group, const char* poster, uint32_t set, uint32_t clear);

    // The marks a poster, a host or a cross-post text gives, kept for one
    // refresh: the texts are interned and repeat across a group.
    uint32_t PosterMarks(TNewsGroup& group, const char* poster);
    uint32_t HostMarks(TNewsGroup& group, const char* host);
    uint32_t XrefMarks(TNewsGroup& group, const char* xref);
    bool Caching = false;
    std::unordered_map<const char*, uint32_t> PosterCache, HostCache, XrefCache;

    TNewsStore& Store;
    TLockoutLists* Lockouts;
    TDupeTables* Dupes;
    THeaderMarkOptions Options;
    // The checks lend their cross-post scan; they read the lists of Checked.
    TAcceptanceChecks Checks;
    TNewsGroup* Checked = nullptr;
};

// Where the window that lists a group's headers hears of the end of each
// article (with the group being walked, null when none).
class THeaderWindowListener {
  public:
    virtual ~THeaderWindowListener() = default;
    virtual void ArticleEnded(const TNewsGroup* group) = 0;
};

}  // namespace zorvex
