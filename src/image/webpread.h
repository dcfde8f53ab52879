// webpread: WebP files through libwebp, lossy, lossless and with alpha
// (composited on white, as for PNG). libwebp decodes from memory: the file
// is read whole first, grown as its bytes arrive (not to the size its RIFF
// header claims), then decoded whole once its size is known to be within
// the limits. An animated file is refused with libwebp's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/rowreader.h"

namespace zorvex {

class TWebpReader final : public TRowReader {
  public:
    bool Start(TPictureSource& source, TRowImage& image, TPicReport& report) override;
    bool ReadRow(uint8_t* row, TPicReport& report) override;

  private:
    std::vector<uint8_t> Pixels;  // RGB or RGBA, packed
    int Width = 0, Height = 0;
    int Channels = 3;
    int NextRow = 0;
};

}  // namespace zorvex
