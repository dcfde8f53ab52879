// The header listing window's engine side: the marks of a header from the
// lockout, keyword and dupe lists, the refresh that lists and unlists
// headers, the Subject column's tags, the header log, and the user's
// decisions as flag changes the store's observers hear.
#include "app/headermarks.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dupe/dupetable.h"
#include "select/lockout.h"
#include "support/store_observer.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

// Per-header fields for Load. The defaults give a 100-line header with no cross-posts, no posting
// host and no flags, so each case overrides only the field it is about.
struct TFields {
    const char* Subject = "holiday.jpg (1/1)";
    const char* Poster = "poster@example.com";
    const char* Xref = nullptr;  // as the store keeps it: "a.b: c.d: "
    // A null here, as for Xref, leaves the header's field at Store.Null() rather than an interned
    // empty string.
    const char* Host = nullptr;
    int Lines = 100;
    // Written straight into the header after sorting, so a case can start from decision bits such
    // as HEADER_HANDLED without going through the marker.
    uint32_t Flags = 0;
};

// Each test gets a fresh store holding the loaded group a.b and a second group that is never
// loaded.
class HeaderMarksTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Pins the time zone so the dates written with +0000 come back as the 10:00 times the log
        // test expects on any machine.
        setenv("TZ", "UTC", 1);
        tzset();
        Group = Store.AddGroup("a.b");
        // Only its existence matters: one mark case puts a lockout under this name to show that
        // another group's list does not reach a.b.
        ASSERT_NE(Store.AddGroup("other.group"), nullptr);
    }

    // Loads headers numbered 1, 2, ... with these fields, sorted.
    void Load(const std::vector<TFields>& fields) {
        // Numbering starts at 1 and follows the order of the fields, which is how Find and the
        // expectations name headers.
        int n = 0;
        for (const TFields& f : fields) {
            ++n;
            std::ostringstream line;
            // Tab-separated overview fields: number, subject, poster, date, message id, empty
            // references, bytes and lines. The seconds are n % 10, so header 1 is 10:00:01 and
            // header 2 is 10:00:02; from the tenth header on they wrap.
            line << n << '\t' << f.Subject << '\t' << f.Poster << "\tThu, 01 Jan 2026 10:00:0"
                 << n % 10 << " +0000\t<m" << n << ">\t\t1000\t" << f.Lines;
            Store.AddOverviewLine(Group, line.str().c_str());
        }
        // Sorting builds the SortedHead and NumberNext chain that Find walks, so the second pass
        // can only run after it.
        Store.SortHeaders(Group);
        // Restarting the count pairs each field set with the header that was loaded from it.
        n = 0;
        for (const TFields& f : fields) {
            THeader* h = Find(++n);
            ASSERT_NE(h, nullptr);
            h->CrossPosts = f.Xref ? Store.Intern(f.Xref) : Store.Null();
            h->PostingHost = f.Host ? Store.Intern(f.Host) : Store.Null();
            // Set directly, not through the marker, so each case starts from exactly these bits.
            h->Flags = f.Flags;
        }
    }
    // Linear walk of the sorted chain. Returns nullptr for a number that was never loaded, which
    // callers assert against.
    THeader* Find(TArticleNo number) {
        for (THeader* h = Group->SortedHead; h; h = h->NumberNext)
            if (h->Number == number) return h;
        return nullptr;
    }
    // Flags in chain order, which the expectations read as header 1, 2, 3 and so on.
    std::vector<uint32_t> FlagsInOrder() {
        std::vector<uint32_t> out;
        for (THeader* h = Group->SortedHead; h; h = h->NumberNext) out.push_back(h->Flags);
        return out;
    }

    TNewsStore Store;
    // Members are built in declaration order, so the store exists before the lockout lists that
    // are given it.
    TLockoutLists Lockouts{Store};
    TDupeTables Dupes;
    TNewsGroup* Group = nullptr;
    // Declared after the store, the lockouts and the dupe tables because it is built from all
    // three.
    THeaderMarker Marker{Store, &Lockouts, &Dupes};
};

struct TMarkCase {
    const char* Name;
    const char* LockoutText;
    // Default options leave the file check off and MaxXref at 0, which the cases show to mean no
    // limit on groups.
    THeaderMarkOptions Options;
    TFields Fields;
    const char* SeenSubject;  // in the subject table (with the header's poster and lines)
    const char* SeenFile;     // in the file table
    // The exact result of MarksOf: only mark bits, never a decision bit taken from Fields.Flags.
    uint32_t Marks;
};

