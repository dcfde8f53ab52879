// urllistener: the URL grabber reads every header and body line of the
// articles received.
#pragma once

#include "extras/urlgrabber.h"
#include "nntp/articlesink.h"

namespace zorvex {

class TUrlGrabberListener final : public TArticleListener {
  public:
    explicit TUrlGrabberListener(TUrlGrabber& grabber) : Grabber(&grabber) {}
    void SetGrabber(TUrlGrabber& grabber) { Grabber = &grabber; }

    void ArticleReady(std::string_view) override {}
    void HeaderLine(std::string_view line) override { Grabber->Line(line); }
    void BodyLine(std::string_view line) override { Grabber->Line(line); }
    void TextLine(std::string_view) override {}
    void CodeLine(std::string_view) override {}
    void FileOpened(const TOpenedFile&) override {}
    void FileBytes(const uint8_t*, size_t, bool) override {}
    void FileClosed(int64_t) override {}

  private:
    TUrlGrabber* Grabber;
};

}  // namespace zorvex
