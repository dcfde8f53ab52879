/*
 * Checks TNewsStore, which keeps newsgroup records and per-group header records keyed by article
 * number. Headers come from FindOrAddHeader, AddFieldLine and AddOverviewLine into a hash of
 * HEADERHASH_COUNT buckets, and their texts are interned in shared blocks. SortHeaders then links
 * every header in number order through SortedHead and NumberNext, links each poster's headers
 * through PosterPrev and PosterNext in date, post and part order, and fills missing texts with
 * Null(). Chains, Null() texts and the part helpers are only checked after SortHeaders. The later
 * tests cover ApplyPointer, SetFlags notices to observers, statistics, and the group table's add,
 * delete, move and sort.
 */
#include "nntp/newsstore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "library/parsedate.h"
#include "support/store_observer.h"

namespace zorvex {
namespace {

// A header's Date is expected to hold kDateValue once kDateText has been read, either from a field
// line or from an overview line.
const char* const kDateText = "Mon, 07 May 2007 10:11:12 GMT";
constexpr uint32_t kDateValue = 1178532672;

// Expected field values of one header; no value = never set (still null).
struct TExpect {
    std::optional<std::string> Subject = {};
    std::optional<std::string> Poster = {};
    std::optional<std::string> CrossPosts = {};
    std::optional<std::string> PostingHost = {};
    // Unlike the texts, Date and Lines have no unset state, so 0 here means the store is expected
    // to hold 0.
    uint32_t Date = 0;
    int32_t Lines = 0;
};

// With no expected text the pointer must be null. Otherwise ASSERT_NE returns from this helper
// only, not from the test, so the string compare never runs on a null pointer.
void ExpectText(const char* what, const char* actual, const std::optional<std::string>& want) {
    if (!want) {
        EXPECT_EQ(actual, nullptr) << what << " is \"" << actual << "\"";
    } else {
        ASSERT_NE(actual, nullptr) << what;
        EXPECT_EQ(std::string(actual), *want) << what;
    }
}

// Checks the four texts, the date and the line count together. A null header stops the helper
// before any field is read.
void ExpectHeader(const THeader* h, const TExpect& want) {
    ASSERT_NE(h, nullptr);
    ExpectText("subject", h->Subject, want.Subject);
    ExpectText("poster", h->Poster, want.Poster);
    ExpectText("cross-posts", h->CrossPosts, want.CrossPosts);
    ExpectText("posting host", h->PostingHost, want.PostingHost);
    EXPECT_EQ(h->Date, want.Date);
    EXPECT_EQ(h->Lines, want.Lines);
}

// Looks a header up without adding one.
THeader* Lookup(TNewsGroup* g, TArticleNo number) {
    // Before CreateHash or the first stored header the group has no hash, so nothing can be found.
    // The bucket is taken as number & (HEADERHASH_COUNT - 1), so this helper finds a header only
    // if the store picks the same bucket. The loop then compares the full Number, because numbers
    // with equal low bits share a chain.
    if (!g->HeaderHash) return nullptr;
    for (THeader* h = g->HeaderHash[number & (HEADERHASH_COUNT - 1)]; h; h = h->HashNext)
        if (h->Number == number) return h;
    return nullptr;
}

// Only meaningful after SortHeaders, because SortedHead and NumberNext are set there.
std::vector<TArticleNo> NumberOrder(const TNewsGroup* g) {
    std::vector<TArticleNo> out;
    for (THeader* h = g->SortedHead; h; h = h->NumberNext) out.push_back(h->Number);
    return out;
}

// Every poster chain, in number order of its head, after checking the links.
std::vector<std::vector<TArticleNo>> PosterChains(const TNewsGroup* g) {
    std::vector<std::vector<TArticleNo>> chains;
    // Visits headers in number order. A header that has a PosterPrev is not a chain head, so its
    // back link is checked and it is skipped. Each head then collects its chain forward, which
    // leaves the chains ordered by their head's number.
    for (THeader* h = g->SortedHead; h; h = h->NumberNext) {
        if (h->PosterNext) {
            EXPECT_EQ(h->PosterNext->PosterPrev, h);
            EXPECT_EQ(h->PosterNext->Poster, h->Poster);
        }
        if (h->PosterPrev) {
            EXPECT_EQ(h->PosterPrev->PosterNext, h);
            continue;
        }
        std::vector<TArticleNo> chain;
        for (THeader* p = h; p; p = p->PosterNext) chain.push_back(p->Number);
        chains.push_back(chain);
    }
    return chains;
}

// The poster chains of a fresh group holding rows (each with Number, Poster,
// nullptr for no From line, Date and Subject), sorted so that a case may
// list them in any order.
template <class TRow>
std::vector<std::vector<TArticleNo>> SortedChains(const std::vector<TRow>& rows) {
    // Each call builds a fresh store, so rows from different cases never share interned texts or
    // buckets.
    TNewsStore s;
    TNewsGroup* g = s.AddGroup("g");
    for (const TRow& r : rows) {
        THeader* h = s.FindOrAddHeader(g, r.Number);
        // FindOrAddHeader returns null once the group is past its cap. The row is reported and
        // skipped so the remaining rows are still loaded.
        if (!h) {
            ADD_FAILURE() << "no record for " << r.Number;
            continue;
        }
        h->Subject = s.Intern(r.Subject);
        // A null Poster stays null until SortHeaders gives it the store's null text, which makes
        // every header without a From line one poster.
        if (r.Poster) h->Poster = s.Intern(r.Poster);
        h->Date = r.Date;
    }
    s.SortHeaders(g);
    std::vector<std::vector<TArticleNo>> chains = PosterChains(g);
    // Sorting the chains lexicographically makes the comparison independent of which head has the
    // lower number.
    std::sort(chains.begin(), chains.end());
    return chains;
}

// Each test gets a fresh store holding one group. Its name appears in the observer notices checked
// later.
class NewsStoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Group = store.AddGroup("alt.binaries.test");
        ASSERT_NE(Group, nullptr);
    }

    TNewsStore store;
    TNewsGroup* Group = nullptr;
};

// ---- FindOrAddHeader ----

TEST_F(NewsStoreTest, FindOrAddHeaderKeysByFullNumber) {
    struct TCase {
        TArticleNo A, B;
        bool Same;
    };
    // 5 and 5 + HEADERHASH_COUNT, and 7 and 7 + 3 * HEADERHASH_COUNT, fall in one bucket under the
    // mask but must stay two records. The 1 << 40 pair differs only above bit 32, so a key cut to
    // 32 bits would merge it with 9.
    const std::vector<TCase> cases = {
        {5, 5, true},
        {5, 5 + HEADERHASH_COUNT, false},
        {1024, 2048, false},
        {7, 7 + 3 * HEADERHASH_COUNT, false},
        {(TArticleNo{1} << 40) + 9, 9, false},  // differs only above 32 bits
        {(TArticleNo{1} << 40) + 9, (TArticleNo{1} << 40) + 9, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.A << " / " << c.B);
        TNewsStore s;
        TNewsGroup* g = s.AddGroup("g");
        THeader* a = s.FindOrAddHeader(g, c.A);
        THeader* b = s.FindOrAddHeader(g, c.B);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a == b, c.Same);
        EXPECT_EQ(a->Number, c.A);
        EXPECT_EQ(b->Number, c.B);
        // A repeated number must not add a second record, so the count is 1 for equal numbers and
        // 2 otherwise.
        EXPECT_EQ(g->NumHeaders, c.Same ? 1 : 2);
        // Both stay reachable whichever was pushed last.
        EXPECT_EQ(s.FindOrAddHeader(g, c.A), a);
        EXPECT_EQ(s.FindOrAddHeader(g, c.B), b);
        EXPECT_EQ(g->NumHeaders, c.Same ? 1 : 2);
    }
}

TEST_F(NewsStoreTest, CapKeepsNewArticlesOutAndNotesTheLowest) {
    // Fills numbers 1 to HEADER_CAP, each in a new record.
    for (TArticleNo n = 1; n <= HEADER_CAP; ++n)
        ASSERT_NE(store.FindOrAddHeader(Group, n), nullptr);
    ASSERT_EQ(Group->NumHeaders, HEADER_CAP);
    // At exactly the cap one more is still made.
    THeader* last = store.FindOrAddHeader(Group, HEADER_CAP + 1);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(Group->NumHeaders, HEADER_CAP + 1);
    // 0 means no number has been refused yet.
    EXPECT_EQ(Group->FirstUnstored, 0);

    // Each refused number returns null, and FirstUnstored keeps the lowest one refused: 50000 sets
    // it, 40000 lowers it, and 45000 leaves it at 40000.
    EXPECT_EQ(store.FindOrAddHeader(Group, 50000), nullptr);
    EXPECT_EQ(Group->FirstUnstored, 50000);
    EXPECT_EQ(store.FindOrAddHeader(Group, 40000), nullptr);
    EXPECT_EQ(Group->FirstUnstored, 40000);
    EXPECT_EQ(store.FindOrAddHeader(Group, 45000), nullptr);
    EXPECT_EQ(Group->FirstUnstored, 40000);  // lowest skipped stays

    // Stored numbers are still found, including ones sharing a bucket with
    // the refused numbers.
    EXPECT_EQ(store.FindOrAddHeader(Group, HEADER_CAP + 1), last);
    // The test expects 40000 % HEADERHASH_COUNT to be among the numbers stored earlier. It keeps
    // the same low bits as the refused 40000, so the refusal must not have disturbed its bucket.
    THeader* early = store.FindOrAddHeader(Group, 40000 % HEADERHASH_COUNT);
    ASSERT_NE(early, nullptr);
    EXPECT_EQ(early->Number, 40000 % HEADERHASH_COUNT);
    EXPECT_EQ(Group->NumHeaders, HEADER_CAP + 1);

    // Lines past the cap make nothing but still count as loaded.
    store.AddOverviewLine(Group, "60000\tsubject\tposter");
    store.AddFieldLine(Group, FIELD_SUBJECT, "60001 subject");
    EXPECT_EQ(Group->NumHeaders, HEADER_CAP + 1);
    EXPECT_EQ(Lookup(Group, 60000), nullptr);
    EXPECT_EQ(Group->HighestLoaded, 60001);
    EXPECT_EQ(Group->FirstUnstored, 40000);
    // A field line for a stored article still lands.
    store.AddFieldLine(Group, FIELD_LINES, "7 99");
    EXPECT_EQ(Lookup(Group, 7)->Lines, 99);
}

