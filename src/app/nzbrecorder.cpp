/*
 * Collects fetched articles into an NZB document. Add drops one pair of angle brackets from the
 * message-id and rejects ids it cannot use. It then groups the article into a file keyed by group,
 * poster and post name, or by subject and id when no part counter is found. Each file's segments
 * are kept sorted by part number with no duplicates. Write serialises the document and puts it in
 * place of the target file.
 */
#include "app/nzbrecorder.h"

#include <algorithm>

#include "library/fileio.h"
#include "nntp/newsstore.h"

namespace zorvex {

namespace {

// An id passes only if it is 1 to NZB_MAX_MESSAGE_ID bytes long and holds no space, control byte,
// DEL or angle bracket, so it can be wrapped in brackets again.
bool UsableMessageId(std::string_view id) {
    if (id.empty() || id.size() > NZB_MAX_MESSAGE_ID) return false;
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= ' ' || u == 0x7f || c == '<' || c == '>';
    });
}

}  // namespace

bool TNzbRecorder::Add(std::string_view group, const THeader& header, std::string_view messageId,
                       uint64_t bytes) {
    // Only one enclosing pair is stripped: "<abc>" becomes "abc", while "<>" becomes empty and the
    // next line rejects it.
    if (messageId.size() >= 2 && messageId.front() == '<' && messageId.back() == '>')
        messageId = messageId.substr(1, messageId.size() - 2);
    if (!UsableMessageId(messageId)) return false;
    const std::string subject = header.Subject ? header.Subject : "";
    const std::string poster = header.Poster ? header.Poster : "";
    const TPartCounter part = TNewsStore::PartOf(&header);
    const std::string post = TNewsStore::PostName(&header);
    // Without a counter each article is a post of its own.
    std::string key = std::string(group) + '\n' + poster + '\n' +
                      (part.Found ? post : subject + '\n' + std::string(messageId));
    // The index is the current file count, so it points at the file pushed just below; for a known
    // key the stored index is kept.
    auto [it, added] = FileOf.try_emplace(std::move(key), Doc.Files.size());
    if (added) {
        TNzbFile file;
        file.Poster = poster;
        file.Date = header.Date;
        file.Subject = subject;
        file.Groups.emplace_back(group);
        Doc.Files.push_back(std::move(file));
    }
    TNzbFile& file = Doc.Files[it->second];
    // With no counter, or a part number of 0, the article becomes segment 1.
    const uint32_t number = part.Found && part.Part > 0 ? part.Part : 1;
    auto at = std::lower_bound(file.Segments.begin(), file.Segments.end(), number,
                               [](const TNzbSegment& s, uint32_t n) { return s.Number < n; });
    // A second copy of a part adds nothing a fetch could use.
    if (at != file.Segments.end() && at->Number == number) return true;
    // The file is named like its lowest part, as uploaders' NZBs are.
    if (at == file.Segments.begin()) {
        file.Subject = subject;
        file.Date = header.Date;
    }
    // The sorted position from lower_bound keeps segments in part order whatever order the parts
    // arrive in.
    file.Segments.insert(at, TNzbSegment{number, bytes, std::string(messageId)});
    ++Segments;
    return true;
}

bool TNzbRecorder::Write(const std::string& path, std::string* error) const {
    return ReplaceFileAtomically(path, WriteNzb(Doc), error);
}

}  // namespace zorvex
