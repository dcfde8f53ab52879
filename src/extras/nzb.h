// nzb: the XML list of a post's files and the message-ids of their
// articles that indexers and uploaders hand out (NZB 1.0 and 1.1). Read
// with expat and no entities at all: a file from the web must not make us
// expand entities without end or read files of this machine.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvex {

// The limits a document read here stays within; past them it is refused.
constexpr size_t NZB_MAX_BYTES = size_t{64} << 20;
constexpr size_t NZB_MAX_FILES = 100000;
constexpr size_t NZB_MAX_SEGMENTS = 1000000;  // over all files
constexpr size_t NZB_MAX_MESSAGE_ID = 250;
constexpr uint32_t NZB_MAX_SEGMENT_NUMBER = 0x7fffffff;  // what a signed 32-bit int holds

struct TNzbSegment {
    uint32_t Number = 0;
    uint64_t Bytes = 0;
    std::string MessageId;  // without the angle brackets

    bool operator==(const TNzbSegment&) const = default;
};

struct TNzbFile {
    // Poster and subject are text to show and log, never a path: the name
    // of the file comes from its yEnc header, or NzbFileName for a guess.
    std::string Poster;
    int64_t Date = 0;  // seconds since 1970; 0 when the NZB gives none
    std::string Subject;
    std::vector<std::string> Groups;
    std::vector<TNzbSegment> Segments;  // by number, each number once

    bool operator==(const TNzbFile&) const = default;
};

struct TNzb {
    std::vector<std::pair<std::string, std::string>> Meta;  // head/meta: type, text
    std::vector<TNzbFile> Files;                            // in the document's order
    // What was read past without refusing the document (a segment number
    // listed twice, a date that is not a number).
    std::vector<std::string> Warnings;

    bool operator==(const TNzb&) const = default;
};

// Reads an NZB document. On success fills *out and returns true; otherwise
// returns false with *error saying why (with the line where there is one)
// and leaves *out as it was. Texts come back as UTF-8 whatever the
// document's encoding; message-ids and group names lose the white space
// around them.
bool ReadNzb(std::string_view bytes, TNzb* out, std::string* error);

// The file name an uploader put in double quotes in the subject
// ("name.bin" yEnc (1/5)); empty when there is none or when it could be a
// path or a name the file system treats specially.
std::string NzbFileName(const TNzbFile& file);

// A standalone NZB 1.1 document of nzb (Warnings are not written).
// ReadNzb gives back what went in for UTF-8 texts (and group names
// without white space around them). A byte that does not
// belong to valid UTF-8 is taken as Latin-1, which is what such subjects
// nearly always are, and written as that character; a control character
// XML cannot hold (below U+0020 but tab, line feed and carriage return)
// is written as U+FFFD. The document is well-formed whatever the bytes.
std::string WriteNzb(const TNzb& nzb);

}  // namespace zorvex
