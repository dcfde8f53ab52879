// The received-file list: files filed by group and all together, the
// window's lines with their counts and totals, files the driver deleted
// (listed in files.bbs, filed nowhere) and the window's Delete.
#include "extras/receivedfiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "support/files.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using test::Exists;
using test::ReadFile;
using test::WriteFile;
using Lines = std::vector<std::string>;
using Ids = std::vector<TReceivedId>;

Lines TextsOf(const std::vector<TReceivedEntryLine>& lines) {
    Lines out;
    for (const auto& l : lines) out.push_back(l.Text);
    return out;
}

class ReceivedFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(Home.Path().empty());
        Header.Subject = "the post";
    }
    std::string Dl() const { return Home.Path() + "/"; }
    // A file as the driver finishes it; it is written when not deleted.
    TReceivedFile Finished(const std::string& group, const std::string& name, int64_t size,
                           TReceivedResult result = RECEIVED_OK, bool deleted = false) {
        TReceivedFile f;
        f.GroupName = group;
        f.Directory = Dl();
        f.FileName = name;
        f.Size = size;
        f.Result = result;
        f.Deleted = deleted;
        f.Header = &Header;
        f.Article = 42;
        f.MessageId = "<42@test>";
        if (!deleted) WriteFile(Dl() + name, std::string(static_cast<size_t>(size), 'x'));
        return f;
    }
    TReceivedId FileOk(const std::string& group, const std::string& name, int64_t size,
                       TReceivedResult result = RECEIVED_OK) {
        TReceivedFiles::TFiled filed = List.File(Finished(group, name, size, result));
        EXPECT_TRUE(filed.Id.has_value()) << name;
        return filed.Id.value_or(0);
    }

    test::TTempDir Home;
    THeader Header{};
    TReceivedFiles List;
};

TEST_F(ReceivedFilesTest, FilesAreKeptByGroupAndAllTogetherInFilingOrder) {
    EXPECT_EQ(TextsOf(List.EntryLines()), Lines{" [Master List]: 0 files, 0k bytes"});

    const TReceivedId a = FileOk("alt.b.x", "a.jpg", 1023);
    const TReceivedId b = FileOk("alt.b.y", "b.jpg", 2048, RECEIVED_INCOMPLETE);
    const TReceivedId c = FileOk("alt.b.x", "c.jpg", 3000, RECEIVED_ERROR);

    EXPECT_EQ(List.Master().Files, (Ids{a, b, c}));
    // Totals are in bytes; the window shows whole kilobytes, cut down.
    EXPECT_EQ(List.Master().TotalBytes, 6071);
    const auto entries = List.EntryLines();
    EXPECT_EQ(TextsOf(entries),
              (Lines{" [Master List]: 3 files, 5k bytes", "alt.b.x: 2 files, 3k bytes",
                     "alt.b.y: 1 files, 2k bytes"}));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].Entry, RECEIVED_MASTER);
    EXPECT_EQ(List.Entry(entries[1].Entry)->Files, (Ids{a, c}));
    EXPECT_EQ(List.Entry(entries[2].Entry)->Files, Ids{b});
    EXPECT_EQ(List.Entry(99), nullptr);
    EXPECT_EQ(List.Entry(-2), nullptr);

    // A node keeps what the window's Info and View need.
    const TReceivedFile* file = List.Find(b);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GroupName, "alt.b.y");
    EXPECT_EQ(file->Result, RECEIVED_INCOMPLETE);
    EXPECT_EQ(file->Header, &Header);
    EXPECT_EQ(file->Article, 42);
    EXPECT_EQ(file->MessageId, "<42@test>");
    EXPECT_EQ(List.FileLine(a), Dl() + "a.jpg");
    EXPECT_EQ(List.Find(c + 1), nullptr);
    EXPECT_EQ(List.FileLine(c + 1), "");
}

// Ids and entries stay what they were however many files follow.
TEST_F(ReceivedFilesTest, ReferencesStayValidAsTheListGrows) {
    const TReceivedId first = FileOk("g", "first.bin", 1);
    const TReceivedFile* node = List.Find(first);
    for (int i = 0; i < 2000; ++i) {
        TReceivedFile f;
        f.GroupName = "g" + std::to_string(i % 7);
        f.FileName = "n.bin";
        List.File(f);
    }
    EXPECT_EQ(List.Find(first), node);
    EXPECT_EQ(node->FileName, "first.bin");
    EXPECT_EQ(List.Master().Count, 2001);
    EXPECT_EQ(List.Entry(0)->Name, "g");
    EXPECT_EQ(List.Entry(0)->Files.front(), first);
}

