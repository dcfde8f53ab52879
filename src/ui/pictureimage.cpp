#include "ui/pictureimage.h"

#include "image/picture.h"

namespace zorvex {

QImage ImageOf(const TBitmap* b) {
    if (!b || b->Width <= 0 || b->Height <= 0 ||
        b->Pixels.size() < static_cast<size_t>(b->Width) * b->Height * 3)
        return {};
    const QImage rows(b->Pixels.data(), b->Width, b->Height, b->Width * 3, QImage::Format_RGB888);
    // The bitmap may go (evicted, the next picture) while the image lives.
    return rows.copy();
}

QImage ImageOf(const TPicture& picture) {
    return ImageOf(picture.Bitmap.get());
}

}  // namespace zorvex
