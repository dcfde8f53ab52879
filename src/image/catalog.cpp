/*
 * Builds catalog pages: grids of picture thumbnails with titles and wrapped header and footer
 * text. Each page is saved as a JPEG whose comment segment carries CATALOG_PAGE_MARK, or handed to
 * the owner. Settings are read and written under the profile's catalog section.
 * ListCatalogPictures gathers a directory's pictures and leaves out earlier pages by their mark.
 * TCatalog draws one cell per Step: StartPage opens a page with its name, texts, layout and
 * background; LoadPicture loads the cell's picture at box size; DrawCell adds the bevel, title and
 * picture; WritePage outputs the page once its last cell is drawn. A picture that needs a key
 * pauses Step through Wanted until AnswerKey.
 */
#include "image/catalog.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "image/jpegsave.h"
#include "image/loader.h"
#include "image/rowreader.h"
#include "library/ascii.h"
#include "library/fileio.h"

namespace zorvex {

namespace {

// Caps the blend name, output name, header and footer read from the profile.
constexpr size_t CATALOG_TEXT_MAX = 255;
constexpr int QUALITY_NORMAL = 75;
constexpr int QUALITY_HIGH = 95;
// A page's comment comes right after its first segment.
constexpr size_t PAGE_MARK_SEARCH = 4096;

const char* const SECTION = "catalog";

// Pixels outside the page are ignored, so frames, bevels and lines can be drawn at the edges
// without checks.
void Put(TBitmap& page, int x, int y, uint8_t r, uint8_t g, uint8_t b) {
    if (x < 0 || y < 0 || x >= page.Width || y >= page.Height) return;
    uint8_t* p = page.Row(y) + static_cast<size_t>(x) * 3;
    p[0] = r, p[1] = g, p[2] = b;
}

void HorizontalLine(TBitmap& page, int x0, int x1, int y, uint8_t v) {
    for (int x = x0; x <= x1; ++x) Put(page, x, y, v, v, v);
}

void VerticalLine(TBitmap& page, int x, int y0, int y1, uint8_t v) {
    for (int y = y0; y <= y1; ++y) Put(page, x, y, v, v, v);
}

// The frame one pixel outside r.
void Frame(TBitmap& page, const TPixelRect& r, uint8_t v) {
    // Right and Bottom are exclusive, so lines drawn at them and at Left-1 and Top-1 sit just
    // outside r.
    HorizontalLine(page, r.Left - 1, r.Right, r.Top - 1, v);
    HorizontalLine(page, r.Left - 1, r.Right, r.Bottom, v);
    VerticalLine(page, r.Left - 1, r.Top, r.Bottom - 1, v);
    VerticalLine(page, r.Right, r.Top, r.Bottom - 1, v);
}

// Nearest-neighbour copy of the whole of picture onto r of the page.
void StretchOnto(TBitmap& page, const TPixelRect& r, const TBitmap& picture) {
    // Each target pixel takes the source pixel at the same fraction of the way across. For
    // example, 100 source columns onto 40 map dx 39 to 39*100/40 = 97. The products are done in 64
    // bits.
    int width = r.Right - r.Left, height = r.Bottom - r.Top;
    if (width <= 0 || height <= 0 || picture.Width <= 0 || picture.Height <= 0) return;
    for (int dy = 0; dy < height; ++dy) {
        int y = r.Top + dy;
        if (y < 0 || y >= page.Height) continue;
        int sy = static_cast<int>(static_cast<int64_t>(dy) * picture.Height / height);
        const uint8_t* from = picture.Row(sy);
        uint8_t* to = page.Row(y);
        for (int dx = 0; dx < width; ++dx) {
            int x = r.Left + dx;
            if (x < 0 || x >= page.Width) continue;
            int sx = static_cast<int>(static_cast<int64_t>(dx) * picture.Width / width);
            std::memcpy(to + static_cast<size_t>(x) * 3, from + static_cast<size_t>(sx) * 3, 3);
        }
    }
}

// A name that is nothing but an extension (".jpg") is not a picture's.
bool IsPictureName(std::string_view name) {
    // The last dot is used, and a name starting with its only dot is refused before the kind is
    // looked up.
    size_t dot = name.find_last_of('.');
    return dot != std::string_view::npos && dot != 0 && KnownPictureKind(name).has_value();
}

// Every background other than raised or sunken counts as flat: only flat ones get picture frames
// and centred titles.
bool IsFlat(int background) {
    return background != BK_RAISED && background != BK_SUNKEN;
}

}  // namespace

// ---- settings ----

void TCatalogSettings::Read(const TProfile& p, const TLogFont& systemFont) {
    *this = TCatalogSettings{};
    // Each key falls back to the default the settings were just reset to, so a missing key never
    // keeps an earlier value.
    Background = p.GetInt(SECTION, "bkmode", Background);
    BlendName = p.GetString(SECTION, "blendname", BlendName, CATALOG_TEXT_MAX);
    OutName = p.GetString(SECTION, "outname", OutName, CATALOG_TEXT_MAX);
    ColorMode = static_cast<uint32_t>(p.GetInt(SECTION, "colormode", static_cast<int>(ColorMode)));
    HighQuality = p.GetInt(SECTION, "highqual", HighQuality);
    Padding = p.GetInt(SECTION, "padding", Padding);
    Rows = p.GetInt(SECTION, "rows", Rows);
    Columns = p.GetInt(SECTION, "columns", Columns);
    CustomWidth = p.GetInt(SECTION, "custx", CustomWidth);
    CustomHeight = p.GetInt(SECTION, "custy", CustomHeight);
    Width = p.GetInt(SECTION, "xsize", Width);
    Height = p.GetInt(SECTION, "ysize", Height);
    Header = p.GetString(SECTION, "header", Header, CATALOG_TEXT_MAX);
    Footer = p.GetString(SECTION, "footer", Footer, CATALOG_TEXT_MAX);
    // The colours default to 0, and only the low 24 bits are kept.
    HeaderColor = static_cast<uint32_t>(p.GetInt(SECTION, "header_color", 0)) & 0xFFFFFF;
    FooterColor = static_cast<uint32_t>(p.GetInt(SECTION, "footer_color", 0)) & 0xFFFFFF;
    TextColor = static_cast<uint32_t>(p.GetInt(SECTION, "text_color", 0)) & 0xFFFFFF;
    TitlesAbove = p.GetInt(SECTION, "titlesabove", TitlesAbove);
    // A font that is not in the profile falls back to systemFont.
    TextFont = ReadLogFont(p, "catalog_textfont", systemFont);
    HeaderFont = ReadLogFont(p, "catalog_headerfont", systemFont);
    FooterFont = ReadLogFont(p, "catalog_footerfont", systemFont);
}

// Writes every key, whether or not it changed; WriteChanges writes only the changed ones.
void TCatalogSettings::Write(TProfile& p) const {
    p.SetInt(SECTION, "bkmode", Background);
    p.Set(SECTION, "blendname", BlendName);
    p.Set(SECTION, "outname", OutName);
    p.SetInt(SECTION, "colormode", static_cast<int32_t>(ColorMode));
    p.SetInt(SECTION, "highqual", HighQuality);
    p.SetInt(SECTION, "padding", Padding);
    p.SetInt(SECTION, "rows", Rows);
    p.SetInt(SECTION, "columns", Columns);
    p.SetInt(SECTION, "custx", CustomWidth);
    p.SetInt(SECTION, "custy", CustomHeight);
    p.SetInt(SECTION, "xsize", Width);
    p.SetInt(SECTION, "ysize", Height);
    p.Set(SECTION, "header", Header);
    p.Set(SECTION, "footer", Footer);
    p.SetInt(SECTION, "header_color", static_cast<int32_t>(HeaderColor));
    p.SetInt(SECTION, "footer_color", static_cast<int32_t>(FooterColor));
    p.SetInt(SECTION, "text_color", static_cast<int32_t>(TextColor));
    p.SetInt(SECTION, "titlesabove", TitlesAbove);
    WriteLogFont(p, "catalog_textfont", TextFont);
    WriteLogFont(p, "catalog_headerfont", HeaderFont);
    WriteLogFont(p, "catalog_footerfont", FooterFont);
}

// Only values that differ from before are written, so keys another writer changed in the loaded
// profile keep that writer's values.
void TCatalogSettings::WriteChanges(TProfile& p, const TCatalogSettings& before) const {
    auto number = [&](const char* key, int64_t now, int64_t was) {
        if (now != was) p.SetInt(SECTION, key, static_cast<int32_t>(now));
    };
    auto text = [&](const char* key, const std::string& now, const std::string& was) {
        if (now != was) p.Set(SECTION, key, now);
    };
    auto font = [&](const char* section, const TLogFont& now, const TLogFont& was) {
        if (!(now == was)) WriteLogFont(p, section, now);
    };
    number("bkmode", Background, before.Background);
    text("blendname", BlendName, before.BlendName);
    text("outname", OutName, before.OutName);
    number("colormode", static_cast<int32_t>(ColorMode), static_cast<int32_t>(before.ColorMode));
    number("highqual", HighQuality, before.HighQuality);
    number("padding", Padding, before.Padding);
    number("rows", Rows, before.Rows);
    number("columns", Columns, before.Columns);
    number("custx", CustomWidth, before.CustomWidth);
    number("custy", CustomHeight, before.CustomHeight);
    number("xsize", Width, before.Width);
    number("ysize", Height, before.Height);
    text("header", Header, before.Header);
    text("footer", Footer, before.Footer);
    number("header_color", HeaderColor, before.HeaderColor);
    number("footer_color", FooterColor, before.FooterColor);
    number("text_color", TextColor, before.TextColor);
    number("titlesabove", TitlesAbove, before.TitlesAbove);
    font("catalog_textfont", TextFont, before.TextFont);
    font("catalog_headerfont", HeaderFont, before.HeaderFont);
    font("catalog_footerfont", FooterFont, before.FooterFont);
}

bool SaveCatalogSettingChanges(const std::string& path, const TCatalogSettings& before,
                               const TCatalogSettings& after, std::string* error) {
    // From the file as it is now: what others wrote since stays.
    TProfile profile;
    // A profile that cannot be loaded is never saved over.
    if (!profile.Load(path)) {
        *error = path + " cannot be read";
        return false;
    }
    after.WriteChanges(profile, before);
    return profile.Save(path, error);
}

// Returns an empty string when the settings can be used, otherwise a message giving the first
// problem found.
std::string CatalogSettingsProblem(const TCatalogSettings& s) {
    auto between = [](int v, int low, int high) { return v >= low && v <= high; };
    if (!between(s.Rows, 1, CATALOG_CELLS_MAX) || !between(s.Columns, 1, CATALOG_CELLS_MAX))
        return "The catalog needs 1 to " + std::to_string(CATALOG_CELLS_MAX) +
               " rows and columns, not " + std::to_string(s.Rows) + " rows and " +
               std::to_string(s.Columns) + " columns";
    // The pixel count is multiplied in 64 bits, so two large sides cannot overflow int before the
    // comparison.
    if (!between(s.Width, 1, CATALOG_SIDE_MAX) || !between(s.Height, 1, CATALOG_SIDE_MAX) ||
        static_cast<int64_t>(s.Width) * s.Height > MAX_PICTURE_PIXELS)
        return "The catalog page size " + std::to_string(s.Width) + "x" + std::to_string(s.Height) +
               " is not one a page can have";
    // The name is appended directly to the output path, so a slash would put pages somewhere else.
    if (s.OutName.find('/') != std::string::npos || s.OutName.find('\0') != std::string::npos)
        return "The catalog output name \"" + s.OutName + "\" must be a plain file name";
    return "";
}

// ---- the picture list ----

bool IsCatalogPage(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO that has a picture's name.
    TFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) return false;
    unsigned char head[PAGE_MARK_SEARCH];
    ssize_t got = ::read(fd.Get(), head, sizeof head);
    // A JPEG starts with the 0xFF 0xD8 marker; anything shorter or different is not a page.
    if (got < 4 || head[0] != 0xFF || head[1] != 0xD8) return false;
    size_t n = static_cast<size_t>(got), at = 2;
    // Walks the segments: a 0xFF byte, a marker, and a big-endian length that counts its own two
    // bytes.
    while (at + 4 <= n && head[at] == 0xFF) {
        unsigned marker = head[at + 1];
        size_t length = (static_cast<size_t>(head[at + 2]) << 8) | head[at + 3];
        // The scan stops at start-of-scan (0xDA), which ends the headers, and at a length below 2,
        // which cannot be valid.
        if (marker == 0xDA || length < 2) break;
        // The page is recognised by a comment segment (0xFE) whose text starts with the mark, and
        // only when the mark lies within the bytes read.
        if (marker == 0xFE && length - 2 >= CATALOG_PAGE_MARK.size() &&
            at + 4 + CATALOG_PAGE_MARK.size() <= n &&
            std::memcmp(head + at + 4, CATALOG_PAGE_MARK.data(), CATALOG_PAGE_MARK.size()) == 0)
            return true;
        // Segments that start beyond the first PAGE_MARK_SEARCH bytes are never seen.
        at += 2 + length;
    }
    return false;
}

