#include "extras/urlcollector.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "library/ascii.h"
#include "library/fileio.h"

namespace zorvex {

namespace {

// Control bytes, space, non-ASCII bytes and the listed characters end a candidate address.
bool EndsUrl(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u <= 0x20 || u > 0x7e || std::strchr("<>\"{}|\\^`", c) != nullptr;
}

bool IsAlnum(char c) {
    return IsAlphaAscii(c) || IsDigitAscii(c);
}

// user@host:port, the host a name, an IPv4 address or a bracketed IPv6 one.
bool IsAuthority(std::string_view authority) {
    // The last '@' splits off any user part, which is not checked.
    size_t at = authority.rfind('@');
    std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
    // A bracketed host may hold only hex digits, ':' and '.'; "[]" is refused, and after ']' only
    // nothing or ":port" may follow.
    if (!host.empty() && host.front() == '[') {
        size_t close = host.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        for (char c : host.substr(1, close - 1))
            if (!IsDigitAscii(c) && !std::strchr("abcdefABCDEF:.", c)) return false;
        host.remove_prefix(close + 1);
        if (host.empty()) return true;
        if (host.front() != ':') return false;
    } else {
        // For "Example.com:8080" the name is "Example.com" and host becomes ":8080" for the port
        // loop below.
        size_t colon = host.find(':');
        std::string_view name = host.substr(0, colon);
        if (name.empty() || !IsAlnum(name.front())) return false;
        for (char c : name)
            if (!IsAlnum(c) && c != '.' && c != '-' && c != '_') return false;
        if (colon == std::string_view::npos) return true;
        host.remove_prefix(colon);
    }
    // Each character after the colon must be a digit.
    for (char c : host.substr(1))
        if (!IsDigitAscii(c)) return false;
    return true;
}

}  // namespace

std::vector<std::string> FindUrls(std::string_view line) {
    std::vector<std::string> urls;
    size_t i = 0;
    while (i < line.size()) {
        std::string_view rest = line.substr(i);
        size_t scheme = 0;  // the length of the scheme as written; 0 for "www."
        if (StartsWithIgnoringCase(rest, "http://"))
            scheme = 7;
        else if (StartsWithIgnoringCase(rest, "https://"))
            scheme = 8;
        // "www." inside a word or a path is not an address of its own.
        bool www = scheme == 0 && StartsWithIgnoringCase(rest, "www.") &&
                   (i == 0 || EndsUrl(line[i - 1]) || line[i - 1] == '(' || line[i - 1] == '\'');
        if (scheme == 0 && !www) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < line.size() && !EndsUrl(line[end])) ++end;
        std::string_view url = line.substr(i, end - i);
        // Go on after the whole candidate, so that a long line is read once.
        i = end;
        while (!url.empty()) {
            char last = url.back();
            if (std::strchr(".,;:!?'", last) ||
                (last == ')' && url.find('(') == std::string_view::npos))
                url.remove_suffix(1);
            else
                break;
        }
        std::string_view tail = url.substr(std::min(scheme, url.size()));
        if (www && tail.size() <= 4) continue;  // "www." and nothing after it
        size_t hostEnd = tail.find_first_of("/?#");
        std::string_view authority = tail.substr(0, hostEnd);
        if (!IsAuthority(authority)) continue;
        std::string kept = scheme == 8 ? "https://" : "http://";
        if (kept.size() + tail.size() > URL_LENGTH_MAX) continue;
        // Names are the same in any case; the path is not.
        kept += LowerAscii(authority);
        kept += tail.substr(authority.size());
        urls.push_back(std::move(kept));
    }
    return urls;
}

void TUrlCollector::Keep(std::string url) {
    if (List.size() >= URL_COUNT_MAX || Known.count(url)) return;
    Known.insert(url);
    List.push_back(std::move(url));
}

void TUrlCollector::Line(std::string_view line) {
    // Once the list is full a line is not even scanned.
    if (List.size() >= URL_COUNT_MAX) return;
    for (std::string& url : FindUrls(line)) Keep(std::move(url));
}

bool TUrlCollector::Load(std::string* error) {
    std::string text;
    if (!ReadWholeFile(Path, &text)) {
        struct stat st;
        // A file that does not exist leaves the list as it is and counts as success.
        if (::stat(Path.c_str(), &st) != 0 && errno == ENOENT) return true;
        Unreadable = true;
        if (error) *error = "the file cannot be read";
        return false;
    }
    // Cleared so a later Save may write again.
    Unreadable = false;
    // One a line as saved; a line edited by hand is read as any other.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        for (std::string& url : FindUrls(std::string_view(text).substr(start, end - start)))
            Keep(std::move(url));
        // Steps past the newline; a last line without one ends at text.size().
        start = end + 1;
    }
    return true;
}

bool TUrlCollector::Save(std::string* error) {
    if (Unreadable) {
        if (error) *error = "the list saved before could not be read";
        return false;
    }
    std::string text;
    // Written in the order first seen, one address a line, the form Load reads back.
    for (const std::string& url : List) {
        text += url;
        text += '\n';
    }
    return ReplaceFileAtomically(Path, text, error, TNewFileAccess::UMASK);
}

}  // namespace zorvex
