// Helpers of the picture window tests: pictures written by the engine's
// JPEG writer, and the picture as the loader reads it, to compare with
// what a window shows.
#pragma once

#include <QFile>
#include <QImage>
#include <QString>
#include <string>

#include "app/viewerkeyring.h"
#include "decode/cryptfiles.h"
#include "image/jpegsave.h"
#include "image/loader.h"
#include "ui/pictureimage.h"

namespace zorvex::uitest {

// A picture whose pixels differ from place to place and from seed to seed,
// so that a picture shown for another is seen.
inline TBitmap Pattern(int width, int height, int seed) {
    TBitmap b;
    b.Width = width;
    b.Height = height;
    b.Pixels.resize(static_cast<size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t* p = b.Row(y) + x * 3;
            p[0] = static_cast<uint8_t>(x * 255 / std::max(width - 1, 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(height - 1, 1));
            p[2] = static_cast<uint8_t>(seed * 47);
        }
    return b;
}

inline bool WriteBytes(const std::string& path, const std::string& bytes) {
    QFile f(QString::fromStdString(path));
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    return f.write(bytes.data(), qint64(bytes.size())) == qint64(bytes.size());
}

inline bool WriteJpegFile(const std::string& path, int width, int height, int seed = 1) {
    std::string bytes, error;
    if (!EncodeJpeg(Pattern(width, height, seed), 90, "", &bytes, &error)) return false;
    return WriteBytes(path, bytes);
}

inline bool Encipher(const std::string& path, const std::string& key) {
    TFileCryptJob job(TFileCryptJob::ENCRYPT, key, {path});
    return job.Step().find("Success!") != std::string::npos;
}

// The picture as the engine's loader reads it; the result code in *code.
inline QImage Loaded(const std::string& path, const std::string& key = {}, int* code = nullptr,
                     int box = 0, uint32_t flags = 0) {
    TViewerKeyring keys;
    TPicture picture;
    const int result = LoadPictureNow(path, box, box, flags, key, keys, picture);
    if (code) *code = result;
    return ImageOf(picture);
}

}  // namespace zorvex::uitest
