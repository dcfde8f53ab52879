// Catalog pages: names and texts, where the cells lie, and whole catalogs
// drawn cell by cell, decoded again with libjpeg and checked pixel by pixel
// against the geometry: thumbnails in their cells, broken pictures as empty
// cells, headers per page, backgrounds, blends, keys and refusals.
#include "image/catalog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/viewerkeyring.h"
#include "decode/cryptfiles.h"
#include "image/loader.h"
#include "library/fileio.h"
#include "library/profile.h"
#include "support/filemode.h"
#include "support/picture_files.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

// ---- names, texts and geometry ----

TEST(CatalogNames, PageNamesArePaddedToTheSetDigits) {
    // Each case gives the padding, the page number and the full name expected. A negative padding
    // acts as none: -5 gives "cat3". A padding of 50 still gives only nine digits: "cat000000003".
    // A number wider than its padding is never cut: 1234 at 3 stays "cat1234". The directory is
    // joined as given, so it must already end in a slash.
    struct {
        int Padding, Number;
        const char* Name;
    } cases[] = {{3, 1, "/d/cat001.jpg"},       {3, 1234, "/d/cat1234.jpg"}, {0, 1, "/d/cat1.jpg"},
                 {2, 7, "/d/cat07.jpg"},        {4, 12, "/d/cat0012.jpg"},   {-5, 3, "/d/cat3.jpg"},
                 {50, 3, "/d/cat000000003.jpg"}};
    for (const auto& c : cases)
        EXPECT_EQ(CatalogPageName("/d/", "cat", c.Padding, c.Number), c.Name) << c.Padding;
}

// The page facts feed every replaceable sequence: %n is the page, %t the total, %f the page file,
// %p the output path, %i the input path and %d the date, taken as given.
TEST(CatalogNames, HeaderSequencesAreReplaced) {
    TCatalogTextFacts facts;
    facts.Page = 2;
    facts.Total = 7;
    facts.File = "/out/cat002.jpg";
    facts.OutputPath = "/out/";
    facts.InputPath = "/in/";
    facts.Date = "12/11/26";
    struct {
        const char* Text;
        const char* Expanded;
    } cases[] = {{"Page %n of %t", "Page 2 of 7"},
                 {"%f in %p from %i on %d", "/out/cat002.jpg in /out/ from /in/ on 12/11/26"},
                 {"100%% %x%N", "100% xN"},
                 {"ends with %", "ends with "},
                 {"", ""}};
    // "%%" gives one percent sign. An unknown sequence such as %x or %N loses its percent and
    // keeps its letter, so the letters are case-sensitive. A lone % at the very end is dropped.
    for (const auto& c : cases) EXPECT_EQ(ExpandCatalogText(c.Text, facts), c.Expanded) << c.Text;
}

// tm_mon counts from zero, so 2 is March and the expected text starts "03". tm_isdst = -1 lets
// mktime decide on daylight saving itself. Noon keeps the day unchanged by that shift.
TEST(CatalogNames, TheDateIsMonthDayAndTwoDigitYear) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 4;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    EXPECT_EQ(CatalogDate(std::mktime(&local)), "03/04/26");
}

TEST(CatalogGeometry, CellsLieWhereTheFormulaSays) {
    // 1024 x 768, 5 x 5, header 20, footer 10, titles 16.
    TCatalogGeometry above = TCatalogGeometry::Compute(1024, 768, 5, 5, 20, 10, 16, true);
    EXPECT_EQ(above.CellWidth, 198);   // (1024 - 6 * 5) / 5
    EXPECT_EQ(above.CellHeight, 141);  // (768 - 20 - 10 - 6 * 5) / 5
    // Worked for cell (0,0) with titles above. Left = gap 5. Top = header 20 + gap 5 = 25. Right =
    // 5 + 198 = 203. Bottom = 25 + 141 = 166. The title is the top 16 rows, 25..41. The picture
    // box sits 2 in from the cell's sides and bottom and 3 below the title: 7, 44, 201, 164.
    struct {
        int Column, Row;
        bool Above;
        TPixelRect Cell, Title, Box;
    } cases[] = {
        {0, 0, true, {5, 25, 203, 166}, {5, 25, 203, 41}, {7, 44, 201, 164}},
        {4, 2, true, {817, 317, 1015, 458}, {817, 317, 1015, 333}, {819, 336, 1013, 456}},
        {1, 4, false, {208, 609, 406, 750}, {208, 734, 406, 750}, {210, 611, 404, 731}},
    };
    for (const auto& c : cases) {
        // Geometry is computed again for each case, because the titles-above flag changes where
        // the title and the box lie.
        TCatalogGeometry g = TCatalogGeometry::Compute(1024, 768, 5, 5, 20, 10, 16, c.Above);
        TCatalogCell cell = g.CellAt(c.Column, c.Row);
        SCOPED_TRACE(std::to_string(c.Column) + "," + std::to_string(c.Row));
        // The three rectangles of a cell are compared field by field, so a failure names the exact
        // edge that is off.
        for (auto [got, want] : {std::pair{cell.Cell, c.Cell}, std::pair{cell.Title, c.Title},
                                 std::pair{cell.Box, c.Box}}) {
            EXPECT_EQ(got.Left, want.Left);
            EXPECT_EQ(got.Top, want.Top);
            EXPECT_EQ(got.Right, want.Right);
            EXPECT_EQ(got.Bottom, want.Bottom);
        }
    }
}

TEST(CatalogGeometry, PicturesKeepTheirAspectInTheBox) {
    // The box is 200 x 100, a ratio of 2:1. Every picture is scaled up or down until one side
    // meets the box.
    const TPixelRect box{10, 20, 210, 120};  // 200 x 100
    struct {
        int Width, Height;
        bool Center;
        TPixelRect At;
    } cases[] = {
        {400, 100, true, {10, 45, 210, 95}},   // wide: full width, centred down
        {400, 100, false, {10, 20, 210, 70}},  // at the top left
        {50, 100, true, {85, 20, 135, 120}},   // tall: full height
        {20, 10, true, {10, 20, 210, 120}},    // small ones are fitted too
        {10000, 1, true, {10, 69, 210, 70}},   // never thinner than a pixel
    };
    for (const auto& c : cases) {
        TPixelRect at = FitPicture(c.Width, c.Height, box, c.Center);
        SCOPED_TRACE(std::to_string(c.Width) + "x" + std::to_string(c.Height));
        EXPECT_EQ(at.Left, c.At.Left);
        EXPECT_EQ(at.Top, c.At.Top);
        EXPECT_EQ(at.Right, c.At.Right);
        EXPECT_EQ(at.Bottom, c.At.Bottom);
    }
    // A box with no width gives a picture with no width; no negative size comes back.
    TPixelRect none = FitPicture(100, 100, TPixelRect{5, 5, 5, 50}, true);
    EXPECT_EQ(none.Right - none.Left, 0);
}

// ---- settings ----

