// The group commands: [grouplist] saves through the settings store, the
// commands with their questions, the message-pointers dialog's copy-last
// button, the similar-groups Add and the browse dialog's fresh-list button.
#include "app/groupcommands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/questions.h"
#include "app/settings.h"
#include "app/view.h"
#include "library/fileio.h"
#include "library/profile.h"
#include "library/statussink.h"
#include "nntp/grouplist.h"
#include "nntp/newsrc.h"
#include "support/grouplist_fixture.h"
#include "support/outcome.h"

namespace zorvex {
namespace {

using Names = std::vector<std::string>;

// A settings peer that counts group-list writes and forwards each one to the attached list. A
// settings save therefore writes [grouplist] from the list under test, and the count shows whether
// a save happened.
struct TListPeers : TNoOtherSettingsKept {
    void WriteGroupList(TProfile& profile) override {
        ++GroupListWrites;
        if (List) List->WriteGroupList(profile);
    }
    // Reports success, so a save never fails on account of URL grabber files.
    bool SaveUrlGrabberFiles(std::string*) override { return true; }  // collects none
    TGroupList* List = nullptr;
    int GroupListWrites = 0;
};

// Collects status lines, so a failed save can be checked for having said something.
struct TRecordedStatus : TStatusSink {
    void PrintStatus(std::string_view text) override { Lines.emplace_back(text); }
    std::vector<std::string> Lines;
};

struct TAsked {
    std::string Text, Caption;
    TBoxStyle Style;
    // The defaulted comparison lets whole vectors of boxes be compared in EXPECT_EQ. The stream
    // operator below prints them when they differ.
    bool operator==(const TAsked&) const = default;
};

// Answers questions from a script (the safe answer once it runs out) and
// records every box; late, each answer waits for AnswerLate().
class TScriptedView : public TNewsView {
  public:
    explicit TScriptedView(std::deque<TBoxAnswer> answers = {}) : Answers(std::move(answers)) {}
    void StatusLineAdded(std::string_view, bool) override {}
    void LogLineAdded(std::string_view, const THeader*, bool) override {}
    void ShowHint(std::string_view) override {}
    // The box is recorded before it is answered. A scripted answer is used while any remain,
    // otherwise SafeAnswer for the style. With Late set, the reply is parked in Waiting so the
    // test can change state while the question is open.
    void MessageBox(std::string_view text, std::string_view caption, TBoxStyle style,
                    TBoxReply reply) override {
        Asked.push_back({std::string(text), std::string(caption), style});
        TBoxAnswer a = SafeAnswer(style);
        if (!Answers.empty()) {
            a = Answers.front();
            Answers.pop_front();
        }
        if (Late)
            Waiting.push_back([reply = std::move(reply), a] { reply(a); });
        else
            reply(a);
    }
    void AskText(std::string_view, std::string_view, size_t, TTextReply reply) override {
        // A text question is always answered with nothing, as if cancelled.
        reply(std::nullopt);
    }
    void EditLockoutForm(const TLockoutForm&, TLockoutReply reply) override { reply(std::nullopt); }
    void ShowIndicator(std::string_view) override {}
    void ArticleStarted(long long, int) override {}
    void ArticleEnded() override {}
    void GroupShown(std::string_view, long long) override {}
    void ExpectCount(long) override {}
    void Progress(const TProgress&) override {}
    bool PicturePane(int*, int*) override { return false; }
    void PictureChanged(const TPicture&) override {}
    void CatalogPageStarted(std::string_view) override {}

    // Delivers the oldest parked reply and fails the test if none is waiting. A delivered reply
    // may ask a further question, which joins the back of Waiting.
    void AnswerLate() {
        ASSERT_FALSE(Waiting.empty());
        std::function<void()> answer = std::move(Waiting.front());
        Waiting.pop_front();
        answer();
    }
    std::deque<TBoxAnswer> Answers;
    std::vector<TAsked> Asked;
    bool Late = false;
    std::deque<std::function<void()>> Waiting;
};

using test::TOutcome;

std::ostream& operator<<(std::ostream& os, const TAsked& a) {
    return os << "{" << a.Text << " | " << a.Caption << " | " << a.Style << "}";
}

// Builds on the group-list fixture base. Settings is declared last, so Peers and Status already
// exist when it is built from them.
class GroupCommandsTest : public test::TGroupListFixture {
  protected:
    void SetUp() override {
        // Links the peer to the list before loading, so every settings save writes this list.
        Peers.List = &List;
        WriteIni("[misc]\nxover=1\n");
        ASSERT_TRUE(Settings.LoadSettings());
    }
    // Clears injected file faults, so a fault cannot carry over into a later test.
    void TearDown() override { ClearFileFaults(); }