// ---- AddFieldLine ----

TEST_F(NewsStoreTest, FieldLineSetsOnlyItsField) {
    // The subject is 150 bytes and the poster 132. Both are expected cut to their first 100 bytes.
    // The 162-byte posting host is expected whole.
    const std::string longSubject = "S" + std::string(149, 's');
    const std::string longPoster = std::string(120, 'p') + "@example.com";
    const std::string longHost = std::string(150, 'h') + ".example.net";
    struct TCase {
        const char* Name;
        THeaderField Kind;
        std::string Line;
        TExpect Want;
    };
    // The number is followed by blanks or tabs, and the rest of the line becomes the field. For
    // xref "host a.b:1 C.D:2" the host is dropped and each group is lowercased, loses its article
    // number and is followed by a blank, giving "a.b: c.d: ".
    const std::vector<TCase> cases = {
        {"subject", FIELD_SUBJECT, "12 Hello world (1/2)", {.Subject = "Hello world (1/2)"}},
        {"blanks after number", FIELD_SUBJECT, "12 \t  Hello", {.Subject = "Hello"}},
        {"subject cut",
         FIELD_SUBJECT,
         "12 " + longSubject,
         {.Subject = longSubject.substr(0, 100)}},
        {"poster", FIELD_POSTER, "12 Al <al@example.com>", {.Poster = "Al <al@example.com>"}},
        {"poster cut", FIELD_POSTER, "12 " + longPoster, {.Poster = longPoster.substr(0, 100)}},
        {"date", FIELD_DATE, std::string("12 ") + kDateText, {.Date = kDateValue}},
        {"lines", FIELD_LINES, "12 3456", {.Lines = 3456}},
        {"xref", FIELD_XREF, "12 host a.b:1 C.D:2", {.CrossPosts = "a.b: c.d: "}},
        {"posting host not cut", FIELD_POSTING_HOST, "12 " + longHost, {.PostingHost = longHost}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNewsStore s;
        TNewsGroup* g = s.AddGroup("g");
        // Every line names article 12, so each case must make exactly that one record and set only
        // the field of its kind.
        s.AddFieldLine(g, c.Kind, c.Line.c_str());
        ASSERT_EQ(g->NumHeaders, 1);
        THeader* h = Lookup(g, 12);
        ExpectHeader(h, c.Want);
        EXPECT_EQ(h->Number, 12);
    }
}

TEST_F(NewsStoreTest, FieldLineOverwritesAndXrefWithoutGroupsKeepsOld) {
    store.AddFieldLine(Group, FIELD_SUBJECT, "5 first");
    store.AddFieldLine(Group, FIELD_SUBJECT, "5 second");
    store.AddFieldLine(Group, FIELD_XREF, "5 news.example.com alt.test:17");
    // An xref field holding a host and no groups leaves the earlier "alt.test: " in place, while
    // subject and lines simply take the later value.
    store.AddFieldLine(Group, FIELD_XREF, "5 news.example.com");  // host only
    store.AddFieldLine(Group, FIELD_LINES, "5 10");
    store.AddFieldLine(Group, FIELD_LINES, "5 20");
    // Poster and PostingHost are expected null, since SortHeaders has not run to fill them with
    // the null text.
    ExpectHeader(Lookup(Group, 5), {.Subject = "second", .CrossPosts = "alt.test: ", .Lines = 20});
    EXPECT_EQ(Group->NumHeaders, 1);
}

// Lines that make no record, for both parsers; with the hash in place the
// loaded range shows whether the number was taken.
TEST_F(NewsStoreTest, UnusableLinesMakeNoRecord) {
    struct TCase {
        const char* Line;
        bool Overview;
        TArticleNo Highest, Lowest;  // after the line
    };
    // The value LowestLoaded is expected to hold while no number has been read.
    const TArticleNo none = INT64_MAX;
    // An empty line, a zero, a negative or a non-numeric number is not taken at all: HighestLoaded
    // stays 0 and LowestLoaded stays none. A valid number with nothing, or only blanks, after it
    // widens the range to 12 but makes no record.
    const std::vector<TCase> cases = {
        {"", false, 0, none},
        {"", true, 0, none},
        {"0 subject", false, 0, none},
        {"0\tsubject", true, 0, none},
        {"-5 subject", false, 0, none},
        {"-5\tsubject", true, 0, none},
        {"abc subject", false, 0, none},
        {"abc\tsubject", true, 0, none},
        {"12", false, 12, 12},
        {"12", true, 12, 12},
        {"12   \t ", false, 12, 12},
        {"12\t", true, 12, 12},
        {"  12  ", false, 12, 12},
        {"12  ", true, 12, 12},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.Line << "\" overview=" << c.Overview);
        TNewsStore s;
        TNewsGroup* g = s.AddGroup("g");
        s.CreateHash(g);
        if (c.Overview)
            s.AddOverviewLine(g, c.Line);
        else
            s.AddFieldLine(g, FIELD_SUBJECT, c.Line);
        EXPECT_EQ(g->NumHeaders, 0);
        // RecordsHandedOut staying 0 shows the store did not take a record and leave it unused.
        EXPECT_EQ(s.Stats().RecordsHandedOut, 0u);
        EXPECT_EQ(g->HighestLoaded, c.Highest);
        EXPECT_EQ(g->LowestLoaded, c.Lowest);
    }
}

TEST_F(NewsStoreTest, LoadedRangeFollowsEveryNumber) {
    store.AddFieldLine(Group, FIELD_SUBJECT, "50 a");
    store.AddOverviewLine(Group, "10\tb");
    store.AddFieldLine(Group, FIELD_SUBJECT, "70");  // no record, still counted
    store.AddOverviewLine(Group, "30\tc");
    EXPECT_EQ(Group->HighestLoaded, 70);
    EXPECT_EQ(Group->LowestLoaded, 10);
    EXPECT_EQ(Group->NumHeaders, 3);
}

// ---- AddOverviewLine ----

