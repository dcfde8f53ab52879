// The headless program's view: what reaches standard output and standard
// error, and the live progress line that must never mix into logged lines.
#include "app/view.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace zorvex::test {
namespace {

// A FILE* whose bytes can be read back.
class TMemFile {
  public:
    TMemFile() : File(open_memstream(&Buffer, &Size)) {}
    // Buffer and Size are declared before File, so they already hold nullptr and 0 when
    // open_memstream takes their addresses.
    ~TMemFile() {
        // The stream is closed before the buffer is freed, because the stream may still write into
        // Buffer until fclose.
        if (File) fclose(File);
        free(Buffer);
    }
    FILE* Get() { return File; }
    std::string Text() {
        // open_memstream updates Buffer and Size only on fflush or fclose, so without this flush
        // Text would miss the latest writes.
        fflush(File);
        return std::string(Buffer, Size);
    }

  private:
    char* Buffer = nullptr;
    size_t Size = 0;
    FILE* File;
};

// Judging by the expected text, status lines print as they are, log lines get "log: ", and boxes
// print "caption: text". Captions "Error", "Error!" and "PlugIn Error: a.so" go to standard error,
// while a plug-in's own caption such as "wordveto.so" stays on standard output.
TEST(HeadlessViewTest, LinesGoWhereTheyBelongAndQuestionsGetTheSafeAnswer) {
    TMemFile out, err;
    THeadlessView view(out.Get(), err.Get());
    view.StatusLineAdded("Connecting to news", false);
    view.LogLineAdded("[RECEIVED] /dl/a.bin", nullptr, false);
    // The answer comes at once, inside the call.
    auto ask = [&view](std::string_view text, std::string_view caption, TBoxStyle style) {
        // If the view answered later instead of inside MessageBox, this would still be empty when
        // returned and every check below would fail.
        std::optional<TBoxAnswer> answer;
        view.MessageBox(text, caption, style, [&answer](TBoxAnswer a) { answer = a; });
        return answer;
    };
    EXPECT_EQ(ask("Delete NewsGroup a.b ?", "Confirm", BOX_YES_NO), ANSWER_NO);
    EXPECT_EQ(ask("Unable to open file", "Decode File", BOX_OK), ANSWER_OK);
    EXPECT_EQ(ask("You cannot promote the first group", "Error", BOX_OK), ANSWER_OK);
    // With Cancel on offer, the answer is Cancel rather than No.
    EXPECT_EQ(ask("Disconnect?", "Confirm", BOX_YES_NO_CANCEL), ANSWER_CANCEL);
    EXPECT_EQ(ask("Please select a newsgroup", "Error!", BOX_OK), ANSWER_OK);
    EXPECT_EQ(ask("File not found", "PlugIn Error: a.so", BOX_OK), ANSWER_OK);
    EXPECT_EQ(ask("Could not link PlugInInitialize", "wordveto.so", BOX_OK), ANSWER_OK);
    EXPECT_EQ(out.Text(),
              "Connecting to news\n"
              "log: [RECEIVED] /dl/a.bin\n"
              "Confirm: Delete NewsGroup a.b ?\n"
              "Decode File: Unable to open file\n"
              "Confirm: Disconnect?\n"
              "wordveto.so: Could not link PlugInInitialize\n");
    EXPECT_EQ(err.Text(),
              "Error: You cannot promote the first group\n"
              "Error!: Please select a newsgroup\n"
              "PlugIn Error: a.so: File not found\n");
}

// Nobody can type at a batch run: the prompt and the lockout window are
// cancelled at once, and print nothing. Nor is a picture decoded for a
// pane nobody sees.
TEST(HeadlessViewTest, PromptsAreCancelledAtOnceAndThereIsNoPicturePane) {
    TMemFile out, err;
    THeadlessView view(out.Get(), err.Get());
    TSilentView silent;
    // Both views are driven through the base pointer, so each must give the same empty answers and
    // the same No to the box.
    for (TNewsView* v : {static_cast<TNewsView*>(&view), static_cast<TNewsView*>(&silent)}) {
        bool textAnswered = false, formAnswered = false;
        v->AskText("Encryption Key Required!", "The key for /dl/a.jpg", 80,
                   [&](std::optional<std::string> text) {
                       textAnswered = true;
                       EXPECT_FALSE(text.has_value());
                   });
        v->EditLockoutForm(TLockoutForm{}, [&](std::optional<TLockoutForm> form) {
            formAnswered = true;
            EXPECT_FALSE(form.has_value());
        });
        EXPECT_TRUE(textAnswered);
        EXPECT_TRUE(formAnswered);
        int width = 7, height = 7;
        // A false return is how the view says there is no pane, so no picture gets decoded for it.
        EXPECT_FALSE(v->PicturePane(&width, &height));
        std::optional<TBoxAnswer> box;
        v->MessageBox("Sort the newsgroup listing?", "Confirm", BOX_YES_NO,
                      [&box](TBoxAnswer a) { box = a; });
        EXPECT_EQ(box, ANSWER_NO);
    }
    // Only the headless view's box writes anything. The prompts, the lockout form and the silent
    // view add nothing to either stream.
    EXPECT_EQ(out.Text(), "Confirm: Sort the newsgroup listing?\n");
    EXPECT_EQ(err.Text(), "");
}

TEST(HeadlessViewTest, ControlCharactersNeverReachTheTerminal) {
    TMemFile out, err;
    THeadlessView view(out.Get(), err.Get());
    // ESC (0x1b), BEL (0x07) and DEL (0x7f) each become '?' while printable bytes stay, so a
    // subject cannot send a terminal escape sequence.
    view.StatusLineAdded("Subject: evil\x1b]0;title\x07 and \x7f", false);
    EXPECT_EQ(out.Text(), "Subject: evil?]0;title? and ?\n");
}

TEST(HeadlessViewTest, NoProgressLineUnlessAskedFor) {
    TMemFile out, err;
    // The third argument is false, so Progress draws nothing and the status line is the only
    // output.
    THeadlessView view(out.Get(), err.Get(), false);
    TProgress p;
    p.Group = "a.b";
    p.Article = 7;
    view.Progress(p);
    view.StatusLineAdded("line", false);
    EXPECT_EQ(out.Text(), "line\n");
}

TEST(HeadlessViewTest, ProgressLineIsClearedBeforeEveryLineAndDrawnAfter) {
    TMemFile out, err;
    THeadlessView view(out.Get(), err.Get(), true);
    view.GroupShown("alt.test", 99);
    TProgress p;
    p.Article = 42;
    p.Lines = 200;
    p.LinesReceived = 50;
    p.BytesReceived = 2500000;
    view.Progress(p);
    // The first drawing uses a rate of 0, so the text made with rate 0 must match the output byte
    // for byte.
    std::string progress = THeadlessView::ProgressText("alt.test", p, 0);
    EXPECT_EQ(out.Text(), progress);
    view.StatusLineAdded("Asking for message #43", false);
    view.LogLineAdded("[RECEIVED] x", nullptr, false);
    view.EndProgress();
    // A carriage return plus the ANSI erase-to-end-of-line sequence. Each logged line is preceded
    // by this clear and followed by a fresh drawing, and EndProgress clears without drawing again.
    const std::string clear = "\r\033[K";
    EXPECT_EQ(out.Text(), progress + clear + "Asking for message #43\n" + progress + clear +
                              "log: [RECEIVED] x\n" + progress + clear);
    // Once ended, lines come plain.
    view.StatusLineAdded("bye", false);
    // With no progress line left to clear, the last four bytes are just the line.
    EXPECT_EQ(out.Text().substr(out.Text().size() - 4), "bye\n");
}

TEST(HeadlessViewTest, ProgressText) {
    struct {
        long long Article;
        int Lines, Received;
        double Rate;
        const char* Expected;
    } cases[] = {
        {42, 200, 50, 1.5e6, "g.h #42 25% | 3.0 MB received | 1.50 MB/s"},
        {42, 200, 400, 0, "g.h #42 100% | 3.0 MB received | 0.00 MB/s"},
        {42, 0, 400, 0, "g.h #42 | 3.0 MB received | 0.00 MB/s"},
        {0, 0, 0, 0, "g.h | 3.0 MB received | 0.00 MB/s"},
    };
    for (const auto& c : cases) {
        TProgress p;
        p.Article = c.Article;
        p.Lines = c.Lines;
        p.LinesReceived = c.Received;
        p.BytesReceived = 3000000;
        EXPECT_EQ(THeadlessView::ProgressText("g.h", p, c.Rate), c.Expected);
    }
}

}  // namespace
}  // namespace zorvex::test
