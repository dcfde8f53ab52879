// urlcollector: the web addresses found in the lines of received articles
// ([misc] enablehttpgrabber), kept once each and saved one a line to the
// grab list ("httpgrab.lst"), where the HTTP grabber will read them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "extras/urlgrabber.h"

namespace zorvex {

// An address longer than this is passed over whole: a cut one would be wrong.
constexpr size_t URL_LENGTH_MAX = 1024;
// Once this many are kept, new ones are passed over until the list is saved
// and cleared by hand.
constexpr size_t URL_COUNT_MAX = 10000;

// The addresses a line holds, in order, as the collector keeps them:
// "http://" and "https://" ones (the scheme in any case; the scheme and the
// host are kept in lower case), and ones starting "www." at the start of a word, kept with
// "http://" before them. An address ends at a space, a control byte, a
// byte above 0x7e or one of "<>\"{}|\\^`; the punctuation that ends a
// sentence (".,;:!?'") and a ')' with no '(' in the address are not part
// of it. One without a host name, or longer than URL_LENGTH_MAX, is passed
// over.
std::vector<std::string> FindUrls(std::string_view line);

class TUrlCollector final : public TUrlGrabber {
  public:
    explicit TUrlCollector(std::string path) : Path(std::move(path)) {}

    // Each address of the line not kept yet is added at the end.
    void Line(std::string_view line) override;

    // Reads the list as saved before, so that a save keeps it; a missing
    // file is an empty list. False (with why) when the file exists and
    // cannot be read: the list is then never saved, so as not to overwrite
    // it with this run's addresses only.
    bool Load(std::string* error);
    // Writes every address kept, one a line, replacing the file
    // atomically. Nothing is written (false, with why) when the earlier
    // list could not be read.
    bool Save(std::string* error);

    const std::vector<std::string>& Urls() const { return List; }
    const std::string& FilePath() const { return Path; }

  private:
    void Keep(std::string url);

    std::string Path;
    std::vector<std::string> List;  // in the order found
    std::unordered_set<std::string> Known;
    bool Unreadable = false;
};

}  // namespace zorvex