std::vector<TCatalogPicture> ListCatalogPictures(const std::string& directory) {
    std::vector<TCatalogPicture> pictures;
    DIR* dir = ::opendir(directory.c_str());
    // A directory that cannot be opened gives an empty list.
    if (!dir) return pictures;
    std::string base = AddTrailingSlash(directory);
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (!IsPictureName(name)) continue;
        TCatalogPicture p;
        p.Path = base + std::string(name);
        struct stat st {};
        // stat follows links; anything that is not a regular file after that is left out.
        if (::stat(p.Path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        // Earlier catalog pages in the same directory are left out, so a catalog does not list its
        // own pages.
        if (IsCatalogPage(p.Path)) continue;
        // The lower-case name is both the title drawn and the sort key.
        p.Name = LowerAscii(name);
        p.Size = static_cast<uint64_t>(st.st_size);
        p.WriteTime = static_cast<int64_t>(st.st_mtime);
        pictures.push_back(std::move(p));
    }
    ::closedir(dir);
    std::sort(pictures.begin(), pictures.end(),
              [](const TCatalogPicture& a, const TCatalogPicture& b) {
                  // Names equal after lower-casing are ordered by path, so the order does not
                  // depend on readdir.
                  return a.Name != b.Name ? a.Name < b.Name : a.Path < b.Path;
              });
    return pictures;
}

TCatalogPicture CatalogPictureOf(const std::string& path) {
    TCatalogPicture p;
    p.Path = path;
    size_t slash = path.find_last_of('/');
    p.Name = LowerAscii(slash == std::string::npos ? path : path.substr(slash + 1));
    struct stat st {};
    // If stat fails, Size and WriteTime keep their defaults.
    if (::stat(path.c_str(), &st) == 0) {
        p.Size = static_cast<uint64_t>(st.st_size);
        p.WriteTime = static_cast<int64_t>(st.st_mtime);
    }
    return p;
}

// ---- names and texts ----

std::string CatalogPageName(std::string_view outputPath, std::string_view outName, int padding,
                            int number) {
    // For example, padding 3 and number 7 give "007", so the name is outputPath + outName +
    // "007.jpg". The output path is used as given, so it needs its own trailing slash.
    padding = std::clamp(padding, 0, CATALOG_PADDING_MAX);
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*d", padding, number);
    std::string name(outputPath);
    name += outName;
    name += digits;
    name += ".jpg";
    return name;
}

std::string ExpandCatalogText(std::string_view text, const TCatalogTextFacts& facts) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // A lone '%' at the end is dropped; "%%" and any unknown letter give that character as is.
        if (++i == text.size()) break;
        switch (text[i]) {
            case 'n':
                out += std::to_string(facts.Page);
                break;
            case 't':
                out += std::to_string(facts.Total);
                break;
            case 'f':
                out += facts.File;
                break;
            case 'p':
                out += facts.OutputPath;
                break;
            case 'i':
                out += facts.InputPath;
                break;
            case 'd':
                out += facts.Date;
                break;
            default:
                out += text[i];
                break;
        }
    }
    return out;
}

