/*
 * Turns the run's C++ calls into the plug-in events. Texts become NUL-terminated copies in one
 * buffer that the object keeps, group and header records are filled field by field, and long byte
 * runs are split into int32-sized pieces. The pointer CText returns is overwritten by the next
 * CText call on the same object, so each event is handed its text before another is converted.
 */
#include "plugin/plugins.h"

#include <algorithm>
#include <climits>

#include "library/ascii.h"

namespace zorvex {

std::string_view PlugInHostName(std::string_view host) {
    // Read as the socket reads it: "[v6]:port", a bare v6 literal (more than
    // one colon), or "name:port".
    std::string_view work = TrimSpaces(host);
    if (!work.empty() && work.front() == '[') {
        size_t close = work.find(']');
        // With no ']' everything after '[' is kept ("[::1" gives "::1"). For "[::1]:119", close is
        // 4, so substr(1, 3) gives "::1" and the port is dropped.
        return TrimSpaces(work.substr(1, close == std::string_view::npos ? work.npos : close - 1));
    }
    size_t colon = work.find(':');
    // With no colon, find and rfind both give npos and the substr below keeps the whole text.
    // "host:119" is cut at 4 to "host". "fe80::1" has colons at 4 and 5, so it is returned whole.
    if (colon != work.rfind(':')) return work;
    return TrimSpaces(work.substr(0, colon));
}

const char* TPlugIns::CText(std::string_view text) {
    Text.assign(text.data(), text.size());
    return Text.c_str();
}

void TPlugIns::Connect(std::string_view host) {
    PlugInConnect(CText(PlugInHostName(host)));
}

void TPlugIns::Disconnect(std::string_view host) {
    PlugInDisconnect(CText(PlugInHostName(host)));
}

void TPlugIns::NewGroup(const TNewsGroup& group) {
    TPlugInGroupRecord record{};
    record.Name = group.Name ? group.Name : "";
    record.First = group.First;
    record.Last = group.Last;
    record.Pointer = group.Pointer;
    record.Enabled = group.Enabled;
    record.Done = group.Done;
    record.Ordinal = group.Ordinal;
    record.NumHeaders = group.NumHeaders;
    record.HighestLoaded = group.HighestLoaded;
    record.LowestLoaded = group.LowestLoaded;
    PlugInNewGroup(&record);
}

bool TPlugIns::HeaderVetoed(const THeader& header) {
    TPlugInHeaderRecord record{};
    // Missing texts go out as "null" here, unlike the group name, which goes out as "".
    record.Subject = header.Subject ? header.Subject : "null";
    record.Poster = header.Poster ? header.Poster : "null";
    record.CrossPosts = header.CrossPosts ? header.CrossPosts : "null";
    record.Number = header.Number;
    record.Lines = header.Lines;
    record.LinesAgain = header.Lines;
    record.Date = header.Date;
    // Any answer other than zero from the event counts as a veto.
    return PlugInHeader(&record) != 0;
}

void TPlugIns::MessageReady(std::string_view messageId) {
    PlugInMsgReady(CText(messageId));
}

void TPlugIns::HeaderLine(std::string_view line) {
    PlugInHeaderLine(CText(line));
}

void TPlugIns::TextLine(std::string_view line) {
    PlugInTextLine(CText(line));
}

void TPlugIns::CodeLine(std::string_view line) {
    PlugInCodeLine(CText(line));
}

void TPlugIns::File(std::string_view path) {
    PlugInFile(CText(path));
}

void TPlugIns::FileBuffer(const uint8_t* bytes, size_t length) {
    while (length > 0) {
        // 5,000,000,000 bytes go out as 2147483647, 2147483647 and 705032706. A length of zero
        // sends no event at all.
        size_t chunk = std::min<size_t>(length, INT32_MAX);
        PlugInFileBuffer(bytes, static_cast<int32_t>(chunk));
        bytes += chunk;
        length -= chunk;
    }
}

void TPlugIns::FileDone(int64_t length) {
    PlugInFileDone(length);
}

}  // namespace zorvex