TEST(CatalogSettingsTest, DefaultsAndWhatTheFileSays) {
    // The system font is the fallback for every font that the profile does not name.
    TLogFont system;
    system.FaceName = "DejaVu Serif";
    TProfile empty;
    TCatalogSettings s;
    // An empty profile yields the defaults checked below, among them 5 x 5 cells on a 1024 x 768
    // page.
    s.Read(empty, system);
    EXPECT_EQ(s.Background, BK_RAISED);
    EXPECT_EQ(s.OutName, "cat");
    EXPECT_EQ(s.ColorMode, 44u);
    EXPECT_EQ(s.Padding, 3);
    EXPECT_EQ(s.Rows * s.Columns, 25);
    EXPECT_EQ(s.Width, 1024);
    EXPECT_EQ(s.Height, 768);
    EXPECT_EQ(s.CustomWidth, 1152);
    EXPECT_EQ(s.TitlesAbove, 1);
    EXPECT_EQ(s.TextFont.FaceName, "DejaVu Serif");

    TProfile p;
    // BKMODE=6 is read as BK_STRETCHED. The colours are plain decimal: 16711680 is 0xFF0000. The
    // header font gets its own section, and the other fonts keep the system face.
    p.Parse(
        "[Catalog]\nBKMODE=6\nblendname=/x/b.jpg\noutname=page\ncolormode=4\nhighqual=1\n"
        "padding=0\nrows=2\ncolumns=3\nxsize=640\nysize=480\nheader=Page %n\n"
        "header_color=255\ntext_color=16711680\ntitlesabove=0\n"
        "[catalog_headerfont]\nheight=-30\nface=DejaVu Sans Mono\n");
    s.Read(p, system);
    EXPECT_EQ(s.Background, BK_STRETCHED);
    EXPECT_EQ(s.BlendName, "/x/b.jpg");
    EXPECT_EQ(s.OutName, "page");
    EXPECT_EQ(s.ColorMode, 4u);
    EXPECT_EQ(s.Padding, 0);
    EXPECT_EQ(s.Rows, 2);
    EXPECT_EQ(s.Columns, 3);
    EXPECT_EQ(s.Header, "Page %n");
    EXPECT_EQ(s.HeaderColor, 255u);
    EXPECT_EQ(s.TextColor, 0xFF0000u);
    EXPECT_EQ(s.HeaderFont.Height, -30);
    EXPECT_EQ(s.HeaderFont.FaceName, "DejaVu Sans Mono");
    EXPECT_EQ(s.FooterFont.FaceName, "DejaVu Serif");

    // Write then Read must give the same values back, even when the fallback font passed to Read
    // is empty. So Write stores each font in full, not just its difference from the system font.
    TProfile written;
    s.Write(written);
    TCatalogSettings again;
    again.Read(written, TLogFont{});
    EXPECT_EQ(again.Background, s.Background);
    EXPECT_EQ(again.Header, s.Header);
    EXPECT_EQ(again.Rows, s.Rows);
    EXPECT_EQ(again.HeaderFont, s.HeaderFont);
    EXPECT_EQ(again.FooterFont, s.FooterFont);
    EXPECT_EQ(again.TextColor, s.TextColor);
}

TEST(CatalogSettingsTest, SettingsThatCannotMakePagesAreNamed) {
    // Each case breaks one setting, and the check looks only for a phrase in the message, not its
    // whole wording. Defaults must give an empty string, which means the settings can make pages.
    struct {
        const char* What;
        void (*Edit)(TCatalogSettings&);
        const char* Says;
    } cases[] = {
        {"no rows", [](TCatalogSettings& s) { s.Rows = 0; }, "rows and columns"},
        {"too many columns", [](TCatalogSettings& s) { s.Columns = 101; }, "rows and columns"},
        {"no width", [](TCatalogSettings& s) { s.Width = 0; }, "page size"},
        {"huge page", [](TCatalogSettings& s) { s.Width = s.Height = 16000; }, "page size"},
        {"path as stem", [](TCatalogSettings& s) { s.OutName = "../x"; }, "plain file name"},
    };
    EXPECT_EQ(CatalogSettingsProblem(TCatalogSettings{}), "");
    for (const auto& c : cases) {
        TCatalogSettings s;
        c.Edit(s);
        EXPECT_NE(CatalogSettingsProblem(s).find(c.Says), std::string::npos) << c.What;
    }
}

// Only what differs is written: a window that changed the rows and the
// header font leaves every other key of the file as it was.
TEST(CatalogSettingsTest, OnlyTheChangedValuesAreWrittenBack) {
    TTempDir dir;
    const std::string ini = dir.File("vantrel.ini");
    // The file starts with a comment line, a columns key of its own and an unrelated [misc]
    // section. All three must come through the save.
    WriteFile(ini, "; mine\n[catalog]\ncolumns=4\n[misc]\nxover=1\n");
    TProfile file;
    ASSERT_TRUE(file.Load(ini));
    TCatalogSettings before;
    before.Read(file, TLogFont{});
    // The copy differs from the read settings only in rows and the header font. These are the only
    // keys that may be written.
    TCatalogSettings after = before;
    after.Rows = 7;
    after.HeaderFont.Height = -20;
    after.HeaderFont.FaceName = "DejaVu Sans";

    std::string error;
    // SaveCatalogSettingChanges compares before with after key by key and rewrites just the
    // differences in the loaded file.
    ASSERT_TRUE(SaveCatalogSettingChanges(ini, before, after, &error)) << error;
    TProfile saved;
    ASSERT_TRUE(saved.Load(ini));
    EXPECT_EQ(saved.Get("catalog", "rows").value_or(""), "7");
    EXPECT_EQ(saved.Get("catalog", "columns").value_or(""), "4");
    EXPECT_EQ(saved.Get("misc", "xover").value_or(""), "1");
    // None of these keys was in the file or changed, so none may appear. Writing the defaults
    // would fix them in the file.
    for (const char* untouched : {"bkmode", "xsize", "header", "text_color", "titlesabove"})
        EXPECT_FALSE(saved.Has("catalog", untouched)) << untouched << " was written";
    // The text font was not changed, so its section gets no face key.
    EXPECT_FALSE(saved.Has("catalog_textfont", "face"));
    EXPECT_EQ(saved.Get("catalog_headerfont", "face").value_or(""), "DejaVu Sans");
    TCatalogSettings read;
    read.Read(saved, TLogFont{});
    EXPECT_EQ(read.Rows, 7);
    EXPECT_EQ(read.HeaderFont, after.HeaderFont);

    // Saving with before equal to after must leave the file byte for byte as it was, including the
    // comment line.
    TCatalogSettings same = after;
    std::string text;
    ASSERT_TRUE(ReadWholeFile(ini, &text));
    ASSERT_TRUE(SaveCatalogSettingChanges(ini, after, same, &error)) << error;
    std::string again;
    ASSERT_TRUE(ReadWholeFile(ini, &again));
    EXPECT_EQ(again, text) << "nothing changed, yet the file did";

    // A directory is no settings file: refused with why, nothing lost.
    error.clear();
    // A directory in place of the file must fail and give a reason, so callers can show why
    // nothing was saved.
    EXPECT_FALSE(SaveCatalogSettingChanges(dir.Path(), before, after, &error));
    EXPECT_FALSE(error.empty());
}

// ---- whole catalogs ----