    std::string Key(int i) {
        return Saved().Get(GROUPLIST_SECTION, std::to_string(i)).value_or("<none>");
    }
    TGroupCommands Commands{List};
    TListPeers Peers;
    TRecordedStatus Status;
    TSettingsStore Settings{Path, Peers, &Status};
};

// ---- saving ----

TEST_F(GroupCommandsTest, DeletingAndSavingTheWholeListRemovesTheOldLastKey) {
    // Deleting one of three groups rewrites the section as a whole. The surviving groups move down
    // to keys 0 and 1, and key 2, which held e.f, is removed.
    LoadList("0=a.b 1 10\n1=c.d 0 20\n2=e.f 1 30\n");
    TScriptedView view({ANSWER_YES});
    TQuestionQueue ask(view);
    TOutcome deleted;
    // A null downloading getter means no group is being downloaded.
    Commands.DeleteGroups({0}, nullptr, ask, Settings, deleted.Catch());
    ASSERT_EQ(deleted.Done, true);
    EXPECT_EQ(Key(0), "c.d 0 20");
    EXPECT_EQ(Key(1), "e.f 1 30");
    EXPECT_EQ(Key(2), "<none>");
    EXPECT_EQ(Key(3), "<none>");
}

TEST_F(GroupCommandsTest, SavePointersWritesOnlyTheGroupsThatMoved) {
    LoadList("0=a.b 1 10\n1=c.d 0 20\n");
    // Another writer changed key 0 since: a pointer save must not touch it.
    WriteIni("[grouplist]\n0=x.y 1 77\n1=c.d 0 20\n");
    Store.GetGroup(1)->Pointer = 25;
    // Only group 1 has a Pointer different from its SavedPointer, so only key 1 is written, with
    // pointer 25. SavedPointer then takes 25.
    ASSERT_TRUE(Commands.SavePointers(Settings));
    EXPECT_EQ(Key(0), "x.y 1 77");
    EXPECT_EQ(Key(1), "c.d 0 25");
    EXPECT_EQ(Store.GetGroup(1)->SavedPointer, 25);

    // Saved once, it is not written again.
    WriteIni("[grouplist]\n0=x.y 1 77\n1=c.d 0 20\n");
    ASSERT_TRUE(Commands.SavePointers(Settings));
    EXPECT_EQ(Key(1), "c.d 0 20");
}

TEST_F(GroupCommandsTest, SavePointersNeverDeletesKeys) {
    LoadList("0=a.b 1 10\n1=c.d 0 20\n");
    // The deleted group's key survives a pointer save; only a full list save removes keys.
    Store.DeleteGroup(1);
    Store.GetGroup(0)->Pointer = 11;
    ASSERT_TRUE(Commands.SavePointers(Settings));
    EXPECT_EQ(Key(0), "a.b 1 11");
    EXPECT_EQ(Key(1), "c.d 0 20");
}

TEST_F(GroupCommandsTest, AnUnaskedSaveWritesTheWholeListButKeepsPointersPending) {
    // The exit-time default set calls without SavePointers or SaveGroupList.
    LoadList("0=a.b 1 10\n1=c.d 0 20\n");
    Store.DeleteGroup(1);
    Store.GetGroup(0)->Pointer = 12;
    // The full-list save writes group 0 with pointer 12 and drops key 1. It does not advance
    // SavedPointer, which stays at 10.
    ASSERT_TRUE(Settings.SaveWithSet(SAVE_GROUP_LIST));
    EXPECT_EQ(Key(0), "a.b 1 12");
    EXPECT_EQ(Key(1), "<none>");
    // Its outcome is not known here, so a pointer save writes it again.
    EXPECT_EQ(Store.GetGroup(0)->SavedPointer, 10);
    WriteIni("[grouplist]\n0=a.b 1 10\n");
    // Because SavedPointer is still 10, the pointer save writes key 0 again after the file was
    // reset.
    ASSERT_TRUE(Commands.SavePointers(Settings));
    EXPECT_EQ(Key(0), "a.b 1 12");
}

// Three ways a settings write can fail: the path is blocked, the disk is full, or the final rename
// fails.
enum TBreak { BREAK_PATH, BREAK_DISK_FULL, BREAK_RENAME };

class GroupCommandsFailedSave : public GroupCommandsTest,
                                public ::testing::WithParamInterface<TBreak> {
  protected:
    // The settings directory becomes a plain file: nothing can be written
    // below it, even by root.
    std::string SubDir = Dir.File("settings");
    std::string SubPath = SubDir + "/vantrel.ini";
};

// Every break makes the pointer save return false, keep SavedPointer at 10 and print a status
// line. The disk-full and rename faults are never cleared before the second save, which succeeds,
// so they last for only one write.
TEST_P(GroupCommandsFailedSave, PointersStayPendingUntilAWriteSucceeds) {
    ASSERT_EQ(mkdir(SubDir.c_str(), 0700), 0);
    std::string error;
    ASSERT_TRUE(ReplaceFileAtomically(SubPath, "[grouplist]\n0=a.b 1 10\n", &error)) << error;
    TSettingsStore settings(SubPath, Peers, &Status);
    ASSERT_TRUE(settings.LoadSettings());
    // The list is loaded from the same file through its own profile, independent of the store's
    // copy.
    TProfile p;
    ASSERT_TRUE(p.Load(SubPath));
    List.Load(p);
    Store.GetGroup(0)->Pointer = 15;

    switch (GetParam()) {
        case BREAK_PATH:
            ASSERT_EQ(unlink(SubPath.c_str()), 0);
            ASSERT_EQ(rmdir(SubDir.c_str()), 0);
            // Replaces the settings directory with a plain file, so nothing can be created below
            // it.
            ASSERT_TRUE(ReplaceFileAtomically(SubDir, "in the way", &error)) << error;
            break;
        case BREAK_DISK_FULL:
            InjectFileFault(TFileFault::DISK_FULL);
            break;
        case BREAK_RENAME:
            InjectFileFault(TFileFault::RENAME_FAILS);
            break;
    }
    EXPECT_FALSE(Commands.SavePointers(settings));
    EXPECT_EQ(Store.GetGroup(0)->SavedPointer, 10);
    EXPECT_FALSE(Status.Lines.empty());

    // Restores the directory empty. The successful save must then create the settings file afresh.
    if (GetParam() == BREAK_PATH) {
        ASSERT_EQ(unlink(SubDir.c_str()), 0);
        ASSERT_EQ(mkdir(SubDir.c_str(), 0700), 0);
    }
    ASSERT_TRUE(Commands.SavePointers(settings));
    EXPECT_EQ(Store.GetGroup(0)->SavedPointer, 15);
    // Rereads the file from disk to prove the pointer really reached it.
    ASSERT_TRUE(p.Load(SubPath));
    EXPECT_EQ(p.Get(GROUPLIST_SECTION, "0").value_or(""), "a.b 1 15");
}

INSTANTIATE_TEST_SUITE_P(Breaks, GroupCommandsFailedSave,
                         ::testing::Values(BREAK_PATH, BREAK_DISK_FULL, BREAK_RENAME));

// This store never ran LoadSettings, so both kinds of save refuse and report false. Neither
// SavedPointer nor the file changes.
TEST_F(GroupCommandsTest, AStoreThatWasNotLoadedSavesNothingAndSaysSo) {
    WriteIni("[grouplist]\n0=a.b 1 10\n");
    List.Load(Saved());
    Store.GetGroup(0)->Pointer = 15;
    TSettingsStore unloaded(Path, Peers, &Status);
    EXPECT_FALSE(Commands.SavePointers(unloaded));
    EXPECT_FALSE(Commands.SaveGroupList(unloaded));
    EXPECT_EQ(Store.GetGroup(0)->SavedPointer, 10);
    EXPECT_EQ(Key(0), "a.b 1 10");
}

TEST_F(GroupCommandsTest, SixtyFourBitPointersSurviveASaveAndALoad) {
    // 123456789012345 is far above 2^31 - 1, so any 32-bit step in the save or load would change
    // it.
    Store.AddGroup("a.b")->Pointer = 123456789012345;
    ASSERT_TRUE(Commands.SaveGroupList(Settings));
    // A separate store and list, so the value can only come from the saved file.
    TNewsStore other;
    TGroupList reloaded(other);
    reloaded.Load(Saved());
    ASSERT_EQ(other.GroupCount(), 1);
    EXPECT_EQ(other.GetGroup(0)->Pointer, 123456789012345);
}

// ---- the group commands ----

TEST_F(GroupCommandsTest, AddGroupsTakesCleanNewNamesAndSaves) {
    LoadList("0=a.b 1 10\n");
    std::string longest(GROUP_NAME_ADD_MAX, 'x');
    std::string tooLong(GROUP_NAME_ADD_MAX + 1, 'y');
    Names refused;
    // " c.d\t" is trimmed to c.d. "A.B" and the second "c.d" match listed names regardless of case
    // and are skipped without being refused. Empty, blank, inner-whitespace, control-byte and
    // overlong names are refused.
    int added = Commands.AddGroups({" c.d\t", "A.B", "", "   ", "e f", "g\th",
                                    std::string("i\x01j"), "k\x7f", tooLong, longest, "c.d", "m.n"},
                                   Settings, &refused);
    // Three names were added: c.d, the name exactly GROUP_NAME_ADD_MAX long, and m.n.
    EXPECT_EQ(added, 3);
    EXPECT_EQ(TableNames(), (Names{"a.b", "c.d", longest, "m.n"}));
    EXPECT_EQ(refused, (Names{"", "   ", "e f", "g\th", std::string("i\x01j"), "k\x7f", tooLong}));
    // New groups are appended at the next keys, enabled, with pointer 0.
    EXPECT_EQ(Key(1), "c.d 1 0");
    EXPECT_EQ(Key(2), longest + " 1 0");
    EXPECT_EQ(Key(3), "m.n 1 0");
}

TEST_F(GroupCommandsTest, AddGroupsWithNothingNewDoesNotSave) {
    LoadList("0=a.b 1 10\n");
    int writes = Peers.GroupListWrites;
    // Nothing is added, so the settings are not saved and the write count stays the same.
    EXPECT_EQ(Commands.AddGroups({"a.b", "A.B", "bad name"}, Settings), 0);
    EXPECT_EQ(Peers.GroupListWrites, writes);
}

TEST_F(GroupCommandsTest, AddGroupsStopsAtAFullTable) {
    // Fills the table to exactly MAXNEWSGROUPS, so one more name cannot fit.
    for (int i = 0; i < MAXNEWSGROUPS; ++i) Store.AddGroup(("g." + std::to_string(i)).c_str());
    Names refused;
    EXPECT_EQ(Commands.AddGroups({"one.more"}, Settings, &refused), 0);
    EXPECT_EQ(refused, Names{"one.more"});
    EXPECT_EQ(Store.GroupCount(), MAXNEWSGROUPS);
}

// What a late-answer case may change while its question is open.
struct TGroupCommandsLate {
    // References, so a Meanwhile step changes the test's own objects. The getter reads Downloading
    // only when the answer arrives.
    TGroupCommands& Commands;
    TNewsStore& Store;
    TQuestionQueue& Ask;
    TSettingsStore& Settings;
    const TNewsGroup* Downloading;
};

// One immediate-answer delete: the selection, the downloading index, the scripted answers, the
// boxes expected and the names left.
struct DeleteCase {
    const char* Label;
    std::vector<int> Selection;
    int Downloading;  // index, -1 when not connected
    std::deque<TBoxAnswer> Answers;
    std::vector<TAsked> Asked;
    Names Left;
};

// Shown instead of the question when the selection includes the group being downloaded.
const char* const kBusy =
    "You cannot delete the group that is currently downloading (disconnect or use <Jump-To> to "
    "change)";

class GroupCommandsDelete : public GroupCommandsTest,
                            public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(GroupCommandsDelete, AsksThenDeletes) {
    LoadList("0=a.b 1 1\n1=c.d 1 2\n2=e.f 1 3\n");
    const DeleteCase& c = GetParam();
    TScriptedView view(c.Answers);
    TQuestionQueue ask(view);
    // Turns the case's index into the group pointer the getter returns.
    const TNewsGroup* downloading = c.Downloading >= 0 ? Store.GetGroup(c.Downloading) : nullptr;
    int writes = Peers.GroupListWrites;
    TOutcome deleted;
    Commands.DeleteGroups(
        c.Selection, [downloading] { return downloading; }, ask, Settings, deleted.Catch());
    EXPECT_EQ(view.Asked, c.Asked);
    EXPECT_EQ(TableNames(), c.Left);
    // A deletion happened exactly when fewer than three names remain.
    bool changed = c.Left.size() != 3;
    EXPECT_EQ(deleted.Done, changed);
    // A deletion saves once; a refusal or a No saves nothing.
    EXPECT_EQ(Peers.GroupListWrites, writes + (changed ? 1 : 0));
    if (changed) {
        // After a save the key just past the last remaining group must be gone.
        EXPECT_EQ(Key(static_cast<int>(c.Left.size())), "<none>");
    }
}

// In RepeatsAndStrangersIgnored, {2, 0, 2, 9, -1} reduces to indices 0 and 2, because the repeat
// and the out-of-range values are dropped. Group 1 is downloading but not selected, so no error.
// TheDownloadingGroup gets the busy box and no question. NothingSelected shows no box at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupCommandsDelete,
    ::testing::Values(DeleteCase{"One",
                                 {1},
                                 -1,
                                 {ANSWER_YES},
                                 {{"Delete NewsGroup c.d ?", "Confirm", BOX_YES_NO}},
                                 {"a.b", "e.f"}},
                      DeleteCase{"Several",
                                 {0, 2},
                                 -1,
                                 {ANSWER_YES},
                                 {{"Delete 2 groups ?", "Confirm", BOX_YES_NO}},
                                 {"c.d"}},
                      DeleteCase{"RepeatsAndStrangersIgnored",
                                 {2, 0, 2, 9, -1},
                                 1,
                                 {ANSWER_YES},
                                 {{"Delete 2 groups ?", "Confirm", BOX_YES_NO}},
                                 {"c.d"}},
                      DeleteCase{"AnsweredNo",
                                 {1},
                                 -1,
                                 {ANSWER_NO},
                                 {{"Delete NewsGroup c.d ?", "Confirm", BOX_YES_NO}},
                                 {"a.b", "c.d", "e.f"}},
                      DeleteCase{"HeadlessAnswersNo",
                                 {0, 1, 2},
                                 -1,
                                 {},
                                 {{"Delete 3 groups ?", "Confirm", BOX_YES_NO}},
                                 {"a.b", "c.d", "e.f"}},
                      DeleteCase{"TheDownloadingGroup",
                                 {0, 1},
                                 1,
                                 {ANSWER_YES},
                                 {{kBusy, "Error", BOX_OK}},
                                 {"a.b", "c.d", "e.f"}},
                      DeleteCase{
                          "NothingSelected", {}, -1, {ANSWER_YES}, {}, {"a.b", "c.d", "e.f"}}),
    [](const auto& info) { return std::string(info.param.Label); });

// The answer comes after the list or the run moved on: the groups asked
// about are found again by name, one gone meanwhile is not in the way,
// and one the walk reached meanwhile is refused.
struct LateDeleteCase {
    // One delete whose answer is delivered late, with a step run while the question is still open.
    const char* Label;
    std::vector<int> Selection;
    std::function<void(TGroupCommandsLate&)> Meanwhile;
    std::vector<TAsked> Asked;
    Names Left;
    bool Deleted;
};

class GroupCommandsLateDelete : public GroupCommandsTest,
                                public ::testing::WithParamInterface<LateDeleteCase> {};

// The outcome must stay unset until the parked answer is delivered. Delivering it may queue the
// busy error box, which the loop then answers too.
TEST_P(GroupCommandsLateDelete, FindsTheGroupsAgainWhenTheAnswerComes) {
    LoadList("0=a.b 1 1\n1=c.d 1 2\n2=e.f 1 3\n");
    const LateDeleteCase& c = GetParam();
    TScriptedView view({ANSWER_YES, ANSWER_YES});
    view.Late = true;
    TQuestionQueue ask(view);
    TGroupCommandsLate late{Commands, Store, ask, Settings, nullptr};
    TOutcome deleted;
    Commands.DeleteGroups(
        c.Selection, [&late] { return late.Downloading; }, ask, Settings, deleted.Catch());
    // Runs while the question is open: moves or deletes groups, or makes a selected group the
    // downloading one.
    c.Meanwhile(late);
    EXPECT_FALSE(deleted.Done.has_value());
    view.AnswerLate();
    while (!view.Waiting.empty()) view.AnswerLate();
    EXPECT_EQ(view.Asked, c.Asked);
    EXPECT_EQ(TableNames(), c.Left);
    EXPECT_EQ(deleted.Done, c.Deleted);
    // What was deleted is saved with the list as it is then.
    if (c.Deleted) {
        EXPECT_EQ(Key(static_cast<int>(c.Left.size())), "<none>");
        for (size_t i = 0; i < c.Left.size(); ++i)
            EXPECT_EQ(Key(static_cast<int>(i)).substr(0, 3), c.Left[i]);
    }
}

// Asked when only c.d is selected.
const TAsked kAskC{"Delete NewsGroup c.d ?", "Confirm", BOX_YES_NO};

// MovedDown still deletes c.d after it moved to the last place, because it is found by name.
// OneGoneMeanwhile deletes the remaining c.d. AllGoneMeanwhile reports false. TheWalkReachedIt
// answers the busy error after Yes and deletes nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupCommandsLateDelete,
    ::testing::Values(
        LateDeleteCase{
            "NothingChanged", {1}, [](TGroupCommandsLate&) {}, {kAskC}, {"a.b", "e.f"}, true},
        LateDeleteCase{"MovedDown",
                       {1},
                       [](TGroupCommandsLate& l) { l.Commands.Demote(1, l.Ask, l.Settings); },
                       {kAskC},
                       {"a.b", "e.f"},
                       true},
        LateDeleteCase{"OneGoneMeanwhile",
                       {0, 1},
                       [](TGroupCommandsLate& l) { l.Commands.List().DeleteSelection({0}); },
                       {{"Delete 2 groups ?", "Confirm", BOX_YES_NO}},
                       {"e.f"},
                       true},
        LateDeleteCase{"AllGoneMeanwhile",
                       {1},
                       [](TGroupCommandsLate& l) { l.Commands.List().DeleteSelection({1}); },
                       {kAskC},
                       {"a.b", "e.f"},
                       false},
        LateDeleteCase{"TheWalkReachedIt",
                       {0, 1},
                       [](TGroupCommandsLate& l) { l.Downloading = l.Store.GetGroup(1); },
                       {{"Delete 2 groups ?", "Confirm", BOX_YES_NO}, {kBusy, "Error", BOX_OK}},
                       {"a.b", "c.d", "e.f"},
                       false}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(GroupCommandsTest, ToggleEnabledFlipsEachSelectedGroupOnce) {
    LoadList("0=a.b 1 1\n1=c.d 0 2\n2=e.f 1 3\n");
    // The repeated 1 flips group 1 only once, and 7 is past the table and ignored. Group 2 is
    // untouched.
    Commands.ToggleEnabled({0, 1, 1, 7}, Settings);
    EXPECT_EQ(Store.IsEnabled(0), 0);
    EXPECT_EQ(Store.IsEnabled(1), 1);
    EXPECT_EQ(Store.IsEnabled(2), 1);
    EXPECT_EQ(Key(0), "a.b 0 1");
    EXPECT_EQ(Key(1), "c.d 1 2");
    // The display text prefixes the group name with its state in brackets.
    EXPECT_EQ(TGroupList::DisplayText(*Store.GetGroup(0)), "[Disabled] a.b");
    EXPECT_EQ(TGroupList::DisplayText(*Store.GetGroup(1)), "[Enabled] c.d");
}

struct MoveCase {
    const char* Label;
    bool Up;
    int Index;
    bool Moved;
    std::vector<TAsked> Asked;
    Names Order;
};

class GroupCommandsMove : public GroupCommandsTest,
                          public ::testing::WithParamInterface<MoveCase> {};

// After any move, ordinals must run 1..n in table order, and the saved keys must follow the same
// order.
TEST_P(GroupCommandsMove, PromoteAndDemote) {
    LoadList("0=a.b 1 1\n1=c.d 1 2\n2=e.f 1 3\n");
    const MoveCase& c = GetParam();
    TScriptedView view;
    TQuestionQueue ask(view);
    bool moved =
        c.Up ? Commands.Promote(c.Index, ask, Settings) : Commands.Demote(c.Index, ask, Settings);
    EXPECT_EQ(moved, c.Moved);
    EXPECT_EQ(view.Asked, c.Asked);
    EXPECT_EQ(TableNames(), c.Order);
    for (int i = 0; i < Store.GroupCount(); ++i) {
        EXPECT_EQ(Store.GetGroup(i)->Ordinal, i + 1);
        EXPECT_EQ(Key(i).substr(0, 3), c.Order[static_cast<size_t>(i)]);
    }
}

// Moving the middle group needs no question. Promoting the first or demoting the last shows an
// error box. Index -1 returns false without any box.
INSTANTIATE_TEST_SUITE_P(
    Cases, GroupCommandsMove,
    ::testing::Values(MoveCase{"PromoteMiddle", true, 1, true, {}, {"c.d", "a.b", "e.f"}},
                      MoveCase{"PromoteFirst",
                               true,
                               0,
                               false,
                               {{"You cannot promote the first group", "Error", BOX_OK}},
                               {"a.b", "c.d", "e.f"}},
                      MoveCase{"DemoteMiddle", false, 1, true, {}, {"a.b", "e.f", "c.d"}},
                      MoveCase{"DemoteLast",
                               false,
                               2,
                               false,
                               {{"You cannot demote the last group", "Error", BOX_OK}},
                               {"a.b", "c.d", "e.f"}},
                      MoveCase{"NoSelection", false, -1, false, {}, {"a.b", "c.d", "e.f"}}),
    [](const auto& info) { return std::string(info.param.Label); });

TEST_F(GroupCommandsTest, SortAsksFirst) {
    // The groups have different enabled flags and pointers, so the saved keys show that each one
    // travels with its name when sorted.
    LoadList("0=b 1 1\n1=a 0 2\n2=c 1 3\n");
    TScriptedView no({ANSWER_NO});
    TQuestionQueue askNo(no);
    TOutcome sorted;
    Commands.Sort(askNo, Settings, sorted.Catch());
    // The No answer reports false and leaves the order as loaded.
    EXPECT_EQ(sorted.Done, false);
    EXPECT_EQ(TableNames(), (Names{"b", "a", "c"}));

    TScriptedView yes({ANSWER_YES});
    TQuestionQueue askYes(yes);
    TOutcome sortedNow;
    Commands.Sort(askYes, Settings, sortedNow.Catch());
    EXPECT_EQ(sortedNow.Done, true);
    EXPECT_EQ(yes.Asked,
              (std::vector<TAsked>{{"Sort the newsgroup listing?", "Confirm", BOX_YES_NO}}));
    EXPECT_EQ(TableNames(), (Names{"a", "b", "c"}));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Store.GetGroup(i)->Ordinal, i + 1);
    // Sorted by name, with each group keeping its own flag and pointer: a keeps 0 2.
    EXPECT_EQ(Key(0), "a 0 2");
    EXPECT_EQ(Key(1), "b 1 1");
    EXPECT_EQ(Key(2), "c 1 3");
}

// First and Last show "Unknown" until Done is set. CopyLast refuses with a box and leaves the
// field at 7. Once Done is 1 the values show, and CopyLast copies Last, 5000000000, which is
// beyond 32 bits.
TEST_F(GroupCommandsTest, PointerDialogShowsUnknownUntilScanned) {
    TNewsGroup* g = Store.AddGroup("a.b");
    g->Pointer = 7;
    g->First = 3;
    g->Last = 5000000000;
    TScriptedView view;
    TQuestionQueue ask(view);
    TArticleNo field = 7;

    TPointerInfo info = TGroupList::PointerInfo(*g);
    EXPECT_EQ(info.Pointer, "7");
    EXPECT_EQ(info.First, "Unknown");
    EXPECT_EQ(info.Last, "Unknown");
    EXPECT_FALSE(TGroupCommands::CopyLast(*g, ask, &field));
    EXPECT_EQ(field, 7);
    EXPECT_EQ(view.Asked, (std::vector<TAsked>{{"This group has not been scanned yet, so the "
                                                "highest message isn't known.",
                                                "Sorry!", BOX_OK}}));

    g->Done = 1;
    info = TGroupList::PointerInfo(*g);
    EXPECT_EQ(info.First, "3");
    EXPECT_EQ(info.Last, "5000000000");
    EXPECT_TRUE(TGroupCommands::CopyLast(*g, ask, &field));
    EXPECT_EQ(field, 5000000000);
}

// ---- similar groups ----

struct SimilarCase {
    // The highlighted line's text, the scripted answers, whether a group is added and the boxes
    // expected.
    const char* Label;
    std::string Line;
    std::deque<TBoxAnswer> Answers;
    bool Added;
    std::vector<TAsked> Asked;
};

class GroupCommandsSimilar : public GroupCommandsTest,
                             public ::testing::WithParamInterface<SimilarCase> {};

// The name is read up to the colon, and a leading "*" is not part of it. The question comes before
// the duplicate and usability checks, so those errors follow a Yes. An empty line, or no name at
// all, gets the highlight error without a question.
TEST_P(GroupCommandsSimilar, AddButton) {
    LoadList("0=alt.listed 1 4\n");
    const SimilarCase& c = GetParam();
    TScriptedView view(c.Answers);
    TQuestionQueue ask(view);
    TOutcome added;
    Commands.AddSimilarGroup(c.Line, ask, Settings, added.Catch());
    EXPECT_EQ(added.Done, c.Added);
    EXPECT_EQ(view.Asked, c.Asked);
    EXPECT_EQ(Store.GroupCount(), c.Added ? 2 : 1);
    if (c.Added) {
        // The added group is saved after alt.listed, enabled with pointer 0.
        EXPECT_EQ(Key(1), "comp.x 1 0");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GroupCommandsSimilar,
    ::testing::Values(
        SimilarCase{"Yes",
                    "comp.x: 3",
                    {ANSWER_YES},
                    true,
                    {{"Add comp.x to group list ?", "Confirm", BOX_YES_NO}}},
        SimilarCase{"No",
                    "comp.x: 3",
                    {ANSWER_NO},
                    false,
                    {{"Add comp.x to group list ?", "Confirm", BOX_YES_NO}}},
        SimilarCase{"AlreadyListed",
                    "*alt.listed: 2",
                    {ANSWER_YES},
                    false,
                    {{"Add alt.listed to group list ?", "Confirm", BOX_YES_NO},
                     {"alt.listed is already listed in the group list!", "Error!", BOX_OK}}},
        SimilarCase{"NoLine",
                    "",
                    {ANSWER_YES},
                    false,
                    {{"Please highlight a line in the listbox first", "error", BOX_OK}}},
        SimilarCase{"NoName",
                    "*: 4",
                    {ANSWER_YES},
                    false,
                    {{"Please highlight a line in the listbox first", "error", BOX_OK}}},
        SimilarCase{"UnusableName",
                    std::string("a\x01z: 1"),
                    {ANSWER_YES},
                    false,
                    {{std::string("Add a\x01z to group list ?"), "Confirm", BOX_YES_NO},
                     {std::string("a\x01z is not a usable group name"), "Error!", BOX_OK}}}),
    [](const auto& info) { return std::string(info.param.Label); });

// ---- the browse dialog ----

TEST(BrowseDialog, FreshListButtonAsksThenForgetsTheDate) {
    test::TTempDir dir;
    TNewsrcList newsrc(dir.Path());
    // The clock is fixed at 86400 seconds, so the date the listing records is predictable.
    newsrc.SetClock([] { return time_t{86400}; });
    newsrc.BeginRequest();
    newsrc.AddNewsrcLine("a.b");
    // Ending a successful listing writes the newsrc file, which the assertion below requires.
    newsrc.EndListing(true);
    ASSERT_EQ(access(newsrc.Path().c_str(), F_OK), 0);

    // No scripted answers, so the OK/Cancel question gets the safe answer. The request reports
    // false and keeps both the date and the file.
    TScriptedView cancel;
    TQuestionQueue askCancel(cancel);
    TOutcome cancelled;
    TGroupCommands::RequestFreshNewsrc(newsrc, askCancel, cancelled.Catch());
    EXPECT_EQ(cancelled.Done, false);
    EXPECT_EQ(newsrc.Date(), "700102");
    EXPECT_EQ(access(newsrc.Path().c_str(), F_OK), 0);

    // Two OKs: one confirms the request, one acknowledges the closing box.
    TScriptedView ok({ANSWER_OK, ANSWER_OK});
    TQuestionQueue askOk(ok);
    TOutcome requested;
    TGroupCommands::RequestFreshNewsrc(newsrc, askOk, requested.Catch());
    EXPECT_EQ(requested.Done, true);
    EXPECT_EQ(ok.Asked, (std::vector<TAsked>{
                            {"This will cause a new Newsgroup List to be downloaded from your "
                             "server",
                             "Confirm", BOX_OK_CANCEL},
                            {"The new Newsgroup List will be downloaded next time you <connect> "
                             "to your server",
                             "Done!", BOX_OK}}));
    // The date is forgotten, the list counts as not loaded this run, and the file is removed, so
    // the next connection fetches a new list.
    EXPECT_EQ(newsrc.Date(), "");
    EXPECT_FALSE(newsrc.LoadedThisRun());
    EXPECT_NE(access(newsrc.Path().c_str(), F_OK), 0);
}

}  // namespace
}  // namespace zorvex