TEST_F(HeaderMarksTest, EachListSetsItsMark) {
    THeaderMarkOptions dupeFiles;
    dupeFiles.DupeFiles = true;
    THeaderMarkOptions maxXref2;
    maxXref2.MaxXref = 2;
    // Worked limits: with MaxXref 2, "a.b: c.d: e.f: " names three groups and gets
    // HEADER_TOO_MANY_XREF, while "a.b: c.d: " names two and gets nothing. A handled header gets
    // no dupe marks even when its subject or file is in a table.
    const std::vector<TMarkCase> cases = {
        {"nothing listed", "", {}, {}, nullptr, nullptr, 0},
        {"poster, All-Groups",
         "POSTER All-Groups 0 poster@example\n",
         {},
         {},
         nullptr,
         nullptr,
         HEADER_LOCKOUT_POSTER},
        {"subject, the group's own list",
         "SUBJECT a.b 0 holiday\n",
         {},
         {},
         nullptr,
         nullptr,
         HEADER_LOCKOUT_SUBJECT},
        {"another group's list does not count",
         "SUBJECT other.group 0 holiday\n",
         {},
         {},
         nullptr,
         nullptr,
         0},
        {"posting host",
         "HOST All-Groups 0 evil\n",
         {},
         {.Host = "evil.host"},
         nullptr,
         nullptr,
         HEADER_LOCKOUT_HOST},
        {"a cross-posted group",
         "XREF All-Groups 1 bad.group\n",
         {},
         {.Xref = "a.b: bad.group: "},
         nullptr,
         nullptr,
         HEADER_LOCKOUT_XREF},
        {"too many groups",
         "",
         maxXref2,
         {.Xref = "a.b: c.d: e.f: "},
         nullptr,
         nullptr,
         HEADER_TOO_MANY_XREF},
        {"as many groups as allowed", "", maxXref2, {.Xref = "a.b: c.d: "}, nullptr, nullptr, 0},
        {"maxxref 0: any number", "", {}, {.Xref = "a.b: c.d: e.f: "}, nullptr, nullptr, 0},
        {"keyword in the poster",
         "KEYWORDS All-Groups 0 poster@\n",
         {},
         {},
         nullptr,
         nullptr,
         HEADER_KEYWORD},
        {"keyword in the subject",
         "KEYWORDS a.b 0 holiday\n",
         {},
         {},
         nullptr,
         nullptr,
         HEADER_KEYWORD},
        {"keyword list without a hit", "KEYWORDS a.b 0 cats\n", {}, {}, nullptr, nullptr, 0},
        {"duplicate subject", "", {}, {}, "holiday.jpg (1/1)", nullptr, HEADER_DUPE_SUBJECT},
        {"duplicate subject of a handled header",
         "",
         {},
         {.Flags = HEADER_HANDLED},
         "holiday.jpg (1/1)",
         nullptr,
         0},
        {"duplicate file, check on", "", dupeFiles, {}, nullptr, "holiday.jpg", HEADER_DUPE_FILE},
        {"duplicate file, check off", "", {}, {}, nullptr, "holiday.jpg", 0},
        {"duplicate file of a handled header",
         "",
         dupeFiles,
         {.Flags = HEADER_HANDLED},
         nullptr,
         "holiday.jpg",
         0},
        {"several at once",
         "POSTER All-Groups 0 poster@\nSUBJECT All-Groups 0 holiday\n",
         {},
         {},
         "holiday.jpg (1/1)",
         nullptr,
         HEADER_LOCKOUT_POSTER | HEADER_LOCKOUT_SUBJECT | HEADER_DUPE_SUBJECT},
    };
    for (const TMarkCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Loading replaces the previous case's lists, so an empty text leaves no lockouts. The
        // keyword case without a hit depends on this, because the case before it listed "holiday".
        Lockouts.LoadFromText(c.LockoutText);
        TDupeTables dupes;  // empty for each case
        // A local marker bound to the fresh tables, so no case sees another case's dupes.
        THeaderMarker marker(Store, &Lockouts, &dupes);
        Load({c.Fields});
        THeader* h = Find(1);
        ASSERT_NE(h, nullptr);
        if (c.SeenSubject) {
            // A copy that differs only in subject, so the table entry has this header's poster and
            // line count, as the SeenSubject field describes.
            THeader seen = *h;
            seen.Subject = c.SeenSubject;
            dupes.AddSubject(seen);
        }
        if (c.SeenFile) dupes.AddFile(c.SeenFile, *h);
        marker.SetOptions(c.Options);
        // Ages are taken before the lookup to show that MarksOf does not count as a use of either
        // table.
        const int32_t subjectAge = dupes.Subjects().AgeCounter();
        const int32_t fileAge = dupes.Files().AgeCounter();
        EXPECT_EQ(marker.MarksOf(*Group, *h), c.Marks);
        // The window looks only: the tables' ages stay.
        EXPECT_EQ(dupes.Subjects().AgeCounter(), subjectAge);
        EXPECT_EQ(dupes.Files().AgeCounter(), fileAge);
    }
}