class TOwner final : public TCatalogOwner {
  public:
    void PageStarted(const std::string& file, int page, int total) override {
        // Each start is kept as "file page/total", so one comparison checks the order, the
        // numbering and the count of pages.
        Started.push_back(file + " " + std::to_string(page) + "/" + std::to_string(total));
    }
    void PageWritten(const std::string& file) override { Written.push_back(file); }
    void PictureFailed(const std::string& path, const std::string& message) override {
        Failed.push_back(path);
        Messages.push_back(message);
    }
    void Problem(const std::string& message) override { Problems.push_back(message); }
    // PageDrawn gets each finished page when pages are handed over. The vector keeps its own copy
    // of each bitmap.
    void PageDrawn(const std::string& file, const TBitmap& page) override {
        Drawn.push_back(file);
        DrawnPages.push_back(page);
    }
    std::vector<TBitmap> DrawnPages;
    // The user's answer to "Encryption Key Required!": the keys in turn,
    // then giving up.
    std::optional<std::string> AnswerKey(const std::string& path) {
        // Every question is recorded, even a final refusal, so tests can count how often each path
        // was asked about.
        Asked.push_back(path);
        if (Keys.empty()) return std::nullopt;
        std::string key = Keys.front();
        Keys.pop_front();
        return key;
    }
    std::vector<std::string> Started, Written, Failed, Messages, Problems, Asked, Drawn;
    std::deque<std::string> Keys;
};

// Colours far apart from each other and from the backgrounds.
TRgb ColorOf(int i) {
    // Red and green take 30, 130 or 230 and blue takes 60, 140 or 220, chosen by the base-3 digits
    // of i. For example, 5 gives (230, 130, 60). The first 27 indices all differ.
    return {30 + (i % 3) * 100, 30 + (i / 3 % 3) * 100, 60 + (i / 9 % 3) * 80};
}

TRgb Mean(const TBitmap& b, TPixelRect r) {
    // Averages each channel over r and rounds to the nearest value. An empty rectangle returns -1
    // in every channel, which no Near check with a small tolerance can match.
    double sum[3] = {0, 0, 0};
    long n = 0;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x, ++n)
            for (int k = 0; k < 3; ++k) sum[k] += b.Row(y)[x * 3 + k];
    if (n == 0) return {-1, -1, -1};
    return {int(sum[0] / n + 0.5), int(sum[1] / n + 0.5), int(sum[2] / n + 0.5)};
}

// The darkest channel sum in r: low where something was drawn on gray.
int Darkest(const TBitmap& b, TPixelRect r) {
    // Starts at white, 765, so an empty rectangle or a blank gray one stays high. 192 gray sums to
    // 576.
    int darkest = 3 * 255;
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) {
            const uint8_t* p = b.Row(y) + x * 3;
            darkest = std::min(darkest, p[0] + p[1] + p[2]);
        }
    return darkest;
}

TRgb At(const TBitmap& b, int x, int y) {
    // Pixels are packed as three bytes each, in the channel order that Row returns.
    const uint8_t* p = b.Row(y) + x * 3;
    return {p[0], p[1], p[2]};
}

::testing::AssertionResult Near(TRgb got, TRgb want, int tolerance) {
    // Fails on the first channel off by more than the tolerance and prints both colours, which
    // makes JPEG drift easy to read in a failure.
    for (int k = 0; k < 3; ++k)
        if (std::abs(got[k] - want[k]) > tolerance)
            return ::testing::AssertionFailure()
                   << "(" << got[0] << "," << got[1] << "," << got[2] << ") is not within "
                   << tolerance << " of (" << want[0] << "," << want[1] << "," << want[2] << ")";
    return ::testing::AssertionSuccess();
}

TPixelRect Inset(TPixelRect r, int by) {
    // Shrinks each side by the same amount. Tests use it to keep JPEG ringing at edges out of
    // colour averages.
    return {r.Left + by, r.Top + by, r.Right - by, r.Bottom - by};
}

// The page colour for gray styles. Rendered fills its bands with the same 192.
const TRgb GRAY{192, 192, 192};

class CatalogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // An empty path means the temporary directory could not be made, and every later file
        // write would go astray.
        ASSERT_FALSE(Dir.Path().empty());
        Settings.HighQuality = 1;
    }
    // The trailing slash matters, because page names are joined straight onto this directory.
    std::string Out() const { return Dir.Path() + "/"; }
    std::string Solid(const std::string& name, TRgb color, int width = 80, int height = 60) {
        std::string path = Dir.File(name);
        // Quality 95 keeps a solid colour close after the round trip through JPEG, so tolerances
        // of a few levels hold.
        WriteJpeg(path, width, height, test::Solid(width, height, color), 95);
        return path;
    }
    std::unique_ptr<TCatalog> Make(TPictureKeyring& keyring = TPlainPicturesOnly::Instance(),
                                   const std::string& key = "") {
        // Pictures are listed from Dir, and pages are written into the same Dir. Later tests rely
        // on this when a second run meets earlier pages.
        return std::make_unique<TCatalog>(Settings, ListCatalogPictures(Dir.Path()), Out(), 1,
                                          Owner, keyring, key, std::time(nullptr));
    }
    // Steps to the end, answering each key question; the steps taken.
    int RunAll(TCatalog& catalog) {
        // The step limit ends a catalog that never finishes, instead of hanging the test run.
        int steps = 0;
        while (!catalog.Finished() && steps < 100000) {
            catalog.Step();
            ++steps;
            // A key question is answered right after the step that raised it. When the owner's
            // keys run out, nullopt is passed, which counts as giving up.
            if (!catalog.KeyWanted().empty())
                catalog.AnswerKey(Owner.AnswerKey(catalog.KeyWanted()));
        }
        return steps;
    }
    // A catalog of one page: the page as libjpeg decodes it, and the catalog.
    TBitmap OnlyPage(std::unique_ptr<TCatalog>* made = nullptr) {
        // Written is cleared so the size check sees only this run's pages, even when one test
        // calls this several times.
        Owner.Written.clear();
        auto catalog = Make();
        RunAll(*catalog);
        EXPECT_EQ(Owner.Written.size(), 1u);
        // No page gives an empty bitmap, which callers catch with their width check before reading
        // any pixels.
        TBitmap page = Owner.Written.empty() ? TBitmap{} : Decoded(Owner.Written[0]);
        if (made) *made = std::move(catalog);
        return page;
    }
    static TBitmap Decoded(const std::string& path) {
        TPicture picture;
        // Width and height of 0 load the page at its full size, with no key.
        EXPECT_EQ(LoadPictureNow(path, 0, 0, 0, "", TPlainPicturesOnly::Instance(), picture),
                  PIC_OK)
            << path;
        return picture.Bitmap ? *picture.Bitmap : TBitmap{};
    }
    // The thumbnail the catalog makes of path, where the cell puts it.
    ::testing::AssertionResult CellShows(const TBitmap& page, const TCatalogCell& cell,
                                         const std::string& path) {
        const TPixelRect& box = cell.Box;
        TPicture thumb;
        // The picture is loaded the way the catalog loads it, into the box size with the catalog's
        // colour mode, but without quantizing. Its mean is then compared with the page inside the
        // centred fit. This suits pictures that are not of one colour too.
        if (LoadPictureNow(path, box.Right - box.Left, box.Bottom - box.Top,
                           Settings.ColorMode | LOAD_NO_QUANTIZE, "",
                           TPlainPicturesOnly::Instance(), thumb) != PIC_OK)
            return ::testing::AssertionFailure() << path << " does not load";
        TPixelRect at = FitPicture(thumb.Bitmap->Width, thumb.Bitmap->Height, box, true);
        TRgb want = Mean(*thumb.Bitmap, {0, 0, thumb.Bitmap->Width, thumb.Bitmap->Height});
        return Near(Mean(page, Inset(at, 2)), want, 8) << " in the cell of " << path;
    }
    static ::testing::AssertionResult CellIsEmpty(const TBitmap& page, const TCatalogCell& cell,
                                                  TRgb background) {
        // The whole box must average to the background within 3, so any drawn picture, even a
        // small one, fails.
        return Near(Mean(page, cell.Box), background, 3);
    }

    TTempDir Dir;
    TCatalogSettings Settings;
    TOwner Owner;
};

