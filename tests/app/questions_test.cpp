// The question queue: one question with the view at a time, the next one
// only after the answer, continuations in the order asked, and answers
// that come twice or after their queue or object went are dropped.
#include "app/questions.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/recording_view.h"

namespace zorvex::test {
namespace {

using Lines = std::vector<std::string>;

struct TAskedKind {
    const char* Name;
    bool Late;
};

class QuestionQueueTest : public ::testing::TestWithParam<TAskedKind> {
  protected:
    void SetUp() override { View.Late = GetParam().Late; }
    void AnswerAll() {
        while (View.AnswerLate()) {
        }
    }
    TRecordingView View;
    TQuestionQueue Queue{View};
    Lines Done;
};

// A box, a prompt and the lockout window asked back to back: each reaches
// the view after the one before was answered, never two at once.
TEST_P(QuestionQueueTest, QuestionsAskedBackToBackAreShownOneAfterTheOther) {
    View.Answers = {ANSWER_YES};
    View.TextAnswers = {"typed"};
    View.OnLockoutForm = [](TLockoutForm& form) { form.Temporary = true; };
    Queue.Ask("Sort the newsgroup listing?", "Confirm", BOX_YES_NO,
              [&](TBoxAnswer a) { Done.push_back(a == ANSWER_YES ? "box yes" : "box other"); });
    Queue.AskText("Test String Matcher", "Enter a string", 255,
                  [&](std::optional<std::string> text) { Done.push_back("text " + *text); });
    Queue.EditLockoutForm(TLockoutForm{}, [&](std::optional<TLockoutForm> form) {
        Done.push_back(form && form->Temporary ? "form temporary" : "form other");
    });
    if (GetParam().Late) {
        // Only the first is with the view; the others wait their turn.
        EXPECT_EQ(View.Boxes, Lines{"Confirm: Sort the newsgroup listing?"});
        EXPECT_TRUE(View.Questions.empty());
        EXPECT_TRUE(View.LockoutForms.empty());
        EXPECT_TRUE(Queue.Open());
        EXPECT_EQ(Queue.Waiting(), 2u);
        ASSERT_TRUE(View.AnswerLate());
        EXPECT_EQ(View.Questions, Lines{"Test String Matcher: Enter a string"});
        EXPECT_TRUE(View.LockoutForms.empty());
        AnswerAll();
    }
    EXPECT_EQ(Done, (Lines{"box yes", "text typed", "form temporary"}));
    EXPECT_EQ(View.LockoutForms.size(), 1u);
    EXPECT_EQ(View.MostOpen, 1);
    EXPECT_FALSE(Queue.Open());
    EXPECT_EQ(Queue.Waiting(), 0u);
}

// A question asked in a continuation waits behind those already waiting,
// and a box with nothing after it still holds its place in the line.
TEST_P(QuestionQueueTest, AFollowUpQuestionTakesItsTurn) {
    View.Answers = {ANSWER_YES, ANSWER_OK, ANSWER_OK};
    Queue.Ask("Add a.b to group list ?", "Confirm", BOX_YES_NO, [&](TBoxAnswer) {
        Done.push_back("first");
        Queue.Tell("a.b is already listed in the group list!", "Error!");
    });
    Queue.Tell("Unable to open file", "Decode File");
    AnswerAll();
    const Lines atOnce = {"Confirm: Add a.b to group list ?",
                          "Error!: a.b is already listed in the group list!",
                          "Decode File: Unable to open file"};
    const Lines late = {"Confirm: Add a.b to group list ?", "Decode File: Unable to open file",
                        "Error!: a.b is already listed in the group list!"};
    EXPECT_EQ(View.Boxes, GetParam().Late ? late : atOnce);
    EXPECT_EQ(Done, Lines{"first"});
    EXPECT_EQ(View.MostOpen, 1);
}

INSTANTIATE_TEST_SUITE_P(Answers, QuestionQueueTest,
                         ::testing::Values(TAskedKind{"AtOnce", false}, TAskedKind{"Late", true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A view that keeps every reply, to answer one twice or after the queue.
class TKeepingView : public TRecordingView {
  public:
    void MessageBox(std::string_view text, std::string_view caption, TBoxStyle,
                    TBoxReply reply) override {
        Boxes.push_back(std::string(caption) + ": " + std::string(text));
        Replies.push_back(std::move(reply));
    }
    std::vector<TBoxReply> Replies;
};

TEST(QuestionQueue, ASecondAnswerAndAnAnswerAfterTheQueueWentAreDropped) {
    TKeepingView view;
    int runs = 0;
    {
        TQuestionQueue queue(view);
        queue.Ask("first", "Confirm", BOX_YES_NO, [&](TBoxAnswer) { ++runs; });
        queue.Ask("second", "Confirm", BOX_YES_NO, [&](TBoxAnswer) { runs += 10; });
        ASSERT_EQ(view.Replies.size(), 1u);
        view.Replies[0](ANSWER_YES);
        view.Replies[0](ANSWER_NO);
        EXPECT_EQ(runs, 1);
        // The second was shown once, after the first answer only.
        ASSERT_EQ(view.Replies.size(), 2u);
        EXPECT_TRUE(queue.Open());
    }
    view.Replies[1](ANSWER_YES);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(view.Boxes, (Lines{"Confirm: first", "Confirm: second"}));
}

TEST(QuestionQueue, AnAnswerForAnObjectThatWentDoesNothingAndTheQueueGoesOn) {
    TRecordingView view;
    view.Late = true;
    TQuestionQueue queue(view);
    int runs = 0;
    auto guard = std::make_unique<TAnswerGuard>();
    queue.Ask("Delete NewsGroup a.b ?", "Confirm", BOX_YES_NO,
              guard->Bind([&](TBoxAnswer) { ++runs; }));
    queue.Tell("next", "Note");
    guard.reset();
    ASSERT_TRUE(view.AnswerLate());
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(view.Boxes, (Lines{"Confirm: Delete NewsGroup a.b ?", "Note: next"}));
    ASSERT_TRUE(view.AnswerLate());
    EXPECT_FALSE(queue.Open());
}

}  // namespace
}  // namespace zorvex::test