std::string CatalogDate(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[16];
    // The result is month/day/year, two digits each; tm_mon counts from 0, and a tm_year of 124
    // gives 24. Taking each value modulo 100 keeps the text within its 16 bytes.
    std::snprintf(text, sizeof text, "%02d/%02d/%02d", (local.tm_mon + 1) % 100,
                  local.tm_mday % 100, local.tm_year % 100);
    return text;
}

// ---- geometry ----

TCatalogGeometry TCatalogGeometry::Compute(int pageWidth, int pageHeight, int columns, int rows,
                                           int headerHeight, int footerHeight, int titleHeight,
                                           bool titlesAbove) {
    TCatalogGeometry g;
    g.PageWidth = pageWidth;
    g.PageHeight = pageHeight;
    g.Columns = std::max(columns, 1);
    g.Rows = std::max(rows, 1);
    g.HeaderHeight = headerHeight;
    g.FooterHeight = footerHeight;
    g.TitleHeight = titleHeight;
    g.TitlesAbove = titlesAbove;
    // Gaps surround and separate the cells. For example, 640 wide with 4 columns gives (640 -
    // 5*CATALOG_GAP)/4. The result can be 0 or negative, and StartPage checks for that.
    g.CellWidth = (pageWidth - (g.Columns + 1) * CATALOG_GAP) / g.Columns;
    // The header and footer heights come out of the page height before the rows share what is
    // left.
    g.CellHeight = (pageHeight - headerHeight - footerHeight - (g.Rows + 1) * CATALOG_GAP) / g.Rows;
    return g;
}