TEST_F(HeaderMarksTest, RefreshMarksChangesAndListsByVisibility) {
    // Matches only header 2's poster.
    Lockouts.LoadFromText("POSTER All-Groups 0 spammer\n");
    // Header 3's 3 lines fall below the MinLines of 10 set next.
    Load({{.Poster = "friend@x"}, {.Poster = "spammer@x"}, {.Poster = "friend@x", .Lines = 3}});
    THeaderMarkOptions o;
    o.MinLines = 10;
    Marker.SetOptions(o);
    // Records every flag change the store announces from here on. Take hands the records over and
    // empties the list.
    test::TRecordingStoreObserver notices(Store);

    // First refresh: every header listed and to be painted.
    EXPECT_TRUE(Marker.Refresh(*Group));
    // Headers 2 and 3 are listed with the options at their defaults, so by default both locked-out
    // and too-small headers are shown. Every header gets HEADER_REQUESTED because each became
    // listed.
    EXPECT_EQ(FlagsInOrder(),
              (std::vector<uint32_t>{HEADER_LISTED | HEADER_REQUESTED,
                                     HEADER_LISTED | HEADER_REQUESTED | HEADER_LOCKOUT_POSTER,
                                     HEADER_LISTED | HEADER_REQUESTED}));
    // One notice per header, so Refresh changes flags through the store and not behind the
    // observers' backs.
    EXPECT_EQ(notices.Take().size(), 3u);  // the store's observers heard each one

    // The window clears its repaint marks; nothing changed, nothing marked.
    for (THeader* h = Group->SortedHead; h; h = h->NumberNext)
        Store.SetFlags(*Group, *h, 0, HEADER_REQUESTED);
    // Drops the notices raised by the clearing itself.
    notices.Take();
    // Nothing differs from the last refresh, so it reports no change and sets no repaint mark.
    EXPECT_FALSE(Marker.Refresh(*Group));
    EXPECT_TRUE(notices.Take().empty());

    // Locked-out headers hidden: the spammer's leaves the list.
    o.ShowLockouts = false;
    Marker.SetOptions(o);
    EXPECT_TRUE(Marker.Refresh(*Group));
    // Header 2 loses HEADER_LISTED but keeps its mark. No header gets HEADER_REQUESTED, not even
    // the two that stayed listed.
    EXPECT_EQ(FlagsInOrder(),
              (std::vector<uint32_t>{HEADER_LISTED, HEADER_LOCKOUT_POSTER, HEADER_LISTED}));
    // Shown again: back in the list, to be painted.
    o.ShowLockouts = true;
    Marker.SetOptions(o);
    EXPECT_TRUE(Marker.Refresh(*Group));
    // Relisting marks the row for painting again.
    EXPECT_EQ(Find(2)->Flags, HEADER_LISTED | HEADER_REQUESTED | HEADER_LOCKOUT_POSTER);

    // The 3-line header is too small for minlines 10: hidden without show_toobig.
    o.ShowTooBig = false;
    Marker.SetOptions(o);
    EXPECT_TRUE(Marker.Refresh(*Group));
    EXPECT_EQ(Find(3)->Flags & HEADER_LISTED, 0u);
    EXPECT_NE(Find(1)->Flags & HEADER_LISTED, 0u);

    // A lockout lifted later: the mark goes and the row is to be painted.
    Store.SetFlags(*Group, *Find(2), 0, HEADER_REQUESTED);
    // An empty text lifts every lockout.
    Lockouts.LoadFromText("");
    Marker.Refresh(*Group);
    // The lockout mark is gone, and the changed row is marked for painting.
    EXPECT_EQ(Find(2)->Flags, HEADER_LISTED | HEADER_REQUESTED);
}

