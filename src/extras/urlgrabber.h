// urlgrabber: where the lines of received articles go to have their web
// addresses collected ([misc] enablehttpgrabber). The HTTP grabber
// implements this; without it no address is collected.
#pragma once

#include <cstdint>
#include <string_view>

namespace zorvex {

class TUrlGrabber {
  public:
    virtual ~TUrlGrabber() = default;
    // One line of an article of group (empty when none) dated date
    // (seconds since 1970, 0 for none).
    virtual void Grab(std::string_view line, std::string_view group, uint32_t date) = 0;
};

class TUrlsNotCollected final : public TUrlGrabber {
  public:
    void Grab(std::string_view, std::string_view, uint32_t) override {}
    static TUrlsNotCollected& Instance() {
        static TUrlsNotCollected none;
        return none;
    }
};

}  // namespace zorvex
