#include "app/questions.h"

namespace zorvex {

struct TQuestionState {
    explicit TQuestionState(TNewsView& view) : View(view) {}
    TNewsView& View;
    bool Open = false;
    std::deque<std::function<void()>> Waiting;
};

namespace {

void ShowNext(const std::shared_ptr<TQuestionState>& state) {
    // A view that answers at once runs the continuation (and any question
    // it asks) inside show(): the loop then finds the queue closed again.
    while (!state->Open && !state->Waiting.empty()) {
        std::function<void()> show = std::move(state->Waiting.front());
        state->Waiting.pop_front();
        state->Open = true;
        show();
    }
}

// The reply the view gets: the first answer closes the question, runs the
// continuation and hands the next question over; a second one is ignored,
// and so is an answer after the queue went.
template <class T>
std::function<void(T)> Closing(const std::shared_ptr<TQuestionState>& owner,
                               std::function<void(T)> reply) {
    auto answered = std::make_shared<bool>(false);
    return [weak = std::weak_ptr<TQuestionState>(owner), answered,
            reply = std::move(reply)](T answer) {
        if (*answered) return;
        *answered = true;
        std::shared_ptr<TQuestionState> state = weak.lock();
        if (!state) return;
        state->Open = false;
        if (reply) reply(std::move(answer));
        ShowNext(state);
    };
}

}  // namespace

TQuestionQueue::TQuestionQueue(TNewsView& view) : State(std::make_shared<TQuestionState>(view)) {}

TQuestionQueue::~TQuestionQueue() = default;

void TQuestionQueue::Enqueue(std::function<void()> show) {
    State->Waiting.push_back(std::move(show));
    ShowNext(State);
}

void TQuestionQueue::Ask(std::string text, std::string caption, TBoxStyle style, TBoxReply reply) {
    Enqueue([state = State.get(), text = std::move(text), caption = std::move(caption), style,
             closing = Closing(State, std::move(reply))] {
        state->View.MessageBox(text, caption, style, closing);
    });
}

void TQuestionQueue::AskText(std::string title, std::string prompt, size_t maxLength,
                             TTextReply reply) {
    Enqueue([state = State.get(), title = std::move(title), prompt = std::move(prompt), maxLength,
             closing = Closing(State, std::move(reply))] {
        state->View.AskText(title, prompt, maxLength, closing);
    });
}

void TQuestionQueue::EditLockoutForm(TLockoutForm form, TLockoutReply reply) {
    Enqueue(
        [state = State.get(), form = std::move(form), closing = Closing(State, std::move(reply))] {
            state->View.EditLockoutForm(form, closing);
        });
}

bool TQuestionQueue::Open() const {
    return State->Open;
}

size_t TQuestionQueue::Waiting() const {
    return State->Waiting.size();
}

}  // namespace zorvex
