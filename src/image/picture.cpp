/*
 * Turns a load's message into the text users see. The text is a prefix naming the file, then
 * libjpeg's own text for codes from JPEG_CODE_BASE up, or else the CODE_TEXTS entry for the code
 * formatted with its parameters.
 */
#include "image/picture.h"

#include "library/format.h"

namespace zorvex {

namespace {

struct TCodeText {
    int Code;
    // Each Text is used as the format, with Param (and, for PIC_TOO_LARGE, Param2) as its
    // arguments.
    const char* Text;  // may hold one %d or %02x for Param
};

// Codes 225 and 226 have no text on purpose: they read "unknown jpeg
// error #N", as users of the Targa reader have always seen them.
constexpr TCodeText CODE_TEXTS[] = {
    {PIC_EMPTY_FILE, "Empty input file"},
    {PIC_INPUT_EOF, "Premature end of input file"},
    {PIC_JPEG_EOF, "Premature end of JPEG file"},
    {PIC_BAD_KEY, "Invalid encryption key"},
    {PIC_CANNOT_OPEN, "Cannot open the picture file"},
    {PIC_BMP_BADCMAP, "Unsupported BMP colormap format"},
    {PIC_BMP_BADDEPTH, "Only 1-, 4-, 8-, 16-, 24- and 32-bit BMP files are supported"},
    {PIC_BMP_BADHEADER, "Invalid BMP file: bad header length"},
    {PIC_BMP_BADPLANES, "Invalid BMP file: biPlanes not equal to 1"},
    {PIC_BMP_COMPRESSED, "Compressed BMPs not yet supported"},
    {PIC_BMP_NOT, "Not a BMP file - does not start with BM"},
    {PIC_BMP_BADMASK, "Invalid BMP file: a colour mask is zero"},
    {PIC_BMP_BADRLE, "Corrupt RLE data in BMP file"},
    {PIC_GIF_CODESIZE, "Invalid GIF codesize %d"},
    {PIC_GIF_IMAGENOTFOUND, "Too few images in GIF file"},
    {PIC_GIF_NOT, "Not a GIF file"},
    {PIC_GIF_BADDATA, "Corrupt data in GIF file"},
    {PIC_GIF_BADVERSION, "Warning: unexpected GIF version number"},
    {PIC_GIF_CHAR, "Invalid char 0x%02x in GIF file, ignored"},
    {PIC_GIF_ASPECT, "Warning: unexpected GIF aspect ratio %d"},
    {PIC_GIF_ENDCODE, "Premature end of GIF image"},
    {PIC_GIF_NOMOREDATA, "Ran out of GIF bits"},
    {PIC_FITS_BITPIX, "Invalid BITPIX card in FITS file"},
    {PIC_FITS_NAXIS1, "Invalid NAXIS1 card in FITS file"},
    {PIC_FITS_NAXIS2, "Invalid NAXIS2 card in FITS file"},
    {PIC_FITS_BZERO, "Invalid BZERO card in FITS file"},
    {PIC_FITS_BADCARD, "Invalid character in FITS header"},
    {PIC_FITS_EOF, "Premature end of FITS header"},
    {PIC_FITS_BADBITPIX, "Unsupported FITS BITPIX %d"},
    {PIC_FITS_BSCALE, "Invalid BSCALE card in FITS file"},
    {PIC_TOO_LARGE, "Picture of %ld x %ld pixels is too large to load"},
    {PIC_PNG_NOT, "Not a PNG file"},
    {PIC_PNG_BADDATA, "Corrupt PNG file"},
    {PIC_WEBP_NOT, "Not a WebP file"},
    {PIC_WEBP_BADDATA, "Corrupt WebP file"},
};

}  // namespace

// For example, path "a.gif" with PIC_GIF_CODESIZE and Param 13 gives "Jpeg Error (a.gif): Invalid
// GIF codesize 13".
std::string PictureMessageText(const std::string& path, const TPicMessage& message) {
    std::string text =
        path.empty() ? "Jpeg Error (unnamed image): " : "Jpeg Error (" + path + "): ";
    // A libjpeg code with empty Text falls through to the table. Finding no entry there, 1005
    // reads "unknown jpeg error #1005".
    if (message.Code >= JPEG_CODE_BASE && !message.Text.empty()) return text + message.Text;
    for (const TCodeText& entry : CODE_TEXTS)
        if (entry.Code == message.Code) {
            // PIC_TOO_LARGE is the only entry with two %ld fields, so both params are passed as
            // long. The others take Param cast to int for their %d or %02x.
            if (message.Code == PIC_TOO_LARGE)
                return text + Format(entry.Text, message.Param, message.Param2);
            text += Format(entry.Text, static_cast<int>(message.Param));
            // A library's detail, such as libpng's message for PIC_PNG_BADDATA, is added in
            // brackets.
            if (!message.Text.empty()) text += " (" + message.Text + ")";
            return text;
        }
    // Codes with no entry, such as PIC_TGA_BADCMAP (225), end here.
    return text + Format("unknown jpeg error #%d", message.Code);
}

}  // namespace zorvex