TEST_F(CatalogTest, TwentySixPicturesAtFiveByFiveMakeTwoPagesOneCellAStep) {
    // Two-digit names, "p00" to "p25", keep listing order equal to i, so cell i shows ColorOf(i).
    for (int i = 0; i < 26; ++i)
        Solid("p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg", ColorOf(i));
    auto catalog = Make();
    EXPECT_EQ(catalog->PageCount(), 2);
    // Cells count the empty ones on the last page too: 2 pages x 25 = 50, although there are only
    // 26 pictures.
    EXPECT_EQ(catalog->CellsTotal(), 50);
    for (int step = 1; step <= 24; ++step) ASSERT_TRUE(catalog->Step());
    EXPECT_TRUE(Owner.Written.empty()) << "a page is written when its last cell is drawn";
    ASSERT_TRUE(catalog->Step());
    ASSERT_EQ(Owner.Written, std::vector<std::string>{Out() + "cat001.jpg"});
    // The first 25 steps drew page one, so the remaining 25 cells of page two take 25 more steps.
    EXPECT_EQ(RunAll(*catalog), 25);
    EXPECT_EQ(Owner.Written,
              (std::vector<std::string>{Out() + "cat001.jpg", Out() + "cat002.jpg"}));
    EXPECT_EQ(Owner.Started,
              (std::vector<std::string>{Out() + "cat001.jpg 1/2", Out() + "cat002.jpg 2/2"}));
    EXPECT_TRUE(Owner.Problems.empty()) << Owner.Problems.front();

    const TCatalogGeometry& g = catalog->Geometry();
    EXPECT_EQ(g.CellWidth, 198);
    // Without header or footer text, (768 - 6 * 5) / 5 = 147.6 rounds down to 147. This differs
    // from the 141 of the geometry test, which reserves 30 rows for them.
    EXPECT_EQ(g.CellHeight, 147);
    ASSERT_GT(g.TitleHeight, 8);
    TBitmap first = Decoded(Out() + "cat001.jpg");
    TBitmap second = Decoded(Out() + "cat002.jpg");
    ASSERT_EQ(first.Width, 1024);
    ASSERT_EQ(first.Height, 768);
    for (int i = 0; i < 25; ++i) {
        TCatalogCell cell = g.CellAt(i % 5, i / 5);
        SCOPED_TRACE("cell " + std::to_string(i));
        // Every solid picture here is 80 x 60, so its fit in any cell can be worked out again
        // without loading it.
        TPixelRect at = FitPicture(80, 60, cell.Box, true);
        EXPECT_TRUE(Near(Mean(first, Inset(at, 2)), ColorOf(i), 8));
        // Beside the centred picture the box shows the background.
        EXPECT_TRUE(Near(Mean(first, {cell.Box.Left + 2, at.Top + 4, at.Left - 3, at.Bottom - 4}),
                         GRAY, 6));
        // Raised: white top and left, gray bottom and right.
        int middle = (cell.Cell.Top + cell.Cell.Bottom) / 2;
        // The cell's outer columns show the raised edge. Tolerance 40 allows for JPEG smearing at
        // sharp edges.
        EXPECT_TRUE(Near(At(first, cell.Cell.Left, middle), {255, 255, 255}, 40));
        EXPECT_TRUE(Near(At(first, cell.Cell.Right - 1, middle), {127, 127, 127}, 40));
        // A title was drawn in its line.
        EXPECT_LT(Darkest(first, Inset(cell.Title, 3)), 150);
    }
    TCatalogCell last = g.CellAt(0, 0);
    TPixelRect at = FitPicture(80, 60, last.Box, true);
    EXPECT_TRUE(Near(Mean(second, Inset(at, 2)), ColorOf(25), 8));
    // Only cell 0 of page two holds a picture. The rest must be background with no title, so their
    // darkest pixel stays near gray.
    for (int i = 1; i < 25; ++i) {
        TCatalogCell cell = g.CellAt(i % 5, i / 5);
        EXPECT_TRUE(CellIsEmpty(second, cell, GRAY)) << "cell " << i;
        EXPECT_GT(Darkest(second, Inset(cell.Title, 3)), 3 * 165) << "no title in cell " << i;
    }
}

