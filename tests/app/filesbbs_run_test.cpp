// Finished files as the program files them: [fbbs] read from the settings,
// the driver's record turned into the received list's, and a whole run
// against the scripted server that lists and files what it downloaded,
// with the Received Files window's Delete.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/driverreport.h"
#include "app/news.h"
#include "app/newsapp.h"
#include "app/settings.h"
#include "support/encoders.h"
#include "support/files.h"
#include "support/news_fixture.h"
#include "support/tempdir.h"

namespace zorvex::test {
namespace {

using Lines = std::vector<std::string>;
using namespace std::string_literals;

// FilesBbsOptionsFrom reads the settings as they are held in memory. Assigning FbbsFormat and
// FbbsName after LoadSettings is therefore enough for the second call to see them, with no save or
// reload in between.
TEST(FilesBbsOptionsFrom, DefaultsListNothingInFilesBbsAndValuesAreTaken) {
    TTempDir home;
    // The settings file sits under the temporary home, and the first expectations require that it
    // carries no [fbbs] values yet.
    TSettingsStore store(home.File("vantrel.ini"), TNoOtherSettingsKept::Instance());
    store.LoadSettings();
    TFilesBbsOptions o = FilesBbsOptionsFrom(store.Settings());
    EXPECT_EQ(o.Format, 0);
    EXPECT_EQ(o.Name, "files.bbs");

    store.Settings().FbbsFormat = 4;
    // A full path with slashes must come back exactly as given, not reduced to its last component.
    store.Settings().FbbsName = "/srv/bbs/all.bbs";
    o = FilesBbsOptionsFrom(store.Settings());
    EXPECT_EQ(o.Format, 4);
    EXPECT_EQ(o.Name, "/srv/bbs/all.bbs");
}

// Each row maps one driver result to the received list's result. The last row casts 17, a value
// with no named result, and expects RECEIVED_ERROR, so an unnamed value falls back to error rather
// than passing through.
TEST(ReceivedFileFrom, TakesTheRecordAndItsResult) {
    const struct {
        TFileResult From;
        TReceivedResult To;
    } cases[] = {
        {RESULT_RECEIVED, RECEIVED_OK},
        {RESULT_ERROR, RECEIVED_ERROR},
        {RESULT_INCOMPLETE, RECEIVED_INCOMPLETE},
        {RESULT_USER_ABORT, RECEIVED_USER_ABORT},
        {RESULT_POSSIBLE_VIRUS, RECEIVED_POSSIBLE_VIRUS},
        {RESULT_USER_DELETED, RECEIVED_USER_DELETED},
        {static_cast<TFileResult>(17), RECEIVED_ERROR},  // as its log tag says
    };
    // A single header is shared by every row, and the test compares its address. So
    // ReceivedFileFrom must keep the same pointer rather than copy the header.
    THeader header{};
    for (const auto& c : cases) {
        // Prints the source result as a number, so a failing row can be told apart in the output.
        SCOPED_TRACE(static_cast<int>(c.From));
        TCurrentFile file;
        file.MessageId = "<7@x>";
        file.GroupName = "a.b";
        file.Directory = "/dl/a.b/";
        file.FileName = "f.jpg";
        // 5000000000 is above 2^32 (4294967296), so this catches a size that is narrowed to 32
        // bits on the way through.
        file.Size = 5000000000;
        file.Result = c.From;
        file.Errors = 3;
        // The flag is true only in the virus row, so its copy is checked in both states.
        file.Deleted = c.From == RESULT_POSSIBLE_VIRUS;
        file.Header = &header;
        file.Article = 77;
        // Only Result is translated; every other field, including the error count and article
        // number, must arrive unchanged.
        const TReceivedFile r = ReceivedFileFrom(file);
        EXPECT_EQ(r.Result, c.To);
        EXPECT_EQ(r.MessageId, "<7@x>");
        EXPECT_EQ(r.GroupName, "a.b");
        EXPECT_EQ(r.Directory, "/dl/a.b/");
        EXPECT_EQ(r.FileName, "f.jpg");
        EXPECT_EQ(r.Size, 5000000000);
        EXPECT_EQ(r.Errors, 3);
        EXPECT_EQ(r.Deleted, c.From == RESULT_POSSIBLE_VIRUS);
        EXPECT_EQ(r.Header, &header);
        EXPECT_EQ(r.Article, 77);
    }
}

// 3 March 2007, noon UTC, as a news server dates it.
constexpr const char* POST_DATE = "Sat, 03 Mar 2007 12:00:00 +0000";

// Runs the whole program against a scripted server that serves one group with three single-part
// yEnc articles. The Names, Data and Subjects vectors line up by index and drive both the session
// and the expectations.
class FilesBbsRunTest : public NewsControlTest {
  protected:
    void SetUp() override {
        NewsControlTest::SetUp();
        // Keeps the caller's TZ, if there was one, so TearDown can restore it, or unset it when it
        // was absent.
        if (const char* old = std::getenv("TZ")) SavedZone = old;
        setenv("TZ", "UTC", 1);
        // tzset must follow setenv so the C library rereads TZ. With UTC pinned, the day taken
        // from POST_DATE is the same on every machine, and so is the date column of the listing.
        tzset();
        // A picture, a picture the JPEG check deletes, and one more file.
        Names = {"a.jpg", "evil.jpg", "notes.bin"};
        // Data[1] begins with fixed bytes followed by 500 noise bytes. Per the comment above, it
        // is the file the JPEG check deletes.
        Data = {Noise(1234, 1), "\xFF\xD8\xFF\xFE\x00\x01"s + Noise(500, 2), Noise(3000, 3)};
        Subjects = {"a nice picture (1/1)", "not so nice (1/1)", "some notes"};
    }
    void TearDown() override {
        // TZ is put back only after the base teardown, so anything done while the program shuts
        // down still sees UTC.
        NewsControlTest::TearDown();
        if (SavedZone)
            setenv("TZ", SavedZone->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

    // Builds one session in request order: reader mode, the GROUP reply "211 count first last
    // name" (with three files, "211 3 1 3 a.b"), then the overview, then one article per file.
    // Each overview line holds number, subject, poster, date, message id, empty references, 100
    // bytes and 10 lines.
    TScriptedServer::TSession Session() {
        const std::string n = std::to_string(Names.size());
        std::string overview = "224 overview follows\n";
        for (size_t i = 0; i < Names.size(); ++i)
            overview += std::to_string(i + 1) + "\t" + Subjects[i] + "\tposter\t" + POST_DATE +
                        "\t<" + std::to_string(i + 1) + "@test>\t\t100\t10\n";
        std::vector<TStep> steps = {kModeReader, TStep{"211 " + n + " 1 " + n + " a.b\n"},
                                    TStep{overview + ".\n"}};
        for (size_t i = 0; i < Names.size(); ++i)
            steps.push_back(TStep{YencArticle(static_cast<TArticleNo>(i + 1), Names[i], Data[i])});
        // kGreeting is sent before any step, when the client connects.
        return {kGreeting, steps};
    }
    // An ASSERT inside this helper only returns from the helper. The calling test carries on and
    // its own expectations report what went wrong.
    void Run(const std::string& fbbs) {
        Server.ServeSessions({Session()});
        // An empty argument still writes an [fbbs] header with no keys, which leaves every option
        // at its default.
        WriteIni("[fbbs]\n" + fbbs);
        StartApp(AutoExit());
        ASSERT_TRUE(RunUntilExited());
    }
    std::string Dl() { return Home.File("dl/"); }
    TReceivedFiles& Received() { return App->News().ReceivedFiles(); }
    // Counts the status lines that contain the text anywhere, so a test can demand a message
    // appeared exactly once.
    int StatusLinesWith(const std::string& text) {
        return static_cast<int>(
            std::count_if(View.Status.begin(), View.Status.end(),
                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    std::vector<std::string> Names, Subjects;
    std::optional<std::string> SavedZone;
};

TEST_F(FilesBbsRunTest, ADownloadRunListsEveryFinishedFileAndFilesTheKeptOnes) {
    // Format 5 lays out each line as the name padded to 12 characters, the size right-aligned in
    // 9, two spaces, the posting date, two spaces and the subject.
    Run("format=5\n");
    EXPECT_EQ(FileBytes(Dl() + "a.jpg"), Data[0]);
    // The deleted picture is gone from disk, yet the listing below still names it, with size 0.
    EXPECT_FALSE(Exists(Dl() + "evil.jpg"));
    // The check stops the picture before any of it is written: 0 bytes.
    EXPECT_EQ(FileBytes(Dl() + "files.bbs"),
              "a.jpg       "
              "     1234"
              "  03/03/07  a nice picture (1/1)\n"
              "evil.jpg    "
              "        0"
              "  03/03/07  not so nice (1/1)\n"
              "notes.bin   "
              "     3000"
              "  03/03/07  some notes\n");

    // The deleted picture is in the listing only.
    const TReceivedGroup& all = Received().Master();
    // Only kept files enter the received list: two of the three.
    ASSERT_EQ(all.Files.size(), 2u);
    EXPECT_EQ(Received().FileLine(all.Files[0]), Dl() + "a.jpg");
    EXPECT_EQ(Received().FileLine(all.Files[1]), Dl() + "notes.bin");
    const TReceivedFile* first = Received().Find(all.Files[0]);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->MessageId, "<1@test>");
    EXPECT_EQ(first->Article, 1);
    ASSERT_NE(first->Header, nullptr);
    // The header attached to the entry carries the subject taken from the overview line.
    EXPECT_STREQ(first->Header->Subject, "a nice picture (1/1)");
    std::vector<std::string> entries;
    for (const auto& e : Received().EntryLines()) entries.push_back(e.Text);
    // The totals add the two kept files: 1234 + 3000 = 4234 bytes, shown as 4k.
    EXPECT_EQ(entries, (Lines{" [Master List]: 2 files, 4k bytes", "a.b: 2 files, 4k bytes"}));
}

TEST_F(FilesBbsRunTest, FormatZeroFilesButListsNothing) {
    // Format stays at its default of 0, so files are still saved but no listing is written.
    Run("");
    EXPECT_EQ(FileBytes(Dl() + "a.jpg"), Data[0]);
    EXPECT_FALSE(Exists(Dl() + "files.bbs"));
    EXPECT_EQ(Received().Master().Count, 2);
}

TEST_F(FilesBbsRunTest, AnUnwritableListingIsToldOnceAndTheRunGoesOn) {
    // A plain file named "plain" stands where the listing's directory would be, so opening
    // plain/all.bbs must fail.
    WriteFile(Home.File("plain"), "a file where a directory should be\n");
    Run("format=1\nname=" + Home.File("plain") + "/all.bbs\n");
    EXPECT_EQ(FileBytes(Dl() + "a.jpg"), Data[0]);
    EXPECT_EQ(FileBytes(Dl() + "notes.bin"), Data[2]);
    // The failure is reported in exactly one status line, even though several files finish during
    // the run.
    EXPECT_EQ(StatusLinesWith("Unable to write the file listing " + Home.File("plain/all.bbs")), 1);
    EXPECT_EQ(Received().Master().Count, 2);
}

TEST_F(FilesBbsRunTest, DeleteAsksThenDeletesAndKeepsTheFileListed) {
    Run("");
    const TReceivedId picture = Received().Master().Files.at(0);
    const std::string path = Dl() + "a.jpg";
    // The exact text the view receives; it is asked once per attempt, twice in all below.
    const std::string question = "Confirm: Confirm deletion of \"" + path + "\" ? ";
    std::vector<bool> done;
    auto record = [&](bool d) { done.push_back(d); };

    // No answers scripted: the view says No.
    App->News().DeleteReceivedFileCommand(picture, record);
    // With no scripted answer the view answers No. The file stays, its result stays RECECEIVED_OK,
    // and the callback gets false.
    EXPECT_TRUE(Exists(path));
    EXPECT_EQ(Received().Find(picture)->Result, RECEIVED_OK);

    View.Answers = {ANSWER_YES};
    App->News().DeleteReceivedFileCommand(picture, record);
    EXPECT_FALSE(Exists(path));
    // After Yes the file is gone from disk, but its entry stays with a "[del] " prefix and the
    // master count is still 2.
    EXPECT_EQ(Received().FileLine(picture), "[del] " + path);
    EXPECT_EQ(Received().Master().Count, 2);
    EXPECT_EQ(std::count(View.Boxes.begin(), View.Boxes.end(), question), 2);

    // Without a selection, or with one the list does not hold, nothing is asked.
    View.Boxes.clear();
    // Neither of these calls asks a question. Each shows its own error box and calls back false.
    App->News().DeleteReceivedFileCommand(std::nullopt, record);
    App->News().DeleteReceivedFileCommand(picture + 100, record);
    EXPECT_EQ(View.Boxes, (Lines{"Error: Please select an entry in the file list first!",
                                 "Error: Unable to get listbox data"}));
    // One entry per call in order: No, Yes, no selection, unknown id.
    EXPECT_EQ(done, (std::vector<bool>{false, true, false, false}));
    // Only the selected entry's file is removed.
    EXPECT_TRUE(Exists(Dl() + "notes.bin"));
}

// Lockout and Info on a file of the window: its own article's fields and
// its own name, even when one article brought several files.
TEST_F(FilesBbsRunTest, LockoutAndInformationOfAReceivedFile) {
    // Files[1] is notes.bin, the third article, because the deleted picture never entered the
    // list. Its date is rendered from POST_DATE in UTC, and the overview gives no posting host,
    // hence "null".
    Run("");
    const TReceivedGroup& all = Received().Master();
    ASSERT_EQ(all.Files.size(), 2u);
    const TReceivedId notes = all.Files[1];
    EXPECT_EQ(Received().Information(notes),
              "Newsgroup: a.b\nMessage number: 3\nMessage identifier: <3@test>\n"
              "Subject: some notes\nPoster: poster\nFile name: " +
                  Dl() + "notes.bin\nDate: 2007-03-03 12:00:00\nLines: 10\nPosting host: null");

    std::vector<bool> done;
    auto record = [&](bool d) { done.push_back(d); };
    // The handler ticks only the File choice on the offered form. The expectations below then
    // require both the file lockout and the poster lockout to match.
    View.OnLockoutForm = [](TLockoutForm& form) { form.Choice.File = true; };
    App->News().LockoutReceivedFileCommand(notes, record);
    ASSERT_EQ(View.LockoutForms.size(), 1u);
    const TLockoutFields& offered = View.LockoutForms[0].Fields;
    EXPECT_EQ(offered.Poster, "poster");
    EXPECT_EQ(offered.Subject, "some notes");
    EXPECT_EQ(offered.File, "notes.bin");
    // The form's host is empty because the overview line carries none.
    EXPECT_EQ(offered.Host, "");
    EXPECT_TRUE(App->Lockouts().Matches(nullptr, LOCKOUT_FILE, "notes.bin"));
    EXPECT_TRUE(App->Lockouts().Matches(nullptr, LOCKOUT_POSTER, "poster"));

    // An id the list does not hold is said, and nothing is offered.
    View.Boxes.clear();
    // An id past anything the list holds gets the error box, and no form is shown.
    App->News().LockoutReceivedFileCommand(notes + 100, record);
    EXPECT_EQ(View.Boxes, (Lines{"Error: Unable to get listbox data"}));
    EXPECT_EQ(View.LockoutForms.size(), 1u);
    // The first call succeeded and the unknown id reported false.
    EXPECT_EQ(done, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace zorvex::test
