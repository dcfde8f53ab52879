// The picture windows' values in the settings file, and the keys they
// remember for the session.
#include "app/viewersettings.h"

#include <gtest/gtest.h>

#include "app/viewerkeyring.h"
#include "library/profile.h"

namespace zorvex {
namespace {

// The fields are set away from their defaults first, so Read is shown to assign the defaults
// rather than leave the old values.
TEST(ViewerSettingsTest, MissingKeysGiveTheDefaults) {
    TProfile empty;
    TViewerSettings read;
    read.Fit = false;
    read.Interval = 99;
    read.FullScreen = true;
    read.ThumbSize = 40;
    read.Read(empty);
    EXPECT_TRUE(read.Fit);
    EXPECT_EQ(read.Interval, 5);
    EXPECT_FALSE(read.FullScreen);
    EXPECT_EQ(read.ThumbSize, THUMB_SIZE_DEFAULT);
}

TEST(ViewerSettingsTest, ARoundTripKeepsEveryValue) {
    TViewerSettings written;
    written.Fit = false;
    written.Interval = 17;
    written.FullScreen = true;
    written.ThumbSize = 200;
    TProfile profile;
    // The extra key shows that Write changes only its own keys. Fit lives in [viewer], interval
    // and fullscreen in [slideshow], thumbsize in [index], and booleans are written as "0" or "1".
    profile.Parse("[viewer]\nother=kept\n");
    written.Write(profile);
    EXPECT_EQ(profile.Get("viewer", "fit").value_or(""), "0");
    EXPECT_EQ(profile.Get("slideshow", "interval").value_or(""), "17");
    EXPECT_EQ(profile.Get("slideshow", "fullscreen").value_or(""), "1");
    EXPECT_EQ(profile.Get("index", "thumbsize").value_or(""), "200");
    EXPECT_EQ(profile.Get("viewer", "other").value_or(""), "kept");

    TViewerSettings read;
    read.Read(profile);
    EXPECT_EQ(read.Fit, written.Fit);
    EXPECT_EQ(read.Interval, written.Interval);
    EXPECT_EQ(read.FullScreen, written.FullScreen);
    EXPECT_EQ(read.ThumbSize, written.ThumbSize);
}

// Interval 0 or -3 becomes 1, and 99999999999 (beyond int) becomes the maximum instead of
// wrapping. Thumbsize is clamped to its limits. Text that is not a number, or is empty, gives the
// default. Any fit other than 0 reads as true, and " 12" still reads as 12.
TEST(ViewerSettingsTest, BadValuesAreBroughtIntoRange) {
    struct {
        const char* Text;
        bool Fit;
        int Interval;
        int ThumbSize;
    } cases[] = {
        {"[slideshow]\ninterval=0\n[index]\nthumbsize=5\n", true, 1, THUMB_SIZE_MIN},
        {"[slideshow]\ninterval=-3\n[index]\nthumbsize=100000\n", true, 1, THUMB_SIZE_MAX},
        {"[slideshow]\ninterval=99999999999\n", true, SLIDESHOW_INTERVAL_MAX, THUMB_SIZE_DEFAULT},
        {"[viewer]\nfit=zero\n[slideshow]\ninterval=soon\n[index]\nthumbsize=\n", true, 5,
         THUMB_SIZE_DEFAULT},
        {"[viewer]\nfit=7\n[slideshow]\ninterval= 12\n", true, 12, THUMB_SIZE_DEFAULT},
        {"[viewer]\nfit=0\n", false, 5, THUMB_SIZE_DEFAULT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TProfile profile;
        profile.Parse(c.Text);
        TViewerSettings read;
        read.Read(profile);
        EXPECT_EQ(read.Fit, c.Fit);
        EXPECT_EQ(read.Interval, c.Interval);
        EXPECT_EQ(read.ThumbSize, c.ThumbSize);
    }
}

// The second "one" does not add an entry. It moves the existing one to the front, ahead of "two".
TEST(ViewerKeyringTest, RemembersEachKeyOnceNewestFirst) {
    TViewerKeyring keys;
    EXPECT_TRUE(keys.Known().empty());
    keys.Remember("");
    EXPECT_TRUE(keys.Known().empty()) << "an empty key is no key";
    keys.Remember("one");
    keys.Remember("two");
    keys.Remember("one");
    EXPECT_EQ(keys.Known(), (std::vector<std::string>{"one", "two"}));
}

}  // namespace
}  // namespace zorvex
