// questions: what the engine asks the user, one question at a time. The
// engine never waits for an answer: it asks, returns to the loop, and goes
// on in the continuation when the answer comes, at once (the headless
// program) or later (a dialog, after more socket messages). The next
// question reaches the view only after the open one was answered, so two
// dialogs never nest.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/view.h"

namespace zorvex {

// A command that may ask says at the end whether it did what it is for
// (connected, added, deleted...): at once or when the answer came.
using TCommandDone = std::function<void(bool done)>;

inline void Report(const TCommandDone& done, bool result) {
    if (done) done(result);
}

struct TQuestionState;

class TQuestionQueue {
  public:
    explicit TQuestionQueue(TNewsView& view);
    ~TQuestionQueue();
    TQuestionQueue(const TQuestionQueue&) = delete;
    TQuestionQueue& operator=(const TQuestionQueue&) = delete;

    // A message box; reply gets the answer (none: nothing follows it).
    void Ask(std::string text, std::string caption, TBoxStyle style, TBoxReply reply);
    // A box with only Ok and nothing after it.
    void Tell(std::string text, std::string caption) {
        Ask(std::move(text), std::move(caption), BOX_OK, {});
    }
    void AskText(std::string title, std::string prompt, size_t maxLength, TTextReply reply);
    void EditLockoutForm(TLockoutForm form, TLockoutReply reply);

    // A question is with the view and not answered yet.
    bool Open() const;
    // Questions behind the open one.
    size_t Waiting() const;

  private:
    void Enqueue(std::function<void()> show);

    std::shared_ptr<TQuestionState> State;
};

// Continuations that must not outlive their object: an answer that comes
// after the object went does nothing (the queue still goes on).
class TAnswerGuard {
  public:
    template <class F>
    auto Bind(F f) const {
        return [alive = std::weak_ptr<const bool>(Alive), f = std::move(f)](auto&&... a) {
            if (alive.lock()) f(std::forward<decltype(a)>(a)...);
        };
    }

  private:
    std::shared_ptr<const bool> Alive = std::make_shared<const bool>(true);
};

}  // namespace zorvex