TEST_F(NewsStoreTest, OverviewLineFields) {
    // Overview lines are tab-separated: number, subject, poster, date, two fields the header does
    // not keep, a byte count, then lines. The "all fields" case carries an Xref field, yet
    // CrossPosts is expected to stay null, so overview lines do not set it.
    const std::string d = kDateText;
    const std::string longSubject = std::string(130, 'x') + "\"file.rar\" yEnc (1/9)";
    const std::string longPoster = std::string(101, 'q');
    struct TCase {
        const char* Name;
        std::vector<std::string> Before;  // earlier lines for the same number
        std::string Line;
        TExpect Want;
    };
    // An empty field between tabs gives the empty text, not null, so later fields keep their
    // positions. A line that stops early leaves the later fields as an earlier line for that
    // number set them. Fields after lines, such as 999 and extra, are not read.
    const std::vector<TCase> cases = {
        {"all fields",
         {},
         "1001\tSubj (1/2)\tPo <p@x>\t" + d + "\t<id@x>\t<ref@x>\t12345\t678\tXref: h a.b:1",
         {.Subject = "Subj (1/2)", .Poster = "Po <p@x>", .Date = kDateValue, .Lines = 678}},
        {"empty subject keeps the other fields in place",
         {},
         "1001\t\tPo\t" + d + "\t<id@x>\t\t100\t42",
         {.Subject = "", .Poster = "Po", .Date = kDateValue, .Lines = 42}},
        {"empty poster",
         {},
         "1001\tSubj\t\t" + d + "\t\t\t\t7",
         {.Subject = "Subj", .Poster = "", .Date = kDateValue, .Lines = 7}},
        {"blanks before the tab", {}, "1001   \tSubj\tPo", {.Subject = "Subj", .Poster = "Po"}},
        {"missing trailing fields leave old values",
         {"1001\tOld\tOldPo\t" + d + "\t<id>\t\t10\t55"},
         "1001\tNew",
         {.Subject = "New", .Poster = "OldPo", .Date = kDateValue, .Lines = 55}},
        {"missing trailing fields after poster",
         {"1001\tOld\tOldPo\t" + d + "\t<id>\t\t10\t55"},
         "1001\tNew\tNewPo",
         {.Subject = "New", .Poster = "NewPo", .Date = kDateValue, .Lines = 55}},
        {"fields beyond lines ignored",
         {},
         "1001\ts\tp\t" + d + "\t<id>\t<r>\t1\t678\t999\textra",
         {.Subject = "s", .Poster = "p", .Date = kDateValue, .Lines = 678}},
        {"long fields cut",
         {},
         "1001\t" + longSubject + "\t" + longPoster + "\t" + d,
         {.Subject = longSubject.substr(0, 100),
          .Poster = longPoster.substr(0, 100),
          .Date = kDateValue}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TNewsStore s;
        TNewsGroup* g = s.AddGroup("g");
        // The Before lines load the same article 1001 first, so the case's line updates an
        // existing record instead of making a new one.
        for (const std::string& line : c.Before) s.AddOverviewLine(g, line.c_str());
        s.AddOverviewLine(g, c.Line.c_str());
        ASSERT_EQ(g->NumHeaders, 1);
        ExpectHeader(Lookup(g, 1001), c.Want);
    }
}

// ---- interning ----

TEST_F(NewsStoreTest, EqualTextsShareOneCopyAndMissingOnesBecomeNull) {
    std::string posterA = "Same Poster <s@example.com>";
    // A separate copy, so sharing one pointer can only come from interning and not from the
    // caller's buffer.
    std::string posterB = posterA;  // other storage
    store.AddOverviewLine(Group, ("1\tone\t" + posterA).c_str());
    store.AddFieldLine(Group, FIELD_POSTER, ("2 " + posterB).c_str());
    store.AddFieldLine(Group, FIELD_SUBJECT, "3 subject only");
    THeader* h1 = Lookup(Group, 1);
    THeader* h2 = Lookup(Group, 2);
    THeader* h3 = Lookup(Group, 3);
    ASSERT_TRUE(h1 && h2 && h3);
    EXPECT_EQ(h1->Poster, h2->Poster);
    // The stored poster lives in the store, not in the caller's string.
    EXPECT_NE(h1->Poster, posterA.c_str());
    EXPECT_EQ(h1->Poster, store.Intern(posterA.c_str()));
    // Article 3 got only a subject, so its poster is null until SortHeaders.
    EXPECT_EQ(h3->Poster, nullptr);  // until sorted

    store.SortHeaders(Group);
    // Null() is the interned text "null", so a header whose real text is "null" shares the same
    // pointer as one whose text was missing.
    const char* null = store.Null();
    EXPECT_STREQ(null, "null");
    EXPECT_EQ(null, store.Intern("null"));
    EXPECT_EQ(h2->Subject, null);
    EXPECT_EQ(h3->Poster, null);
    // None of the lines set a cross-post or posting-host text, so after sorting every header holds
    // the null text in both.
    for (THeader* h : {h1, h2, h3}) {
        EXPECT_EQ(h->CrossPosts, null);
        EXPECT_EQ(h->PostingHost, null);
    }
    EXPECT_NE(h1->Subject, null);
    EXPECT_NE(h1->Poster, null);
}

// The date field is read without the full parser when it has the usual
// form; whichever way it is read, the value is the full parser's.
TEST_F(NewsStoreTest, OverviewDatesAgreeWithTheDateParser) {
    // Covers zones, named zones, comments, letter case, a missing weekday, bad or short fields,
    // leap days and seconds, the ends of the 32-bit range, and empty or broken text. Whatever the
    // store does, its Date must match ParseDate.
    std::vector<std::string> dates = {
        "Mon, 07 May 2007 10:11:12 GMT",
        "Mon, 07 May 2007 10:11:12 +0000",
        "Mon, 07 May 2007 10:11:12 -0500",
        "Mon, 07 May 2007 10:11:12 +0530",
        "Mon, 07 May 2007 10:11:12 +2400",
        "Mon, 07 May 2007 10:11:12 +2500",
        "Mon, 07 May 2007 10:11:12 +0060",
        "mon, 07 may 2007 10:11:12 gmt",
        "Mon, 07 May 2007 10:11:12 UT",
        "Mon, 07 May 2007 10:11:12 UTC",
        "Mon, 07 May 2007 10:11:12 UTX",
        "Mon, 07 May 2007 10:11:12 GMTX",
        "Mon, 07 May 2007 10:11:12 GMT+0200",
        "Mon, 07 May 2007 10:11:12 EST",
        "Mon, 07 May 2007 10:11:12 EDT",
        "Mon, 07 May 2007 10:11:12",
        "Mon, 07 May 2007 10:11:12 +0000 (UTC)",
        "Mon, 07 May 2007 10:11:12 +0000 (UTC)  ",
        "Mon, 07 May 2007 10:11:12 +0000 (a (nested) one)",
        "Mon, 07 May 2007 10:11:12 +0000 (open",
        "Mon, 07 May 2007 10:11:12 +0000 x",
        "Mon, 07 May 2007 10:11:12.25 +0000",
        "Mon, 07 May 2007 10:11 +0000",
        "Mon, 7 May 2007 10:11:12 +0000",
        "07 May 2007 10:11:12 +0000",
        "7 May 2007 10:11:12 GMT",
        "Mon,07 May 2007 10:11:12 +0000",
        "Mon 07 May 2007 10:11:12 +0000",
        "Xyz, 07 May 2007 10:11:12 +0000",
        "Mar, 07 May 2007 10:11:12 +0000",
        " Mon, 07 May 2007 10:11:12 +0000",
        "Mon, 07 Mai 2007 10:11:12 +0000",
        "Mon, 07 May 07 10:11:12 +0000",
        "Mon, 007 May 2007 10:11:12 +0000",
        "Tue, 29 Feb 2000 23:59:59 +0000",
        "Thu, 29 Feb 2001 23:59:59 +0000",
        "Sun, 31 Apr 2007 00:00:00 +0000",
        "Sat, 31 Dec 2011 23:59:60 +0000",
        "Sat, 31 Dec 2011 23:59:61 +0000",
        "Sat, 31 Dec 2011 23:59:62 +0000",
        "Sat, 31 Dec 2011 24:00:00 +0000",
        "Sat, 31 Dec 2011 23:60:00 +0000",
        "Thu, 01 Jan 1970 00:00:00 +0000",
        "Thu, 01 Jan 1970 00:00:00 +0100",
        "Thu, 01 Jan 1970 00:00:01 +0000",
        "Wed, 31 Dec 1969 23:59:59 -0100",
        "Tue, 19 Jan 2038 03:14:07 +0000",
        "Fri, 31 Dec 2038 23:59:59 -2400",
        "Sat, 01 Jan 2039 00:00:00 +0000",
        "Mon, 00 May 2007 10:11:12 +0000",
        "",
        "garbage",
        "Mon,",
        "Mon, 07",
        "Mon, 07 May 2007 10:11:12 +",
        "Mon, 07 May 2007 10:11:12 \xC3\xA9",
    };
    // And many ordinary ones, in every month and zone.
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // A fixed seed keeps the 3000 generated dates the same on every run.
    std::mt19937 rng(17);
    auto r = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    for (int i = 0; i < 3000; ++i) {
        char buf[100];
        char zone[8];
        switch (r(4)) {
            case 0:
                std::snprintf(zone, sizeof zone, "GMT");
                break;
            case 1:
                std::snprintf(zone, sizeof zone, "UT");
                break;
            default:
                // A numeric zone with sign, hours 0 to 14 and minutes 0, 15, 30 or 45.
                std::snprintf(zone, sizeof zone, "%c%02u%02u", r(2) ? '+' : '-', r(15), r(4) * 15);
                break;
        }
        // The day is printed one or two digits wide and runs from 1 to 31 in any month, so dates
        // such as 31 Feb occur. The year runs from 1970 to 2039. The expected value still comes
        // from ParseDate.
        std::snprintf(buf, sizeof buf, "%s, %0*u %s %u %02u:%02u:%02u %s", kDays[r(7)],
                      r(2) ? 2 : 1, r(31) + 1, kMonths[r(12)], 1970 + r(70), r(24), r(60), r(60),
                      zone);
        dates.push_back(buf);
    }
    TArticleNo number = 0;
    for (const std::string& d : dates) {
        SCOPED_TRACE(d);
        ++number;
        // Each date gets its own article number, with subject, poster and a message id around it.
        const std::string line = std::to_string(number) + "\ts\tp\t" + d + "\t<id>";
        store.AddOverviewLine(Group, line.c_str());
        const int64_t t = ParseDate(d.c_str());
        // ParseDate results below 0 or above UINT32_MAX are expected to be stored as 0, since Date
        // is 32 bits.
        const uint32_t want = t < 0 || t > UINT32_MAX ? 0 : static_cast<uint32_t>(t);
        ASSERT_NE(Lookup(Group, number), nullptr);
        EXPECT_EQ(Lookup(Group, number)->Date, want);
    }
}

// Texts are packed into large shared blocks: each must come back whole and
// distinct, including one larger than a block.
TEST_F(NewsStoreTest, InternedTextsStayWholeAcrossBlocks) {
    std::vector<std::string> texts;
    for (int i = 0; i < 3000; ++i)
        texts.push_back(std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'a' + i % 26));
    // A 200000-byte text, then an empty one and a short one after it, checks that the blocks still
    // work after an oversized text.
    texts.push_back(std::string(200000, 'h'));
    texts.push_back("");
    texts.push_back("after the big one");
    std::vector<const char*> stored;
    // Interned with an explicit length here, but looked up below through the C-string form, so
    // both forms must reach the same table.
    for (const std::string& t : texts) stored.push_back(store.Intern(t.c_str(), t.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(std::string(stored[i]), texts[i]) << i;
        EXPECT_EQ(store.Intern(texts[i].c_str()), stored[i]) << i;
    }
}

// ---- SortHeaders ----

TEST_F(NewsStoreTest, SortChainsAllHeadersInNumberOrder) {
    // Includes a number above 2^32 and numbers added out of order, so the sort must order by the
    // full article number.
    std::vector<TArticleNo> numbers = {3000, 5, 1029, 2, 4096, 1, 2053, TArticleNo{1} << 33, 1024};
    for (TArticleNo n : numbers) store.FindOrAddHeader(Group, n);
    store.SortHeaders(Group);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(NumberOrder(Group), numbers);

    // A second visit adds more; the re-sort rebuilds every link.
    std::vector<TArticleNo> more = {4, 1500, 9999};
    // Headers added after a sort must be merged in by a second sort, with every link rebuilt.
    for (TArticleNo n : more) store.FindOrAddHeader(Group, n);
    store.SortHeaders(Group);
    numbers.insert(numbers.end(), more.begin(), more.end());
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(NumberOrder(Group), numbers);
}

TEST_F(NewsStoreTest, SortManyHeadersInNumberOrder) {
    std::mt19937_64 rng(7);
    std::vector<TArticleNo> numbers;
    for (int i = 0; i < 5000; ++i) {
        // Numbers fall between 1 and 200000. A repeat is skipped through Lookup so the expected
        // list stays unique.
        TArticleNo n = static_cast<TArticleNo>(rng() % 200000) + 1;
        if (Lookup(Group, n)) continue;
        store.FindOrAddHeader(Group, n);
        numbers.push_back(n);
    }
    store.SortHeaders(Group);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(NumberOrder(Group), numbers);
}

TEST_F(NewsStoreTest, PosterChains) {
    struct TPost {
        TArticleNo Number;
        const char* Poster;  // nullptr: no From line
        uint32_t Date;
        const char* Subject;
    };
    struct TCase {
        const char* Name;
        std::vector<TPost> Posts;
        std::vector<std::vector<TArticleNo>> Chains;  // ordered by head number
    };
    // Each case lists its chains ordered by head number. "headers without From share null" shows
    // that all headers with a null poster form one chain (2, 1, 4 by subject a, b, c), separate
    // from al's.
    const std::vector<TCase> cases = {
        {"one poster in date order",
         {{1, "al", 300, "c"}, {2, "al", 100, "a"}, {3, "al", 200, "b"}},
         {{2, 3, 1}}},
        {"same date in subject order",
         {{1, "al", 100, "part b"}, {2, "al", 100, "part a"}, {3, "al", 100, "part c"}},
         {{2, 1, 3}}},
        {"subjects compare as unsigned bytes",
         {{1, "al", 100, "\xE9t\xE9"}, {2, "al", 100, "zeta"}, {3, "al", 100, "Zeta"}},
         {{3, 2, 1}}},
        {"date before subject", {{1, "al", 200, "a"}, {2, "al", 100, "z"}}, {{2, 1}}},
        {"headers without From share null",
         {{1, nullptr, 0, "b"}, {2, nullptr, 0, "a"}, {3, "al", 0, "c"}, {4, nullptr, 0, "c"}},
         {{2, 1, 4}, {3}}},
        {"interleaved posters including high bytes",
         {{1, "bob", 10, "x"},
          {2, "\xE9mile", 30, "x"},
          {3, "al", 20, "x"},
          {4, "zed", 10, "x"},
          {5, "bob", 5, "x"},
          {6, "\xE9mile", 20, "x"},
          {7, "al", 10, "x"},
          {8, "zed", 10, "y"},
          {9, "\xE9mile", 25, "x"},
          {10, "Bob", 1, "x"}},
         {{5, 1}, {6, 9, 2}, {7, 3}, {4, 8}, {10}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::vector<TArticleNo>> want = c.Chains;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(SortedChains(c.Posts), want);
    }
}

// A poster's chain gives each multipart post's parts in part order, the
// part counter being the subject's last "(n/m)" or "[n/m]".
TEST_F(NewsStoreTest, PosterChainsKeepPostsInPartOrder) {
    struct TRow {
        TArticleNo Number;
        const char* Subject;
        uint32_t Date;
        // Defaults to one poster, so most cases build a single chain.
        const char* Poster = "al";
    };
    struct TCase {
        const char* Name;
        std::vector<TRow> Rows;
        std::vector<std::vector<TArticleNo>> Chains;
    };
    // A post is keyed by the subject with its last counter taken out, together with the part
    // total. Posts are ordered by the date of their earliest part, then name, then lowest number,
    // with parts in numeric order. For example, in "a post sits at its earliest part's date", v's
    // parts are dated 300, 300 and 100, so v goes at 100, before w.nfo at 200, giving 1, 4, 3,
    // then 2.
    const std::vector<TCase> cases = {
        {"quoted name, equal dates: (8/419) before (10/419)",
         {{1, "\"big.iso\" yEnc (10/419)", 100},
          {2, "\"big.iso\" yEnc (8/419)", 100},
          {3, "\"big.iso\" yEnc (9/419)", 100}},
         {{2, 3, 1}}},
        {"file index of a set stays in the post's name",
         {{1, "[2/3] - \"b.rar\" yEnc (02/56)", 100},
          {2, "[1/3] - \"a.rar\" yEnc (02/56)", 100},
          {3, "[2/3] - \"b.rar\" yEnc (01/56)", 100},
          {4, "[1/3] - \"a.rar\" yEnc (01/56)", 100},
          {5, "[3/3] - \"c.rar\" yEnc (01/56)", 100}},
         {{4, 2, 3, 1, 5}}},
        {"bare name, numbers out of part order",
         {{7, "name.part01.rar (3/12)", 50},
          {8, "name.part01.rar (1/12)", 50},
          {9, "name.part01.rar (2/12)", 51}},
         {{8, 9, 7}}},
        {"reply prefix is part of the name",
         {{1, "Re: name (3/3)", 10},
          {2, "Re: name (1/3)", 10},
          {3, "name (2/3)", 10},
          {4, "Re: name (2/3)", 10}},
         {{2, 4, 1, 3}}},
        {"leading zeros do not make another post",
         {{1, "x (003/120)", 10}, {2, "x (2/120)", 10}, {3, "x (001/120)", 10}},
         {{3, 2, 1}}},
        {"another part total is another post",
         {{1, "x (2/3)", 10}, {2, "x (1/4)", 10}, {3, "x (1/3)", 10}, {4, "x (2/4)", 10}},
         {{3, 1, 2, 4}}},
        {"the last of two counters is the part",
         {{1, "set (1/2) - f (2/5)", 10},
          {2, "set (2/2) - f (1/5)", 20},
          {3, "set (1/2) - f (1/5)", 10}},
         {{3, 1, 2}}},
        {"square brackets count, mixed brackets do not",
         {{1, "k [2/2]", 10}, {2, "k [1/2]", 10}, {3, "k (2/2]", 10}, {4, "k (1/2]", 10}},
         {{4, 3, 2, 1}}},
        {"not counters: each is a post of its own in subject order",
         {{1, "a (2/)", 10}, {2, "a (/2)", 10}, {3, "a ( 1/2)", 10}, {4, "a (1 /2)", 10}},
         {{3, 2, 4, 1}}},
        {"a single post takes its date's place between others",
         {{1, "p (2/2)", 100},
          {2, "readme.nfo", 150},
          {3, "p (1/2)", 100},
          {4, "q (1/1)", 200},
          {5, "early.sfv", 50}},
         {{5, 3, 1, 2, 4}}},
        {"a post sits at its earliest part's date",
         {{1, "v (1/3)", 300}, {2, "w.nfo", 200}, {3, "v (3/3)", 100}, {4, "v (2/3)", 300}},
         {{1, 4, 3, 2}}},
        {"equal date and name: lowest number first",
         {{6, "z (1/1)", 10}, {2, "z.nfo", 10}, {4, "z (1/1)", 10}},
         {{4, 6, 2}}},
        {"two posters interleaved, equal dates",
         {{1, "a (2/2)", 10, "al"},
          {2, "b (2/2)", 10, "bo"},
          {3, "b (1/2)", 10, "bo"},
          {4, "a (1/2)", 10, "al"},
          {5, "a (1/2)", 10, "bo"}},
         {{4, 1}, {5, 3, 2}}},
        {"a missing part leaves a gap",
         {{1, "g (4/4)", 10}, {2, "g (2/4)", 10}, {3, "g (1/4)", 10}},
         {{3, 2, 1}}},
        {"a repost is a second post, matched by date then number",
         {{1, "r (1/3)", 100},
          {2, "r (2/3)", 100},
          {3, "r (3/3)", 101},
          {9, "r (2/3)", 500},
          {8, "r (1/3)", 500},
          {7, "r (3/3)", 500}},
         {{1, 2, 3, 8, 9, 7}}},
        {"a part posted twice: the earlier copy joins the first post",
         {{5, "r (1/3)", 100}, {6, "r (3/3)", 100}, {7, "r (2/3)", 100}, {4, "r (2/3)", 90}},
         {{5, 4, 6, 7}}},
        {"repost parts with equal dates go by number",
         {{3, "s (1/2)", 10}, {4, "s (1/2)", 10}, {1, "s (2/2)", 10}, {2, "s (2/2)", 10}},
         {{3, 1, 4, 2}}},
        {"subjects compare as unsigned bytes",
         {{1, "\xE9 (1/1)", 10}, {2, "e (1/1)", 10}, {3, "E (1/1)", 10}},
         {{3, 2, 1}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::vector<TArticleNo>> want = c.Chains;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(SortedChains(c.Rows), want);
    }
}

// What tells the walk that an article is a later part of the same post.
TEST_F(NewsStoreTest, LaterPartOfPostNeedsPosterPostAndAHigherPart) {
    // True only when the poster matches, the name and part total match, and the part number is
    // higher. An equal part counts as a repost, and a subject without a counter never qualifies.
    struct TCase {
        const char* First;
        const char* Next;
        const char* NextPoster;
        bool Later;
    } cases[] = {
        {"\"a.bin\" yEnc (1/12)", "\"a.bin\" yEnc (2/12)", "al", true},
        {"\"a.bin\" yEnc (1/12)", "\"a.bin\" yEnc (12/12)", "al", true},
        {"\"a.bin\" yEnc (01/12)", "\"a.bin\" yEnc (3/12)", "al", true},
        {"[1/3] - \"a.bin\" yEnc (1/5)", "[1/3] - \"a.bin\" yEnc (2/5)", "al", true},
        {"\"a.bin\" yEnc (2/12)", "\"a.bin\" yEnc (2/12)", "al", false},  // a repost
        {"\"a.bin\" yEnc (5/12)", "\"a.bin\" yEnc (1/12)", "al", false},
        {"\"a.bin\" yEnc (1/12)", "\"a.bin\" yEnc (2/13)", "al", false},
        {"\"a.bin\" yEnc (1/12)", "\"b.bin\" yEnc (2/12)", "al", false},
        {"[1/3] - \"a.bin\" yEnc (1/5)", "[2/3] - \"b.bin\" yEnc (2/5)", "al", false},
        {"\"a.bin\" yEnc (1/12)", "\"a.bin\" yEnc (2/12)", "bo", false},
        {"a.bin", "a.bin", "al", false},
    };
    TNewsStore s;
    TNewsGroup* g = s.AddGroup("g");
    TArticleNo number = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.First) + " then " + c.Next);
        // Every case uses two fresh numbers in one store, so earlier cases' records do not
        // interfere.
        THeader* a = s.FindOrAddHeader(g, ++number);
        THeader* b = s.FindOrAddHeader(g, ++number);
        ASSERT_TRUE(a && b);
        a->Subject = s.Intern(c.First);
        a->Poster = s.Intern("al");
        b->Subject = s.Intern(c.Next);
        b->Poster = s.Intern(c.NextPoster);
        EXPECT_EQ(TNewsStore::LaterPartOfPost(a, b), c.Later);
    }
    // Null headers give false rather than failing.
    EXPECT_FALSE(TNewsStore::LaterPartOfPost(nullptr, nullptr));
}

// Which article continues a post's file, which copies of a part are no new
// articles, and what a broken post's log line says of it: one poster's
// posts with copies of parts and a gap, posted at one time (the copies of
// a part go to a run of their own after the post), sorted as the walk sees
// them.
TEST_F(NewsStoreTest, NextPartCopiesAndGapsOfAPost) {
    struct TRow {
        TArticleNo Number;
        const char* Subject;
        uint32_t Date;
    };
    // Poster al, one date for all. f has parts 1, 2, 3 with part 2 posted twice (2 and 3). g has
    // parts 2 and 4 with part 2 copied as 8, so 1 and 3 are missing. "talk" has no counter.
    const TRow rows[] = {
        {1, "f (1/3)", 10}, {2, "f (2/3)", 10}, {3, "f (2/3)", 10}, {4, "f (3/3)", 10},
        {5, "g (2/4)", 10}, {6, "g (4/4)", 10}, {7, "talk", 10},    {8, "g (2/4)", 10},
    };
    for (const TRow& r : rows) {
        THeader* h = store.FindOrAddHeader(Group, r.Number);
        ASSERT_NE(h, nullptr);
        h->Subject = store.Intern(r.Subject);
        h->Poster = store.Intern("al");
        h->Date = r.Date;
    }
    store.SortHeaders(Group);
    auto at = [&](TArticleNo n) { return Lookup(Group, n); };
    auto number = [](const THeader* h) { return h ? h->Number : 0; };

    // The next part, whichever copy of this one is asked from.
    EXPECT_EQ(number(TNewsStore::NextPartOfPost(at(1))), 2);
    EXPECT_EQ(number(TNewsStore::NextPartOfPost(at(2))), 4);
    EXPECT_EQ(number(TNewsStore::NextPartOfPost(at(3))), 4);
    // Part 3 of g is absent, so there is no next part even though part 4 exists.
    EXPECT_EQ(TNewsStore::NextPartOfPost(at(4)), nullptr);  // the last part
    EXPECT_EQ(TNewsStore::NextPartOfPost(at(5)), nullptr);  // part 3 is not there
    EXPECT_EQ(TNewsStore::NextPartOfPost(at(7)), nullptr);  // no counter
    // A copy still to be dealt with is preferred to one already handled.
    at(2)->Flags |= HEADER_HANDLED;
    EXPECT_EQ(number(TNewsStore::NextPartOfPost(at(1))), 3);
    at(3)->Flags |= HEADER_HANDLED;
    EXPECT_EQ(number(TNewsStore::NextPartOfPost(at(1))), 2);

    // Copies of a handled part, in the same run or a later one.
    EXPECT_TRUE(TNewsStore::RepeatsHandledPart(at(3)));
    EXPECT_FALSE(TNewsStore::RepeatsHandledPart(at(4)));
    EXPECT_FALSE(TNewsStore::RepeatsHandledPart(at(8)));
    at(5)->Flags |= HEADER_HANDLED;
    EXPECT_TRUE(TNewsStore::RepeatsHandledPart(at(8)));
    EXPECT_FALSE(TNewsStore::RepeatsHandledPart(at(7)));

    // A broken post lists the parts present, the total and the missing parts. A complete post
    // gives its part range as on the server. A header without a counter gives the empty text, and
    // SamePost is false for it even with itself.
    EXPECT_EQ(TNewsStore::DescribePost(at(8)), "parts 2, 4 of 4, missing 1, 3");
    EXPECT_EQ(TNewsStore::DescribePost(at(4)), "parts 1-3 of 3 on the server");
    EXPECT_EQ(TNewsStore::DescribePost(at(7)), "");
    EXPECT_TRUE(TNewsStore::SamePost(at(5), at(8)));
    EXPECT_FALSE(TNewsStore::SamePost(at(1), at(5)));
    EXPECT_FALSE(TNewsStore::SamePost(at(7), at(7)));
}

// The order is a function of the headers alone: loading them in another
// order, into other buckets, gives the same chains.
TEST_F(NewsStoreTest, PosterChainsDoNotDependOnLoadOrder) {
    std::vector<std::string> lines;
    std::mt19937 rng(11);
    auto r = [&rng](unsigned n) { return static_cast<unsigned>(rng() % n); };
    for (int i = 1; i <= 600; ++i) {
        char buf[200];
        // Names f0 to f6, parts 1 to 9 of a total of 8 or 9, posters p0 to p2, and seconds 0 to 2,
        // so many headers tie on date and name and only the ordering rules keep the chains fixed.
        std::snprintf(buf, sizeof buf, "%d\tf%u (%u/%u)\tp%u\tMon, 07 May 2007 10:00:%02u GMT", i,
                      r(7), r(9) + 1, r(2) + 8, r(3), r(3));
        lines.push_back(buf);
    }
    std::vector<std::vector<TArticleNo>> first;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TNewsStore s;
        TNewsGroup* g = s.AddGroup("g");
        for (const std::string& l : lines) s.AddOverviewLine(g, l.c_str());
        s.SortHeaders(g);
        std::vector<std::vector<TArticleNo>> chains = PosterChains(g);
        size_t linked = 0;
        for (const auto& ch : chains) linked += ch.size();
        // Every header must sit in exactly one chain, one for each of the three posters.
        EXPECT_EQ(linked, lines.size());
        EXPECT_EQ(chains.size(), 3u);
        if (round == 0)
            first = chains;
        else
            EXPECT_EQ(chains, first);
        // Shuffled after each round with the same generator, so rounds 1 and 2 load the lines in
        // new orders into new stores.
        std::shuffle(lines.begin(), lines.end(), rng);
    }
}

// A binaries group at full size: 1,000 posts of 32 parts by several
// posters, many within one second, article numbers shuffled.
TEST_F(NewsStoreTest, PosterChainsAtScaleGiveEveryPostInPartOrder) {
    // 32000 headers. Dates take at most 20 values, so most ordering rests on name and part rather
    // than time.
    constexpr int kPosts = 1000, kParts = 32, kPosters = 7;
    struct TPart {
        int Post, Part;
    };
    std::vector<TPart> parts;
    for (int post = 0; post < kPosts; ++post)
        for (int part = 1; part <= kParts; ++part) parts.push_back({post, part});
    std::mt19937 rng(5);
    std::shuffle(parts.begin(), parts.end(), rng);
    std::vector<uint32_t> postDate(kPosts);
    for (uint32_t& d : postDate) d = 1178532672 + rng() % 20;  // few distinct dates
    std::vector<int> posterOf(kPosts);
    for (int& p : posterOf) p = static_cast<int>(rng() % kPosters);

    // Maps article number minus 1 to the post and part it was built from.
    std::vector<std::pair<int, int>> postOf;  // by number - 1
    for (size_t i = 0; i < parts.size(); ++i) {
        const TPart& p = parts[i];
        const TArticleNo number = static_cast<TArticleNo>(i) + 1;
        THeader* h = store.FindOrAddHeader(Group, number);
        ASSERT_NE(h, nullptr);
        char subject[100];
        // Half the posts write "(7/32)", where subject bytes would put
        // part 10 before part 7.
        std::snprintf(subject, sizeof subject, "[%d/50] - \"file%04d.rar\" yEnc (%0*d/%d)",
                      p.Post % 50 + 1, p.Post, p.Post % 2 ? 2 : 1, p.Part, kParts);
        char poster[32];
        std::snprintf(poster, sizeof poster, "poster%d <p@x>", posterOf[p.Post]);
        h->Subject = store.Intern(subject);
        h->Poster = store.Intern(poster);
        h->Date = postDate[p.Post];
        postOf.push_back({p.Post, p.Part});
    }
    store.SortHeaders(Group);

    auto post = [&](const THeader* h) { return postOf[static_cast<size_t>(h->Number - 1)]; };
    std::vector<int> seen(kPosts, 0);
    int heads = 0;
    size_t linked = 0;
    for (THeader* h = Group->SortedHead; h; h = h->NumberNext) {
        if (h->PosterPrev) {
            ASSERT_EQ(h->PosterPrev->PosterNext, h);
            continue;
        }
        ++heads;
        // Walk one poster's chain: whole posts, each parts 1..32 in a row,
        // in order of date and then name.
        std::pair<uint32_t, std::string> last{0, ""};
        for (THeader* p = h; p;) {
            const int postNo = post(p).first;
            ASSERT_EQ(post(p).second, 1) << "post " << postNo << " does not start at part 1";
            std::pair<uint32_t, std::string> key{p->Date, p->Subject};
            EXPECT_LT(last, key);
            last = key;
            // Each post must take 32 consecutive links holding its parts 1 to 32 in order, all by
            // the same poster.
            for (int part = 1; part <= kParts; ++part, p = p->PosterNext) {
                ASSERT_NE(p, nullptr);
                ASSERT_EQ(post(p), std::make_pair(postNo, part));
                ASSERT_EQ(p->Poster, h->Poster);
                if (p->PosterNext) {
                    ASSERT_EQ(p->PosterNext->PosterPrev, p);
                }
                ++linked;
            }
            ++seen[static_cast<size_t>(postNo)];
        }
    }
    EXPECT_EQ(heads, kPosters);
    EXPECT_EQ(linked, parts.size());
    // Each post must appear exactly once across all chains.
    EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [](int n) { return n == 1; }));
}