struct TVisibleCase {
    const char* Name;
    uint32_t Flags;
    int Lines;
    bool ShowLockouts, ShowTooBig;
    bool Visible;
};

TEST_F(HeaderMarksTest, VisibilityRule) {
    // With MinLines 10, 10 lines are inside the range and 3 are below it. The default upper limit
    // admits 16384 lines but not 20000. Zero lines counts as unknown and is never hidden by size.
    // Dupe marks never hide a header, even with both Show options off.
    const std::vector<TVisibleCase> cases = {
        {"plain, all hidden kinds off", 0, 100, false, false, true},
        {"poster locked out, shown", HEADER_LOCKOUT_POSTER, 100, true, true, true},
        {"poster locked out, hidden", HEADER_LOCKOUT_POSTER, 100, false, true, false},
        {"subject locked out", HEADER_LOCKOUT_SUBJECT, 100, false, true, false},
        {"xref locked out", HEADER_LOCKOUT_XREF, 100, false, true, false},
        {"too many xref", HEADER_TOO_MANY_XREF, 100, false, true, false},
        {"host locked out", HEADER_LOCKOUT_HOST, 100, false, true, false},
        {"dupe subject is not a lockout", HEADER_DUPE_SUBJECT | HEADER_DUPE_FILE, 100, false, false,
         true},
        {"too small, hidden", 0, 3, true, false, false},
        {"too small, shown", 0, 3, true, true, true},
        {"too long, hidden", 0, 20000, true, false, false},
        {"unknown line count", 0, 0, true, false, true},
        {"at minlines", 0, 10, true, false, true},
        {"at maxlines", 0, 16384, true, false, true},
    };
    for (const TVisibleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THeaderMarkOptions o;
        o.MinLines = 10;
        o.ShowLockouts = c.ShowLockouts;
        o.ShowTooBig = c.ShowTooBig;
        // Zeroed header: only Lines is read, and the marks come from the separate flags argument.
        THeader h{};
        h.Lines = c.Lines;
        EXPECT_EQ(HeaderVisible(c.Flags, h, o), c.Visible);
    }
}

struct TTagCase {
    const char* Name;
    uint32_t Flags;
    int Lines;
    // Whether a keyword list applies, which decides if the absence of HEADER_KEYWORD is worth a
    // tag.
    bool Keywords;
    const char* Tags;
};

TEST_F(HeaderMarksTest, SubjectTagsInTheirOrder) {
    // Tags come in a fixed order, each followed by one space. "[No Keywords] " appears only when a
    // list applies and HEADER_KEYWORD is absent, so a hit adds no tag. The size tags come from
    // Lines and the options, not from a flag: 3 lines gives Too Small even in the every-mark case.
    const std::vector<TTagCase> cases = {
        {"none", 0, 100, false, ""},
        {"keyword list, no hit", 0, 100, true, "[No Keywords] "},
        {"keyword list, hit", HEADER_KEYWORD, 100, true, ""},
        {"a hit without a list", HEADER_KEYWORD, 100, false, ""},
        {"every mark", HEADER_MARKS & ~HEADER_KEYWORD, 3, true,
         "[No Keywords] [Dupe Subj] [Dupe File] [Lockout From] [Lockout Subj] [Lockout XRef] "
         "[Lockout Host] [Too Many XRef] [Too Small] "},
        {"too long", 0, 20000, false, "[Too Long] "},
        {"3 lines, minlines 10", 0, 3, false, "[Too Small] "},
    };
    THeaderMarkOptions o;
    o.MinLines = 10;
    for (const TTagCase& c : cases) {
        SCOPED_TRACE(c.Name);
        THeader h{};
        h.Flags = c.Flags;
        h.Lines = c.Lines;
        EXPECT_EQ(SubjectTags(h, c.Keywords, o), c.Tags);
    }
}

