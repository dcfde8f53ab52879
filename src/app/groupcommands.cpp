/*
 * Carries out the user's group-list commands on the group table: adding, deleting, enabling,
 * moving, sorting and adding a group picked from a browse line. Each command saves the group list
 * through the settings store once it has changed something. Commands that need confirmation put a
 * question on the queue and finish inside the answer callback, which reports its outcome through
 * done. Table edits go through ChangeTable, so an installed TableGuard wraps each of them. A
 * question may stay open while the download goes on, so the delete answer finds its groups again
 * by name and checks the busy group once more.
 */
#include "app/groupcommands.h"

#include "app/settings.h"
#include "library/ascii.h"
#include "nntp/newsrc.h"

namespace zorvex {

bool TGroupCommands::SaveThrough(TGroupList::TSaveMode mode, TSettingsStore& settings) {
    // Both save commands share this path: the group list receives the mode and a callback that
    // saves through the settings store with SAVE_GROUP_LIST, and its result is returned.
    return Groups.SaveThrough(mode, [&settings] { return settings.SaveWithSet(SAVE_GROUP_LIST); });
}

bool TGroupCommands::SavePointers(TSettingsStore& settings) {
    return SaveThrough(TGroupList::SAVE_CHANGED_POINTERS, settings);
}

bool TGroupCommands::SaveGroupList(TSettingsStore& settings) {
    return SaveThrough(TGroupList::SAVE_WHOLE_LIST, settings);
}

// ---- the group commands ----

int TGroupCommands::AddGroups(const std::vector<std::string>& names, TSettingsStore& settings,
                              std::vector<std::string>* refused) {
    // The list is saved only when at least one name was added; refused, when given, is handed on
    // to AddNames.
    int added = Groups.AddNames(names, refused);
    if (added > 0) SaveGroupList(settings);
    return added;
}

// With no TableGuard the change runs at once; with one, the guard is given the change to run.
void TGroupCommands::ChangeTable(const std::function<void()>& change) {
    if (TableGuard)
        TableGuard(change);
    else
        change();
}

namespace {

const char* const BUSY_GROUP =
    "You cannot delete the group that is currently downloading (disconnect or use <Jump-To> to "
    "change)";

// True when any chosen index refers to group; a null group, with nothing downloading, never
// matches.
bool Holds(TNewsStore& table, const std::vector<int>& chosen, const TNewsGroup* group) {
    if (!group) return false;
    for (int i : chosen)
        if (table.GetGroup(i) == group) return true;
    return false;
}

}  // namespace

void TGroupCommands::DeleteGroups(const std::vector<int>& selection,
                                  const TDownloading& downloading, TQuestionQueue& ask,
                                  TSettingsStore& settings, TCommandDone done) {
    std::vector<int> chosen = Groups.ValidSelection(selection);
    // Only valid indices are kept; when none is left, failure is reported at once and no question
    // is asked.
    if (chosen.empty()) return Report(done, false);
    TNewsStore& table = Groups.Store();
    // The group being downloaded cannot be deleted; an empty downloading function counts no group
    // as busy.
    if (Holds(table, chosen, downloading ? downloading() : nullptr)) {
        ask.Tell(BUSY_GROUP, "Error");
        return Report(done, false);
    }
    // A single group is named in the question, several are counted: three groups give "Delete 3
    // groups ?".
    std::string question =
        chosen.size() == 1
            ? "Delete NewsGroup " + std::string(table.GetGroup(chosen[0])->Name) + " ?"
            : "Delete " + std::to_string(chosen.size()) + " groups ?";
    // Indices move when the table changes; names do not.
    std::vector<std::string> names;
    for (int i : chosen) names.emplace_back(table.GetGroup(i)->Name);
    ask.Ask(std::move(question), "Confirm", BOX_YES_NO,
            Alive.Bind([this, names, downloading, &ask, &settings, done](TBoxAnswer answer) {
                if (answer != ANSWER_YES) return Report(done, false);
                TNewsStore& now = Groups.Store();
                std::vector<int> found;
                for (const std::string& name : names) {
                    // Groups removed while the question was open are skipped; when none is found,
                    // nothing is deleted.
                    int index = now.IndexOfGroup(name.c_str());
                    if (index >= 0) found.push_back(index);
                }
                if (found.empty()) return Report(done, false);
                // The walk may have reached one of them while the question was open.
                if (Holds(now, found, downloading ? downloading() : nullptr)) {
                    ask.Tell(BUSY_GROUP, "Error");
                    return Report(done, false);
                }
                // The indices were looked up inside the answer, just before the deletion, so they
                // match the table as it is now.
                ChangeTable([&] { Groups.DeleteSelection(found); });
                SaveGroupList(settings);
                Report(done, true);
            }));
}

void TGroupCommands::ToggleEnabled(const std::vector<int>& selection, TSettingsStore& settings) {
    // The list is saved only when ToggleEnabled reports a change.
    if (Groups.ToggleEnabled(selection)) SaveGroupList(settings);
}

bool TGroupCommands::Promote(int index, TQuestionQueue& ask, TSettingsStore& settings) {
    TNewsStore& table = Groups.Store();
    // An index out of range fails without a message; the first group gets one, as it has no place
    // above it.
    if (index < 0 || index >= table.GroupCount()) return false;
    if (index == 0) {
        ask.Tell("You cannot promote the first group", "Error");
        return false;
    }
    // The move goes through ChangeTable, then the whole list is saved.
    ChangeTable([&] { table.MoveGroupUp(index); });
    SaveGroupList(settings);
    return true;
}

bool TGroupCommands::Demote(int index, TQuestionQueue& ask, TSettingsStore& settings) {
    TNewsStore& table = Groups.Store();
    if (index < 0 || index >= table.GroupCount()) return false;
    // The last index cannot move down: with 5 groups, index 4 is refused.
    if (index == table.GroupCount() - 1) {
        ask.Tell("You cannot demote the last group", "Error");
        return false;
    }
    ChangeTable([&] { table.MoveGroupDown(index); });
    SaveGroupList(settings);
    return true;
}

void TGroupCommands::Sort(TQuestionQueue& ask, TSettingsStore& settings, TCommandDone done) {
    ask.Ask("Sort the newsgroup listing?", "Confirm", BOX_YES_NO,
            Alive.Bind([this, &settings, done](TBoxAnswer answer) {
                if (answer != ANSWER_YES) return Report(done, false);
                ChangeTable([this] { Groups.Store().SortGroups(); });
                SaveGroupList(settings);
                Report(done, true);
            }));
}

// ---- message pointers ----

bool TGroupCommands::CopyLast(const TNewsGroup& group, TQuestionQueue& ask, TArticleNo* field) {
    // Last is taken only once the group has been scanned (Done); before that, field is left
    // unchanged and false is returned.
    if (!group.Done) {
        ask.Tell("This group has not been scanned yet, so the highest message isn't known.",
                 "Sorry!");
        return false;
    }
    *field = group.Last;
    return true;
}

// ---- similar groups and the browse dialog ----

void TGroupCommands::AddSimilarGroup(std::string_view line, TQuestionQueue& ask,
                                     TSettingsStore& settings, TCommandDone done) {
    // A leading '*' is dropped and the name ends at the first ':', blanks trimmed: "*alt.test: 12"
    // gives "alt.test"; with no ':' the whole line is kept.
    if (!line.empty() && line.front() == '*') line.remove_prefix(1);
    std::string name(TrimBlanks(line.substr(0, line.find(':'))));
    if (name.empty()) {
        ask.Tell("Please highlight a line in the listbox first", "error");
        return Report(done, false);
    }
    // Whether it is listed is asked with the answer: it may have been
    // added while the question was open.
    ask.Ask("Add " + name + " to group list ?", "Confirm", BOX_YES_NO,
            Alive.Bind([this, name, &ask, &settings, done](TBoxAnswer answer) {
                if (answer != ANSWER_YES) return Report(done, false);
                TNewsStore& table = Groups.Store();
                if (table.IndexOfGroup(name.c_str()) >= 0) {
                    ask.Tell(name + " is already listed in the group list!", "Error!");
                    return Report(done, false);
                }
                // AddGroups returns how many names were added, so 1 means success; otherwise the
                // message is chosen by table size: full at MAXNEWSGROUPS, else the name was
                // refused.
                if (AddGroups({name}, settings) == 1) return Report(done, true);
                ask.Tell(table.GroupCount() >= MAXNEWSGROUPS
                             ? "The group list is full: " + name + " was not added"
                             : name + " is not a usable group name",
                         "Error!");
                Report(done, false);
            }));
}

void TGroupCommands::RequestFreshNewsrc(TNewsrcList& newsrc, TQuestionQueue& ask,
                                        TCommandDone done) {
    // newsrc and ask are captured by reference and this callback is not wrapped by Alive.Bind, so
    // both must outlive the question; RequestFresh runs only on OK.
    ask.Ask("This will cause a new Newsgroup List to be downloaded from your server", "Confirm",
            BOX_OK_CANCEL, [&newsrc, &ask, done](TBoxAnswer answer) {
                if (answer != ANSWER_OK) return Report(done, false);
                ask.Tell(
                    "The new Newsgroup List will be downloaded next time you <connect> to your "
                    "server",
                    "Done!");
                newsrc.RequestFresh();
                Report(done, true);
            });
}

}  // namespace zorvex