TEST_F(NewsStoreTest, ResortRelinksPosterChains) {
    store.AddOverviewLine(Group, "1\ta\tal\tMon, 07 May 2007 10:00:00 GMT");
    store.AddOverviewLine(Group, "3\tc\tal\tMon, 07 May 2007 12:00:00 GMT");
    store.AddOverviewLine(Group, "4\td\tbo\tMon, 07 May 2007 12:00:00 GMT");
    store.SortHeaders(Group);
    // Before the second load, al's chain is 1 then 3 by date and bo has 4 alone.
    EXPECT_EQ(PosterChains(Group), (std::vector<std::vector<TArticleNo>>{{1, 3}, {4}}));
    // A later post of al dated between the two, and one of bo's.
    store.AddOverviewLine(Group, "5\tb\tal\tMon, 07 May 2007 11:00:00 GMT");
    store.AddOverviewLine(Group, "6\te\tbo\tMon, 07 May 2007 09:00:00 GMT");
    store.SortHeaders(Group);
    EXPECT_EQ(NumberOrder(Group), (std::vector<TArticleNo>{1, 3, 4, 5, 6}));
    EXPECT_EQ(PosterChains(Group), (std::vector<std::vector<TArticleNo>>{{1, 5, 3}, {6, 4}}));
}

