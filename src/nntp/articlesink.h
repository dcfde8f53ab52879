// articlesink: where the client hands the lines of the article it receives,
// and what hears that article on the way to the disk. The client knows only
// the sink (the article-to-file driver); the plug-ins, the URL grabber and
// the live preview hang on the driver as listeners, installed once by the
// program, so a line goes down from the socket to the disk without passing
// back up through the program's own object.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zorvex {

struct THeader;
struct TNewsGroup;

class TArticleSink {
  public:
    virtual ~TArticleSink() = default;
    // A line of the article's header, and the empty line that ends it.
    virtual void HeaderLine(std::string_view line) = 0;
    virtual void HeaderEnd() = 0;
    // received counts the body lines so far, this one included.
    virtual void BodyLine(std::string_view line, int received) = 0;
};

// Takes the lines and does nothing with them: a client that only walks.
class TArticleLinesIgnored final : public TArticleSink {
  public:
    void HeaderLine(std::string_view) override {}
    void HeaderEnd() override {}
    void BodyLine(std::string_view, int) override {}
    static TArticleLinesIgnored& Instance() {
        static TArticleLinesIgnored none;
        return none;
    }
};

// A file the decoder opened, as its listeners hear of it.
struct TOpenedFile {
    std::string_view Path;
    // uu, xx or yEnc; false for a MIME (base64) part, which the plug-ins
    // are not shown.
    bool Encoded = true;
    // A JPEG begun afresh (not continued) while the viewer is on: the live
    // preview may show it.
    bool NewPicture = false;
};

// The article the server starts sending: its group and header (either may
// be null for a file decoded from the disk) and its message-id.
struct TArticleStart {
    const TNewsGroup* Group = nullptr;
    const THeader* Header = nullptr;
    std::string_view MessageId;
};

// Hears an article as the driver receives it. Every listener answers each
// event, so a forgotten one shows at compile time.
class TArticleListener {
  public:
    virtual ~TArticleListener() = default;
    // The server starts sending an article.
    virtual void ArticleReady(const TArticleStart& article) = 0;
    virtual void HeaderLine(std::string_view line) = 0;
    // Every body line as it came, then what became of it: a line outside
    // any file (TextLine) or one decoded into a file (CodeLine).
    virtual void BodyLine(std::string_view line) = 0;
    virtual void TextLine(std::string_view line) = 0;
    virtual void CodeLine(std::string_view line) = 0;
    // A file of the decoder: opened, its decoded bytes (encoded: as for
    // TOpenedFile), and its length when closed (0 when none was open).
    virtual void FileOpened(const TOpenedFile& file) = 0;
    virtual void FileBytes(const uint8_t* bytes, size_t length, bool encoded) = 0;
    virtual void FileClosed(int64_t length) = 0;
};

// Nobody hears the article: the decoder on its own.
class TNobodyListens final : public TArticleListener {
  public:
    void ArticleReady(const TArticleStart&) override {}
    void HeaderLine(std::string_view) override {}
    void BodyLine(std::string_view) override {}
    void TextLine(std::string_view) override {}
    void CodeLine(std::string_view) override {}
    void FileOpened(const TOpenedFile&) override {}
    void FileBytes(const uint8_t*, size_t, bool) override {}
    void FileClosed(int64_t) override {}
    static TNobodyListens& Instance() {
        static TNobodyListens none;
        return none;
    }
};

// The listeners of one driver, told in the order they were added.
class TArticleListeners final : public TArticleListener {
  public:
    // Adding one that listens already changes nothing.
    void Add(TArticleListener& listener) {
        if (!Listens(listener)) All.push_back(&listener);
    }
    void Remove(TArticleListener& listener) { std::erase(All, &listener); }
    bool Listens(const TArticleListener& listener) const {
        return std::find(All.begin(), All.end(), &listener) != All.end();
    }

    void ArticleReady(const TArticleStart& article) override {
        for (TArticleListener* l : All) l->ArticleReady(article);
    }
    void HeaderLine(std::string_view line) override {
        for (TArticleListener* l : All) l->HeaderLine(line);
    }
    void BodyLine(std::string_view line) override {
        for (TArticleListener* l : All) l->BodyLine(line);
    }
    void TextLine(std::string_view line) override {
        for (TArticleListener* l : All) l->TextLine(line);
    }
    void CodeLine(std::string_view line) override {
        for (TArticleListener* l : All) l->CodeLine(line);
    }
    void FileOpened(const TOpenedFile& file) override {
        for (TArticleListener* l : All) l->FileOpened(file);
    }
    void FileBytes(const uint8_t* bytes, size_t length, bool encoded) override {
        for (TArticleListener* l : All) l->FileBytes(bytes, length, encoded);
    }
    void FileClosed(int64_t length) override {
        for (TArticleListener* l : All) l->FileClosed(length);
    }

  private:
    std::vector<TArticleListener*> All;
};

}  // namespace zorvex
