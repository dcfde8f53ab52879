// TNzbRecorder: the articles a walk fetched, kept as the files of an NZB so
// that the same post can be fetched again by message-id elsewhere. The
// parts of a post (one poster, subjects equal but for the part number)
// become the segments of one file, by part number; an article without a
// part counter is a file of its own. Files keep the order their posts
// began in.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "extras/nzb.h"
#include "nntp/records.h"

namespace zorvex {

class TNzbRecorder {
  public:
    // One fetched article of group; messageId as the server gave it, with
    // or without its angle brackets. False when the id cannot be asked for
    // by a command line (it is then left out).
    bool Add(std::string_view group, const THeader& header, std::string_view messageId,
             uint64_t bytes);
    const TNzb& Nzb() const { return Doc; }
    // Segments added so far: whether there is anything new to write.
    uint64_t Added() const { return Segments; }
    // Writes the document in place of path, whole or not at all.
    bool Write(const std::string& path, std::string* error) const;

  private:
    TNzb Doc;
    std::map<std::string, size_t> FileOf;  // post key -> index in Doc.Files
    uint64_t Segments = 0;
};

}  // namespace zorvex
