// selectiondialogs: what the selection and display windows share with the
// rest of the window side and its tests: the fonts of the settings file as
// Qt fonts and back, the colours, and the examples of the files.bbs lines.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <cstdint>

#include "library/logfont.h"

namespace zorvex {

class TMainWindow;

// The settings file's font as a Qt font; fields it leaves at 0 (no face,
// no height, no weight) keep those of fallback.
QFont QtFont(const TLogFont& font, const QFont& fallback);
// The font as the settings file keeps it: the height as a negative pixel
// size, the weight 100-900; the fields Qt does not have stay as in before.
TLogFont LogFontOf(const QFont& font, const TLogFont& before, int dotsPerInchY);

// Colours are kept as 0x00BBGGRR.
QColor QtColor(int32_t colorRef);
int32_t ColorRefOf(const QColor& color);

// The files.bbs line format as an example line ("none" for 0).
QString FilesBbsExample(int format);

// The status, group and log lists take the fonts of the settings.
void ApplyListFonts(TMainWindow& window);

}  // namespace zorvex
