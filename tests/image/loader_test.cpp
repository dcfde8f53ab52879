// Loading pictures: the reader chosen by the extension, reserved device
// names, enciphered files with the right and the wrong key, and the
// loader thread's look-ahead that a following load takes over, and the
// requests that come back through an event loop.
#include "image/loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/viewerkeyring.h"
#include "decode/cryptfiles.h"
#include "library/eventloop.h"
#include "library/fileio.h"
#include "support/picture_files.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

class LoaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Dir.Path().empty());
        Rgb = Photo(64, 48, 3);
    }
    std::string Jpeg(const std::string& name) {
        WriteJpeg(Dir.File(name), 64, 48, Rgb, 95);
        return Dir.File(name);
    }
    std::string Bmp(const std::string& name) {
        WriteBmp(Dir.File(name), 64, 48, Rgb);
        return Dir.File(name);
    }
    int Load(const std::string& path, TPicture& picture, std::string_view key = "",
             uint32_t flags = 0, int box = 0) {
        return LoadPictureNow(path, box, box, flags, key, Keys, picture, &Report);
    }
    // A committed picture copied under a name of the test's.
    std::string Copy(const std::string& fixture, const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(std::string(ZORVEX_TEST_DATA "/images/") + fixture, &bytes));
        EXPECT_TRUE(ReplaceFileAtomically(Dir.File(name), bytes, nullptr));
        return Dir.File(name);
    }
    static void Encipher(const std::string& path, const std::string& key) {
        TFileCryptJob job(TFileCryptJob::ENCRYPT, key, {path});
        ASSERT_NE(job.Step().find("Success!"), std::string::npos);
    }

    TTempDir Dir;
    std::vector<uint8_t> Rgb;
    TViewerKeyring Keys;
    TPicReport Report;
};

TEST_F(LoaderTest, TheExtensionChoosesTheReader) {
    TPicture picture;
    ASSERT_EQ(Load(Bmp("p.BMP"), picture), PIC_OK);
    ASSERT_TRUE(picture.Bitmap);
    EXPECT_EQ(picture.Bitmap->Pixels, Rgb) << "a 24-bit BMP is exact";
    EXPECT_EQ(picture.Width, 64);
    EXPECT_FALSE(picture.Encrypted);

    // The same bytes under a JPEG name go to the JPEG reader, which refuses
    // them with libjpeg's own code and text.
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(Dir.File("p.BMP"), &bytes));
    ASSERT_TRUE(ReplaceFileAtomically(Dir.File("p.jpg"), bytes, nullptr));
    EXPECT_GE(Load(Dir.File("p.jpg"), picture), JPEG_CODE_BASE);
    EXPECT_FALSE(picture.Bitmap);
    EXPECT_FALSE(Report.Error.Text.empty());

    ASSERT_TRUE(ReplaceFileAtomically(Dir.File("e.jpg"), "", nullptr));
    EXPECT_EQ(Load(Dir.File("e.jpg"), picture), PIC_EMPTY_FILE);
    ASSERT_TRUE(ReplaceFileAtomically(Dir.File("e.bmp"), "", nullptr));
    EXPECT_EQ(Load(Dir.File("e.bmp"), picture), PIC_INPUT_EOF);
    EXPECT_EQ(Load(Dir.File("missing.jpg"), picture), PIC_CANNOT_OPEN);

    // FITS files are named either way.
    for (const char* name : {"sky.fts", "sky.FITS"}) {
        ASSERT_TRUE(ReadWholeFile(ZORVEX_TEST_DATA "/images/fits/bitpix8.fts", &bytes));
        ASSERT_TRUE(ReplaceFileAtomically(Dir.File(name), bytes, nullptr));
        EXPECT_EQ(Load(Dir.File(name), picture), PIC_OK) << name;
    }
    EXPECT_EQ(PictureMessageText(Dir.File("e.jpg"), TPicMessage{PIC_EMPTY_FILE, 0, 0, ""}),
              "Jpeg Error (" + Dir.File("e.jpg") + "): Empty input file");

    // PNG and WebP by their extensions in any case; a PNG under a WebP name
    // is refused by the WebP reader.
    struct {
        const char* Fixture;
        const char* Name;
        int Code;
    } const named[] = {
        {"png/png-rgb8.png", "a.png", PIC_OK},
        {"png/png-rgb8.png", "b.PNG", PIC_OK},
        {"webp/webp-lossless.webp", "c.webp", PIC_OK},
        {"webp/webp-lossy.webp", "d.WebP", PIC_OK},
        {"png/png-rgb8.png", "e.webp", PIC_WEBP_NOT},
        {"webp/webp-lossy.webp", "f.png", PIC_PNG_NOT},
    };
    for (const auto& c : named) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Load(Copy(c.Fixture, c.Name), picture), c.Code);
        EXPECT_EQ(picture.Bitmap != nullptr, c.Code == PIC_OK);
        if (c.Code == PIC_OK) {
            EXPECT_EQ(picture.Width, 17);
        }
    }
    EXPECT_EQ(PictureMessageText("x.png", Report.Error), "Jpeg Error (x.png): Not a PNG file");
}