TEST_F(HeaderMarksTest, HeaderLogLinesAndFile) {
    // Headers 1 and 3 share a poster and a base subject. Header 2 stands alone.
    Load({{.Subject = "a (1/2)", .Poster = "one@x"},
          {.Subject = "lone", .Poster = "two@x"},
          {.Subject = "a (2/2)", .Poster = "one@x"}});
    // A missing poster, and a date that was not understood.
    Find(2)->Poster = Store.Null();
    // A zero date is what HeaderDateText reports as "bogus date".
    Find(3)->Date = 0;
    // The familiar ctime layout, with the day of the month padded to two places.
    EXPECT_EQ(HeaderDateText(*Find(1)), "Thu Jan  1 10:00:01 2026");
    EXPECT_EQ(HeaderDateText(*Find(3)), "bogus date");

    test::TTempDir dir;
    std::string error;
    // On failure the message goes into error, which the stream shows.
    ASSERT_TRUE(WriteHeaderLog(dir.File("HEADER.LOG"), *Group, Store.Null(), &error)) << error;
    std::ifstream in(dir.File("HEADER.LOG"));
    std::stringstream text;
    text << in.rdbuf();
    // Numbers are right-aligned in six-wide columns. T-Next and T-Prev link header 1 to header 3
    // both ways, and 0 means no neighbour.
    EXPECT_EQ(text.str(),
              "Number T-Next T-Prev From, Subject, Date\n"
              "     1      3      0 one@x, a (1/2), Thu Jan  1 10:00:01 2026\n"
              // A poster's single article: no next, no previous.
              "     2      0      0 Null, lone, Thu Jan  1 10:00:02 2026\n"
              "     3      0      1 one@x, a (2/2), bogus date\n");

    // A path in a directory that does not exist makes the write fail, and the message names the
    // path.
    EXPECT_FALSE(WriteHeaderLog(dir.File("no/such/dir/HEADER.LOG"), *Group, Store.Null(), &error));
    EXPECT_NE(error.find("no/such/dir/HEADER.LOG"), std::string::npos) << error;
}

struct TCommandCase {
    const char* Name;
    std::function<void(THeaderMarker&, TNewsGroup&, THeader&)> Run;  // on header 2
    std::vector<uint32_t> Flags;                                     // headers 1..4 after it
};

TEST_F(HeaderMarksTest, CommandsChangeFlagsThroughTheStore) {
    // R is the reject mark, Q the repaint request and S the handled (seen) bit.
    const uint32_t R = HEADER_MARKED_REJECT, Q = HEADER_REQUESTED, S = HEADER_HANDLED;
    // Header 2 starts as R. Accept clears R and sets Q, reject keeps R and adds Q, and toggle seen
    // adds S and Q; a second toggle removes S again but Q stays. The author commands change all
    // three of one@x's headers, keep header 3's S, and leave header 4 alone.
    const std::vector<TCommandCase> cases = {
        {"accept", [](auto& m, auto& g, auto& h) { m.Accept(g, h); }, {R, Q, R | S, 0}},
        {"reject", [](auto& m, auto& g, auto& h) { m.Reject(g, h); }, {R, R | Q, R | S, 0}},
        {"toggle seen",
         [](auto& m, auto& g, auto& h) { m.ToggleSeen(g, h); },
         {R, R | S | Q, R | S, 0}},
        {"toggle seen twice",
         [](auto& m, auto& g, auto& h) {
             m.ToggleSeen(g, h);
             m.ToggleSeen(g, h);
         },
         {R, R | Q, R | S, 0}},
        // Every article by the poster, the hidden and handled ones too.
        {"accept author",
         [](auto& m, auto& g, auto& h) { m.AcceptAuthor(g, h.Poster); },
         {Q, Q, S | Q, 0}},
        {"reject author",
         [](auto& m, auto& g, auto& h) { m.RejectAuthor(g, h.Poster); },
         {R | Q, R | Q, R | S | Q, 0}},
    };
    for (const TCommandCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Three by one poster (the first rejected, the third seen and
        // rejected), one by another.
        Load({{.Poster = "one@x", .Flags = R},
              {.Poster = "one@x", .Flags = R},
              {.Poster = "one@x", .Flags = R | S},
              {.Poster = "two@x"}});
        // Created after Load, so only the command's own changes are recorded.
        test::TRecordingStoreObserver notices(Store);
        c.Run(Marker, *Group, *Find(2));
        EXPECT_EQ(FlagsInOrder(), c.Flags);
        // At least one notice shows that the command went through the store.
        EXPECT_FALSE(notices.Take().empty());
    }
}

}  // namespace
}  // namespace zorvex
