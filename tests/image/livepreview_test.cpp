// The live preview as a listener of the decoder's files: which files it
// shows, how the slots swap, and that pieces of any size make the same
// picture as the file on disk.
#include "image/livepreview.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/loader.h"
#include "library/fileio.h"
#include "support/picture_files.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

class TPaneRecord final : public TPicturePane {
  public:
    bool Present = true;
    int Changes = 0;
    bool PicturePane(int* width, int* height) override {
        *width = 200;
        *height = 200;
        return Present;
    }
    void PictureChanged(const TPicture&) override { ++Changes; }
};

class LivePreviewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WriteJpeg(Dir.File("p.jpg"), 120, 90, Photo(120, 90, 7));
        ASSERT_TRUE(ReadWholeFile(Dir.File("p.jpg"), &Jpeg));
    }
    // The file as the decoder hands it over: opened, in pieces, closed.
    void Receive(TLivePreview& preview, bool newPicture, size_t piece) {
        preview.FileOpened(TOpenedFile{"p.jpg", true, newPicture});
        for (size_t at = 0; at < Jpeg.size(); at += piece) {
            size_t n = std::min(piece, Jpeg.size() - at);
            preview.FileBytes(reinterpret_cast<const uint8_t*>(Jpeg.data()) + at, n, true);
        }
        preview.FileClosed(static_cast<int64_t>(Jpeg.size()));
    }

    TTempDir Dir;
    std::string Jpeg;
    TImageSlots Slots;
    TPaneRecord Pane;
};

TEST_F(LivePreviewTest, PiecesOfAnySizeDrawTheWholePicture) {
    // A yEnc line gives up to 128 bytes, a base64 line 57, a uu line 45.
    for (size_t piece : {1u, 45u, 57u, 128u, 1000u}) {
        SCOPED_TRACE(piece);
        TImageSlots slots;
        TLivePreview preview(slots, Pane);
        Receive(preview, true, piece);
        ASSERT_TRUE(slots.Current.Bitmap);
        EXPECT_EQ(slots.Current.Bitmap->Width, 120);
        EXPECT_EQ(slots.Current.Bitmap->Height, 90);
        EXPECT_FALSE(preview.Active());
    }
}

TEST_F(LivePreviewTest, ANewPictureMovesTheCurrentOneToPrevious) {
    TLivePreview preview(Slots, Pane);
    Receive(preview, true, 128);
    const TBitmap* first = Slots.Current.Bitmap.get();
    ASSERT_NE(first, nullptr);
    Receive(preview, true, 128);
    EXPECT_EQ(Slots.Previous.Bitmap.get(), first);
    EXPECT_NE(Slots.Current.Bitmap.get(), first);
}

// Nothing is drawn, and the slots stay as they are, for a continued part,
// for a file that is no new picture, or without a pane.
TEST_F(LivePreviewTest, OnlyNewPicturesWithAPaneAreShown) {
    struct TCase {
        const char* Name;
        bool NewPicture;
        bool Pane;
    } const cases[] = {{"continued or not a JPEG", false, true}, {"no pane", true, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TImageSlots slots;
        Pane.Present = c.Pane;
        Pane.Changes = 0;
        TLivePreview preview(slots, Pane);
        Receive(preview, c.NewPicture, 128);
        EXPECT_FALSE(slots.Current.Bitmap);
        EXPECT_FALSE(slots.Previous.Bitmap);
        EXPECT_EQ(Pane.Changes, 0);
    }
}

// A file opened while a picture is shown (the decoder began another one)
// ends the picture first.
TEST_F(LivePreviewTest, AFileOpenedMidPictureEndsIt) {
    TLivePreview preview(Slots, Pane);
    preview.FileOpened(TOpenedFile{"p.jpg", true, true});
    preview.FileBytes(reinterpret_cast<const uint8_t*>(Jpeg.data()), Jpeg.size() / 2, true);
    ASSERT_TRUE(preview.Active());
    preview.FileOpened(TOpenedFile{"notes.txt", true, false});
    EXPECT_FALSE(preview.Active());
    ASSERT_TRUE(Slots.Current.Bitmap);
    EXPECT_EQ(Slots.Current.Bitmap->Width, 120);
}

}  // namespace
}  // namespace zorvex::test