TEST_F(LoaderTest, ReservedDeviceNamesAreNeverLoaded) {
    struct {
        const char* Name;
        bool Reserved;
    } cases[] = {{"con.jpg", true},     {"CON.JPG", true},   {"nul.gif", true},
                 {"com1.bmp", true},    {"lpt3.tga", true},  {"aux", true},
                 {"icon.jpg", false},   {"con1.jpg", false}, {"console.jpg", false},
                 {"con.d/a.jpg", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(IsReservedDeviceName(Dir.File(c.Name)), c.Reserved) << c.Name;
        if (!c.Reserved) continue;
        // Even a good picture under such a name is not read.
        WriteJpeg(Dir.File("con.jpg"), 64, 48, Rgb);
        TPicture picture;
        EXPECT_EQ(Load(Dir.File("con.jpg"), picture), PIC_CANNOT_OPEN);
        EXPECT_FALSE(picture.Bitmap);
    }
}

TEST_F(LoaderTest, EncipheredPicturesNeedTheirKey) {
    for (const std::string& path :
         {Jpeg("photo.jpg"), Bmp("photo.bmp"), Copy("png/png-rgba8.png", "photo.png"),
          Copy("png/png-rgb8-interlaced.png", "photo-i.png"),
          Copy("webp/webp-lossy-alpha.webp", "photo.webp")}) {
        SCOPED_TRACE(path);
        TPicture plain;
        ASSERT_EQ(Load(path, plain), PIC_OK);
        Encipher(path, "secret");

        TPicture right;
        ASSERT_EQ(Load(path, right, "secret"), PIC_OK);
        EXPECT_TRUE(right.Encrypted);
        ASSERT_TRUE(right.Bitmap);
        EXPECT_EQ(right.Bitmap->Pixels, plain.Bitmap->Pixels);

        TPicture wrong;
        EXPECT_EQ(Load(path, wrong, "guess"), PIC_BAD_KEY);
        EXPECT_FALSE(wrong.Bitmap) << "decoded under a wrong key";
        EXPECT_EQ(PictureMessageText("", Report.Error),
                  "Jpeg Error (unnamed image): Invalid encryption key");
    }
}

// Holds the loader thread inside a load until the test lets it go.
class TGate final : public TPictureKeyring {
  public:
    std::unique_ptr<TPictureCipher> CipherFor(std::string_view) override {
        std::unique_lock<std::mutex> lock(Lock);
        ++Entered;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Open; });
        return nullptr;
    }
    void WaitEntered(int n) {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [&] { return Entered >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(Lock);
        Open = true;
        Changed.notify_all();
    }

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    int Entered = 0;
    bool Open = false;
};

TEST_F(LoaderTest, ALoadAfterItsLookAheadDoesNotReadTheFileAgain) {
    const std::string a = Jpeg("a.jpg"), b = Bmp("b.bmp");
    TPictureLoader loader;
    loader.Preload(a, 32, 32, LOAD_REDUCE, "");
    TPicture picture;
    ASSERT_EQ(loader.Load(a, 32, 32, picture, LOAD_REDUCE, ""), PIC_OK);
    EXPECT_EQ(loader.FilesRead(), 1u);
    ASSERT_TRUE(picture.Bitmap);
    EXPECT_EQ(picture.ScaleDenom, 2);
    EXPECT_EQ(picture.Bitmap->Width, 32);

    // The bitmap went to the caller: the same request reads again, and so
    // does one with other flags or another box.
    ASSERT_EQ(loader.Load(a, 32, 32, picture, LOAD_REDUCE, ""), PIC_OK);
    EXPECT_EQ(loader.FilesRead(), 2u);
    loader.Preload(a, 32, 32, LOAD_REDUCE, "");
    ASSERT_EQ(loader.Load(a, 32, 32, picture, LOAD_REDUCE | LOAD_GRAYSCALE, ""), PIC_OK);
    EXPECT_EQ(loader.FilesRead(), 4u);
    ASSERT_EQ(loader.Load(b, 0, 0, picture, 0, ""), PIC_OK);
    EXPECT_EQ(picture.Bitmap->Pixels, Rgb);
}

