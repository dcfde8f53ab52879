/*
 * Works out what the header listing window shows and applies the user's decisions on a group's
 * headers. The free functions turn settings into options and decide line-count tests, visibility,
 * Subject tags, Find matches, date text and the header log. THeaderMarker builds each header's
 * mark bits from the lockout lists, the dupe tables and the acceptance checks' cross-post scan.
 * Refresh switches on per-pointer caches of poster, host and cross-post results for one walk of
 * the group, then writes only the changed flag bits through the store. The accept, reject and seen
 * decisions are flag set/clear pairs through the same store.
 */
#include "app/headermarks.h"

#include <cerrno>
#include <cstring>
#include <ctime>

#include "app/settings.h"
#include "decode/placement.h"
#include "dupe/dupetable.h"
#include "library/ascii.h"
#include "library/format.h"
#include "select/lockout.h"

namespace zorvex {

namespace {

// Written in the log for a missing field or for one that is the nullText pointer given to
// HeaderLogLine.
const char* NULL_LOG_TEXT = "Null";

// Lets a null field be matched as the store's null text, so absent and null fields test alike.
std::string_view TextOr(const char* text, std::string_view missing) {
    return text ? std::string_view(text) : missing;
}

// The 24 characters and the newline of ctime(), or null for a date the
// library cannot show.
const char* CDate(const THeader& header, char* buf) {
    // A date of 0 counts as unknown. ctime_r needs at least 26 bytes of buf; both callers pass 64.
    if (header.Date == 0) return nullptr;
    time_t t = static_cast<time_t>(header.Date);
    return ctime_r(&t, buf);
}

}  // namespace

THeaderMarkOptions HeaderMarkOptionsFrom(const TSettings& s) {
    THeaderMarkOptions o;
    o.MaxXref = s.MaxXref;
    o.DupeFiles = s.DupeFileEnabled != 0;
    o.CaseConvert = s.CaseConvert;
    o.MinLines = s.MinLines;
    o.MaxLines = s.MaxLines;
    o.ShowLockouts = s.HeadersShowLockouts != 0;
    o.ShowTooBig = s.HeadersShowTooBig != 0;
    return o;
}

bool TooSmall(const THeader& h, const THeaderMarkOptions& o) {
    return h.Lines > 0 && o.MinLines >= 0 && h.Lines < o.MinLines;
}

// With the default MaxLines 16384, a header of 20000 lines is too long; MaxLines -1 lets any
// length through.
bool TooLong(const THeader& h, const THeaderMarkOptions& o) {
    return h.Lines > 0 && o.MaxLines >= 0 && h.Lines > o.MaxLines;
}

// The line-count tests read the header rather than flags, so a size-hidden header needs no mark
// bit.
bool HeaderVisible(uint32_t flags, const THeader& header, const THeaderMarkOptions& o) {
    if (!o.ShowLockouts && (flags & HEADER_LOCKOUT_MARKS)) return false;
    if (!o.ShowTooBig && (TooSmall(header, o) || TooLong(header, o))) return false;
    return true;
}

// The checks' order fixes the tags' order: a dupe-subject header of 5 lines with MinLines 10 gets
// "[Dupe Subj] [Too Small] ".
std::string SubjectTags(const THeader& h, bool groupHasKeywords, const THeaderMarkOptions& o) {
    std::string tags;
    const uint32_t f = h.Flags;
    if (groupHasKeywords && !(f & HEADER_KEYWORD)) tags += "[No Keywords] ";
    if (f & HEADER_DUPE_SUBJECT) tags += "[Dupe Subj] ";
    if (f & HEADER_DUPE_FILE) tags += "[Dupe File] ";
    if (f & HEADER_LOCKOUT_POSTER) tags += "[Lockout From] ";
    if (f & HEADER_LOCKOUT_SUBJECT) tags += "[Lockout Subj] ";
    if (f & HEADER_LOCKOUT_XREF) tags += "[Lockout XRef] ";
    if (f & HEADER_LOCKOUT_HOST) tags += "[Lockout Host] ";
    if (f & HEADER_TOO_MANY_XREF) tags += "[Too Many XRef] ";
    if (TooSmall(h, o)) tags += "[Too Small] ";
    if (TooLong(h, o)) tags += "[Too Long] ";
    return tags;
}

// Slides a window of text's length along each field; a null field never matches, and an empty text
// matches any field that is not null.
bool HeaderMatchesSearch(const THeader& h, std::string_view text) {
    auto contains = [text](const char* field) {
        if (!field) return false;
        std::string_view f(field);
        if (text.size() > f.size()) return false;
        for (size_t i = 0; i + text.size() <= f.size(); ++i)
            if (EqualsIgnoringCase(f.substr(i, text.size()), text)) return true;
        return false;
    };
    return contains(h.Poster) || contains(h.Subject);
}

std::string HeaderDateText(const THeader& header) {
    char buf[64];
    const char* date = CDate(header, buf);
    if (!date) return "bogus date";
    std::string text(date);
    // Drops the newline ctime_r puts at the end.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// field compares pointers, not contents, so only the nullText pointer itself prints as Null. The
// thread columns show 0 when there is no next or previous header, and the fallback date keeps its
// newline so every line ends with one.
std::string HeaderLogLine(const THeader& h, const char* nullText) {
    auto field = [nullText](const char* text) {
        return !text || text == nullText ? std::string(NULL_LOG_TEXT) : std::string(text);
    };
    char buf[64];
    const char* date = CDate(h, buf);
    return Format("%6lld %6lld %6lld %s, %s, %s", static_cast<long long>(h.Number),
                  static_cast<long long>(h.PosterNext ? h.PosterNext->Number : 0),
                  static_cast<long long>(h.PosterPrev ? h.PosterPrev->Number : 0),
                  field(h.Poster).c_str(), field(h.Subject).c_str(), date ? date : "bogus date\n");
}

bool WriteHeaderLog(const std::string& path, const TNewsGroup& group, const char* nullText,
                    std::string* error) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        if (error) *error = Format("Cannot create %s: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    // The walk stops at the first failed write, and ok stays false from then on.
    bool ok = std::fputs(HEADER_LOG_TITLE, f) >= 0;
    for (const THeader* h = group.SortedHead; h && ok; h = h->NumberNext)
        ok = std::fputs(HeaderLogLine(*h, nullText).c_str(), f) >= 0;
    // errno is kept before fclose can change it; when it is 0, the errno after fclose is reported.
    const int saved = errno;
    if (std::fclose(f) != 0) ok = false;
    if (!ok && error)
        *error = Format("Cannot write %s: %s", path.c_str(), std::strerror(saved ? saved : errno));
    return ok;
}

// ---- the marker ----

THeaderMarker::THeaderMarker(TNewsStore& store, TLockoutLists* lockouts, TDupeTables* dupes)
    : Store(store), Lockouts(lockouts), Dupes(dupes), Checks(*this) {
    // The checks get a selection holding only these lockout lists, which their cross-post scan
    // then reads.
    TSelection lists;
    lists.Lockouts = lockouts;
    Checks.SetSelection(lists);
}

// False when the marker was given no lockout lists.
bool THeaderMarker::HasKeywords(TNewsGroup& group) {
    return Lockouts && Lockouts->HasEntries(&group, LOCKOUT_KEYWORDS);
}

namespace {

// Outside a refresh, compute runs every time. Inside one, the key is the pointer value, so an
// interned text computes once and later headers with the same pointer reuse the result.
template <typename Compute>
uint32_t Cached(bool caching, std::unordered_map<const char*, uint32_t>& cache, const char* key,
                Compute compute) {
    if (!caching) return compute();
    auto [it, added] = cache.try_emplace(key, 0);
    if (added) it->second = compute();
    return it->second;
}

}  // namespace

// A keyword hit on the poster is kept here so that MarksOf skips the subject keyword test.
uint32_t THeaderMarker::PosterMarks(TNewsGroup& group, const char* poster) {
    return Cached(Caching, PosterCache, poster, [&] {
        const std::string_view from = TextOr(poster, Store.Null());
        uint32_t marks = 0;
        if (Lockouts->Matches(&group, LOCKOUT_POSTER, from)) marks |= HEADER_LOCKOUT_POSTER;
        if (Lockouts->Matches(&group, LOCKOUT_KEYWORDS, from)) marks |= HEADER_KEYWORD;
        return marks;
    });
}

uint32_t THeaderMarker::HostMarks(TNewsGroup& group, const char* host) {
    return Cached(Caching, HostCache, host, [&] {
        return Lockouts->Matches(&group, LOCKOUT_HOST, TextOr(host, Store.Null()))
                   ? HEADER_LOCKOUT_HOST
                   : 0u;
    });
}

// A null or store-null cross-post text gives no marks and no scan.
uint32_t THeaderMarker::XrefMarks(TNewsGroup& group, const char* xref) {
    if (!xref || xref == Store.Null()) return 0;
    return Cached(Caching, XrefCache, xref, [&] {
        // GroupChecked returns Checked, so the scan reads the lists of this group only while
        // Checked is set.
        Checked = &group;
        std::string locked;
        const int groups = Checks.ScanXref(xref, false, &locked);
        Checked = nullptr;
        uint32_t marks = 0;
        if (!locked.empty()) marks |= HEADER_LOCKOUT_XREF;
        // With MaxXref 3, a cross-post naming 5 groups gets HEADER_TOO_MANY_XREF; a MaxXref of 0
        // or less never sets it.
        if (Options.MaxXref > 0 && groups > Options.MaxXref) marks |= HEADER_TOO_MANY_XREF;
        return marks;
    });
}

// Dupe lookups are skipped for handled headers. The file lookup runs only when a file name comes
// out of the subject. The cross-post marks are added whether or not there are lockout lists.
uint32_t THeaderMarker::MarksOf(TNewsGroup& group, const THeader& h) {
    uint32_t marks = 0;
    const bool handled = (h.Flags & HEADER_HANDLED) != 0;
    const std::string_view subject = TextOr(h.Subject, Store.Null());
    if (Dupes && !handled) {
        if (Dupes->LookupSubject(h, false)) marks |= HEADER_DUPE_SUBJECT;
        if (Options.DupeFiles) {
            std::string name = ConvertCase(FileNameFromSubject(subject), Options.CaseConvert);
            if (!name.empty() && Dupes->LookupFile(name, h, false)) marks |= HEADER_DUPE_FILE;
        }
    }
    if (Lockouts) {
        marks |= PosterMarks(group, h.Poster) | HostMarks(group, h.PostingHost);
        if (Lockouts->Matches(&group, LOCKOUT_SUBJECT, subject)) marks |= HEADER_LOCKOUT_SUBJECT;
        if (!(marks & HEADER_KEYWORD) && Lockouts->Matches(&group, LOCKOUT_KEYWORDS, subject))
            marks |= HEADER_KEYWORD;
    }
    return marks | XrefMarks(group, h.CrossPosts);
}

bool THeaderMarker::Refresh(TNewsGroup& group) {
    bool listChanged = false;
    Caching = true;
    // Each refresh starts with empty caches, so results computed against earlier lists are not
    // reused.
    PosterCache.clear();
    HostCache.clear();
    XrefCache.clear();
    for (THeader* h = group.SortedHead; h; h = h->NumberNext) {
        const uint32_t marks = MarksOf(group, *h);
        uint32_t flags = h->Flags;
        // Marks are replaced only when they differ: flags 0x24 (listed, dupe subject) with new
        // marks 0x40 become 0x44 plus HEADER_REQUESTED.
        if ((flags & HEADER_MARKS) != marks)
            flags = (flags & ~HEADER_MARKS) | marks | HEADER_REQUESTED;
        const bool visible = HeaderVisible(flags, *h, Options);
        if (!visible && (flags & HEADER_LISTED)) {
            flags &= ~HEADER_LISTED;
            listChanged = true;
        } else if (visible && !(flags & HEADER_LISTED)) {
            flags |= HEADER_LISTED | HEADER_REQUESTED;
            listChanged = true;
        }
        // Only the difference goes to the store: bits in flags but not in h->Flags are set, the
        // reverse cleared; an unchanged header gives 0 and 0.
        Store.SetFlags(group, *h, flags & ~h->Flags, h->Flags & ~flags);
    }
    // Later MarksOf calls outside a refresh compute fresh again.
    Caching = false;
    return listChanged;
}

void THeaderMarker::Accept(TNewsGroup& group, THeader& header) {
    Store.SetFlags(group, header, HEADER_REQUESTED, HEADER_MARKED_REJECT);
}

void THeaderMarker::Reject(TNewsGroup& group, THeader& header) {
    Store.SetFlags(group, header, HEADER_MARKED_REJECT | HEADER_REQUESTED);
}

void THeaderMarker::ToggleSeen(TNewsGroup& group, THeader& header) {
    // seen is HEADER_HANDLED or 0, so the XOR sets the opposite state and the old bit is cleared:
    // a handled header gets only HEADER_REQUESTED set and HEADER_HANDLED cleared.
    const uint32_t seen = header.Flags & HEADER_HANDLED;
    Store.SetFlags(group, header, (seen ^ HEADER_HANDLED) | HEADER_REQUESTED, seen);
}

void THeaderMarker::MarkAuthor(TNewsGroup& group, const char* poster, uint32_t set,
                               uint32_t clear) {
    const std::string_view who = TextOr(poster, Store.Null());
    // Matches the same pointer first, then equal text with null read as the store's null text, so
    // a null poster also matches headers whose poster is the null text.
    for (THeader* h = group.SortedHead; h; h = h->NumberNext)
        if (h->Poster == poster || TextOr(h->Poster, Store.Null()) == who)
            Store.SetFlags(group, *h, set, clear);
}

void THeaderMarker::AcceptAuthor(TNewsGroup& group, const char* poster) {
    MarkAuthor(group, poster, HEADER_REQUESTED, HEADER_MARKED_REJECT);
}

void THeaderMarker::RejectAuthor(TNewsGroup& group, const char* poster) {
    MarkAuthor(group, poster, HEADER_MARKED_REJECT | HEADER_REQUESTED, 0);
}

}  // namespace zorvex
