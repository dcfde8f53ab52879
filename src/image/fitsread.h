// fitsread: the first picture of a FITS file (astronomy) as 8-bit gray,
// stretched from its darkest sample to the level below its brightest 0.2%.
#pragma once

#include <cstdint>
#include <vector>

#include "image/rowreader.h"

namespace zorvex {

// The header is read in 80-character cards up to END and the rest of its
// 2880-byte block; of its cards only BITPIX, NAXIS1, NAXIS2, BZERO and
// BSCALE count (the value from the 11th character; the keyword must match
// exactly). Samples are big-endian: unsigned bytes for BITPIX 8, signed
// two's-complement integers for 16, 32 and 64, IEEE floats for -32 and -64.
// The value drawn is BZERO + BSCALE x sample (BZERO 0 and BSCALE 1 when
// missing; either may be written as an integer, with a decimal point or
// with an exponent). A NaN or infinite sample is left out of the stretch
// and drawn black. A card that is missing or unreadable fails with its
// code, BITPIX also when it is none of those, BZERO also beyond 2^62,
// BSCALE also when 0. The whole picture is read in Start (a short file
// fails with PIC_INPUT_EOF), as the stretch needs every sample, and kept as
// the file had it. Rows come in file order, first row first, although FITS
// pictures are usually drawn bottom row first. When every sample is the
// same, every pixel is black: there is no range to stretch.
class TFitsReader final : public TRowReader {
  public:
    TFitsReader() = default;
    bool Start(TPictureSource& source, TRowImage& image, TPicReport& report) override;
    bool ReadRow(uint8_t* row, TPicReport& report) override;

  private:
    // BSCALE x the stored sample; NaN for a sample not to be drawn.
    double Sample(size_t index) const;

    std::vector<uint8_t> Data;
    int Width = 0, Height = 0;
    int Bitpix = 8;
    int SampleBytes = 1;
    double ScaleCard = 1;  // BSCALE
    double Min = 0;
    double Half = 1;   // 0.5 when the range is beyond the largest double
    double Scale = 0;  // 0: all samples equal
    int NextRow = 0;
};

}  // namespace zorvex