// A file the driver removed (possible virus, incomplete under
// deleteincomplete) gets its listing line but is filed nowhere.
TEST_F(ReceivedFilesTest, AFileTheDriverDeletedIsListedButNotFiled) {
    TFilesBbsOptions o;
    o.Format = 1;
    List.SetListing(o);
    FileOk("g", "ok.jpg", 100);
    for (TReceivedResult result : {RECEIVED_POSSIBLE_VIRUS, RECEIVED_INCOMPLETE}) {
        SCOPED_TRACE(result);
        TReceivedFiles::TFiled filed =
            List.File(Finished("g", "evil.jpg", 5000, result, /*deleted=*/true));
        EXPECT_FALSE(filed.Id.has_value());
    }
    EXPECT_EQ(ReadFile(Dl() + "files.bbs"),
              "ok.jpg the post\nevil.jpg the post\nevil.jpg the post\n");
    EXPECT_EQ(TextsOf(List.EntryLines()),
              (Lines{" [Master List]: 1 files, 0k bytes", "g: 1 files, 0k bytes"}));
    EXPECT_EQ(List.Master().Files.size(), 1u);
}

TEST_F(ReceivedFilesTest, DeleteRemovesTheFileAndKeepsItListed) {
    const TReceivedId a = FileOk("g", "a.jpg", 2048);
    const TReceivedId b = FileOk("g", "b.jpg", 1024);
    EXPECT_EQ(List.DeleteQuestion(a), "Confirm deletion of \"" + Dl() + "a.jpg\" ? ");
    std::string error;
    ASSERT_TRUE(List.Delete(a, &error)) << error;
    EXPECT_FALSE(Exists(Dl() + "a.jpg"));
    EXPECT_TRUE(Exists(Dl() + "b.jpg"));
    EXPECT_EQ(List.Find(a)->Result, RECEIVED_USER_DELETED);
    EXPECT_EQ(List.FileLine(a), "[del] " + Dl() + "a.jpg");
    EXPECT_EQ(List.FileLine(b), Dl() + "b.jpg");
    // Still counted: the window lists it, marked.
    EXPECT_EQ(TextsOf(List.EntryLines()),
              (Lines{" [Master List]: 2 files, 3k bytes", "g: 2 files, 3k bytes"}));

    // Deleted once is deleted: a later download of the name is not touched.
    WriteFile(Dl() + "a.jpg", "a newer file");
    EXPECT_TRUE(List.Delete(a, &error));
    EXPECT_EQ(ReadFile(Dl() + "a.jpg"), "a newer file");
}

TEST_F(ReceivedFilesTest, DeleteThatCannotBeDoneSaysWhyAndChangesNothing) {
    const TReceivedId gone = FileOk("g", "gone.jpg", 10);
    const TReceivedId stuck = FileOk("g", "stuck", 10);
    // Gone already (the user removed it, or the user abort did): deleted.
    ASSERT_EQ(unlink((Dl() + "gone.jpg").c_str()), 0);
    std::string error;
    EXPECT_TRUE(List.Delete(gone, &error)) << error;
    EXPECT_EQ(List.Find(gone)->Result, RECEIVED_USER_DELETED);

    // Something that unlink refuses, whoever runs the test.
    ASSERT_EQ(unlink((Dl() + "stuck").c_str()), 0);
    ASSERT_EQ(mkdir((Dl() + "stuck").c_str(), 0755), 0);
    EXPECT_FALSE(List.Delete(stuck, &error));
    EXPECT_NE(error.find("Unable to delete " + Dl() + "stuck ("), std::string::npos) << error;
    EXPECT_EQ(List.Find(stuck)->Result, RECEIVED_OK);
    EXPECT_EQ(List.FileLine(stuck), Dl() + "stuck");

    error.clear();
    EXPECT_FALSE(List.Delete(stuck + 1, &error));
    EXPECT_EQ(error, RECEIVED_NO_DATA);
}

