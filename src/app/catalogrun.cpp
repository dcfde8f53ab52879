/*
 * Catalogues each group's download directory as a chain of posted messages. Start resets the run.
 * NextGroup builds a TCatalog for the next group that has pictures and posts the first cell
 * message. OnMessage then steps that catalog one cell per message, until Step returns false and
 * the main window is posted MSG_CATALOG_NEXT_STEP to ask for the next group. A picture that wants
 * a key goes through AskKey, which posts no cell until the answer comes. A non-null Loop marks the
 * run as live; Finish and Cancel clear it and detach this object from the loop.
 */
#include "app/catalogrun.h"

#include "app/messages.h"
#include "app/settings.h"
#include "app/view.h"
#include "library/profile.h"

namespace zorvex {

TCatalogRun::TCatalogRun(TStatusSink& status, TNewsView& view, TQuestionQueue& ask,
                         TPictureKeyring& keyring)
    : Status(status), View(view), Ask(ask), Keyring(keyring) {}

TCatalogRun::~TCatalogRun() {
    if (Loop) Loop->Detach(this);
}

// Cancel runs first, so a second Start drops any catalog still being drawn; Pages is cleared, so
// PagesWritten covers this run only.
void TCatalogRun::Start(TEventLoop& loop, TMessageTarget& mainWindow, TCatalogRunSetup setup) {
    Cancel();
    Loop = &loop;
    Main = &mainWindow;
    Setup = std::move(setup);
    Index = 0;
    Pages.clear();
}

bool TCatalogRun::NextGroup() {
    Current.reset();
    while (Loop) {
        // With OneDirectory only the first group is tried: once Index passes 0 the run finishes,
        // even when that first group had no pictures.
        if (Index >= Setup.Groups.size() || (Setup.OneDirectory && Index > 0)) {
            Finish();
            return false;
        }
        const TCatalogGroup& group = Setup.Groups[Index++];
        std::vector<TCatalogPicture> pictures = ListCatalogPictures(group.Directory);
        if (pictures.empty()) continue;

        // The settings are loaded again for each group, so a change between groups reaches the
        // next catalog; a failed load is only reported and the catalog is still made.
        TProfile profile;
        if (!profile.Load(Setup.SettingsPath))
            Status.PrintStatus("Cannot read " + Setup.SettingsPath +
                               ": the catalog takes the default settings");
        TCatalogSettings settings;
        settings.Read(profile, Setup.SystemFont);
        Status.PrintStatus("Generating Catalogs: " + group.Name);
        TCatalogOwner& owner = *this;
        Current = std::make_unique<TCatalog>(settings, std::move(pictures), group.Directory, 1,
                                             owner, Keyring, Setup.Key, std::time(nullptr));
        ++CurrentSerial;
        Loop->Post(this, MSG_CELL, 0, 0);
        return true;
    }
    return false;
}

void TCatalogRun::OnMessage(const TMessage& msg) {
    // A cell message that arrives after Cancel, or after the catalog finished, finds Current or
    // Loop empty and is dropped.
    if (msg.Msg != MSG_CELL || !Current || !Loop) return;
    // True from Step means cells remain; a non-empty KeyWanted means the catalog waits on a key,
    // so AskKey replaces the next cell post.
    if (Current->Step()) {
        if (Current->KeyWanted().empty())
            Loop->Post(this, MSG_CELL, 0, 0);
        else
            AskKey();
        return;
    }
    // The finished catalog is released before the main window is told, so NextGroup starts from an
    // empty Current.
    Current.reset();
    Loop->Post(Main, MSG_CATALOG_NEXT_STEP, 0, 0);
}

void TCatalogRun::Cancel() {
    if (Current) Current->Cancel();
    Current.reset();
    Finish();
}

void TCatalogRun::Finish() {
    if (Loop) Loop->Detach(this);
    Loop = nullptr;
}

void TCatalogRun::PageStarted(const std::string& file, int, int) {
    View.CatalogPageStarted(file);
}

void TCatalogRun::PageWritten(const std::string& file) {
    Pages.push_back(file);
}

void TCatalogRun::PictureFailed(const std::string&, const std::string& message) {
    Status.PrintStatus(message);
}

void TCatalogRun::Problem(const std::string& message) {
    Status.PrintStatus(message);
}

void TCatalogRun::AskKey() {
    // No next cell is posted until the answer: the run waits, the loop not.
    Ask.AskText("Encryption Key Required!", "The key for " + Current->KeyWanted(),
                SETTINGS_NAME_MAX,
                Alive.Bind([this, serial = CurrentSerial](std::optional<std::string> key) {
                    // Cancelled, or on to another catalog, while it was open.
                    if (!Loop || !Current || serial != CurrentSerial) return;
                    // An empty optional, when the question was dismissed, is handed to the catalog
                    // as well, and the catalog decides what a missing key means.
                    Current->AnswerKey(std::move(key));
                    Loop->Post(this, MSG_CELL, 0, 0);
                }));
}

}  // namespace zorvex