TCatalogCell TCatalogGeometry::CellAt(int column, int row) const {
    TCatalogCell c;
    int x = (column + 1) * CATALOG_GAP + column * CellWidth;
    // Cells are placed below the header, with a gap before each column and each row.
    int y = (row + 1) * CATALOG_GAP + row * CellHeight + HeaderHeight;
    c.Cell = {x, y, x + CellWidth, y + CellHeight};
    TPixelRect area = c.Cell;
    if (TitlesAbove) {
        c.Title = {x, y, x + CellWidth, y + TitleHeight};
        // The title band is taken from the cell plus one pixel of space, at the top or at the
        // bottom.
        area.Top = y + TitleHeight + 1;
    } else {
        c.Title = {x, y + CellHeight - TitleHeight, x + CellWidth, y + CellHeight};
        area.Bottom = y + CellHeight - TitleHeight - 1;
    }
    // The picture box is inset 2 pixels on each side, leaving room for the frame drawn one pixel
    // outside the picture.
    c.Box = {area.Left + 2, area.Top + 2, area.Right - 2, area.Bottom - 2};
    return c;
}

TPixelRect FitPicture(int width, int height, const TPixelRect& box, bool center) {
    int64_t bw = box.Right - box.Left, bh = box.Bottom - box.Top;
    // An empty box or picture gives an empty rect at the box's corner, and StretchOnto then draws
    // nothing.
    if (bw <= 0 || bh <= 0 || width <= 0 || height <= 0)
        return {box.Left, box.Top, box.Left, box.Top};
    int64_t fw = bw, fh = bh;
    // The side that fills first limits the scale. For example, 400x300 in a 100x100 box gives
    // 100x75, and centring moves it down 12.
    if (int64_t{width} * bh > int64_t{height} * bw)
        fh = std::max<int64_t>(1, int64_t{height} * bw / width);
    else
        fw = std::max<int64_t>(1, int64_t{width} * bh / height);
    int left = box.Left, top = box.Top;
    if (center) {
        left += static_cast<int>((bw - fw) / 2);
        top += static_cast<int>((bh - fh) / 2);
    }
    return {left, top, left + static_cast<int>(fw), top + static_cast<int>(fh)};
}

