// viewersettings: what the picture windows keep in the settings file
// ([viewer], [slideshow], [index]). Read with the rest of the file at
// start, written with the main settings.
#pragma once

#include <cstdint>

#include "library/profile.h"

namespace zorvex {

constexpr int SLIDESHOW_INTERVAL_DEFAULT = 5;
constexpr int SLIDESHOW_INTERVAL_MIN = 1;
constexpr int SLIDESHOW_INTERVAL_MAX = 3600;
constexpr int THUMB_SIZE_DEFAULT = 128;
constexpr int THUMB_SIZE_MIN = 32;
constexpr int THUMB_SIZE_MAX = 512;

struct TViewerSettings {
    bool Fit = true;                                // [viewer] fit: fit to window, else 1:1
    int32_t Interval = SLIDESHOW_INTERVAL_DEFAULT;  // [slideshow] interval, seconds
    bool FullScreen = false;                        // [slideshow] fullscreen
    int32_t ThumbSize = THUMB_SIZE_DEFAULT;         // [index] thumbsize, pixels a side

    // Missing keys give the defaults; values out of range are brought into
    // it, so a hand-edited file cannot make a zero interval or a huge
    // thumbnail.
    void Read(const TProfile& profile);
    void Write(TProfile& profile) const;
};

}  // namespace zorvex
