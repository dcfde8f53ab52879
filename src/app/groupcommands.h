// groupcommands: the group-list commands as the user gives them. Each asks
// its questions through the question queue, goes on when the answer comes
// and saves what it changed through the settings store, whose peers must
// pass WriteGroupList on to the list. The list, its [grouplist] keys and
// its plain edits are nntp/grouplist's.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/questions.h"
#include "nntp/grouplist.h"

namespace zorvex {

class TNewsrcList;
class TSettingsStore;

class TGroupCommands {
  public:
    explicit TGroupCommands(TGroupList& list) : Groups(list) {}

    TGroupList& List() { return Groups; }

    // Every change of the table's order or size runs inside the guard, so
    // the walk keeps its place (the app passes TNewsIo::ChangeGroupTable).
    using TTableGuard = std::function<void(const std::function<void()>& change)>;
    void SetTableGuard(TTableGuard guard) { TableGuard = std::move(guard); }
    // The group being downloaded, null when none; asked again when an
    // answer comes, since the run goes on while a question is open.
    using TDownloading = std::function<const TNewsGroup*()>;

    // Save through the settings store. True only when the list reached the
    // file; pointers count as saved only then.
    bool SavePointers(TSettingsStore& settings);
    bool SaveGroupList(TSettingsStore& settings);

    // ---- each change saves the whole list ----

    // TGroupList::AddNames, then a save when any was added.
    int AddGroups(const std::vector<std::string>& names, TSettingsStore& settings,
                  std::vector<std::string>* refused = nullptr);
    // Asks, then deletes the selected groups; done tells whether any went.
    // Refused when the selection holds the group being downloaded. The
    // groups are found again by name when the answer comes: one deleted
    // meanwhile is no longer in the way.
    void DeleteGroups(const std::vector<int>& selection, const TDownloading& downloading,
                      TQuestionQueue& ask, TSettingsStore& settings, TCommandDone done = {});
    void ToggleEnabled(const std::vector<int>& selection, TSettingsStore& settings);
    bool Promote(int index, TQuestionQueue& ask, TSettingsStore& settings);
    bool Demote(int index, TQuestionQueue& ask, TSettingsStore& settings);
    // Asks, then sorts; done tells whether it did.
    void Sort(TQuestionQueue& ask, TSettingsStore& settings, TCommandDone done = {});

    // The message-pointers dialog's copy-last button: the last article
    // number, or a note that the group was not scanned yet.
    static bool CopyLast(const TNewsGroup& group, TQuestionQueue& ask, TArticleNo* field);

    // The similar-groups dialog's Add for one of the tally's lines; done
    // tells whether the group was added.
    void AddSimilarGroup(std::string_view line, TQuestionQueue& ask, TSettingsStore& settings,
                         TCommandDone done = {});
    // The browse dialog's fresh-list button; done tells whether the fresh
    // list was requested.
    static void RequestFreshNewsrc(TNewsrcList& newsrc, TQuestionQueue& ask,
                                   TCommandDone done = {});

  private:
    bool SaveThrough(TGroupList::TSaveMode mode, TSettingsStore& settings);
    void ChangeTable(const std::function<void()>& change);

    TGroupList& Groups;
    TTableGuard TableGuard;
    TAnswerGuard Alive;
};

}  // namespace zorvex