// A printer takes the pages: the owner gets each finished page, no file
// is written, and a cancel hands over the whole pages only.
TEST_F(CatalogTest, HandedPagesGoToTheOwnerInsteadOfFiles) {
    for (int i = 0; i < 26; ++i)
        Solid("p" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg", ColorOf(i));
    auto catalog = Make();
    // From now on, finished pages go to PageDrawn instead of being written as files.
    catalog->HandPagesToOwner();
    for (int step = 0; step < 24; ++step) ASSERT_TRUE(catalog->Step());
    EXPECT_TRUE(Owner.Drawn.empty()) << "a page went before its last cell";
    // After 24 steps, the 25th cell finishes page one, and 25 more finish page two: 26 steps in
    // all.
    EXPECT_EQ(RunAll(*catalog), 26);
    EXPECT_EQ(Owner.Drawn, (std::vector<std::string>{Out() + "cat001.jpg", Out() + "cat002.jpg"}));
    EXPECT_EQ(catalog->PagesDone(), 2);
    EXPECT_TRUE(Owner.Written.empty());
    EXPECT_TRUE(catalog->PagesWritten().empty());
    for (const char* name : {"cat001.jpg", "cat002.jpg"})
        EXPECT_NE(::access(Dir.File(name).c_str(), F_OK), 0) << name << " was written";
    ASSERT_EQ(Owner.DrawnPages.size(), 2u);
    const TBitmap& first = Owner.DrawnPages[0];
    ASSERT_EQ(first.Width, 1024);
    ASSERT_EQ(first.Height, 768);
    const TCatalogGeometry& g = catalog->Geometry();
    for (int i : {0, 12, 24}) {
        TPixelRect at = FitPicture(80, 60, g.CellAt(i % 5, i / 5).Box, true);
        EXPECT_TRUE(Near(Mean(first, Inset(at, 2)), ColorOf(i), 8)) << "cell " << i;
    }

    TOwner cancelled;
    TCatalog again(Settings, ListCatalogPictures(Dir.Path()), Out(), 1, cancelled,
                   TPlainPicturesOnly::Instance(), "", std::time(nullptr));
    again.HandPagesToOwner();
    // Thirty steps finish page one's 25 cells and part of page two. The cancel must drop that
    // unfinished page and hand over only the first.
    for (int step = 0; step < 30; ++step) again.Step();
    again.Cancel();
    EXPECT_FALSE(again.Step());
    EXPECT_EQ(cancelled.Drawn, std::vector<std::string>{Out() + "cat001.jpg"});
    EXPECT_EQ(again.PagesDone(), 1);
}

TEST_F(CatalogTest, EveryFormatIsShownAndBrokenFilesLeaveEmptyCells) {
    const std::string data = ZORVEX_TEST_DATA "/images/";
    std::string bytes;
    struct {
        const char* Name;
        std::string From;
    } copies[] = {{"d.tga", data + "tga/tga10-24.tga"},
                  {"e.fts", data + "fits/bitpix16.fts"},
                  {"f.fits", data + "fits/bitpix8.fts"},
                  {"g.jpe", data + "jpeg/progressive.jpg"}};
    for (const auto& c : copies) {
        ASSERT_TRUE(ReadWholeFile(c.From, &bytes)) << c.From;
        WriteFile(Dir.File(c.Name), bytes);
    }
    Solid("a.jpg", ColorOf(1));
    WriteBmp(Dir.File("b.bmp"), 90, 40, test::Solid(90, 40, ColorOf(5)));
    WriteGif(Dir.File("c.gif"), 50, 70, Photo(50, 70, 4));
    // Broken ones.
    WriteFile(Dir.File("h-empty.bmp"), "");
    // Of the broken files, one is empty, one is 3000 copies of a single byte, one is a GIF cut in
    // half and one is a bare 8-byte TGA header. notes.txt is not a picture, so it is not listed at
    // all.
    WriteFile(Dir.File("i-garbage.jpg"), std::string(3000, '\x5a'));
    std::string gif;
    ASSERT_TRUE(ReadWholeFile(Dir.File("c.gif"), &gif));
    WriteFile(Dir.File("j-cut.gif"), gif.substr(0, gif.size() / 2));
    WriteFile(Dir.File("k-cut.tga"), std::string("\0\0\2\0\0\0\0\0", 8));
    WriteFile(Dir.File("notes.txt"), "not a picture");

    // 3 x 4 is 12 cells for 11 listed pictures. The name order puts the seven good files first,
    // then the four broken ones, then one unused cell.
    Settings.Rows = 3;
    Settings.Columns = 4;
    auto catalog = Make();
    RunAll(*catalog);
    ASSERT_EQ(Owner.Written, std::vector<std::string>{Out() + "cat001.jpg"});
    // Failures arrive in listing order, one for each broken file, and none for notes.txt, which
    // was never listed.
    EXPECT_EQ(Owner.Failed,
              (std::vector<std::string>{Dir.File("h-empty.bmp"), Dir.File("i-garbage.jpg"),
                                        Dir.File("j-cut.gif"), Dir.File("k-cut.tga")}));
    // rfind at position 0 checks that each message begins with that text.
    for (const std::string& message : Owner.Messages)
        EXPECT_EQ(message.rfind("Jpeg Error (", 0), 0u) << message;

    TBitmap page = Decoded(Out() + "cat001.jpg");
    const TCatalogGeometry& g = catalog->Geometry();
    const char* shown[] = {"a.jpg", "b.bmp", "c.gif", "d.tga", "e.fts", "f.fits", "g.jpe"};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(CellShows(page, g.CellAt(i % 4, i / 4), Dir.File(shown[i])));
    // Cells 7 to 10 hold the broken files and cell 11 has no picture. All five must show only
    // background.
    for (int i = 7; i < 12; ++i) EXPECT_TRUE(CellIsEmpty(page, g.CellAt(i % 4, i / 4), GRAY)) << i;
    // The broken files keep their titles, so the user sees which they were.
    EXPECT_LT(Darkest(page, Inset(g.CellAt(3, 1).Title, 3)), 150);
}

TEST_F(CatalogTest, TheNewerBitmapsPngAndWebpFillTheirCells) {
    const std::string data = ZORVEX_TEST_DATA "/images/";
    // Eight files fill a 3 x 3 page with one cell to spare. "f.PNG" checks that extensions match
    // in any case.
    const char* const copies[][2] = {
        {"a.bmp", "bmp/bmp1.bmp"},          {"b.bmp", "bmp/bmp4.bmp"},
        {"c.bmp", "bmp/bmp8-rle.bmp"},      {"d.bmp", "bmp/bmp4-rle.bmp"},
        {"e.png", "png/png-rgba8.png"},     {"f.PNG", "png/png-rgb8-interlaced.png"},
        {"g.webp", "webp/webp-lossy.webp"}, {"h.webp", "webp/webp-lossless-alpha.webp"},
    };
    std::string bytes;
    for (const auto& c : copies) {
        ASSERT_TRUE(ReadWholeFile(data + c[1], &bytes)) << c[1];
        WriteFile(Dir.File(c[0]), bytes);
    }
    Settings.Rows = Settings.Columns = 3;
    auto catalog = Make();
    RunAll(*catalog);
    ASSERT_EQ(Owner.Written, std::vector<std::string>{Out() + "cat001.jpg"});
    // Owner.Messages.at(0) is evaluated only when the check fails, and then a message exists.
    EXPECT_TRUE(Owner.Failed.empty()) << Owner.Messages.at(0);
    TBitmap page = Decoded(Out() + "cat001.jpg");
    const TCatalogGeometry& g = catalog->Geometry();
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(copies[i][0]);
        const TCatalogCell cell = g.CellAt(i % 3, i / 3);
        EXPECT_TRUE(CellShows(page, cell, Dir.File(copies[i][0])));
        // Not the page's gray: some pixel of the picture is far from it.
        int farthest = 0;
        const TPixelRect inside = Inset(cell.Box, 2);
        for (int y = inside.Top; y < inside.Bottom; ++y)
            for (int x = inside.Left; x < inside.Right; ++x)
                for (int k = 0; k < 3; ++k)
                    farthest = std::max(farthest, std::abs(page.Row(y)[x * 3 + k] - GRAY[k]));
        EXPECT_GT(farthest, 60);
    }
    EXPECT_TRUE(CellIsEmpty(page, g.CellAt(2, 2), GRAY));
}

TEST_F(CatalogTest, PaddingZeroNamesThePagesCat1AndCat2) {
    Solid("a.jpg", ColorOf(0));
    Solid("b.jpg", ColorOf(1));
    // Padding 0 with a 1 x 1 page gives one page, and one step, per picture, named with no leading
    // zeros.
    Settings.Padding = 0;
    Settings.Rows = Settings.Columns = 1;
    auto catalog = Make();
    EXPECT_EQ(RunAll(*catalog), 2);
    EXPECT_EQ(Owner.Written, (std::vector<std::string>{Out() + "cat1.jpg", Out() + "cat2.jpg"}));
    TBitmap second = Decoded(Out() + "cat2.jpg");
    EXPECT_TRUE(CellShows(second, catalog->Geometry().CellAt(0, 0), Dir.File("b.jpg")));
}

// Text drawn the way the catalog draws it, on the page's gray.
TBitmap Rendered(const std::string& text, int width, uint32_t color, const TGlyphFont& font) {
    TBitmap b;
    b.Width = width;
    // The band is one line of the font tall and as wide as the page, so it lines up with the
    // page's header or footer band.
    b.Height = font.LineHeight();
    b.Pixels.assign(size_t(b.Width) * b.Height * 3, 192);
    font.Draw(b, 0, 0, text, color, {0, 0, b.Width, b.Height});
    return b;
}

// How far the page's band from top is from band, counted only where band
// and other differ: JPEG noise elsewhere would drown a one-glyph difference.
long Distance(const TBitmap& page, int top, const TBitmap& band, const TBitmap& other) {
    long sum = 0;
    // Only bytes where band and other differ count. Comparing "Page 2 of 2" with "Page 1 of 2"
    // leaves just the pixels of one digit, where the page must match the right band.
    for (int y = 0; y < band.Height; ++y)
        for (int x = 0; x < band.Width * 3; ++x)
            if (band.Row(y)[x] != other.Row(y)[x])
                sum += std::abs(int(page.Row(top + y)[x]) - int(band.Row(y)[x]));
    return sum;
}