// ---- the catalog ----

TCatalog::TCatalog(const TCatalogSettings& settings, std::vector<TCatalogPicture> pictures,
                   std::string outputPath, int firstNumber, TCatalogOwner& owner,
                   TPictureKeyring& keyring, std::string key, std::time_t today)
    : Settings(settings),
      Pictures(std::move(pictures)),
      OutputPath(std::move(outputPath)),
      Number(firstNumber),
      Owner(owner),
      Keyring(keyring),
      Key(std::move(key)),
      Date(CatalogDate(today)) {
    // Settings that cannot make a page stop the catalog before anything is drawn.
    std::string problem = CatalogSettingsProblem(Settings);
    if (!problem.empty()) {
        Owner.Problem(problem);
        Stopped = true;
        return;
    }
    PerPage = Settings.Rows * Settings.Columns;
    // Pages rounded up: 10 pictures at 4 per page make 3 pages.
    Pages = static_cast<int>((Pictures.size() + PerPage - 1) / PerPage);
    // With no pictures, no font or blend is loaded.
    if (Pages == 0) return;
    // A font that fails to open is reported, but the catalog goes on; text for that font is then
    // not drawn.
    TitleFont = OpenFont(Settings.TextFont, "titles");
    if (!Settings.Header.empty()) HeaderFont = OpenFont(Settings.HeaderFont, "header");
    if (!Settings.Footer.empty()) FooterFont = OpenFont(Settings.FooterFont, "footer");
    if (Settings.Background == BK_TILED || Settings.Background == BK_STRETCHED) LoadBlend();
}