TEST_F(NewsStoreTest, SortWithoutHeadersLeavesNoHead) {
    // A stale head is planted so the test shows SortHeaders clears SortedHead and does not just
    // leave it alone.
    THeader stale{};
    Group->SortedHead = &stale;
    store.SortHeaders(Group);  // never loaded: no hash
    EXPECT_EQ(Group->SortedHead, nullptr);

    store.CreateHash(Group);
    // The hash exists but the number-only line adds no record, so the sort must still end with no
    // head.
    store.AddFieldLine(Group, FIELD_SUBJECT, "9");  // number only: no record
    Group->SortedHead = &stale;
    store.SortHeaders(Group);
    EXPECT_EQ(Group->SortedHead, nullptr);
}

// ---- ApplyPointer ----

TEST_F(NewsStoreTest, ApplyPointerMarksHeadersBelowThePointer) {
    struct TCase {
        TArticleNo Pointer;
        std::vector<bool> Handled;  // for 10, 20, 30, 40
    };
    // Headers below the pointer end up handled and the rest do not. Pointer 30 marks 10 and 20, 31
    // adds 30, and 0 marks none.
    const std::vector<TCase> cases = {
        {0, {false, false, false, false}},
        {30, {true, true, false, false}},
        {31, {true, true, true, false}},
        {1000, {true, true, true, true}},
    };
    const std::vector<TArticleNo> numbers = {40, 10, 30, 20};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Pointer);
        TNewsStore s;
        TNewsGroup* g = s.AddGroup("g");
        for (TArticleNo n : numbers) s.FindOrAddHeader(g, n);
        s.SortHeaders(g);
        // Article 40 starts handled, yet with pointer 0, 30 or 31 it is expected unhandled, so
        // ApplyPointer also clears HEADER_HANDLED at or above the pointer. Its other bits, such as
        // HEADER_REQUESTED here and HEADER_MARKED_REJECT on 10, are kept.
        Lookup(g, 40)->Flags = HEADER_HANDLED | HEADER_REQUESTED;
        Lookup(g, 10)->Flags = HEADER_MARKED_REJECT;
        g->Pointer = c.Pointer;
        s.ApplyPointer(g);
        for (size_t i = 0; i < 4; ++i) {
            THeader* h = Lookup(g, 10 * static_cast<TArticleNo>(i + 1));
            EXPECT_EQ((h->Flags & HEADER_HANDLED) != 0, c.Handled[i]) << h->Number;
        }
        EXPECT_TRUE(Lookup(g, 40)->Flags & HEADER_REQUESTED);
        EXPECT_TRUE(Lookup(g, 10)->Flags & HEADER_MARKED_REJECT);
    }
}

