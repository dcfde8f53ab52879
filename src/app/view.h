// The window side of the main object, as the engine sees it: the status and
// log lists, the hint line and message boxes. The desktop program implements
// it with widgets and dialogs; the headless program prints and answers every
// question with the safe choice.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "image/livepreview.h"
#include "image/picture.h"
#include "select/lockout.h"

namespace zorvex {

struct THeader;

// Where a download run stands, after every socket message.
struct TProgress {
    const char* Group = "";
    long long Article = 0;  // the article being fetched, 0 when none
    int Lines = 0;          // its line count from the header, 0 when unknown
    int LinesReceived = 0;
    uint64_t BytesReceived = 0;  // since the program started
};

enum TBoxStyle { BOX_OK, BOX_OK_CANCEL, BOX_YES_NO, BOX_YES_NO_CANCEL };
enum TBoxAnswer { ANSWER_OK, ANSWER_CANCEL, ANSWER_YES, ANSWER_NO };

// The Lockout Current / Previous window: an article's fields, which of them
// to lock out (the poster is ticked at first) and whether only until exit.
struct TLockoutForm {
    TLockoutFields Fields;
    TLockoutChoice Choice;
    bool Temporary = false;
};

// How an answer reaches the engine: each reply is called once, at once or
// later (after more loop turns).
using TBoxReply = std::function<void(TBoxAnswer)>;
// The line typed; none when the user cancels.
using TTextReply = std::function<void(std::optional<std::string>)>;
// The form as the user left it on Ok; none on Cancel.
using TLockoutReply = std::function<void(std::optional<TLockoutForm>)>;

// Every hook is answered by every view: a forgotten one must not compile.
// The engine asks one question at a time (app/questions.h) and never waits
// for the answer. The picture pane is the live preview's (image/).
class TNewsView : public TPicturePane {
  public:
    virtual ~TNewsView() = default;
    // A line was appended to the status list; firstDropped when the list was
    // full and its first line went.
    virtual void StatusLineAdded(std::string_view line, bool firstDropped) = 0;
    virtual void LogLineAdded(std::string_view line, const THeader* header, bool firstDropped) = 0;
    // The hint line; empty clears it.
    virtual void ShowHint(std::string_view text) = 0;
    virtual void MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                            TBoxReply reply) = 0;
    // Asks for a line of text (at most maxLength characters).
    virtual void AskText(std::string_view title, std::string_view prompt, size_t maxLength,
                         TTextReply reply) = 0;
    // Shows the lockout window filled from form.
    virtual void EditLockoutForm(const TLockoutForm& form, TLockoutReply reply) = 0;
    // The small status indicator ("DECD" while a file is being decoded);
    // empty clears it.
    virtual void ShowIndicator(std::string_view text) = 0;
    // An article starts (its number and line count from the header) or ends;
    // the view shows its progress from these and the engine's line count.
    virtual void ArticleStarted(long long number, int lines) = 0;
    virtual void ArticleEnded() = 0;
    // The walk selected a group; its last article number on the server.
    virtual void GroupShown(std::string_view name, long long last) = 0;
    // Header loading expects this many lines (the progress bar's range).
    virtual void ExpectCount(long count) = 0;
    virtual void Progress(const TProgress& progress) = 0;
    // The pane where a picture being received is shown: false without one
    // (then no picture is decoded for it).
    bool PicturePane(int* width, int* height) override = 0;
    // The Current image slot's picture changed (more rows, or a new one).
    void PictureChanged(const TPicture& picture) override = 0;
    // A catalog page is being drawn ("Processing Catalog Images").
    virtual void CatalogPageStarted(std::string_view file) = 0;
};

// The answer that never does anything the user did not ask for.
TBoxAnswer SafeAnswer(TBoxStyle style);

// Which line a list selects after a line was added: it follows new lines
// unless the user selected an older one. selected is -1 for none.
int FollowSelection(int selected, int countBefore, bool firstDropped);

// Shows nothing and answers every question with the safe choice: for batch
// work, measurements and fuzzing, where the lines are not read.
class TSilentView final : public TNewsView {
  public:
    void StatusLineAdded(std::string_view, bool) override {}
    void LogLineAdded(std::string_view, const THeader*, bool) override {}
    void ShowHint(std::string_view) override {}
    void MessageBox(std::string_view, std::string_view, TBoxStyle style, TBoxReply reply) override {
        if (reply) reply(SafeAnswer(style));
    }
    void AskText(std::string_view, std::string_view, size_t, TTextReply reply) override {
        if (reply) reply(std::nullopt);
    }
    void EditLockoutForm(const TLockoutForm&, TLockoutReply reply) override {
        if (reply) reply(std::nullopt);
    }
    void ShowIndicator(std::string_view) override {}
    void ArticleStarted(long long, int) override {}
    void ArticleEnded() override {}
    void GroupShown(std::string_view, long long) override {}
    void ExpectCount(long) override {}
    void Progress(const TProgress&) override {}
    // No picture is decoded for a pane nobody sees.
    bool PicturePane(int*, int*) override { return false; }
    void PictureChanged(const TPicture&) override {}
    void CatalogPageStarted(std::string_view) override {}
};

// Status lines as they are, log lines behind "log: ", message boxes as a
// status line "caption: text" answered with the safe choice; error boxes go
// to err. Text prompts and the lockout window are cancelled unprinted. With a progress line (for a
// terminal), one live line at the bottom shows the group, the article and the transfer; it is
// cleared before every printed line and drawn again after it.
class THeadlessView : public TNewsView {
  public:
    explicit THeadlessView(FILE* out = stdout, FILE* err = stderr, bool progressLine = false)
        : Out(out), Err(err), ProgressLine(progressLine) {}
    void StatusLineAdded(std::string_view line, bool firstDropped) override;
    void LogLineAdded(std::string_view line, const THeader* header, bool firstDropped) override;
    void ShowHint(std::string_view) override {}
    void MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                    TBoxReply reply) override;
    void AskText(std::string_view, std::string_view, size_t, TTextReply reply) override {
        if (reply) reply(std::nullopt);
    }
    void EditLockoutForm(const TLockoutForm&, TLockoutReply reply) override {
        if (reply) reply(std::nullopt);
    }
    // The progress line shows the article; the indicator and the article
    // marks would only repeat it.
    void ShowIndicator(std::string_view) override {}
    void ArticleStarted(long long, int) override {}
    void ArticleEnded() override {}
    void GroupShown(std::string_view name, long long last) override;
    void ExpectCount(long) override {}
    void Progress(const TProgress& progress) override;
    // A terminal has no picture pane: saying no spares decoding a preview
    // nobody could see.
    bool PicturePane(int*, int*) override { return false; }
    void PictureChanged(const TPicture&) override {}
    void CatalogPageStarted(std::string_view file) override;
    // Removes the progress line for good (at exit).
    void EndProgress();
    // The progress text for a moment, with the rate in bytes per second.
    static std::string ProgressText(const std::string& group, const TProgress& p,
                                    double bytesPerSecond);

  private:
    void Print(FILE* to, const char* prefix, std::string_view line);
    void ClearProgress();
    void DrawProgress();

    FILE* Out;
    FILE* Err;
    bool ProgressLine;
    bool ProgressShown = false;
    std::string Group;
    TProgress Last;
    uint64_t LastDrawMs = 0;
    uint64_t RateStartMs = 0;
    uint64_t RateStartBytes = 0;
    double Rate = 0;
};

}  // namespace zorvex