TEST_F(CatalogTest, TheHeaderOfThePageSaysPageTwoOfTwoAndTheFooterEndsAtTheBottom) {
    Solid("a.jpg", ColorOf(0));
    Solid("b.jpg", ColorOf(1));
    Settings.Rows = Settings.Columns = 1;
    Settings.Background = BK_GRAY;
    Settings.Header = "Page %n of %t";
    Settings.HeaderColor = 0x000080;  // dark red: mostly luminance, which JPEG keeps sharp
    Settings.Footer = "Made by the catalog";
    Settings.FooterColor = 0xFF0000;  // blue
    auto catalog = Make();
    RunAll(*catalog);
    ASSERT_EQ(Owner.Written.size(), 2u);
    std::string error;
    auto font = TGlyphFont::Open(TLogFont{}, &error);
    ASSERT_TRUE(font) << error;
    const int line = font->LineHeight();
    const TCatalogGeometry& g = catalog->Geometry();
    // Header and footer each take exactly one line of the default font.
    EXPECT_EQ(g.HeaderHeight, line);
    EXPECT_EQ(g.FooterHeight, line);
    EXPECT_EQ(g.CellAt(0, 0).Cell.Top, line + CATALOG_GAP);
    // With one row, the cell takes all the height except the two text lines and two gaps, above
    // and below the cell.
    EXPECT_EQ(g.CellHeight, 768 - 2 * line - 2 * CATALOG_GAP);

    TBitmap page = Decoded(Out() + "cat002.jpg");
    TBitmap two = Rendered("Page 2 of 2", 1024, 0x000080, *font);
    TBitmap one = Rendered("Page 1 of 2", 1024, 0x000080, *font);
    long right = Distance(page, 0, two, one), wrong = Distance(page, 0, one, two);
    // The page must be at least three times closer to "Page 2 of 2" than to "Page 1 of 2" where
    // the two differ.
    EXPECT_LT(right * 3, wrong) << "right " << right << ", wrong " << wrong;
    TBitmap footer = Rendered("Made by the catalog", 1024, 0xFF0000, *font);
    // An empty text gives a plain gray band. The footer region must match the footer text far
    // better than plain gray.
    TBitmap plain = Rendered("", 1024, 0, *font);
    long atFooter = Distance(page, 768 - line, footer, plain);
    long atPlain = Distance(page, 768 - line, plain, footer);
    // Blue loses more to JPEG's halved colour resolution.
    EXPECT_LT(atFooter * 2, atPlain) << "footer " << atFooter << ", plain " << atPlain;
    // Returns the largest amount by which blue exceeds the stronger of red and green in a line. It
    // is high only where something blue was drawn.
    auto bluest = [&](int top) {
        int most = -255;
        for (int y = top; y < top + line; ++y)
            for (int x = 0; x < 1024; ++x) {
                const uint8_t* p = page.Row(y) + x * 3;
                most = std::max(most, p[2] - std::max(p[0], p[1]));
            }
        return most;
    };
    EXPECT_GT(bluest(768 - line), 60) << "the footer is drawn in its colour";
    EXPECT_LT(bluest(0), 20) << "the header in its own";
    EXPECT_TRUE(CellShows(page, g.CellAt(0, 0), Dir.File("b.jpg")));
}

TEST_F(CatalogTest, BackgroundsBoxesAndFrames) {
    const TRgb green{0, 160, 0};
    // Gap is the page between cells. LeftEdge and RightEdge are the cell's outer columns. Frame is
    // the pixel just left of the picture.
    struct {
        int Background;
        TRgb Gap;
        TRgb LeftEdge, RightEdge;  // of the cell
        TRgb Frame;                // round the picture; Gap when none
    } cases[] = {
        {BK_RAISED, GRAY, {255, 255, 255}, {127, 127, 127}, GRAY},
        {BK_SUNKEN, GRAY, {127, 127, 127}, {255, 255, 255}, GRAY},
        {BK_GRAY, GRAY, GRAY, GRAY, {0, 0, 0}},
        {BK_BLACK, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {255, 255, 255}},
        {BK_WHITE, {255, 255, 255}, {255, 255, 255}, {255, 255, 255}, {0, 0, 0}},
        {42, GRAY, GRAY, GRAY, {0, 0, 0}},  // an unknown style is flat gray
    };
    Solid("a.jpg", green, 100, 100);
    Settings.Rows = Settings.Columns = 1;
    // One 100 x 100 picture in a single cell on a 400 x 300 page. Row 150 crosses the cell's
    // middle.
    Settings.Width = 400;
    Settings.Height = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.Background));
        Settings.Background = c.Background;
        std::unique_ptr<TCatalog> catalog;
        TBitmap page = OnlyPage(&catalog);
        ASSERT_GT(page.Width, 0);
        TCatalogCell cell = catalog->Geometry().CellAt(0, 0);
        TPixelRect at = FitPicture(100, 100, cell.Box, true);
        // Columns 0..3 lie in the left gap, which is wider than them, so this samples page
        // background only.
        EXPECT_TRUE(Near(Mean(page, {0, 100, 3, 200}), c.Gap, 4));
        EXPECT_TRUE(Near(At(page, cell.Cell.Left, 150), c.LeftEdge, 45));
        EXPECT_TRUE(Near(At(page, cell.Cell.Right - 1, 150), c.RightEdge, 45));
        // Tolerance 70 allows for a one-pixel line smeared by JPEG next to a bright green picture.
        EXPECT_TRUE(Near(At(page, at.Left - 1, (at.Top + at.Bottom) / 2), c.Frame, 70));
        EXPECT_TRUE(Near(Mean(page, Inset(at, 3)), green, 8));
    }
}

TEST_F(CatalogTest, BlendPicturesAreTiledOrStretched) {
    // 64 x 64: the left half red, the right half blue.
    std::vector<uint8_t> rgb(64 * 64 * 3);
    // Green stays 0 from the vector's zero fill, so the two halves are pure red and pure blue.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &rgb[(y * 64 + x) * 3];
            p[0] = x < 32 ? 255 : 0;
            p[2] = x < 32 ? 0 : 255;
        }
    // Kept outside the catalogued directory.
    TTempDir other;
    // A blend inside Dir would be listed and drawn as a picture; outside, it is only the
    // background.
    WriteBmp(other.File("blend.bmp"), 64, 64, rgb);
    Solid("a.jpg", ColorOf(0));
    Settings.Rows = Settings.Columns = 1;
    Settings.BlendName = other.File("blend.bmp");
    const TRgb red{255, 0, 0}, blue{0, 0, 255};
    struct {
        int Background;
        TRgb AtX16, AtX48, AtX1000;
    } cases[] = {{BK_TILED, red, blue, blue}, {BK_STRETCHED, red, red, blue}};
    for (const auto& c : cases) {
        SCOPED_TRACE("style " + std::to_string(c.Background));
        Settings.Background = c.Background;
        TBitmap page = OnlyPage();
        ASSERT_GT(page.Width, 0);
        EXPECT_TRUE(Owner.Problems.empty());
        // The top gap, above the cell.
        EXPECT_TRUE(Near(Mean(page, {12, 0, 20, 3}), c.AtX16, 40));
        EXPECT_TRUE(Near(Mean(page, {44, 0, 52, 3}), c.AtX48, 40));
        EXPECT_TRUE(Near(Mean(page, {996, 0, 1004, 3}), c.AtX1000, 40));
    }

    struct {
        std::string Name;
        const char* Says;
    } missing[] = {{"", "You must specify a blend name"},
                   {other.File("gone.bmp"), "The blend name you entered does not exist"}};
    // An empty or missing blend name each give one problem. The page is still made, on plain gray.
    for (const auto& m : missing) {
        Settings.BlendName = m.Name;
        Owner.Problems.clear();
        TBitmap page = OnlyPage();
        ASSERT_EQ(Owner.Problems.size(), 1u);
        EXPECT_NE(Owner.Problems[0].find(m.Says), std::string::npos) << Owner.Problems[0];
        ASSERT_GT(page.Width, 0) << "the page is made on gray";
        EXPECT_TRUE(Near(Mean(page, {12, 0, 20, 3}), GRAY, 4));
    }
}