// ---- notices ----

using Notices = std::vector<std::string>;

// The end of a load, each flag change of ApplyPointer and SetFlags, and
// nothing for a write that changes nothing or after the observer left.
TEST_F(NewsStoreTest, ObserversHearLoadsAndFlagChanges) {
    // Both observers record every notice. Take returns the notices since its last call and empties
    // the list.
    test::TRecordingStoreObserver first(store);
    test::TRecordingStoreObserver second(store);
    // Adding headers is silent. The single "loaded" notice comes from SortHeaders.
    for (TArticleNo n : {30, 10, 20}) store.FindOrAddHeader(Group, n);
    EXPECT_EQ(first.Take(), Notices{});
    store.SortHeaders(Group);
    EXPECT_EQ(first.Take(), Notices{"loaded alt.binaries.test"});
    EXPECT_EQ(second.Take(), Notices{"loaded alt.binaries.test"});

    // Only article 10 is below 20, so only it changes, from 0 to 1.
    Group->Pointer = 20;
    store.ApplyPointer(Group);
    EXPECT_EQ(first.Take(), Notices{"flags alt.binaries.test #10 0->1"});
    EXPECT_EQ(second.Take(), Notices{"flags alt.binaries.test #10 0->1"});
    store.ApplyPointer(Group);  // nothing changes
    EXPECT_EQ(first.Take(), Notices{});

    THeader& h20 = *Lookup(Group, 20);
    // Notices print flags as numbers: HEADER_HANDLED alone is 1, with HEADER_REQUESTED it is 9,
    // and after adding HEADER_MARKED_REJECT and clearing HEADER_REQUESTED it is 3. Setting a bit
    // already set, or clearing one already clear, sends nothing.
    struct TCase {
        uint32_t Set, Clear;
        Notices Heard;
    } const cases[] = {
        {HEADER_HANDLED | HEADER_REQUESTED, 0, {"flags alt.binaries.test #20 0->9"}},
        {HEADER_HANDLED, 0, {}},
        {HEADER_MARKED_REJECT, HEADER_REQUESTED, {"flags alt.binaries.test #20 9->3"}},
        {0, HEADER_HANDLED | HEADER_MARKED_REJECT, {"flags alt.binaries.test #20 3->0"}},
        {0, HEADER_HANDLED, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Set << " " << c.Clear);
        store.SetFlags(*Group, h20, c.Set, c.Clear);
        EXPECT_EQ(first.Take(), c.Heard);
        EXPECT_EQ(second.Take(), c.Heard);
    }

    // After removal only the first observer hears. SetFlags without a clear argument just sets the
    // bits, taking 0 to 1.
    store.RemoveObserver(&second);
    store.SetFlags(*Group, h20, HEADER_HANDLED);
    EXPECT_EQ(first.Take(), Notices{"flags alt.binaries.test #20 0->1"});
    EXPECT_EQ(second.Take(), Notices{});
    EXPECT_EQ(h20.Flags, HEADER_HANDLED);
}

// ---- statistics ----

