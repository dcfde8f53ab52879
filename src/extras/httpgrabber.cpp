/*
 * Collects web addresses from article lines into a string table, keeps them across runs in a list
 * file with one field per line, and renders them as an HTML page. FindUrlKeys scans each line with
 * a small state machine, and Grab records every key it finds through Record, which stops admitting
 * new keys at URL_TABLE_MAX. Group names are interned in a second table, so each entry holds a
 * shared pointer. Load or LoadText must run before Save writes anything: Loaded gates saving, and
 * Unreadable keeps a list that exists but could not be read from being written over. ListText and
 * Page both walk Records, so both files follow the table's iteration order.
 */
#include "extras/httpgrabber.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <unordered_set>

#include "library/ascii.h"
#include "library/fileio.h"

namespace zorvex {

namespace {

// The scheme is kept in an https key so that UrlOfKey can tell it from a plain address, which is
// stored without its scheme.
constexpr std::string_view HTTPS = "https://";

// A NUL ends it too: the table keeps texts as C strings.
bool EndsAddress(char c) {
    return c == '\0' || IsSpaceAscii(c) || c == '"' || c == ')';
}

// Escaped for the page: an address is text a poster chose, and the page is
// opened in a browser.
void AppendHtml(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
}

// The C library's 26-character date text; "bogus date\n" outside the years
// a 32-bit date holds.
std::string DateText(uint32_t date) {
    time_t t = static_cast<time_t>(date);
    struct tm tm {};
    // Years before 1900 or after 2038 (tm_year 138) are refused, which is the range of a signed
    // 32-bit time.
    if (!localtime_r(&t, &tm) || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 ||
        tm.tm_mday > 31 || tm.tm_year < 0 || tm.tm_year > 138)
        return "bogus date\n";
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // The modulo keeps the weekday index in range for any tm_wday. The text ends with a newline,
    // as ctime's does.
    std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n",
                  DAYS[(tm.tm_wday % 7 + 7) % 7], MONTHS[tm.tm_mon], tm.tm_mday, tm.tm_hour,
                  tm.tm_min, tm.tm_sec, 1900 + tm.tm_year);
    return text;
}

// The tables keep C strings.
std::string_view UpToNul(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

long long NumberAfter(std::string_view text) {
    // strtoll reads the leading number, so a field with no digits loads as 0.
    return std::strtoll(std::string(text).c_str(), nullptr, 10);
}

int32_t CountAfter(std::string_view text) {
    // The value is clamped before narrowing, so "count 99999999999" loads as INT32_MAX rather than
    // wrapping.
    return static_cast<int32_t>(std::clamp<long long>(NumberAfter(text), INT32_MIN, INT32_MAX));
}

}  // namespace

std::vector<std::string> FindUrlKeys(std::string_view line) {
    std::vector<std::string> keys;
    // s is the match state: 1 means nothing is matched, 2 to 5 mean "h", "ht", "htt" and "http"
    // are matched, 9 means "https", 6 comes after the colon, 7 after the first '/', and 8 means an
    // address starts here.
    int s = 1;
    bool secure = false;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i++];
        switch (c) {
            case 'h':
                s = s == 1 ? 2 : 1;
                break;
            case 't':
                s = s == 2 ? 3 : s == 3 ? 4 : 1;
                break;
            case 'p':
                s = s == 4 ? 5 : 1;
                break;
            case 's':
                s = s == 5 ? 9 : 1;
                break;
            case ':':
                // secure is decided at the colon. It is true only when an 's' came straight after
                // "http".
                secure = s == 9;
                s = s == 5 || s == 9 ? 6 : 1;
                break;
            case '/':
                s = s == 6 ? 7 : s == 7 ? 8 : 1;
                break;
            default:
                s = 1;
        }
        if (s != 8) continue;
        size_t end = i;
        while (end < line.size() && !EndsAddress(line[end])) ++end;
        std::string_view address = line.substr(i, end - i);
        // An over-long address is dropped whole, and scanning still resumes after it.
        if (address.size() <= URL_LENGTH_MAX)
            keys.push_back(secure ? std::string(HTTPS) + std::string(address)
                                  : std::string(address));
        // Go on with the character that ended it.
        i = end;
        // Both are reset, so the next address needs a full scheme of its own.
        s = 1;
        secure = false;
    }
    return keys;
}