TEST_F(CatalogTest, OldPagesAreNeitherCataloguedNorKeptButOtherFilesAreNeverReplaced) {
    Solid("a.jpg", ColorOf(0));
    Settings.Rows = Settings.Columns = 1;
    // One picture in a 1 x 1 catalog gives cat001.jpg beside it in the same directory.
    RunAll(*Make());
    ASSERT_EQ(Owner.Written, std::vector<std::string>{Out() + "cat001.jpg"});
    EXPECT_TRUE(IsCatalogPage(Out() + "cat001.jpg"));
    EXPECT_FALSE(IsCatalogPage(Dir.File("a.jpg")));

    // A second run: the page is not a picture of the directory, and is replaced.
    Solid("b.jpg", ColorOf(1));
    Owner.Written.clear();
    auto again = Make();
    // Dir now holds a.jpg, b.jpg and cat001.jpg. Two pages means the earlier page was left out of
    // the list, and it is then overwritten.
    EXPECT_EQ(again->PageCount(), 2);
    RunAll(*again);
    EXPECT_EQ(Owner.Written,
              (std::vector<std::string>{Out() + "cat001.jpg", Out() + "cat002.jpg"}));
    EXPECT_TRUE(CellShows(Decoded(Out() + "cat001.jpg"), again->Geometry().CellAt(0, 0),
                          Dir.File("a.jpg")));

    // A downloaded picture named like a page is catalogued and kept.
    ASSERT_EQ(::unlink(Dir.File("cat001.jpg").c_str()), 0);
    ASSERT_EQ(::unlink(Dir.File("cat002.jpg").c_str()), 0);
    // This file has a page's name but was written as an ordinary picture. It is listed, which
    // gives three pages, so more than the name decides what counts as a page.
    std::string own = Solid("cat002.jpg", ColorOf(7));
    std::string before;
    ASSERT_TRUE(ReadWholeFile(own, &before));
    Owner.Written.clear();
    auto third = Make();
    EXPECT_EQ(third->PageCount(), 3);
    RunAll(*third);
    // Page 2 would overwrite the user's own cat002.jpg. It is skipped with one problem, and pages
    // 1 and 3 are still written.
    EXPECT_EQ(Owner.Written,
              (std::vector<std::string>{Out() + "cat001.jpg", Out() + "cat003.jpg"}));
    ASSERT_EQ(Owner.Problems.size(), 1u);
    EXPECT_NE(Owner.Problems[0].find("cat002.jpg not written"), std::string::npos);
    std::string after;
    ASSERT_TRUE(ReadWholeFile(own, &after));
    EXPECT_TRUE(after == before) << "the downloaded file is untouched";
}

// A web server shows the pages as it shows the downloads: a page follows
// the umask, while the settings file beside it stays the owner's.
TEST_F(CatalogTest, PagesFollowTheUmaskLikeDownloads) {
    Solid("a.jpg", ColorOf(0));
    Settings.Rows = Settings.Columns = 1;
    // With umask 022, a page gets 0644. The settings file is saved 0600 whatever the umask, since
    // it can hold a password.
    test::TScopedUmask mask(022);
    RunAll(*Make());
    ASSERT_EQ(Owner.Written, std::vector<std::string>{Out() + "cat001.jpg"});
    EXPECT_EQ(test::ModeOf(Out() + "cat001.jpg"), 0644);
    TProfile settings;
    settings.Set("auth", "password", "secret");
    std::string error;
    ASSERT_TRUE(settings.Save(Dir.File("vantrel.ini"), &error)) << error;
    EXPECT_EQ(test::ModeOf(Dir.File("vantrel.ini")), 0600);
}

TEST_F(CatalogTest, RefusalsAndFailuresAreReportedAndLoseNothing) {
    Solid("a.jpg", ColorOf(0));
    Solid("b.jpg", ColorOf(1));
    {
        SCOPED_TRACE("bad settings");
        // Rows of 0 is refused at the first step. The catalog finishes at once and reports one
        // problem naming rows and columns.
        Settings.Rows = 0;
        auto catalog = Make();
        EXPECT_FALSE(catalog->Step());
        EXPECT_TRUE(catalog->Finished());
        ASSERT_EQ(Owner.Problems.size(), 1u);
        EXPECT_NE(Owner.Problems[0].find("rows and columns"), std::string::npos);
    }
    {
        SCOPED_TRACE("no room for the cells");
        // 40 rows with gaps need 41 * 5 = 205 rows, more than a 200-row page, so the cells would
        // have no height.
        Settings.Rows = 40;
        Settings.Width = 320;
        Settings.Height = 200;
        Owner.Problems.clear();
        auto catalog = Make();
        EXPECT_FALSE(catalog->Step());
        ASSERT_EQ(Owner.Problems.size(), 1u);
        EXPECT_NE(Owner.Problems[0].find("has no room"), std::string::npos);
    }
    // The defaults are restored so the cases below start from valid settings.
    Settings = TCatalogSettings{};
    Settings.Rows = Settings.Columns = 1;
    {
        SCOPED_TRACE("cancelled");
        Owner.Problems.clear();
        // Two rows for two pictures make one page. One step draws the first cell, and the cancel
        // stops before the page is written.
        Settings.Rows = 2;
        auto catalog = Make();
        EXPECT_TRUE(catalog->Step());
        catalog->Cancel();
        EXPECT_FALSE(catalog->Step());
        EXPECT_TRUE(Owner.Written.empty());
        Settings.Rows = 1;
    }
    {
        SCOPED_TRACE("an output directory that is not there");
        // Output goes to a directory that does not exist. The date argument here is 0.
        auto catalog =
            std::make_unique<TCatalog>(Settings, ListCatalogPictures(Dir.Path()), Dir.File("gone/"),
                                       1, Owner, TPlainPicturesOnly::Instance(), "", 0);
        // A failed write does not stop the catalog: both one-picture pages are drawn and tried,
        // and each failure is reported.
        EXPECT_EQ(RunAll(*catalog), 2) << "every page is tried";
        EXPECT_EQ(Owner.Problems.size(), 2u);
        EXPECT_TRUE(Owner.Written.empty());
    }
    // A missing directory lists as empty rather than failing.
    EXPECT_TRUE(ListCatalogPictures(Dir.File("gone")).empty());
}

