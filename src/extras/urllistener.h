// urllistener: the URL grabber reads every header and body line of the
// articles received, knowing the group and the date of each.
#pragma once

#include <string>

#include "extras/urlgrabber.h"
#include "nntp/articlesink.h"
#include "nntp/records.h"

namespace zorvex {

class TUrlGrabberListener final : public TArticleListener {
  public:
    explicit TUrlGrabberListener(TUrlGrabber& grabber) : Grabber(&grabber) {}
    void SetGrabber(TUrlGrabber& grabber) { Grabber = &grabber; }

    // Copies: the group may be deleted while its article is received.
    void ArticleReady(const TArticleStart& article) override {
        Group = article.Group && article.Group->Name ? article.Group->Name : "";
        Date = article.Header ? article.Header->Date : 0;
    }
    void HeaderLine(std::string_view line) override { Grabber->Grab(line, Group, Date); }
    void BodyLine(std::string_view line) override { Grabber->Grab(line, Group, Date); }
    void TextLine(std::string_view) override {}
    void CodeLine(std::string_view) override {}
    void FileOpened(const TOpenedFile&) override {}
    void FileBytes(const uint8_t*, size_t, bool) override {}
    void FileClosed(int64_t) override {}

  private:
    TUrlGrabber* Grabber;
    std::string Group;
    uint32_t Date = 0;
};

}  // namespace zorvex