TEST_F(NewsStoreTest, StatsCountNewTextsOnce) {
    // A reference to the live counters, read again after each step.
    const THeaderStats& st = store.Stats();
    EXPECT_EQ(st.RecordsHandedOut, 0u);
    EXPECT_EQ(st.Blocks, 0u);
    EXPECT_EQ(st.SubjectBytes, 0u);

    store.AddOverviewLine(Group, "1\tHello\tAlice");
    store.AddOverviewLine(Group, "2\tHello\tBob");
    store.AddOverviewLine(Group, "3\tWorld\tAlice");
    // The repeated line reuses both of its texts, so it adds no bytes.
    store.AddOverviewLine(Group, "1\tHello\tAlice");     // same record, same texts
    store.AddFieldLine(Group, FIELD_POSTER, "4 World");  // already a subject text
    store.AddFieldLine(Group, FIELD_SUBJECT, ("5 " + std::string(150, 'L')).c_str());
    // Each new text counts once, under the field that first stored it, at its stored length.
    // Subjects: Hello 5, World 5, and the cut 150-byte line at 100. Posters: Alice 5 and Bob 3.
    // World as a poster was already stored as a subject, so it adds nothing.
    EXPECT_EQ(st.SubjectBytes, 5u + 5u + 100u);  // the stored (cut) length
    EXPECT_EQ(st.PosterBytes, 5u + 3u);

    store.AddFieldLine(Group, FIELD_XREF, "1 host a.b:1");
    store.AddFieldLine(Group, FIELD_XREF, "2 other.host A.B:7");  // same text "a.b: "
    store.AddFieldLine(Group, FIELD_XREF, "3 host a.b:1 c.d:2");
    // Xref bytes count the raw field after the number, 10 and 16 bytes here. The second line
    // reduces to the same stored text "a.b: " and so adds nothing.
    EXPECT_EQ(st.XrefBytes, std::strlen("host a.b:1") + std::strlen("host a.b:1 c.d:2"));

    store.AddFieldLine(Group, FIELD_POSTING_HOST, "1 h.example");
    store.AddFieldLine(Group, FIELD_POSTING_HOST, "2 h.example");
    EXPECT_EQ(st.HostBytes, std::strlen("h.example"));

    // Records went to numbers 1 to 5, and all fit in one block of HEADER_BLOCK_COUNT.
    EXPECT_EQ(st.RecordsHandedOut, 5u);
    EXPECT_EQ(st.Blocks, 1u);
    EXPECT_EQ(st.BlockBytes, sizeof(THeader) * HEADER_BLOCK_COUNT);

    // Filling numbers 6 to HEADER_BLOCK_COUNT + 1 needs one record more than a block holds, which
    // opens a second block.
    for (TArticleNo n = 6; n <= HEADER_BLOCK_COUNT + 1; ++n) store.FindOrAddHeader(Group, n);
    EXPECT_EQ(st.RecordsHandedOut, static_cast<uint64_t>(HEADER_BLOCK_COUNT + 1));
    EXPECT_EQ(st.Blocks, 2u);
    EXPECT_EQ(st.BlockBytes, 2 * sizeof(THeader) * HEADER_BLOCK_COUNT);
}

TEST_F(NewsStoreTest, NewHeaderIsZeroedAndDistinct) {
    std::vector<THeader*> seen;
    // Three past a block, so zeroing and distinctness are checked across a block boundary.
    for (int i = 0; i < HEADER_BLOCK_COUNT + 3; ++i) {
        THeader* h = store.NewHeader();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->HashNext, nullptr);
        EXPECT_EQ(h->Subject, nullptr);
        EXPECT_EQ(h->Number, 0);
        EXPECT_EQ(h->Flags, 0u);
        // Dirtying each record means a record handed out twice would show nonzero fields.
        h->Number = i + 1;  // dirty it: no record is handed out twice
        h->HashNext = h;
        seen.push_back(h);
    }
    std::sort(seen.begin(), seen.end());
    // After sorting the pointers, a repeat would sit next to its twin.
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end());
}

// ---- group table ----

class GroupTableTest : public ::testing::Test {
  protected:
    void Add(const std::vector<std::string>& names) {
        // Stops the current helper at the first refused add.
        for (const std::string& n : names) ASSERT_NE(store.AddGroup(n.c_str()), nullptr);
    }
    std::vector<std::string> Names() {
        std::vector<std::string> out;
        for (int i = 0; i < store.GroupCount(); ++i) out.push_back(store.GetGroup(i)->Name);
        return out;
    }
    // Ordinals must always be position + 1.
    void ExpectOrdinals() {
        for (int i = 0; i < store.GroupCount(); ++i)
            EXPECT_EQ(store.GetGroup(i)->Ordinal, i + 1) << "position " << i;
    }

    TNewsStore store;
};

TEST_F(GroupTableTest, AddGroupFillsRecordsUntilFull) {
    EXPECT_EQ(store.GroupCount(), 0);
    // A null name is refused and does not take a place in the table.
    EXPECT_EQ(store.AddGroup(nullptr), nullptr);
    std::string name = "alt.binaries.test";
    TNewsGroup* g = store.AddGroup(name.c_str());
    ASSERT_NE(g, nullptr);
    // The name is interned: it is the store's pointer for that text, not the caller's buffer.
    EXPECT_NE(g->Name, name.c_str());  // interned copy
    EXPECT_EQ(g->Name, store.Intern("alt.binaries.test"));
    EXPECT_EQ(g->Enabled, 1);
    EXPECT_EQ(g->Ordinal, 1);
    EXPECT_EQ(g->Pointer, 0);
    EXPECT_EQ(g->HeaderHash, nullptr);
    EXPECT_EQ(store.GetGroup(0), g);
    // No duplicate check here.
    TNewsGroup* again = store.AddGroup("alt.binaries.test");
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, g);
    EXPECT_EQ(again->Ordinal, 2);

    // Fills the table to MAXNEWSGROUPS. Each new group's ordinal equals its position plus 1.
    for (int i = 2; i < MAXNEWSGROUPS; ++i) {
        TNewsGroup* x = store.AddGroup(("g" + std::to_string(i)).c_str());
        ASSERT_NE(x, nullptr) << i;
        ASSERT_EQ(x->Ordinal, i + 1);
    }
    EXPECT_EQ(store.GroupCount(), MAXNEWSGROUPS);
    // A full table refuses the add, keeps its count and does not list the name.
    EXPECT_EQ(store.AddGroup("one.too.many"), nullptr);
    EXPECT_EQ(store.GroupCount(), MAXNEWSGROUPS);
    EXPECT_EQ(store.IndexOfGroup("one.too.many"), -1);
}

TEST_F(GroupTableTest, AddGroupAfterDeleteStartsZeroed) {
    Add({"a", "b"});
    TNewsGroup* b = store.GetGroup(1);
    b->Pointer = 77;
    b->Enabled = 0;
    // The deleted record had a pointer, was disabled and had a hash. The new group at the same
    // index must show none of these.
    store.CreateHash(b);
    store.DeleteGroup(1);
    TNewsGroup* c = store.AddGroup("c");
    // A record of its own, at the deleted one's place in the table.
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(store.GetGroup(1), c);
    EXPECT_EQ(c->Pointer, 0);
    EXPECT_EQ(c->Enabled, 1);
    EXPECT_EQ(c->HeaderHash, nullptr);
    EXPECT_EQ(c->Ordinal, 2);
}

TEST_F(GroupTableTest, GetGroupBounds) {
    Add({"a", "b", "c"});
    struct TCase {
        int Index;
        const char* Name;  // nullptr: no record
    };
    // -1, the count, and MAXNEWSGROUPS all lie outside the three groups and give null.
    for (const TCase& c : std::vector<TCase>{
             {-1, nullptr}, {0, "a"}, {2, "c"}, {3, nullptr}, {MAXNEWSGROUPS, nullptr}}) {
        SCOPED_TRACE(c.Index);
        TNewsGroup* g = store.GetGroup(c.Index);
        if (!c.Name) {
            EXPECT_EQ(g, nullptr);
        } else {
            ASSERT_NE(g, nullptr);
            EXPECT_STREQ(g->Name, c.Name);
        }
    }
}

TEST_F(GroupTableTest, FindGroupIsExactIndexOfGroupIgnoresCase) {
    Add({"alt.binaries.test", "Comp.Lang.C", "alt.binaries"});
    struct TCase {
        const char* Query;
        int Found;  // index FindGroup returns, -1 for null
        int Index;
    };
    // FindGroup matches the name exactly, so a different case or a prefix finds nothing.
    // IndexOfGroup ignores case but still needs the whole name. Empty and null queries find
    // nothing in both.
    const std::vector<TCase> cases = {
        {"alt.binaries.test", 0, 0},
        {"ALT.Binaries.TEST", -1, 0},
        {"comp.lang.c", -1, 1},
        {"Comp.Lang.C", 1, 1},
        {"alt.binaries", 2, 2},
        {"alt.binaries.tes", -1, -1},
        {"", -1, -1},
        {nullptr, -1, -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Query ? c.Query : "(null)");
        TNewsGroup* g = store.FindGroup(c.Query);
        EXPECT_EQ(g, c.Found < 0 ? nullptr : store.GetGroup(c.Found));
        EXPECT_EQ(store.IndexOfGroup(c.Query), c.Index);
    }
}