TCatalog::~TCatalog() = default;

std::unique_ptr<TGlyphFont> TCatalog::OpenFont(const TLogFont& font, const char* what) {
    std::string error;
    std::unique_ptr<TGlyphFont> opened = TGlyphFont::Open(font, &error);
    if (!opened) Owner.Problem(std::string("No font for the catalog's ") + what + ": " + error);
    return opened;
}

void TCatalog::LoadBlend() {
    // A blend problem is only reported; FillBackground then leaves the plain grey page.
    if (Settings.BlendName.empty()) {
        Owner.Problem(
            "You must specify a blend name if you use the tiled or stretched blend backgrounds");
        return;
    }
    TPicture picture;
    TPicReport report;
    int code =
        LoadPictureNow(Settings.BlendName, 0, 0, LOAD_NO_QUANTIZE, Key, Keyring, picture, &report);
    if (code != PIC_OK || !picture.Bitmap) {
        if (code == PIC_CANNOT_OPEN)
            Owner.Problem("The blend name you entered does not exist: " + Settings.BlendName);
        else
            Owner.Problem(PictureMessageText(Settings.BlendName, report.Error));
        return;
    }
    Blend = std::move(picture.Bitmap);
}

std::vector<std::string> TCatalog::Wrapped(const TGlyphFont* font, const std::string& text) const {
    // Lines are wrapped to the page width; no font or no text gives no lines and so a height of 0.
    if (!font || text.empty()) return {};
    return WrapText(text, Settings.Width,
                    [font](std::string_view s) { return font->TextWidth(s); });
}

void TCatalog::FillBackground() {
    // Grey for every background except black and white, which also serves under a blend that could
    // not be loaded.
    uint8_t gray = 192;
    if (Settings.Background == BK_BLACK) gray = 0;
    if (Settings.Background == BK_WHITE) gray = 255;
    std::fill(Page.Pixels.begin(), Page.Pixels.end(), gray);
    if (!Blend || Blend->Width <= 0 || Blend->Height <= 0) return;
    if (Settings.Background == BK_STRETCHED) {
        StretchOnto(Page, {0, 0, Page.Width, Page.Height}, *Blend);
    } else if (Settings.Background == BK_TILED) {
        for (int y = 0; y < Page.Height; ++y) {
            // Tiling repeats the blend's rows from the top of the page, and across each row copies
            // whole blend rows with the last one cut at the page edge.
            const uint8_t* from = Blend->Row(y % Blend->Height);
            uint8_t* to = Page.Row(y);
            for (int x = 0; x < Page.Width; x += Blend->Width) {
                int n = std::min(Blend->Width, Page.Width - x);
                std::memcpy(to + static_cast<size_t>(x) * 3, from, static_cast<size_t>(n) * 3);
            }
        }
    }
}

void TCatalog::DrawText(const TGlyphFont* font, const std::vector<std::string>& lines, int top,
                        uint32_t color) {
    if (!font) return;
    TPixelRect page{0, 0, Page.Width, Page.Height};
    for (const std::string& line : lines) {
        // Each line starts at the left edge, one line height below the last, clipped to the page.
        font->Draw(Page, 0, top, line, color, page);
        top += font->LineHeight();
    }
}