// A step that meets a key that does not fit stops before the cell: the
// page is begun once and the cell drawn once, when the answer came, so the
// page is the one a right key from the start makes. Without an answer the
// next step takes it as a refusal.
TEST_F(CatalogTest, AKeyQuestionStopsBeforeTheCellAndGoesOnFromIt) {
    std::string a = Solid("a.jpg", ColorOf(6));
    Solid("b.jpg", ColorOf(7));
    // a.jpg is enciphered in place with the key "right"; b.jpg stays plain.
    TFileCryptJob job(TFileCryptJob::ENCRYPT, "right", {a});
    ASSERT_NE(job.Step().find("Success!"), std::string::npos);
    Settings.Rows = 1;
    Settings.Columns = 2;
    TViewerKeyring keyring;

    // A catalog given the right key from the start never asks. Its page bytes are the reference
    // for the runs below.
    auto knowing = Make(keyring, "right");
    RunAll(*knowing);
    ASSERT_EQ(Owner.Written.size(), 1u);
    std::string expected;
    ASSERT_TRUE(ReadWholeFile(Owner.Written[0], &expected));
    ASSERT_TRUE(Owner.Asked.empty());

    Owner = TOwner{};
    auto asking = Make(keyring, "wrong");
    // The step returns true, since work remains, yet draws no cell. It has only begun the page and
    // raised the question.
    EXPECT_TRUE(asking->Step());
    EXPECT_EQ(asking->KeyWanted(), a);
    EXPECT_EQ(asking->CellsDone(), 0);
    EXPECT_EQ(Owner.Started.size(), 1u);
    // Answering clears the question. The next step draws the same cell again with the new key.
    asking->AnswerKey("right");
    EXPECT_EQ(asking->KeyWanted(), "");
    while (asking->Step()) {
    }
    EXPECT_EQ(Owner.Started.size(), 1u) << "the page is begun once";
    EXPECT_TRUE(Owner.Failed.empty());
    ASSERT_EQ(Owner.Written.size(), 1u);
    std::string got;
    ASSERT_TRUE(ReadWholeFile(Owner.Written[0], &got));
    // Byte equality shows that the interrupted page was drawn in the same order and with the same
    // content as the direct one.
    EXPECT_TRUE(got == expected) << "the page differs from one made with the right key";

    Owner = TOwner{};
    auto unanswered = Make(keyring, "wrong");
    // No answer is given before stepping on, so that step takes the question as refused. a.jpg
    // fails and its cell stays empty while b.jpg is drawn.
    EXPECT_TRUE(unanswered->Step());
    EXPECT_EQ(unanswered->KeyWanted(), a);
    while (unanswered->Step()) {
    }
    EXPECT_EQ(unanswered->KeyWanted(), "");
    EXPECT_EQ(Owner.Failed, std::vector<std::string>{a});
    TBitmap page = Decoded(Owner.Written.at(0));
    EXPECT_TRUE(CellIsEmpty(page, unanswered->Geometry().CellAt(0, 0), GRAY));
    EXPECT_TRUE(CellShows(page, unanswered->Geometry().CellAt(1, 0), Dir.File("b.jpg")));
}

TEST_F(CatalogTest, AnEncipheredPictureAsksForItsKeyUntilTheUserGivesUp) {
    std::string a = Solid("a.jpg", ColorOf(3));
    std::string b = Solid("b.jpg", ColorOf(4));
    Solid("c.jpg", ColorOf(5));
    // Both pictures get the same key, so one right answer should serve both.
    for (const std::string& path : {a, b}) {
        TFileCryptJob job(TFileCryptJob::ENCRYPT, "right", {path});
        ASSERT_NE(job.Step().find("Success!"), std::string::npos);
    }
    Settings.Rows = 1;
    Settings.Columns = 3;
    TViewerKeyring keyring;
    {
        SCOPED_TRACE("the user gives the right key after a wrong one");
        // "nearly" fails and brings the same question again for a.jpg; "right" opens it. b.jpg
        // then opens with the key already given, so it is never asked for.
        Owner.Keys = {"nearly", "right"};
        auto catalog = Make(keyring, "wrong");
        RunAll(*catalog);
        // Asked twice for a.jpg; b.jpg then opens with the key given.
        EXPECT_EQ(Owner.Asked, (std::vector<std::string>{a, a}));
        EXPECT_TRUE(Owner.Failed.empty());
        TBitmap page = Decoded(Owner.Written.at(0));
        const TCatalogGeometry& g = catalog->Geometry();
        EXPECT_TRUE(Near(Mean(page, Inset(FitPicture(80, 60, g.CellAt(0, 0).Box, true), 2)),
                         ColorOf(3), 8));
        EXPECT_TRUE(Near(Mean(page, Inset(FitPicture(80, 60, g.CellAt(1, 0).Box, true), 2)),
                         ColorOf(4), 8));
    }
    {
        // With no keys left, each question is refused. A refusal fails only that picture, and
        // b.jpg is still asked about.
        SCOPED_TRACE("the user cancels");
        Owner.Asked.clear();
        Owner.Written.clear();
        auto catalog = Make(keyring, "wrong");
        RunAll(*catalog);
        EXPECT_EQ(Owner.Asked, (std::vector<std::string>{a, b}));
        EXPECT_EQ(Owner.Failed, (std::vector<std::string>{a, b}));
        EXPECT_NE(Owner.Messages.at(0).find("Invalid encryption key"), std::string::npos);
        TBitmap page = Decoded(Owner.Written.at(0));
        EXPECT_TRUE(CellIsEmpty(page, catalog->Geometry().CellAt(0, 0), GRAY));
        EXPECT_TRUE(CellShows(page, catalog->Geometry().CellAt(2, 0), Dir.File("c.jpg")));
    }
}

TEST(CatalogList, FindsThePicturesInNameOrderAndLeavesTheRestOut) {
    TTempDir dir;
    // Every file holds just "x": the listing decides by name only, not by content. Files with no
    // stem, ".jpg" and ".png", a name that only contains an extension, and a directory named like
    // a picture are all left out.
    for (const char* name :
         {"B.JPG", "a.jpeg", "c.Gif", "d.bmp", "e.tga", "f.fts", "g.fits", "h.jpe", "i.PNG",
          "j.webp", "notes.txt", "jpg", ".jpg", "k.jpg.txt", ".png", "l.webp.tmp"})
        WriteFile(dir.File(name), "x");
    ASSERT_EQ(::mkdir(dir.File("sub.jpg").c_str(), 0755), 0);
    std::vector<TCatalogPicture> list = ListCatalogPictures(dir.Path());
    std::vector<std::string> names;
    for (const TCatalogPicture& p : list) names.push_back(p.Name);
    // Names come back in lower case and sorted by that form, so "B.JPG" lists as "b.jpg", second
    // after "a.jpeg".
    EXPECT_EQ(names, (std::vector<std::string>{"a.jpeg", "b.jpg", "c.gif", "d.bmp", "e.tga",
                                               "f.fts", "g.fits", "h.jpe", "i.png", "j.webp"}));
    ASSERT_FALSE(list.empty());
    // Path keeps the name's own case, so the file still opens on a case-sensitive file system.
    EXPECT_EQ(list[1].Path, dir.File("B.JPG")) << "the file is opened by its own name";
    EXPECT_EQ(list[1].Size, 1u);
    EXPECT_GT(list[1].WriteTime, 0);

    // Named by the viewer: the same entry as the listing gives.
    TCatalogPicture named = CatalogPictureOf(dir.File("B.JPG"));
    EXPECT_EQ(named.Name, list[1].Name);
    EXPECT_EQ(named.Path, list[1].Path);
    EXPECT_EQ(named.Size, list[1].Size);
    EXPECT_EQ(named.WriteTime, list[1].WriteTime);
    // A missing file still gets a lower-case name, with a size of 0.
    TCatalogPicture gone = CatalogPictureOf(dir.File("Gone.JPG"));
    EXPECT_EQ(gone.Name, "gone.jpg");
    EXPECT_EQ(gone.Size, 0u);
}

}  // namespace
}  // namespace zorvex::test
