// pluginlistener: the plug-ins hear each article the driver receives, its
// lines and the files decoded from it.
#pragma once

#include "nntp/articlesink.h"
#include "plugin/plugins.h"

namespace zorvex {

class TPlugInListener final : public TArticleListener {
  public:
    explicit TPlugInListener(TPlugIns& plugIns) : PlugIns(&plugIns) {}
    void SetPlugIns(TPlugIns& plugIns) { PlugIns = &plugIns; }

    void ArticleReady(const TArticleStart& article) override {
        PlugIns->MessageReady(article.MessageId);
    }
    void HeaderLine(std::string_view line) override { PlugIns->HeaderLine(line); }
    // They see a body line once it is known whether it was decoded.
    void BodyLine(std::string_view) override {}
    void TextLine(std::string_view line) override { PlugIns->TextLine(line); }
    void CodeLine(std::string_view line) override { PlugIns->CodeLine(line); }
    // MIME parts are not shown to them, only their end.
    void FileOpened(const TOpenedFile& file) override {
        if (file.Encoded) PlugIns->File(file.Path);
    }
    void FileBytes(const uint8_t* bytes, size_t length, bool encoded) override {
        if (encoded) PlugIns->FileBuffer(bytes, length);
    }
    void FileClosed(int64_t length) override { PlugIns->FileDone(length); }

  private:
    TPlugIns* PlugIns;
};

}  // namespace zorvex