std::string UrlOfKey(std::string_view key) {
    if (key.starts_with(HTTPS)) return std::string(key);
    return "http://" + std::string(key);
}

THttpGrabber::THttpGrabber(std::string listPath, std::string pagePath)
    : ListPath(std::move(listPath)), PagePath(std::move(pagePath)) {}

THttpGrabber::~THttpGrabber() = default;

const char* THttpGrabber::GroupName(std::string_view group) {
    // An empty group is kept as null, so ListText writes no group line for it.
    if (group.empty()) return nullptr;
    // Equal group names share one text in GroupNames, so entries hold a pointer instead of their
    // own copy.
    return GroupNames.Add(group.data(), group.size())->Text;
}

TUrlEntry* THttpGrabber::Record(std::string_view key) {
    if (Table.Count() >= URL_TABLE_MAX) {
        // Once the table is full, only keys it already holds get through, so they are still
        // updated.
        if (TStringEntry* known = Table.Find(key.data(), key.size()))
            return static_cast<TUrlEntry*>(known);
        // The post-increment counts every key passed over, but the status line is printed only for
        // the first.
        if (PassedOver_++ == 0 && Status)
            Status->PrintStatus("URL grabber: the list is full; new addresses are passed over");
        return nullptr;
    }
    return static_cast<TUrlEntry*>(Table.Add(key.data(), key.size()));
}

void THttpGrabber::Grab(std::string_view line, std::string_view group, uint32_t date) {
    for (const std::string& key : FindUrlKeys(line)) {
        TUrlEntry* e = Record(key);
        if (!e) continue;
        e->Group = GroupName(group);
        e->Date = date;
        // A count of exactly 1 after Record marks the key's first sighting. Only then is the key
        // flagged for the page's table of this session's addresses.
        if (e->UseCount == 1) e->NewMark = URL_NEW_MARK;
    }
}

bool THttpGrabber::Load(std::string* error) {
    // Loaded is set before the read, so even a failed read lets Save write the page. The list
    // itself is protected by Unreadable.
    Loaded = true;
    std::string text;
    if (!ReadWholeFile(ListPath, &text)) {
        struct stat st;
        // Only a file that does not exist counts as an empty list. Any other failure to read marks
        // the list as unreadable.
        if (::stat(ListPath.c_str(), &st) != 0 && errno == ENOENT) return true;
        Unreadable = true;
        if (error) *error = ListPath + " cannot be read";
        return false;
    }
    // A later successful Load clears the flag, so the list may be saved again.
    Unreadable = false;
    LoadText(text);
    return true;
}

void THttpGrabber::LoadText(std::string_view text) {
    Loaded = true;
    struct TLoaded {
        std::string_view Key, Group;
        int32_t Count = 1;
        uint32_t Date = 0;
    };
    // The records hold views into text, so all of them are added to the tables before this
    // function returns.
    std::vector<TLoaded> loaded;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Text after a NUL in a line is dropped, and trailing blanks are trimmed below, so lines
        // ending in "\r\n" read the same as plain ones.
        std::string_view line = UpToNul(std::string_view(text.data() + start, end - start));
        start = end + 1;
        while (!line.empty() && IsSpaceAscii(line.back())) line.remove_suffix(1);
        // The empty address is saved as "url " and so reads back as "url".
        if (StartsWithIgnoringCase(line, "url ") ||
            (line.size() == 3 && StartsWithIgnoringCase(line, "url"))) {
            // For the three-character "url" line, the min keeps the substr in range and yields the
            // empty key.
            loaded.push_back({line.substr(std::min<size_t>(line.size(), 4)), {}});
        } else if (loaded.empty()) {
            // Fields that come before the first url line belong to no record and are skipped.
            continue;
        } else if (StartsWithIgnoringCase(line, "count ")) {
            loaded.back().Count = CountAfter(line.substr(6));
        } else if (StartsWithIgnoringCase(line, "group ")) {
            loaded.back().Group = line.substr(6);
        } else if (StartsWithIgnoringCase(line, "date ")) {
            loaded.back().Date = static_cast<uint32_t>(NumberAfter(line.substr(5)));
        }
    }
    // Added last to first: a chain of the table puts its newest entry first,
    // so the list saved next keeps this file's order. A key listed twice
    // takes its last record. The bound on new addresses does not apply:
    // what was kept stays kept.
    std::unordered_set<std::string_view> taken;
    // For example, records A (count 3), B and A (count 5) are added as A with count 5 and then B.
    // The earlier A is skipped by taken.
    for (auto r = loaded.rbegin(); r != loaded.rend(); ++r) {
        // A find would count as a sighting.
        if (!taken.insert(r->Key).second) continue;
        TUrlEntry* e = static_cast<TUrlEntry*>(Table.Add(r->Key.data(), r->Key.size()));
        e->UseCount = static_cast<uint32_t>(r->Count);
        // A record loaded from the list is never marked new, whatever its count.
        e->NewMark = 0;
        e->Group = GroupName(r->Group);
        e->Date = r->Date;
    }
}

