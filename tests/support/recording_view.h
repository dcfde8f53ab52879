// A view that keeps every status line, log line and message box
// ("caption: text"), answering boxes from a script and then with the safe
// answer. The window's lists drop their oldest lines; this one never does.
// Late, it keeps each answer (chosen when the question is shown) until the
// test delivers it, as a dialog left open while the loop runs.
#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/view.h"

namespace zorvex::test {

class TRecordingView : public TNewsView {
  public:
    std::vector<std::string> Status, Logged, Boxes;
    std::deque<TBoxAnswer> Answers;
    // Called with each status line as it is added.
    std::function<void(const std::string&)> OnStatus;
    // Answers text questions in turn, then cancels; each question is kept
    // as "title: prompt".
    std::deque<std::string> TextAnswers;
    std::vector<std::string> Questions;
    // Fills the lockout window and answers Ok; unset, the window cancels.
    std::function<void(TLockoutForm&)> OnLockoutForm;
    std::vector<TLockoutForm> LockoutForms;  // as the engine filled them
    // A picture pane of this size when both are set; none otherwise.
    int PaneWidth = 0, PaneHeight = 0;
    int PictureChanges = 0;
    std::vector<std::string> CatalogPages;  // as they were begun
    // Answers wait for AnswerLate() instead of coming at once.
    bool Late = false;
    // Questions shown and not answered yet, and the most there ever were.
    int OpenQuestions = 0, MostOpen = 0;

    // Delivers the oldest kept answer; false when none waits.
    bool AnswerLate() {
        if (Unanswered.empty()) return false;
        std::function<void()> answer = std::move(Unanswered.front());
        Unanswered.pop_front();
        answer();
        return true;
    }
    size_t LateAnswers() const { return Unanswered.size(); }

    void StatusLineAdded(std::string_view line, bool) override {
        Status.emplace_back(line);
        if (OnStatus) OnStatus(Status.back());
    }
    void LogLineAdded(std::string_view line, const THeader*, bool) override {
        Logged.emplace_back(line);
    }
    void ShowHint(std::string_view) override {}
    void MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                    TBoxReply reply) override {
        Boxes.push_back(std::string(caption) + ": " + std::string(text));
        TBoxAnswer a = SafeAnswer(style);
        if (!Answers.empty()) {
            a = Answers.front();
            Answers.pop_front();
        }
        Give([reply = std::move(reply), a] { reply(a); });
    }
    void AskText(std::string_view title, std::string_view prompt, size_t,
                 TTextReply reply) override {
        Questions.push_back(std::string(title) + ": " + std::string(prompt));
        std::optional<std::string> a;
        if (!TextAnswers.empty()) {
            a = TextAnswers.front();
            TextAnswers.pop_front();
        }
        Give([reply = std::move(reply), a] { reply(a); });
    }
    void EditLockoutForm(const TLockoutForm& form, TLockoutReply reply) override {
        LockoutForms.push_back(form);
        std::optional<TLockoutForm> a;
        if (OnLockoutForm) {
            a = form;
            OnLockoutForm(*a);
        }
        Give([reply = std::move(reply), a] { reply(a); });
    }
    void ShowIndicator(std::string_view) override {}
    void ArticleStarted(long long, int) override {}
    void ArticleEnded() override {}
    void GroupShown(std::string_view, long long) override {}
    void ExpectCount(long) override {}
    void Progress(const TProgress&) override {}
    bool PicturePane(int* width, int* height) override {
        *width = PaneWidth;
        *height = PaneHeight;
        return PaneWidth > 0 && PaneHeight > 0;
    }
    void PictureChanged(const TPicture&) override { ++PictureChanges; }
    void CatalogPageStarted(std::string_view file) override { CatalogPages.emplace_back(file); }
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(Status.begin(), Status.end(), line));
    }
    bool Has(const std::string& line) const { return Count(line) > 0; }

  private:
    void Give(std::function<void()> answer) {
        MostOpen = std::max(MostOpen, ++OpenQuestions);
        auto answered = [this, answer = std::move(answer)] {
            --OpenQuestions;
            answer();
        };
        if (Late)
            Unanswered.push_back(std::move(answered));
        else
            answered();
    }

    std::deque<std::function<void()>> Unanswered;
};

}  // namespace zorvex::test
