/*
 * Loads and saves the picture windows' four settings through a profile, clamping every number read
 * into its allowed range so a bad value cannot reach the windows.
 */
#include "app/viewersettings.h"

#include <algorithm>
#include <charconv>
#include <string>

namespace zorvex {

namespace {

// A key that is missing or not a number keeps the default.
int32_t Number(const TProfile& profile, std::string_view section, std::string_view key,
               int32_t defaultValue, int32_t low, int32_t high) {
    const std::optional<std::string> text = profile.Get(section, key);
    if (!text) return defaultValue;
    const char* begin = text->data();
    const char* end = begin + text->size();
    while (begin < end && *begin == ' ') ++begin;
    int64_t value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc{} || stop == begin) return defaultValue;
    // A 64-bit parse lets a large value clamp instead of failing: thumbsize 99999 gives 512,
    // interval 0 gives 1.
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

}  // namespace

void TViewerSettings::Read(const TProfile& profile) {
    *this = TViewerSettings{};
    // Any nonzero value counts as on, so fit=5 is true; a negative clamps to 0, so it is false.
    Fit = Number(profile, "viewer", "fit", 1, 0, 1) != 0;
    Interval = Number(profile, "slideshow", "interval", SLIDESHOW_INTERVAL_DEFAULT,
                      SLIDESHOW_INTERVAL_MIN, SLIDESHOW_INTERVAL_MAX);
    FullScreen = Number(profile, "slideshow", "fullscreen", 0, 0, 1) != 0;
    ThumbSize =
        Number(profile, "index", "thumbsize", THUMB_SIZE_DEFAULT, THUMB_SIZE_MIN, THUMB_SIZE_MAX);
}

void TViewerSettings::Write(TProfile& profile) const {
    profile.SetInt("viewer", "fit", Fit ? 1 : 0);
    profile.SetInt("slideshow", "interval", Interval);
    profile.SetInt("slideshow", "fullscreen", FullScreen ? 1 : 0);
    profile.SetInt("index", "thumbsize", ThumbSize);
}

}  // namespace zorvex