void TCatalog::StartPage() {
    PageFile = CatalogPageName(OutputPath, Settings.OutName, Settings.Padding, Number);
    // Page numbers count from 1, from the index of the page's first cell.
    int page = Next / PerPage + 1;
    Owner.PageStarted(PageFile, page, Pages);
    // The file number advances once per page, so the next page gets the next name.
    ++Number;

    TCatalogTextFacts facts;
    facts.Page = page;
    facts.Total = Pages;
    facts.File = PageFile;
    facts.OutputPath = OutputPath;
    const std::string& first = Pictures.front().Path;
    size_t slash = first.find_last_of('/');
    // The directory of the first picture in the whole list, with its slash; a bare file name gives
    // "".
    facts.InputPath = slash == std::string::npos ? "" : first.substr(0, slash + 1);
    facts.Date = Date;
    std::vector<std::string> header =
        Wrapped(HeaderFont.get(), ExpandCatalogText(Settings.Header, facts));
    std::vector<std::string> footer =
        Wrapped(FooterFont.get(), ExpandCatalogText(Settings.Footer, facts));
    // The header and footer heights follow their wrapped line counts, so the cell size can differ
    // from page to page.
    int headerHeight = HeaderFont ? static_cast<int>(header.size()) * HeaderFont->LineHeight() : 0;
    int footerHeight = FooterFont ? static_cast<int>(footer.size()) * FooterFont->LineHeight() : 0;
    Layout = TCatalogGeometry::Compute(
        Settings.Width, Settings.Height, Settings.Columns, Settings.Rows, headerHeight,
        footerHeight, TitleFont ? TitleFont->LineHeight() : 0, Settings.TitlesAbove != 0);
    // A page too small for its grid stops the whole catalog.
    if (Layout.CellWidth < 1 || Layout.CellHeight < 1) {
        Owner.Problem("A catalog page of " + std::to_string(Settings.Width) + "x" +
                      std::to_string(Settings.Height) + " has no room for " +
                      std::to_string(Settings.Columns) + " columns and " +
                      std::to_string(Settings.Rows) + " rows");
        Stopped = true;
        return;
    }

    Page.Width = Settings.Width;
    Page.Height = Settings.Height;
    // The pixels are reallocated for each page and then painted over by FillBackground.
    Page.Pixels.assign(static_cast<size_t>(Page.Width) * Page.Height * 3, 0);
    FillBackground();
    DrawText(HeaderFont.get(), header, 0, Settings.HeaderColor);
    DrawText(FooterFont.get(), footer, Page.Height - footerHeight, Settings.FooterColor);
}

bool TCatalog::Step() {
    if (Finished()) return false;
    // A key request still unanswered counts as refused, so that picture is drawn as failed instead
    // of asking again.
    if (!Wanted.empty()) AnswerKey(std::nullopt);
    int slot = Next % PerPage;
    // PageOpen stops StartPage from running again when the first cell of a page waited for a key
    // and this Step retries it.
    if (slot == 0 && !PageOpen) {
        StartPage();
        if (Stopped) return false;
        PageOpen = true;
    }
    // For example, slot 5 with 4 columns is column 1, row 1.
    TCatalogCell cell = Layout.CellAt(slot % Settings.Columns, slot / Settings.Columns);
    TCellPicture loaded;
    // Loaded before the cell is drawn: a cell that waits for a key is
    // drawn once, when the answer came.
    if (Next < static_cast<int>(Pictures.size()) && !LoadPicture(Pictures[Next], cell, loaded))
        return true;
    DrawCell(Next, cell, loaded);
    ++Next;
    // The page is output when its last slot is filled; cells past the last picture get only their
    // bevel.
    if (Next % PerPage == 0) {
        PageOpen = false;
        WritePage();
    }
    return !Finished();
}

void TCatalog::AnswerKey(std::optional<std::string> key) {
    // An answer when nothing was asked is ignored. A given key replaces Key for every later
    // picture too.
    if (Wanted.empty()) return;
    Wanted.clear();
    if (key)
        Key = std::move(*key);
    else
        KeyRefused = true;
}

bool TCatalog::LoadPicture(const TCatalogPicture& entry, const TCatalogCell& cell,
                           TCellPicture& out) {
    const TPixelRect& box = cell.Box;
    // A box with no room leaves Fits false, so the cell gets a title but no picture and no error.
    if (box.Right <= box.Left || box.Bottom <= box.Top) return true;
    out.Fits = true;
    uint32_t flags = Settings.ColorMode | LOAD_NO_QUANTIZE;
    out.Code = LoadPictureNow(entry.Path, box.Right - box.Left, box.Bottom - box.Top, flags, Key,
                              Keyring, out.Picture, &out.Report);
    // PIC_BAD_KEY asks the owner once. After a refusal, the same picture is loaded again and its
    // failure is drawn.
    if (out.Code == PIC_BAD_KEY && !KeyRefused) {
        Wanted = entry.Path;
        return false;
    }
    // A refusal covers only the picture it was given for.
    KeyRefused = false;
    return true;
}