TEST_F(LoaderTest, ALookAheadWhileTheThreadIsBusyIsDropped) {
    const std::string a = Jpeg("a.jpg"), b = Bmp("b.bmp");
    TGate gate;
    TPictureLoader loader(gate);
    loader.Preload(a, 0, 0, 0, "");
    gate.WaitEntered(1);
    loader.Preload(b, 0, 0, 0, "");  // busy: dropped
    gate.Release();
    TPicture picture;
    ASSERT_EQ(loader.Load(a, 0, 0, picture, 0, ""), PIC_OK);
    EXPECT_EQ(loader.FilesRead(), 1u);
    ASSERT_EQ(loader.Load(b, 0, 0, picture, 0, ""), PIC_OK);
    EXPECT_EQ(loader.FilesRead(), 2u) << "the dropped look-ahead was loaded after all";
}

// ---- requests ----

// Holds the request thread inside the read of a picture asked for with the
// key "hold" until the test lets it go; other keys pass.
class TKeyGate final : public TPictureKeyring {
  public:
    std::unique_ptr<TPictureCipher> CipherFor(std::string_view key) override {
        if (key != "hold") return nullptr;
        std::unique_lock<std::mutex> lock(Lock);
        Entered = true;
        Changed.notify_all();
        Changed.wait(lock, [this] { return Open; });
        return nullptr;
    }
    void WaitEntered() {
        std::unique_lock<std::mutex> lock(Lock);
        Changed.wait(lock, [&] { return Entered; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(Lock);
        Open = true;
        Changed.notify_all();
    }

  private:
    std::mutex Lock;
    std::condition_variable Changed;
    bool Entered = false;
    bool Open = false;
};

// What one request's done saw, and on which thread.
struct TSeen {
    int Calls = 0;
    int Code = -1;
    int Width = 0, Height = 0;              // the picture's
    int BitmapWidth = 0, BitmapHeight = 0;  // what was read of it
    bool HasBitmap = false;
    std::string Error;
    std::thread::id Thread;
};

TPictureDone Record(TSeen& seen) {
    return [&seen](TPictureResult& r) {
        ++seen.Calls;
        seen.Code = r.Code;
        seen.HasBitmap = r.Picture.Bitmap != nullptr;
        seen.Width = r.Picture.Width;
        seen.Height = r.Picture.Height;
        if (r.Picture.Bitmap) {
            seen.BitmapWidth = r.Picture.Bitmap->Width;
            seen.BitmapHeight = r.Picture.Bitmap->Height;
        }
        seen.Error = r.Error;
        seen.Thread = std::this_thread::get_id();
    };
}

bool WaitFor(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST_F(LoaderTest, ARequestCompletesOnTheLoopThread) {
    TPlainEventLoop loop;
    TPictureLoader loader;
    TSeen seen;
    TPictureOptions half;
    half.Width = half.Height = 32;
    half.Flags = LOAD_REDUCE;
    loader.Request(Jpeg("a.jpg"), half, loop, Record(seen));
    // Read on the request thread, but done waits for the loop.
    ASSERT_TRUE(WaitFor([&] { return loader.FilesRead() == 1; }));
    EXPECT_EQ(seen.Calls, 0);
    ASSERT_TRUE(loop.RunUntil([&] { return seen.Calls > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(seen.Calls, 1);
    EXPECT_EQ(seen.Thread, std::this_thread::get_id());
    EXPECT_EQ(seen.Code, PIC_OK);
    EXPECT_TRUE(seen.HasBitmap);
    EXPECT_EQ(seen.Width, 64);
    EXPECT_EQ(seen.Height, 48);
    EXPECT_EQ(seen.BitmapWidth, 32);
    EXPECT_EQ(seen.BitmapHeight, 24);
    EXPECT_EQ(seen.Error, "");
    EXPECT_EQ(loader.OpenRequests(), 0u);
}

TEST_F(LoaderTest, AFailedRequestGivesItsErrorText) {
    const std::string corrupt = Dir.File("corrupt.jpg"), cut = Dir.File("cut.bmp");
    ASSERT_TRUE(ReplaceFileAtomically(corrupt, "this is no picture at all", nullptr));
    std::string bmp;
    ASSERT_TRUE(ReadWholeFile(Bmp("whole.bmp"), &bmp));
    ASSERT_TRUE(ReplaceFileAtomically(cut, bmp.substr(0, 200), nullptr));
    const std::string missing = Dir.File("missing.gif");
    TPlainEventLoop loop;
    TPictureLoader loader;
    for (const std::string& path : {missing, corrupt, cut}) {
        SCOPED_TRACE(path);
        TSeen seen;
        loader.Request(path, {}, loop, Record(seen));
        ASSERT_TRUE(loop.RunUntil([&] { return seen.Calls > 0; }, std::chrono::seconds(5)));
        // The same code and text as a load on the spot.
        TPicture now;
        const int code = Load(path, now);
        ASSERT_NE(code, PIC_OK);
        EXPECT_EQ(seen.Code, code);
        EXPECT_EQ(seen.Error, PictureMessageText(path, Report.Error));
        EXPECT_NE(seen.Error, "");
        EXPECT_FALSE(seen.HasBitmap);
        if (path == missing) {
            EXPECT_EQ(seen.Code, PIC_CANNOT_OPEN);
        }
    }
}

// A cancelled request's done never runs: cancelled while waiting, while
// being read, or read with its message already on the loop.
TEST_F(LoaderTest, ACancelledRequestIsNeverDone) {
    const std::string a = Bmp("a.bmp");
    TKeyGate gate;
    TPlainEventLoop loop, other;
    TPictureLoader loader(gate);
    TSeen reading, waiting, read, after;
    TPictureOptions hold;
    hold.Key = "hold";
    const TPictureRequestId inRead = loader.Request(a, hold, loop, Record(reading));
    const TPictureRequestId inQueue = loader.Request(a, {}, loop, Record(waiting));
    gate.WaitEntered();
    loader.Cancel(inRead);
    loader.Cancel(inQueue);
    gate.Release();
    // Requests are read in order: when the second loop has its picture, the
    // first one's message is queued on the first loop.
    const TPictureRequestId done = loader.Request(a, {}, loop, Record(read));
    loader.Request(a, {}, other, Record(after));
    ASSERT_TRUE(other.RunUntil([&] { return after.Calls > 0; }, std::chrono::seconds(5)));
    loader.Cancel(done);
    loader.Cancel(done);  // twice, or an id never given: nothing
    loader.Cancel(12345);
    EXPECT_EQ(loop.RunPending(), 1) << "the message of the read one comes, and is dropped";
    EXPECT_EQ(reading.Calls + waiting.Calls + read.Calls, 0);
    EXPECT_EQ(after.Calls, 1);
    EXPECT_EQ(loader.FilesRead(), 3u) << "the one cancelled while waiting was never read";
    EXPECT_EQ(loader.OpenRequests(), 0u);
}

// The loader goes with requests in every state: read and queued on the
// loop, being read, waiting. None of them is done, and the loop delivers
// nothing to the loader that went.
TEST_F(LoaderTest, DestroyingTheLoaderWithOpenRequestsIsSafe) {
    const std::string a = Bmp("a.bmp");
    TKeyGate gate;
    TPlainEventLoop loop, other;
    auto loader = std::make_unique<TPictureLoader>(gate);
    TSeen queued, reading, waiting, marker;
    TPictureOptions hold;
    hold.Key = "hold";
    loader->Request(a, {}, loop, Record(queued));
    loader->Request(a, {}, other, Record(marker));
    ASSERT_TRUE(other.RunUntil([&] { return marker.Calls > 0; }, std::chrono::seconds(5)));
    loader->Request(a, hold, loop, Record(reading));
    loader->Request(a, {}, loop, Record(waiting));
    gate.WaitEntered();
    EXPECT_EQ(loader->OpenRequests(), 3u);
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        gate.Release();
    });
    loader.reset();  // waits for the read in hand
    opener.join();
    EXPECT_EQ(loop.RunPending(), 0);
    EXPECT_EQ(queued.Calls + reading.Calls + waiting.Calls, 0);
}

// A done may end the window and its loader.
TEST_F(LoaderTest, ADoneMayDestroyTheLoader) {
    TPlainEventLoop loop;
    auto loader = std::make_unique<TPictureLoader>();
    TSeen first, second;
    loader->Request(Bmp("a.bmp"), {}, loop, [&](TPictureResult& r) {
        Record(first)(r);
        loader.reset();
    });
    loader->Request(Bmp("b.bmp"), {}, loop, Record(second));
    ASSERT_TRUE(loop.RunUntil([&] { return first.Calls > 0; }, std::chrono::seconds(5)));
    EXPECT_EQ(loader, nullptr);
    loop.RunPending();
    EXPECT_EQ(first.Code, PIC_OK);
    EXPECT_EQ(second.Calls, 0);
}

}  // namespace
}  // namespace zorvex::test