std::vector<TUrlRecord> THttpGrabber::Records() {
    std::vector<TUrlRecord> records;
    records.reserve(Table.Count());
    // The table's IterNext order is the order that both ListText and Page follow.
    for (TStringEntry* s = Table.First(); s; s = s->IterNext) {
        const TUrlEntry* e = static_cast<const TUrlEntry*>(s);
        // A null group becomes "", which makes ListText leave out the group line.
        records.push_back({e->Text, static_cast<int32_t>(e->UseCount), e->NewMark > 0,
                           e->Group ? e->Group : "", e->Date});
    }
    return records;
}

std::string THttpGrabber::ListText() {
    std::string text;
    for (const TUrlRecord& r : Records()) {
        // The count line is always written. Group and date are written only when set, which
        // matches LoadText's defaults of no group and date 0.
        text += "url " + r.Key + "\ncount " + std::to_string(r.Count) + "\n";
        if (!r.Group.empty()) text += "group " + r.Group + "\n";
        if (r.Date != 0) text += "date " + std::to_string(r.Date) + "\n";
    }
    return text;
}

std::string THttpGrabber::Page() {
    const std::vector<TUrlRecord> records = Records();
    std::string page =
        "<HTML><HEAD><TITLE>Zorvex: Captured HTTP URL Addresses</TITLE>\n"
        "</HEAD><BODY><H1>Zorvex: Captured HTTP URL Addresses</H1><P><HR>\n"
        "<TABLE BORDER CELLPADDING=\"2\"><CAPTION>New URL's this session:</CAPTION>";
    // The rows are written twice over the same records: new addresses go in the first table and
    // all others in the second.
    auto rows = [&](bool fresh) {
        for (const TUrlRecord& r : records) {
            if (r.New != fresh) continue;
            std::string url = UrlOfKey(r.Key);
            page += "<TR><TD><A HREF=\"";
            // Both the href and the link text are escaped, quotes included, so an address cannot
            // close the attribute.
            AppendHtml(page, url);
            page += "\">";
            AppendHtml(page, url);
            page += "</A></TD>\n<TD>";
            AppendHtml(page, r.Group);
            page += "</TD>\n<TD>";
            // A date of 0 means none is known and leaves the cell empty.
            if (r.Date != 0) page += DateText(r.Date);
            page += "</TD><TD>" + std::to_string(r.Count) + "</TD>\n</TR>\n";
        }
    };
    rows(true);
    page += "</TABLE>\n<TABLE BORDER CELLPADDING=\"2\"><CAPTION>Old URL's:</CAPTION>";
    rows(false);
    page += "</TABLE></BODY></HTML>\n";
    return page;
}

bool THttpGrabber::Save(std::string* error) {
    // Without a Load, the files on disk were never read, and saving now would replace the list
    // with this run's addresses only.
    if (!Loaded) return true;
    std::string why;
    bool ok = true;
    // A list that could not be read is left alone, but the page is still rendered from what the
    // table holds.
    if (Unreadable) {
        ok = false;
        why = ListPath + " was not saved: the list saved before could not be read";
    } else {
        std::string listError;
        if (!ReplaceFileAtomically(ListPath, ListText(), &listError, TNewFileAccess::UMASK)) {
            ok = false;
            why = ListPath + ": " + listError;
        }
    }
    std::string pageError;
    // The page is written whatever became of the list. Its error is joined after the list's with
    // "; ".
    if (!ReplaceFileAtomically(PagePath, Page(), &pageError, TNewFileAccess::UMASK)) {
        if (!why.empty()) why += "; ";
        why += PagePath + ": " + pageError;
        ok = false;
    }
    // error is touched only on failure.
    if (!ok && error) *error = why;
    return ok;
}

}  // namespace zorvex
