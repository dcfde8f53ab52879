// driverreport: the article-to-file driver as the program runs it. Its
// options are read from the settings store, and what it reports goes to the
// status list, the log (list, daily file or coordinator) and the window.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "decode/driver.h"
#include "extras/receivedfiles.h"

namespace zorvex {

class TSettingsStore;
struct TSettings;
class TStatusLog;
class TNewsView;

// The driver's options as the settings give them now.
TDriverOptions DriverOptionsFrom(const TSettingsStore& settings);
// [fbbs] as the listing uses it.
TFilesBbsOptions FilesBbsOptionsFrom(const TSettings& settings);
// A finished file as the received list files it.
TReceivedFile ReceivedFileFrom(const TCurrentFile& file);

// Status lines to the status list, log lines to the log; the subject and
// poster lines of a finished file only when the daily log file is kept.
// Log lines keep the bound of every formatted log line (LOG_BUFFER_SIZE).
// Every finished file is filed in received (and so listed in files.bbs).
class TDriverLogReport final : public TDriverReport {
  public:
    TDriverLogReport(TStatusLog& log, TNewsView& view, TReceivedFiles& received)
        : Status(log), View(view), Received(received) {}

    void StatusLine(std::string_view line) override;
    void FileFinished(const TCurrentFile& file, std::string_view line,
                      std::span<const std::string> details) override;
    void MimeLine(std::string_view line) override;
    void UnsavedPost(const THeader* header, std::string_view line) override;
    void ArticleStarted(long long number, int lines) override;
    void ArticleEnded() override;
    void ShowIndicator(std::string_view text) override;

  private:
    TStatusLog& Status;
    TNewsView& View;
    TReceivedFiles& Received;
};

}  // namespace zorvex