// The groups after a deleted one move up in the table, but their records
// stay where they are: a window may hold on to them.
TEST_F(GroupTableTest, DeleteGroupMovesTheRestUpAndKeepsTheirRecords) {
    struct TCase {
        int Index;
        std::vector<std::string> Left;
    };
    // Deleting 4 or -1 is outside the four groups and leaves the table as it was.
    const std::vector<TCase> cases = {
        {0, {"b", "c", "d"}},      {1, {"a", "c", "d"}},       {3, {"a", "b", "c"}},
        {4, {"a", "b", "c", "d"}}, {-1, {"a", "b", "c", "d"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Index);
        TNewsStore s;
        std::vector<TNewsGroup*> records;
        for (const char* n : {"a", "b", "c", "d"}) {
            TNewsGroup* g = s.AddGroup(n);
            // The pointer value is tied to the name, so a record whose data was swapped with
            // another's would show.
            g->Pointer = 100 + n[0];  // data that must stay with the name
            s.CreateHash(g);
            records.push_back(g);
        }
        s.DeleteGroup(c.Index);
        ASSERT_EQ(s.GroupCount(), static_cast<int>(c.Left.size()));
        for (int i = 0; i < s.GroupCount(); ++i) {
            TNewsGroup* g = s.GetGroup(i);
            EXPECT_EQ(std::string(g->Name), c.Left[i]);
            // The record pointer at each position must be the one made for that name.
            EXPECT_EQ(g, records[static_cast<size_t>(c.Left[i][0] - 'a')]);
            EXPECT_EQ(g->Pointer, 100 + g->Name[0]);
            EXPECT_EQ(g->Ordinal, i + 1);
            // The hash stays with its record, so no group loses its headers when another is
            // deleted.
            EXPECT_NE(g->HeaderHash, nullptr);
        }
        // The slot past the new end gives null.
        EXPECT_EQ(s.GetGroup(s.GroupCount()), nullptr);
    }
}

TEST_F(GroupTableTest, MoveGroupSwapsNeighboursOrdinalsStay) {
    struct TCase {
        bool Up;
        int Index;
        std::vector<std::string> After;
    };
    // Moving the first up, the last down, or an index outside the table changes nothing. Otherwise
    // the two neighbours swap places.
    const std::vector<TCase> cases = {
        {true, 0, {"a", "b", "c"}},  {true, 1, {"b", "a", "c"}},   {true, 2, {"a", "c", "b"}},
        {true, 3, {"a", "b", "c"}},  {false, 0, {"b", "a", "c"}},  {false, 1, {"a", "c", "b"}},
        {false, 2, {"a", "b", "c"}}, {false, -1, {"a", "b", "c"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.Up ? "up " : "down ") << c.Index);
        TNewsStore s;
        for (const char* n : {"a", "b", "c"}) s.AddGroup(n)->Pointer = n[0];
        // b is disabled so the test shows the flag travels with the record while the ordinal
        // follows position.
        s.SetEnabled(1, 0);  // b
        if (c.Up)
            s.MoveGroupUp(c.Index);
        else
            s.MoveGroupDown(c.Index);
        ASSERT_EQ(s.GroupCount(), 3);
        for (int i = 0; i < 3; ++i) {
            TNewsGroup* g = s.GetGroup(i);
            EXPECT_EQ(std::string(g->Name), c.After[i]);
            EXPECT_EQ(g->Ordinal, i + 1);
            EXPECT_EQ(g->Pointer, g->Name[0]);
            EXPECT_EQ(g->Enabled, g->Name[0] == 'b' ? 0 : 1);
        }
    }
}

TEST_F(GroupTableTest, SortGroupsByUnsignedBytes) {
    struct TCase {
        std::vector<std::string> In, Out;
    };
    // Sorting is by unsigned bytes: "Alpha" before "alpha" before "zeta", with the high-byte name
    // last. A prefix comes before its extensions, duplicates are kept, and an empty table stays
    // empty.
    const std::vector<TCase> cases = {
        {{"b", "a", "c"}, {"a", "b", "c"}},
        {{"\xE9t\xE9", "zeta", "alpha", "Alpha"}, {"Alpha", "alpha", "zeta", "\xE9t\xE9"}},
        {{"a.b.c", "a.b", "a"}, {"a", "a.b", "a.b.c"}},
        {{"x", "x", "a"}, {"a", "x", "x"}},
        {{}, {}},
    };
    for (const TCase& c : cases) {
        TNewsStore s;
        for (const std::string& n : c.In) s.AddGroup(n.c_str())->Pointer = n.empty() ? 0 : n[0];
        s.SortGroups();
        ASSERT_EQ(s.GroupCount(), static_cast<int>(c.Out.size()));
        for (int i = 0; i < s.GroupCount(); ++i) {
            TNewsGroup* g = s.GetGroup(i);
            EXPECT_EQ(std::string(g->Name), c.Out[i]);
            EXPECT_EQ(g->Ordinal, i + 1);
            EXPECT_EQ(g->Pointer, g->Name[0]);
        }
    }
}

TEST_F(GroupTableTest, SortGroupsManyKeepsRecordsWhole) {
    std::vector<std::string> names;
    std::mt19937 rng(3);
    for (int i = 0; i < 500; ++i) {
        std::string n = "g";
        // Names of "g" plus 1 to 6 letters from a to d, about one in ten ending in the byte 0xF0,
        // so duplicates and high bytes both occur.
        for (int k = rng() % 6 + 1; k > 0; --k) n += static_cast<char>('a' + rng() % 4);
        if (rng() % 10 == 0) n += '\xF0';
        names.push_back(n);
    }
    Add(names);
    // Each record's pointer holds the index of its name in names, so after sorting it must still
    // point back to the same name.
    for (int i = 0; i < store.GroupCount(); ++i) store.GetGroup(i)->Pointer = i;
    store.SortGroups();
    std::vector<std::string> want = names;
    std::sort(want.begin(), want.end());  // std::string compares as unsigned char
    EXPECT_EQ(Names(), want);
    ExpectOrdinals();
    for (int i = 0; i < store.GroupCount(); ++i) {
        TNewsGroup* g = store.GetGroup(i);
        EXPECT_EQ(names[static_cast<size_t>(g->Pointer)], g->Name);
    }
}

// A window holds on to group records: they stay where they are, and keep
// their data, when other groups are deleted, added, moved and sorted; every
// change of the table is told.
TEST_F(GroupTableTest, GroupRecordsStayAcrossChangesOfTheTable) {
    test::TRecordingStoreObserver seen(store);
    Add({"d", "b", "a", "c"});
    // Notices name the group and its index. Removal works the same way, while sorts and moves send
    // "renumbered".
    EXPECT_EQ(seen.Take(), (Notices{"added d @0", "added b @1", "added a @2", "added c @3"}));
    TNewsGroup* shown = store.GetGroup(3);  // c
    shown->Pointer = 77;
    store.CreateHash(shown);
    THeader* header = store.FindOrAddHeader(shown, 5);
    THeader** hash = shown->HeaderHash;

    store.DeleteGroup(1);  // b
    EXPECT_EQ(seen.Take(), Notices{"removed b @1"});
    // IndexOf finds a record by pointer, so it tracks c as it moves from 3 to 2 to 1.
    EXPECT_EQ(store.IndexOf(shown), 2);
    store.SortGroups();
    EXPECT_EQ(seen.Take(), Notices{"renumbered"});
    EXPECT_EQ(Names(), (std::vector<std::string>{"a", "c", "d"}));
    EXPECT_EQ(store.IndexOf(shown), 1);
    store.MoveGroupUp(1);
    EXPECT_EQ(seen.Take(), Notices{"renumbered"});
    ASSERT_NE(store.AddGroup("e"), nullptr);
    EXPECT_EQ(seen.Take(), Notices{"added e @3"});
    // Moving the first group up changes nothing and sends nothing.
    store.MoveGroupUp(0);  // nothing moves
    EXPECT_EQ(seen.Take(), Notices{});

    EXPECT_EQ(store.GetGroup(0), shown);
    EXPECT_STREQ(shown->Name, "c");
    EXPECT_EQ(shown->Pointer, 77);
    EXPECT_EQ(shown->Ordinal, 1);
    EXPECT_EQ(shown->HeaderHash, hash);
    // The same header record is found again, so the hash and its headers survived the sort and the
    // moves.
    EXPECT_EQ(store.FindOrAddHeader(shown, 5), header);
    ExpectOrdinals();

    store.DeleteGroup(0);
    EXPECT_EQ(seen.Take(), Notices{"removed c @0"});
    EXPECT_EQ(store.IndexOf(shown), -1);
    // Deleting the group removes it from the table, but its header records remain readable.
    EXPECT_EQ(header->Number, 5);  // headers stay until the store goes
}

TEST_F(GroupTableTest, EnabledFlag) {
    Add({"a", "b"});
    struct TCase {
        int Index, Flag, Want;
    };
    // Any nonzero flag is stored as 1, so 5 reads back as 1.
    for (const TCase& c : std::vector<TCase>{{0, 0, 0}, {0, 5, 1}, {1, 1, 1}, {1, 0, 0}}) {
        store.SetEnabled(c.Index, c.Flag);
        EXPECT_EQ(store.IsEnabled(c.Index), c.Want) << c.Index << " " << c.Flag;
        EXPECT_EQ(store.GetGroup(c.Index)->Enabled, c.Want);
    }
    // Indexes outside the table are ignored by SetEnabled, and IsEnabled reports 0 for them.
    store.SetEnabled(2, 1);  // outside: ignored
    store.SetEnabled(-1, 1);
    EXPECT_EQ(store.IsEnabled(2), 0);
    EXPECT_EQ(store.IsEnabled(-1), 0);
    EXPECT_EQ(store.GroupCount(), 2);
}

}  // namespace
}  // namespace zorvex