void TCatalog::DrawCell(int index, const TCatalogCell& cell, const TCellPicture& loaded) {
    const TPixelRect& c = cell.Cell;
    if (Settings.Background == BK_RAISED || Settings.Background == BK_SUNKEN) {
        // Raised cells are lit at the top and left and shaded at the bottom and right; sunken
        // cells swap the two.
        uint8_t lit = Settings.Background == BK_RAISED ? 255 : 127;
        uint8_t shade = Settings.Background == BK_RAISED ? 127 : 255;
        HorizontalLine(Page, c.Left, c.Right - 1, c.Top, lit);
        VerticalLine(Page, c.Left, c.Top, c.Bottom - 1, lit);
        HorizontalLine(Page, c.Left + 1, c.Right - 1, c.Bottom - 1, shade);
        VerticalLine(Page, c.Right - 1, c.Top + 1, c.Bottom - 1, shade);
    }
    // Slots past the last picture keep only their bevel.
    if (index >= static_cast<int>(Pictures.size())) return;
    const TCatalogPicture& picture = Pictures[index];
    if (TitleFont) {
        int x = c.Left;
        // Titles are centred only on flat backgrounds and when the colour mode has CATALOG_CENTER;
        // a name wider than the cell starts at its left edge.
        if (IsFlat(Settings.Background) && (Settings.ColorMode & CATALOG_CENTER))
            x += std::max(0, (c.Right - c.Left - TitleFont->TextWidth(picture.Name)) / 2);
        // Clipped to the title band, so a long name cannot spill into the neighbouring cells.
        TPixelRect clip{c.Left, cell.Title.Top, c.Right, cell.Title.Bottom};
        TitleFont->Draw(Page, x, cell.Title.Top, picture.Name, Settings.TextColor, clip);
    }
    DrawPicture(picture, cell, loaded);
}

void TCatalog::DrawPicture(const TCatalogPicture& entry, const TCatalogCell& cell,
                           const TCellPicture& loaded) {
    if (!loaded.Fits) return;
    const TPicture& picture = loaded.Picture;
    if (loaded.Code != PIC_OK || !picture.Bitmap || picture.Bitmap->Width <= 0 ||
        picture.Bitmap->Height <= 0) {
        TPicMessage error = loaded.Report.Error;
        // A load that reports success but gives no usable bitmap is shown as an empty file.
        if (loaded.Code == PIC_OK) error.Code = PIC_EMPTY_FILE;
        Owner.PictureFailed(entry.Path, PictureMessageText(entry.Path, error));
        return;
    }
    const TPixelRect& box = cell.Box;
    const TBitmap& bitmap = *picture.Bitmap;
    TPixelRect at =
        FitPicture(bitmap.Width, bitmap.Height, box, (Settings.ColorMode & CATALOG_CENTER) != 0);
    StretchOnto(Page, at, bitmap);
    // The frame is white on a black page and black on any other flat one.
    if (IsFlat(Settings.Background)) Frame(Page, at, Settings.Background == BK_BLACK ? 255 : 0);
}

void TCatalog::WritePage() {
    // ToOwner hands over the bitmap instead of writing a file, and still counts the page as done.
    if (ToOwner) {
        ++Done;
        Owner.PageDrawn(PageFile, Page);
        return;
    }
    std::string bytes, error;
    if (!EncodeJpeg(Page, Settings.HighQuality ? QUALITY_HIGH : QUALITY_NORMAL, CATALOG_PAGE_MARK,
                    &bytes, &error)) {
        Owner.Problem("Catalog page " + PageFile + " not written: " + error);
        return;
    }
    struct stat st {};
    // An existing file of the page's name is replaced only when it is itself a catalog page.
    if (::lstat(PageFile.c_str(), &st) == 0 && !IsCatalogPage(PageFile)) {
        Owner.Problem("Catalog page " + PageFile +
                      " not written: a file of that name is there and is not a catalog page");
        return;
    }
    // Pages are for showing, as the downloads they list are: not private.
    if (!ReplaceFileAtomically(PageFile, bytes, &error, TNewFileAccess::UMASK)) {
        Owner.Problem("Catalog page " + PageFile + " not written: " + error);
        return;
    }
    // Only pages written to disk are listed in Written, and a failed page does not count as done.
    Written.push_back(PageFile);
    ++Done;
    Owner.PageWritten(PageFile);
}

}  // namespace zorvex
