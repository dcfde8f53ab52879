// pictureimage: a loaded picture as Qt draws it. The main window's slots,
// the picture windows and the thumbnail index share it.
#pragma once

#include <QImage>

namespace zorvex {

struct TBitmap;
struct TPicture;

// A copy of the bitmap's pixels; a null image when there is none or it is
// shorter than its sides say.
QImage ImageOf(const TBitmap* bitmap);
QImage ImageOf(const TPicture& picture);

}  // namespace zorvex