// Without renamedupes a later download takes an earlier one's name: the file
// there is the later one, and deleting the earlier entry must not remove it.
TEST_F(ReceivedFilesTest, AnEntryWhoseNameALaterDownloadTookDeletesNothing) {
    const TReceivedId first = FileOk("g", "same.jpg", 10);
    const TReceivedId second = FileOk("h", "same.jpg", 20);
    std::string error;
    EXPECT_FALSE(List.Delete(first, &error));
    EXPECT_NE(error.find("a later download has that name now"), std::string::npos) << error;
    EXPECT_TRUE(Exists(Dl() + "same.jpg"));
    EXPECT_EQ(List.Find(first)->Result, RECEIVED_OK);
    // The later one is the file on the disk, and goes.
    EXPECT_TRUE(List.Delete(second, &error)) << error;
    EXPECT_FALSE(Exists(Dl() + "same.jpg"));
}

// A post that brings a file of the listing's name: the download stays as
// it came, and the listing's lines are left out, said once.
TEST_F(ReceivedFilesTest, ADownloadedFileOfTheListingsNameIsNotAppendedTo) {
    TFilesBbsOptions o;
    o.Format = 1;
    List.SetListing(o);
    TReceivedFiles::TFiled own = List.File(Finished("g", "files.bbs", 7));
    EXPECT_NE(own.Note.find("is a downloaded file"), std::string::npos) << own.Note;
    TReceivedFiles::TFiled next = List.File(Finished("g", "a.jpg", 3));
    EXPECT_EQ(next.Note, "");
    EXPECT_EQ(ReadFile(Dl() + "files.bbs"), std::string(7, 'x'));
    EXPECT_EQ(List.Master().Count, 2);
}

// The "Picture Information" text of a file, with the header fields its
// article had; a field it lacked reads "null", a filed node "n/a".
TEST_F(ReceivedFilesTest, InformationNamesTheArticleAndTheFile) {
    setenv("TZ", "UTC", 1);
    tzset();
    struct TCase {
        const char* Name;
        const char* Subject;
        const char* Poster;
        const char* Host;
        uint32_t Date;
        const char* MessageId;
        std::string Want;
    };
    const TCase cases[] = {
        {"every field", "pics - cat.jpg (1/1)", "ann@example.org", "host.example", 31536000,
         "<42@test>",
         "Newsgroup: alt.pics\nMessage number: 42\nMessage identifier: <42@test>\n"
         "Subject: pics - cat.jpg (1/1)\nPoster: ann@example.org\nFile name: $DLcat.jpg\n"
         "Date: 1971-01-01 00:00:00\nLines: 17\nPosting host: host.example"},
        {"no date, no host, filed node", "s", "p", nullptr, 0, "n/a",
         "Newsgroup: alt.pics\nMessage number: 42\nMessage identifier: n/a\nSubject: s\n"
         "Poster: p\nFile name: $DLcat.jpg\nDate: \nLines: 17\nPosting host: null"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TReceivedFiles list;
        THeader header{};
        header.Subject = c.Subject;
        header.Poster = c.Poster;
        header.PostingHost = c.Host;
        header.Date = c.Date;
        header.Lines = 17;
        TReceivedFile f = Finished("alt.pics", "cat.jpg", 10);
        f.Header = &header;
        f.MessageId = c.MessageId;
        const std::optional<TReceivedId> id = list.File(f).Id;
        ASSERT_TRUE(id.has_value());
        std::string want = c.Want;
        want.replace(want.find("$DL"), 3, Dl());
        EXPECT_EQ(list.Information(*id), want);
    }
    EXPECT_EQ(List.Information(99), "");
}

// The window draws again when the revision moved: every file filed and
// every deletion moves it, nothing else does.
TEST_F(ReceivedFilesTest, RevisionMovesWithWhatTheWindowShows) {
    const uint64_t start = List.Revision();
    const TReceivedId a = FileOk("g", "a.jpg", 3);
    const TReceivedId b = FileOk("g", "a.jpg", 4);  // takes a's name
    EXPECT_EQ(List.Revision(), start + 2);
    List.File(Finished("g", "gone.jpg", 5, RECEIVED_POSSIBLE_VIRUS, true));
    EXPECT_EQ(List.Revision(), start + 2);
    std::string error;
    EXPECT_FALSE(List.Delete(a, &error));  // refused: b has the name now
    EXPECT_FALSE(List.Delete(77, &error));
    EXPECT_EQ(List.Revision(), start + 2);
    EXPECT_TRUE(List.Delete(b, &error)) << error;
    EXPECT_EQ(List.Revision(), start + 3);
    EXPECT_TRUE(List.Delete(b, &error));  // already deleted: nothing new
    EXPECT_EQ(List.Revision(), start + 3);
}

}  // namespace
}  // namespace zorvex
