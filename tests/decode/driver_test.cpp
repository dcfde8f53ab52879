// The article-to-file driver against the real decoder and a temporary
// download tree: files of every encoding from articles as the server sends
// them, multipart yEnc and uuencode across articles, the five results and
// their log lines, names and places from hostile articles, and disk faults.
#include "decode/driver.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/driverreport.h"
#include "app/news.h"
#include "app/settings.h"
#include "app/statuslog.h"
#include "decode/crypt.h"
#include "decode/placement.h"
#include "library/fileio.h"
#include "support/driver_reports.h"
#include "support/encoders.h"
#include "support/files.h"
#include "support/recording_view.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using test::Base64Line;
using test::BitwiseCrc32;
using test::Exists;
using test::Noise;
using test::TTempDir;
using test::TUuStyle;
using test::UuLine;
using test::YencDataLines;
using Lines = std::vector<std::string>;
using namespace std::string_literals;

// Records what the driver tells the checks and its listeners; refuses and
// enciphers by name.
struct TRecordingChecks : TArticleChecks, TArticleListener {
    // Each list keeps what it is told in arrival order: Opened and Received hold file names, and
    // Refused holds the names FileAccepted turned down.
    Lines Ready, HeaderLines, Text, Code, Opened, Received, Refused;
    // FileAccepted turns down a name only when it equals this one.
    std::string RefuseName;
    // The mask here is a plain suffix test: "single.jpg" matches, "single.bin" does not.
    std::string EncryptSuffix = ".jpg";
    // Counts RejectNoData calls; the threshold test expects one call per article that passes the
    // limit.
    int NoData = 0;
    void ArticleReady(const THeader*, std::string_view id) override { Ready.emplace_back(id); }
    // A header line holding this text rejects the article.
    std::string RejectLineWith;
    bool ArticleHeaderLine(const THeader*, std::string_view line) override {
        HeaderLines.emplace_back(line);
        // Every header line is recorded, but it rejects the article only when RejectLineWith is
        // set and the line holds that text.
        return !RejectLineWith.empty() && line.find(RejectLineWith) != std::string_view::npos;
    }
    // These listener calls are left empty; of the listener's calls, only TextLine and CodeLine
    // record anything.
    void ArticleReady(const TArticleStart&) override {}
    void HeaderLine(std::string_view) override {}
    void BodyLine(std::string_view) override {}
    void TextLine(std::string_view line) override { Text.emplace_back(line); }
    void CodeLine(std::string_view line) override { Code.emplace_back(line); }
    void FileOpened(const TOpenedFile&) override {}
    void FileBytes(const uint8_t*, size_t, bool) override {}
    void FileClosed(int64_t) override {}
    bool FileAccepted(const THeader*, const std::string& name) override {
        // Any name but RefuseName is accepted at once; the refused name is recorded before the
        // refusal is returned.
        if (name != RefuseName) return true;
        Refused.push_back(name);
        return false;
    }
    void RejectNoData(const THeader*) override { ++NoData; }
    bool EncryptionMaskMatches(const std::string& name) override {
        // The size check comes first, so compare never starts before the name; for "a.jpg" and
        // ".jpg" it compares from offset 1.
        return name.size() >= EncryptSuffix.size() &&
               name.compare(name.size() - EncryptSuffix.size(), EncryptSuffix.size(),
                            EncryptSuffix) == 0;
    }
    // Called each time the driver opens a file for writing, including again for each new part of a
    // multipart file.
    void FileOpened(const std::string& name) override { Opened.push_back(name); }
    void FileReceived(const THeader*, const std::string& name) override {
        Received.push_back(name);
    }
};

// Cuts the data into 45-byte lines and adds the closing line made from no bytes: 5000 bytes give
// 111 full lines, one 5-byte line and the closing line, 113 in all.
Lines UuLines(std::string_view data, TUuStyle style = TUuStyle::BACKQUOTE) {
    Lines lines;
    for (size_t i = 0; i < data.size(); i += 45) lines.push_back(UuLine(data.substr(i, 45), style));
    lines.push_back(UuLine("", style));
    return lines;
}

// Eight lowercase hex digits, padded with zeros: 0x1f becomes "0000001f", as the yEnc trailers
// here write their CRCs.
std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08x", v);
    return text;
}

// One yEnc article: part of data from offset begin (part 0: a single-part
// post without "part=").
Lines YencArticle(const std::string& name, std::string_view data, int part, size_t begin,
                  size_t end, bool wholeCrc = false) {
    Lines body;
    // The part's bytes are data[begin, end); the begin line always gives the size of the whole
    // file, not of this part.
    std::string_view piece = data.substr(begin, end - begin);
    if (part == 0) {
        body.push_back("=ybegin line=128 size=" + std::to_string(data.size()) + " name=" + name);
    } else {
        body.push_back("=ybegin part=" + std::to_string(part) +
                       " line=128 size=" + std::to_string(data.size()) + " name=" + name);
        // The part line counts from 1 and its end is inclusive: bytes 4000 to 8000 of the data
        // give "begin=4001 end=8000".
        body.push_back("=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(end));
    }
    for (auto& l : YencDataLines(piece)) body.push_back(l);
    std::string tail = "=yend size=" + std::to_string(piece.size());
    // A part's trailer gives the part's size, its number and the CRC of this part alone.
    if (part != 0) tail += " part=" + std::to_string(part) + " pcrc32=" + Hex(BitwiseCrc32(piece));
    // A single-part post always carries the whole file's CRC; a part carries it only when wholeCrc
    // asks for it, as the tests do for a last part.
    if (part == 0 || wholeCrc) tail += " crc32=" + Hex(BitwiseCrc32(data));
    body.push_back(tail);
    return body;
}

Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    // Joins the groups of lines in order, so a header, the data lines and a closing line can be
    // built as one body.
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

bool Contains(const Lines& lines, std::string_view text) {
    // True when any line holds the text anywhere, not only at its start.
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

int CountOf(const Lines& lines, std::string_view text) {
    // Counts lines holding the text; the multipart test uses it to see a status line repeated once
    // per waiting part.
    return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
        return l.find(text) != std::string::npos;
    }));
}

std::string ReadFile(const std::string& path) {
    std::string contents;
    // An unreadable file yields "<missing>", so comparisons fail with a readable value, and the
    // cut tests can expect that value for a file that must not exist.
    return ReadWholeFile(path, &contents) ? contents : "<missing>";
}

class DriverTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Every path below is built from this directory, so an empty path would put the download
        // tree somewhere else.
        ASSERT_FALSE(Home.Path().empty());
        // As the program runs by default, in the test's download tree.
        Options.DownloadPath = Home.Path() + "/dl";  // no trailing slash: the driver adds it
        Options.ViewerEnable = true;
        // Articles with more text lines than this and no file are reported to the checks.
        Options.NoDataThresh = 512;
        // With dupes renamed, a second file of one name is saved as "name(1).ext", which the
        // rename tests expect.
        Options.RenameDupes = true;
        Options.LogSubject = Options.LogName = true;
        // The driver is built before the group exists; the group is needed only once articles
        // start.
        Rebuild();
        Group = News.AddGroup("alt.binaries.test");
        ASSERT_NE(Group, nullptr);
    }
    // An injected disk fault that was not used up must not carry over to the next test.
    void TearDown() override { ClearFileFaults(); }

    // The options the owner hands over before each article, and where the
    // driver reports.
    virtual TDriverOptions CurrentOptions() { return Options; }
    // Both are virtual so the in-app fixture can hand over options from the settings store and its
    // own report.
    virtual TDriverReport& ReportTo() { return Report; }

    void Rebuild() {
        // The old driver goes first, so a file it still holds open ends before the new driver
        // starts with no waiting files.
        Driver.reset();
        Driver = std::make_unique<TArticleDriver>(ReportTo(), Checks);
        // The same object serves as the driver's checks and as a listener, so one recorder sees
        // the check calls and the text and code lines.
        Driver->Listen(Checks);
        Driver->SetOptions(CurrentOptions());
    }

    // Ends in a slash, so a file name can be appended straight on.
    std::string Dl() const { return Home.Path() + "/dl/"; }

    THeader* Header(TArticleNo number, const char* poster = "poster@example.com",
                    const char* subject = "subject") {
        // The subject and poster are interned in the store, and each header claims 100 lines
        // whatever the body holds.
        THeader* h = News.FindOrAddHeader(Group, number);
        h->Subject = News.Intern(subject);
        h->Poster = News.Intern(poster);
        h->Lines = 100;
        return h;
    }
    // Chains headers as the store does for the parts of one post: a
    // subject without a part counter gets "(i/n)".
    void Chain(const std::vector<THeader*>& headers) {
        THeader* prev = nullptr;
        int part = 0;
        for (THeader* h : headers) {
            ++part;
            // A subject that already has a counter keeps it; three plain "subject" headers become
            // "subject (1/3)", "subject (2/3)" and "subject (3/3)".
            if (!TNewsStore::PartOf(h).Found) {
                const std::string subject = std::string(h->Subject) + " (" + std::to_string(part) +
                                            "/" + std::to_string(headers.size()) + ")";
                h->Subject = News.Intern(subject.c_str());
            }
            // The poster links run both ways, and they are what lets the driver follow a file into
            // the poster's next article.
            h->PosterPrev = prev;
            if (prev) prev->PosterNext = h;
            prev = h;
        }
    }

    // An article starts as its owner starts it: with the options of now.
    void Start(THeader* h, const std::string& messageId) {
        // The options are handed over afresh at each start, so options a test changes after SetUp
        // reach the next article.
        Driver->SetOptions(CurrentOptions());
        Driver->ArticleStart(Group, h, messageId);
    }
    // One article as the client hands it over; returns the follow flag.
    bool Article(THeader* h, const Lines& body, const Lines& head = {}) {
        // The message id is "<number@test>", the form the expected log lines build again from the
        // article number.
        Start(h, "<" + std::to_string(h->Number) + "@test>");
        for (const auto& l : head) Driver->HeaderLine(l);
        Driver->HeaderEnd();
        int n = 0;
        // Body lines are numbered from 1, as the client counts them.
        for (const auto& l : body) Driver->BodyLine(l, ++n);
        return Driver->ArticleEnd();
    }

    TTempDir Home;
    TDriverOptions Options;
    test::TRecordingReport Report;
    TRecordingChecks Checks;
    std::unique_ptr<TArticleDriver> Driver;
    TNewsStore News;
    // Set in SetUp; some tests replace it with another group before their article.
    TNewsGroup* Group = nullptr;
};

// The driver as the program runs it: the options read from a settings
// store at every article start, the report written to a status log and a
// view.
class DriverInAppTest : public DriverTest {
  protected:
    void SetUp() override {
        // The settings are loaded and changed before the base SetUp runs, because Rebuild there
        // already reads options from them.
        Settings.LoadSettings();
        TSettings& s = Settings.Settings();
        s.DownloadPath = Home.Path() + "/dl";
        s.PathExpand = 0;
        s.CaseConvert = 0;
        s.RenameDupes = 1;
        s.DeleteIncomplete = 0;
        // The log and the report must exist before DriverTest::SetUp, since Rebuild calls
        // ReportTo(), which dereferences AppReport.
        Log = std::make_unique<TStatusLog>(View, Settings.Settings(), Home.Path(), Diagnostics);
        AppReport = std::make_unique<TDriverLogReport>(*Log, View, Received);
        DriverTest::SetUp();
    }
    // The options are made from the settings store on every call, so a settings change counts from
    // the next article.
    TDriverOptions CurrentOptions() override { return DriverOptionsFrom(Settings); }
    TDriverReport& ReportTo() override { return *AppReport; }

    // The settings file lives in the test's own directory.
    TSettingsStore Settings{Home.Path() + "/vantrel.ini", TNoOtherSettingsKept::Instance()};
    test::TRecordingView View;
    TDiagnosticLog Diagnostics{Home.Path() + "/diagnost.log"};
    std::unique_ptr<TStatusLog> Log;
    TReceivedFiles Received;
    std::unique_ptr<TDriverLogReport> AppReport;
};

// A begin line is read once: its kind gives the method, and only a yEnc
// line has a part and a size.
TEST(ReadBeginLine, TakesTheNameAndAYencLinesPartAndSize) {
    // Part and Size stay -1 on lines that do not give them; for a uu line only the mode and name
    // are read.
    struct Case {
        TLineKind Kind;
        const char* Line;
        TDecodeMode Mode;
        bool HasName;
        const char* Name;
        int64_t Part, Size;
    } const cases[] = {
        {LINE_BEGIN, "begin 644 u.bin", MODE_UU, true, "u.bin", -1, -1},
        {LINE_BEGIN, "begin 644 part=2 size=9.bin", MODE_UU, true, "part=2 size=9.bin", -1, -1},
        {LINE_BEGIN, "begin 644 ", MODE_UU, false, "", -1, -1},
        {LINE_YBEGIN, "=ybegin part=3 total=8 line=128 size=123456 name=my file.bin", MODE_YENC,
         true, "my file.bin", 3, 123456},
        {LINE_YBEGIN, "=ybegin line=128 size=5 name=s.bin", MODE_YENC, true, "s.bin", -1, 5},
        {LINE_YBEGIN, "=ybegin part=2 size=9", MODE_YENC, false, "", 2, 9},
    };
    // The second uu case shows that everything after the mode is the name, even text that looks
    // like yEnc fields.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Line);
        const TBeginLine begin = ReadBeginLine(c.Kind, c.Line);
        EXPECT_EQ(begin.Mode, c.Mode);
        EXPECT_EQ(begin.HasName, c.HasName);
        // The name is compared only when the line has one; for "begin 644 " and a yEnc line
        // without "name=", HasName is false.
        if (c.HasName) {
            EXPECT_EQ(begin.Name, c.Name);
        }
        EXPECT_EQ(begin.Part, c.Part);
        EXPECT_EQ(begin.Size, c.Size);
    }
}

TEST_F(DriverTest, EachEncodingMakesItsFileAndLogsIt) {
    // 5000 bytes are 111 full uu lines and a short one, and 3001 bytes of base64 end in a 37-byte
    // line.
    const std::string data = Noise(5000, 7);
    const std::string b64 = Noise(3001, 8);
    // A preamble, a text part and a base64 attachment whose name sits on a folded continuation
    // line.
    Lines mime = {"This is a multi-part message in MIME format.",
                  "",
                  "--b",
                  "Content-Type: text/plain",
                  "",
                  "text part",
                  "",
                  "--b",
                  "Content-Type: application/octet-stream;",
                  "\tname=\"m.dat\"",
                  "Content-Transfer-Encoding: base64",
                  "Content-Disposition: attachment; filename=\"m.dat\"",
                  ""};
    // Base64 lines of 57 bytes each; the last one holds what is left.
    for (size_t i = 0; i < b64.size(); i += 57) mime.push_back(Base64Line(b64.substr(i, 57)));
    mime.insert(mime.end(), {"", "--b--"});
    struct Case {
        const char* Name;
        Lines Body;
        std::string Expected;
        const char* Method;
    } cases[] = {
        {"u.bin", Concat({{"text", "begin 644 u.bin"}, UuLines(data), {"end"}}), data, "UUdecode"},
        {"x.bin", Concat({{"begin 644 x.bin"}, UuLines(data, TUuStyle::XX), {"end"}}), data,
         "XXdecode"},
        {"y.bin", YencArticle("y.bin", data, 0, 0, data.size()), data, "yEnc"},
        {"m.dat", mime, b64, "base64"},
    };
    // The articles are numbered 11 to 14, numbers that come back in the expected log lines.
    TArticleNo number = 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        THeader* h = Header(++number);
        // A file complete in one article leaves nothing to follow into the poster's next article.
        EXPECT_FALSE(Article(h, c.Body));
        EXPECT_EQ(ReadFile(Dl() + c.Name), c.Expected);
        ASSERT_FALSE(Report.Logged.empty());
        // The received line reads: tag, full path, group, message id, article number, decoding
        // method.
        EXPECT_EQ(Report.Logged.back(), "[RECEIVED] " + Dl() + c.Name + " alt.binaries.test <" +
                                            std::to_string(number) + "@test> " +
                                            std::to_string(number) + " " + c.Method);
        EXPECT_TRUE(Contains(Report.Status, "Decoding file " + Dl() + c.Name));
        // After each article the driver is idle, has the file at the end of its received list and
        // holds no message id.
        EXPECT_EQ(Driver->DecodeState(), DS_IDLE);
        ASSERT_FALSE(Driver->Received().empty());
        EXPECT_EQ(Driver->Received().back().FileName, c.Name);
        EXPECT_EQ(Driver->Received().back().Size, static_cast<int64_t>(c.Expected.size()));
        EXPECT_EQ(Driver->Current().MessageId, NO_MESSAGE_ID);
    }
    // The four files are received in article order, and each one the driver opened is also
    // received.
    EXPECT_EQ(Checks.Received, (Lines{"u.bin", "x.bin", "y.bin", "m.dat"}));
    EXPECT_EQ(Checks.Opened, Checks.Received);
    // The decoding indicator is cleared once the file is done.
    EXPECT_EQ(Report.Indicator, "");
    // The text part of the MIME post reaches the checks as a text line.
    EXPECT_TRUE(Contains(Checks.Text, "text part"));
}

TEST_F(DriverTest, MultipartYencAppendsPartsAcrossArticles) {
    // The cuts make parts of 4000, 4000 and 2000 bytes, and only the last part carries the whole
    // file's CRC.
    const std::string data = Noise(10000, 3);
    THeader* h[3] = {Header(1), Header(2), Header(3)};
    Chain({h[0], h[1], h[2]});
    const size_t cut[] = {0, 4000, 8000, 10000};
    for (int p = 0; p < 3; ++p) {
        bool follow =
            Article(h[p], YencArticle("multi.bin", data, p + 1, cut[p], cut[p + 1], p == 2));
        // The first two articles ask to follow the poster's next one; the last does not.
        EXPECT_EQ(follow, p < 2) << "part " << p + 1;
        EXPECT_EQ(Driver->MorePartsToCome(), p < 2);
        EXPECT_FALSE(Driver->PartRefused());
        if (p < 2) {
            // Nothing is logged while parts are still missing.
            EXPECT_TRUE(Report.Logged.empty());
        }
    }
    EXPECT_EQ(ReadFile(Dl() + "multi.bin"), data);
    // The waiting status appears once after each of the first two parts.
    EXPECT_EQ(CountOf(Report.Status, "multipart yenc: more parts to come"), 2);
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: continue (part=2) multi.bin"));
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: file is complete"));
    ASSERT_EQ(Report.Logged.size(), 1u);
    // rfind at 0 is a prefix test: the line must start with the tag and the path.
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED] " + Dl() + "multi.bin ", 0), 0u);
}

// Whatever keeps a multipart file's next part from coming, the file ends
// incomplete with one log line, and later parts do not bring it back.
TEST_F(DriverTest, MultipartYencFileWhoseNextPartDoesNotComeEndsIncomplete) {
    // The file has four parts of 2000 bytes; each case lets parts 1 and 2 arrive, then sends
    // something else where part 3 should come.
    const std::string data = Noise(8000, 4), other = Noise(900, 32);
    const size_t cut[] = {0, 2000, 4000, 6000, 8000};
    struct Case {
        const char* What;
        std::function<void(TArticleDriver&, THeader*)> Next;
        const char* Status;
    } cases[] = {
        {"an out-of-sequence part",
         [&](TArticleDriver&, THeader* h) {
             // Part 4 arrives where part 3 was awaited, so part 3 counts as missing.
             Article(h, YencArticle("seq.bin", data, 4, cut[3], cut[4], true));
         },
         "(a part is missing)"},
        {"another yEnc file",
         [&](TArticleDriver&, THeader* h) {
             Article(h, YencArticle("other.bin", other, 0, 0, other.size()));
         },
         "(another file begins)"},
        {"a part of another file",
         [&](TArticleDriver&, THeader* h) {
             Article(h, YencArticle("other.bin", other, 3, 0, 500));
         },
         "(another file begins)"},
        {"a uuencoded file",
         [&](TArticleDriver&, THeader* h) {
             Article(h, Concat({{"begin 644 other.bin"}, UuLines(other), {"end"}}));
         },
         "(another file begins)"},
        {"a MIME part",
         [&](TArticleDriver&, THeader* h) {
             Article(h, {"Content-Type: application/octet-stream; name=\"other.bin\"",
                         "Content-Transfer-Encoding: base64", "", Base64Line(other.substr(0, 57)),
                         "--b--"});
         },
         "(another file begins)"},
        {"the end of the group",
         [&](TArticleDriver& d, THeader*) { d.EndWaitingFiles("the group ended"); },
         "(the group ended)"},
    };
    // Each pass takes four new article numbers, starting from 101.
    TArticleNo number = 100;
    for (int deleteIncomplete : {0, 1}) {
        Options.DeleteIncomplete = deleteIncomplete;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.What) + (deleteIncomplete ? ", deleted" : ""));
            // A fresh driver and an emptied download tree for each case, so a file left by the
            // last case cannot force "seq(1).bin".
            Rebuild();
            Report.Logged.clear();
            Report.Status.clear();
            std::filesystem::remove_all(Dl());
            // Only the first three are chained; the fourth header carries the late part 3 after
            // the file has already ended.
            THeader* h[4] = {Header(++number), Header(++number), Header(++number),
                             Header(++number)};
            Chain({h[0], h[1], h[2]});
            // Both parts ask to follow, since more parts are awaited.
            EXPECT_TRUE(Article(h[0], YencArticle("seq.bin", data, 1, cut[0], cut[1])));
            EXPECT_TRUE(Article(h[1], YencArticle("seq.bin", data, 2, cut[1], cut[2])));
            EXPECT_TRUE(Report.Logged.empty());
            c.Next(*Driver, h[2]);
            EXPECT_FALSE(Driver->MorePartsToCome());
            // Only the log lines naming seq.bin are counted, because the other file of a case may
            // log a line of its own.
            ASSERT_EQ(CountOf(Report.Logged, "seq.bin"), 1);
            // The incomplete line names the article of part 2, the last part written.
            EXPECT_EQ(
                Report.Logged[0].rfind("[INCOMPLETE] " + Dl() + "seq.bin alt.binaries.test <" +
                                           std::to_string(h[1]->Number) + "@test> ",
                                       0),
                0u)
                << Report.Logged[0];
            EXPECT_TRUE(Contains(
                Report.Status,
                "multipart yenc: seq.bin ends incomplete after part 2 " + std::string(c.Status)));
            // The kept file holds exactly the first two parts, the bytes before cut[2].
            if (deleteIncomplete)
                EXPECT_FALSE(Exists(Dl() + "seq.bin"));
            else
                EXPECT_EQ(ReadFile(Dl() + "seq.bin"), data.substr(0, cut[2]));
            // The part that was late changes nothing any more.
            Article(h[3], YencArticle("seq.bin", data, 3, cut[2], cut[3]));
            // The refused part still leaves exactly one log line and, when kept, the first two
            // parts unchanged.
            EXPECT_TRUE(Driver->PartRefused()) << "the rest of its post is of no use";
            EXPECT_EQ(CountOf(Report.Logged, "seq.bin"), 1);
            if (!deleteIncomplete) {
                EXPECT_EQ(ReadFile(Dl() + "seq.bin"), data.substr(0, cut[2]));
            }
        }
    }
}

TEST_F(DriverTest, YencPartWithAnotherNameIsNotAppended) {
    // The second part names another file, so it is neither appended to first.bin nor saved as
    // other.bin.
    const std::string data = Noise(4000, 5);
    Article(Header(1), YencArticle("first.bin", data, 1, 0, 2000));
    Article(Header(2), YencArticle("other.bin", data, 2, 2000, 4000));
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: part is not current yenc file"));
    EXPECT_EQ(ReadFile(Dl() + "first.bin"), data.substr(0, 2000));
    EXPECT_FALSE(Exists(Dl() + "other.bin"));
}

// Each part carries the whole file's CRC; it is checked against all three parts together, and no
// CRC error appears.
TEST_F(DriverTest, WholeFileCrcCoversEveryPart) {
    const std::string data = Noise(6000, 31);
    THeader* h[3] = {Header(1), Header(2), Header(3)};
    Chain({h[0], h[1], h[2]});
    Article(h[0], YencArticle("multi.bin", data, 1, 0, 2000, true));
    Article(h[1], YencArticle("multi.bin", data, 2, 2000, 4000, true));
    Article(h[2], YencArticle("multi.bin", data, 3, 4000, 6000, true));
    EXPECT_EQ(ReadFile(Dl() + "multi.bin"), data);
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED] " + Dl() + "multi.bin", 0), 0u);
    EXPECT_FALSE(Contains(Report.Status, "has CRC32"));
}

// The bad comment marker counts in every part of a multipart file, also
// when it is split across two parts.
TEST_F(DriverTest, JpegCheckCoversEveryPartOfAMultipartFile) {
    // The JPEG start bytes followed by noise; each case puts the marker past the first part.
    const std::string head = "\xFF\xD8\xFF\xE0\x00\x10JFIF"s + Noise(1990, 41);
    struct Case {
        const char* What;
        std::string Data;
        size_t Cut;  // where part 2 begins
    } cases[] = {
        {"marker inside part 2", head + Noise(1000, 42) + "\xFF\xFE\x00\x00"s + Noise(3000, 43),
         2000},
        {"marker split across parts", head + "\xFF\xFE"s + "\x00\x01"s + Noise(3000, 44),
         head.size() + 2},
    };
    TArticleNo number = 200;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        Report.Logged.clear();
        THeader* h[3] = {Header(++number), Header(++number), Header(++number)};
        Chain({h[0], h[1], h[2]});
        // Part 3 always holds the last 1000 bytes.
        const size_t third = c.Data.size() - 1000;
        EXPECT_TRUE(Article(h[0], YencArticle("pic.jpg", c.Data, 1, 0, c.Cut)));
        // Part 2 finds the marker and the file is deleted, so there is nothing to follow; part 3
        // is still handed over.
        EXPECT_FALSE(Article(h[1], YencArticle("pic.jpg", c.Data, 2, c.Cut, third)));
        Article(h[2], YencArticle("pic.jpg", c.Data, 3, third, c.Data.size(), true));
        // Nothing is left on disk and one deletion line is logged, whichever part the marker lay
        // in.
        EXPECT_FALSE(Exists(Dl() + "pic.jpg"));
        ASSERT_EQ(Report.Logged.size(), 1u);
        EXPECT_EQ(Report.Logged[0].rfind("[POSSIBLE VIRUS -- DELETED] " + Dl() + "pic.jpg", 0), 0u);
    }
    // A clean picture in parts passes whole.
    const std::string clean = head + Noise(4000, 45);
    Report.Logged.clear();
    THeader* h[2] = {Header(++number), Header(++number)};
    Chain({h[0], h[1]});
    // 3000 bytes in part 1 and the rest in part 2, which carries the whole CRC.
    Article(h[0], YencArticle("ok.jpg", clean, 1, 0, 3000));
    Article(h[1], YencArticle("ok.jpg", clean, 2, 3000, clean.size(), true));
    EXPECT_EQ(ReadFile(Dl() + "ok.jpg"), clean);
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED]", 0), 0u);
}

TEST_F(DriverTest, PartOfAFileThatIsGoneIsNotStartedAfresh) {
    const std::string data = Noise(4000, 26);
    // Part 1 makes gone.bin, and the unlink stands for the user removing it before part 2.
    Article(Header(1), YencArticle("gone.bin", data, 1, 0, 2000));
    ASSERT_EQ(unlink((Dl() + "gone.bin").c_str()), 0);  // the user deleted it meanwhile
    // Part 2 finds no file to append to, so the status says the file cannot go on and gone.bin is
    // not created again.
    Article(Header(2), YencArticle("gone.bin", data, 2, 2000, 4000, true));
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: unable to continue (part 2)"));
    EXPECT_FALSE(Exists(Dl() + "gone.bin"));
}

TEST_F(DriverTest, SecondPartFollowsTheRenamedFirstPart) {
    const std::string data = Noise(4000, 6);
    // An older pic.jpg is there before part 1 arrives.
    ASSERT_TRUE(EnsureDirectory(Dl(), true));
    std::ofstream(Dl() + "pic.jpg") << "older";
    Article(Header(1), YencArticle("pic.jpg", data, 1, 0, 2000));
    Article(Header(2), YencArticle("pic.jpg", data, 2, 2000, 4000, true));
    // The older file is left alone: part 1 is saved as pic(1).jpg and part 2 is appended to that
    // name.
    EXPECT_EQ(ReadFile(Dl() + "pic.jpg"), "older");
    EXPECT_EQ(ReadFile(Dl() + "pic(1).jpg"), data);
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_NE(Report.Logged[0].find("pic(1).jpg"), std::string::npos);
}

TEST_F(DriverTest, OnlySinglePartYencFilesMatchingTheMasksAreEnciphered) {
    // Changed through Options, which Start hands to the driver at each article.
    TDriverOptions& s = Options;
    s.EncryptionEnable = true;
    s.EncryptionKey = "secret";
    const std::string data = Noise(3000, 9);
    Article(Header(1), YencArticle("single.jpg", data, 0, 0, data.size()));
    Article(Header(2), YencArticle("single.bin", data, 0, 0, data.size()));
    // Part 1 of a multipart post, holding all the data, matches the mask but is not enciphered.
    Article(Header(3), YencArticle("multi.jpg", data, 1, 0, data.size(), true));

    const std::string enciphered = ReadFile(Dl() + "single.jpg");
    // The cipher header comes before the data, and the enciphered data are as long as the plain
    // data.
    ASSERT_EQ(enciphered.size(), data.size() + CRYPT_HEADER_SIZE);
    EXPECT_EQ(enciphered.compare(0, 6, "KVENC\n"), 0);
    CryptState state;
    // Reading the header with the key consumes exactly CRYPT_HEADER_SIZE bytes and sets up the
    // state to decrypt the rest.
    ASSERT_EQ(CryptReadHeader(state, "secret", reinterpret_cast<const uint8_t*>(enciphered.data()),
                              enciphered.size()),
              static_cast<int>(CRYPT_HEADER_SIZE));
    std::string plain = enciphered.substr(CRYPT_HEADER_SIZE);
    CryptDecrypt(state, reinterpret_cast<uint8_t*>(plain.data()), plain.size());
    EXPECT_EQ(plain, data);
    // The checksum kept in the file matches the decrypted bytes.
    EXPECT_TRUE(CryptChecksumOk(state));
    EXPECT_TRUE(Contains(Report.Status, "Decoding and encrypting file " + Dl() + "single.jpg"));

    EXPECT_EQ(ReadFile(Dl() + "single.bin"), data);  // not in the masks
    EXPECT_EQ(ReadFile(Dl() + "multi.jpg"), data);   // a multipart post never
    EXPECT_TRUE(Contains(Report.Status, "Decoding file " + Dl() + "multi.jpg"));
}

TEST_F(DriverTest, MimePartNamesComeFromHeadersSubjectOrArticleNumber) {
    // 600 bytes make 10 base64 lines of 57 bytes and a last one of 30.
    const std::string data = Noise(600, 10);
    Lines b64;
    for (size_t i = 0; i < data.size(); i += 57) b64.push_back(Base64Line(data.substr(i, 57)));
    struct Case {
        const char* Subject;
        Lines Head;
        std::string Expected;
    } cases[] = {
        {"no name here",
         {"Content-Type: image/jpeg", "Content-Transfer-Encoding: base64"},
         "u21.jpg"},
        {"no name here",
         {"Content-Type: image/gif", "Content-Transfer-Encoding: base64"},
         "u22.gif"},
        {"no name here",
         {"Content-Type: application/x-y", "Content-Transfer-Encoding: BASE64"},
         "u23"},
        {"holiday - beach.png (1/1)",
         {"Content-Type: image/jpeg", "Content-Transfer-Encoding: base64"},
         "beach.png"},
        {"x",
         {"Content-Type: image/jpeg;", " name=\"my pic\"", "Content-Transfer-Encoding: base64"},
         "my pic.jpg"},
    };
    // Articles 21, 22 and 23 give the fallback names: "u" and the article number, plus an
    // extension when the content type is a known picture type.
    TArticleNo number = 20;
    // Worked out by case: image/jpeg gives u21.jpg, image/gif gives u22.gif, and an unknown type
    // gives plain u23; a name in the subject wins over the fallback, and a name= parameter gets
    // the type's extension added.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Expected);
        // MIME lines of the article's own header start the part.
        Article(Header(++number, "p@x", c.Subject), b64, c.Head);
        EXPECT_EQ(ReadFile(Dl() + c.Expected), data);
        // The article ends without a closing boundary; the status line shows the base64 part was
        // finished at the article's end.
        EXPECT_TRUE(Contains(Report.Status, "EOM reached -- Mime finished?"));
    }
}

TEST_F(DriverTest, MimeLogLineAndNonBase64PartsAreLeftAlone) {
    // With LogMime on, each MIME part header is logged as a line of its own.
    Options.LogMime = true;
    Article(Header(30), {"Content-Type: text/plain; name=\"a.txt\"",
                         "Content-Transfer-Encoding: quoted-printable", "", "hello"});
    // A quoted-printable part is logged with encode=unknown, and the driver writes no file for it.
    EXPECT_TRUE(Contains(Report.Logged, "[MIME] 30 type=text/plain encode=unknown fname=a.txt"));
    EXPECT_FALSE(Exists(Dl() + "a.txt"));
    // The MIME state is back to none once the article has ended.
    EXPECT_EQ(Driver->MimeState(), MIME_NONE);
}

TEST_F(DriverTest, TwoBeginLinesInOneArticleFinishTheFirstAsIncomplete) {
    // 200 bytes make four full uu lines and a short one.
    const std::string data = Noise(200, 11);
    Lines first = UuLines(data);
    // Only the empty closing line is dropped, so every data byte of one.bin has still arrived.
    first.pop_back();  // no closing line, no "end"
    Article(Header(40),
            Concat({{"begin 644 one.bin"}, first, {"begin 644 two.bin"}, UuLines(data), {"end"}}));
    // The second begin line ends the first file as incomplete before the second file starts.
    EXPECT_TRUE(Contains(Report.Status, "previous file incomplete"));
    ASSERT_EQ(Report.Logged.size(), 2u);
    EXPECT_EQ(Report.Logged[0].rfind("[INCOMPLETE] " + Dl() + "one.bin", 0), 0u);
    EXPECT_EQ(Report.Logged[1].rfind("[RECEIVED] " + Dl() + "two.bin", 0), 0u);
    // one.bin keeps every byte decoded before it was cut short.
    EXPECT_EQ(ReadFile(Dl() + "one.bin"), data);  // nothing written is lost
}

TEST_F(DriverTest, UuencodedFileResumesInThePostersNextArticle) {
    // 900 bytes make 20 full lines plus the closing line; the first article carries only 8 of the
    // 21.
    const std::string data = Noise(45 * 20, 12);
    Lines lines = UuLines(data);
    THeader* a = Header(50, "bob@x");
    THeader* b = Header(51, "bob@x");
    // The poster chain is what lets the file wait for article b.
    Chain({a, b});
    // With no end line, the article asks to follow into the poster's next one.
    EXPECT_TRUE(
        Article(a, Concat({{"begin 644 cut.bin"}, Lines(lines.begin(), lines.begin() + 8)})));
    EXPECT_TRUE(Contains(Report.Status, "EOM reached -- Attempting Continue"));
    EXPECT_EQ(Driver->DecodeState(), DS_AWAITING_CONTINUATION);
    // The lines before the data are text, then the remaining 13 lines and end finish the file.
    EXPECT_FALSE(Article(b, Concat({{"part 2 of cut.bin", "", "-- sig"},
                                    Lines(lines.begin() + 8, lines.end()),
                                    {"end"}})));
    EXPECT_EQ(ReadFile(Dl() + "cut.bin"), data);
    EXPECT_TRUE(Contains(Checks.Text, "part 2 of cut.bin"));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED]", 0), 0u);
}

TEST_F(DriverTest, ProseThatStartsWithBeginIsText) {
    const std::string data = Noise(45 * 3, 27);
    Lines lines = UuLines(data);
    // Inside an open file too: it must not end the file as incomplete.
    Article(Header(55), {"begin is just a word here.", "begin 644 p.bin", lines[0],
                         "begin with care", lines[1], lines[2], lines[3], "end"});
    EXPECT_EQ(ReadFile(Dl() + "p.bin"), data);
    EXPECT_FALSE(Contains(Report.Status, "previous file incomplete"));
    // Only the line before the file counts as text.
    EXPECT_EQ(Checks.Text, (Lines{"begin is just a word here."}));
    EXPECT_TRUE(Contains(Report.Status, "Decode bogus line(begin with care)"));
}

TEST_F(DriverTest, CutFileWithoutAFollowingArticleIsIncompleteAndMayBeDeleted) {
    const std::string data = Noise(45 * 4, 13);
    Lines lines = UuLines(data);
    // Both passes use their own file name and article number, so the second pass does not meet the
    // first pass's file.
    for (int deleteIncomplete : {0, 1}) {
        SCOPED_TRACE(deleteIncomplete);
        Options.DeleteIncomplete = deleteIncomplete;
        std::string name = "cut" + std::to_string(deleteIncomplete) + ".bin";
        // The file is cut after two data lines and the header is not chained, so there is no next
        // article and the end returns false.
        EXPECT_FALSE(
            Article(Header(60 + deleteIncomplete), {"begin 644 " + name, lines[0], lines[1]}));
        EXPECT_TRUE(Contains(Report.Status, "EOM reached -- Decode aborted"));
        EXPECT_EQ(Report.Logged.back().rfind("[INCOMPLETE] " + Dl() + name, 0), 0u);
        // The cut file stays only when incomplete files are kept.
        EXPECT_EQ(Exists(Dl() + name), deleteIncomplete == 0);
    }
}

// A uuencoded file waiting for the poster's next article when the walk
// ends: every decoded byte reaches the disk, an enciphered file gets its
// final checksum, and the file is logged incomplete.
TEST_F(DriverTest, UuFileWaitingWhenTheWalkEndsIsFlushedAndLogged) {
    TDriverOptions& s = Options;
    s.EncryptionEnable = true;
    s.EncryptionKey = "secret";
    // 13500 bytes in 300 full lines; the closing line and end never come.
    const std::string data = Noise(45 * 300, 17);  // more than the stream buffer holds back
    const Lines lines = UuLines(data);
    // wait.bin is written plain, and wait.jpg is enciphered because it matches the mask.
    for (const char* name : {"wait.bin", "wait.jpg"}) {
        SCOPED_TRACE(name);
        Report.Logged.clear();
        THeader* h[2] = {Header(300), Header(301)};
        Chain({h[0], h[1]});
        Lines body = {"begin 644 "s + name};
        body.insert(body.end(), lines.begin(), lines.begin() + 300);  // no "end"
        // The open file asks for the poster's next article.
        EXPECT_TRUE(Article(h[0], body));
        EXPECT_EQ(Driver->DecodeState(), DS_AWAITING_CONTINUATION);
        // Ending the waiting files flushes the bytes still held, closes the file and logs it as
        // incomplete with the reason given.
        Driver->EndWaitingFiles("the program exits");
        EXPECT_EQ(Driver->DecodeState(), DS_IDLE);
        ASSERT_EQ(Report.Logged.size(), 1u);
        EXPECT_EQ(Report.Logged[0].rfind("[INCOMPLETE] " + Dl() + name, 0), 0u);
        EXPECT_TRUE(Contains(Report.Status, "(the program exits)"));
        std::string contents = ReadFile(Dl() + name);
        // The enciphered copy must decrypt to all the data, and its checksum must match, so the
        // final checksum was written at the end.
        if (std::string(name) == "wait.jpg") {
            CryptState state;
            ASSERT_EQ(
                CryptReadHeader(state, "secret", reinterpret_cast<const uint8_t*>(contents.data()),
                                contents.size()),
                static_cast<int>(CRYPT_HEADER_SIZE));
            contents = contents.substr(CRYPT_HEADER_SIZE);
            CryptDecrypt(state, reinterpret_cast<uint8_t*>(contents.data()), contents.size());
            EXPECT_TRUE(CryptChecksumOk(state));
        }
        EXPECT_EQ(contents, data);
        // A second call finds nothing waiting and logs nothing.
        Driver->EndWaitingFiles("again");  // nothing waits any more
        EXPECT_EQ(Report.Logged.size(), 1u);
    }
}

TEST_F(DriverTest, JpegWithTheBadCommentMarkerIsDeleted) {
    // The marker follows right after the JPEG start, in a single-part post.
    const std::string evil = "\xFF\xD8\xFF\xFE\x00\x01"s + Noise(500, 14);
    Article(Header(70), YencArticle("evil.jpg", evil, 0, 0, evil.size()));
    // The file is removed after decoding, and its log line says so.
    EXPECT_FALSE(Exists(Dl() + "evil.jpg"));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[POSSIBLE VIRUS -- DELETED] " + Dl() + "evil.jpg", 0), 0u);
    EXPECT_TRUE(Contains(Report.Status, "Possible Jpeg Virus("));
    EXPECT_TRUE(Contains(Report.Status, "Deleting evil.jpg"));
}

TEST_F(DriverTest, DeletedMultipartYencFileIsNotBroughtBackByLaterParts) {
    // The marker lies in the first part's 1500 bytes.
    const std::string evil = "\xFF\xD8\xFF\xFE\x00\x00"s + Noise(3000, 15);
    THeader* h[2] = {Header(80), Header(81)};
    Chain({h[0], h[1]});
    // Deleting the file in part 1 ends the post: no follow and no parts awaited.
    EXPECT_FALSE(Article(h[0], YencArticle("evil.jpg", evil, 1, 0, 1500)));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[POSSIBLE VIRUS -- DELETED]", 0), 0u);
    EXPECT_FALSE(Driver->MorePartsToCome());
    // Part 2 is handed over anyway, and neither brings the file back nor adds a log line.
    Article(h[1], YencArticle("evil.jpg", evil, 2, 1500, evil.size(), true));
    EXPECT_FALSE(Exists(Dl() + "evil.jpg"));
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: part 2 of a deleted file ignored"));
    EXPECT_EQ(Report.Logged.size(), 1u);
}

TEST_F(DriverTest, YencDamageCountsAsErrorsOfTheFile) {
    const std::string data = Noise(3000, 16);
    struct Case {
        const char* Name;
        std::string Trailer;
        const char* Status;
    } cases[] = {
        {"crc.bin", "=yend size=3000 crc32=" + Hex(BitwiseCrc32(data) ^ 1), "has CRC32"},
        {"size.bin", "=yend size=2999 crc32=" + Hex(BitwiseCrc32(data)),
         "bytes, \"=yend\" says 2999"},
    };
    TArticleNo number = 90;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Lines body = YencArticle(c.Name, data, 0, 0, data.size());
        // Only the trailer is swapped, so the data lines still decode to all 3000 bytes.
        body.back() = c.Trailer;
        Article(Header(++number), body);
        // A damaged trailer counts as one error, yet the file is logged as received and kept
        // whole.
        EXPECT_EQ(Report.Logged.back().rfind("[RECEIVED] (1 errors) " + Dl() + c.Name, 0), 0u);
        EXPECT_TRUE(Contains(Report.Status, c.Status));
        EXPECT_EQ(ReadFile(Dl() + c.Name), data);
    }
    // A damaged part is an error of the whole multipart file.
    Lines part1 = YencArticle("mp.bin", data, 1, 0, 1000);
    // The replaced part CRC does not match part 1; part 2 is correct and carries the whole CRC.
    part1.back() = "=yend size=1000 part=1 pcrc32=00000000";
    Article(Header(95), part1);
    Article(Header(96), YencArticle("mp.bin", data, 2, 1000, 3000, true));
    // The error of part 1 is counted in the whole file's line when part 2 completes it.
    EXPECT_EQ(Report.Logged.back().rfind("[RECEIVED] (1 errors) " + Dl() + "mp.bin", 0), 0u);
    EXPECT_TRUE(Contains(Report.Status, "yenc: part 1 of mp.bin has CRC32"));
}

TEST_F(DriverTest, BogusLinesAreCountedAndShown) {
    const std::string data = Noise(90, 17);
    // 90 bytes make two full lines and the closing line.
    Lines body = Concat({{"begin 644 b.bin"}, UuLines(data), {"end"}});
    // Inserted after the begin line and the first data line, so the bogus line sits inside the
    // open file.
    body.insert(body.begin() + 2, "M!!!this line is far too short");
    Article(Header(100), body);
    EXPECT_TRUE(Contains(Report.Status, "Decode bogus line(M!!!this line is far too short)"));
    // The bogus line is one error, and the file is still received.
    EXPECT_EQ(Report.Logged.back().rfind("[RECEIVED] (1 errors) ", 0), 0u);
}

TEST_F(DriverTest, HostileNamesStayInsideTheDownloadTree) {
    struct Case {
        std::string BeginLine;
        const char* Saved;  // nullptr: refused
    } cases[] = {
        {"begin 644 ..\\..\\windows\\x.dll", "x.dll"},
        {"begin 644 ../../../etc/passwd", "passwd"},
        {"begin 644 /abs/path/y.bin", "y.bin"},
        {"begin 644 dir/..", nullptr},
        {"begin 644 dir/", nullptr},
        {"begin 644 bell\x07.bin", "bell_.bin"},
    };
    // One full uu line is enough for each case.
    const std::string data = Noise(45, 18);
    TArticleNo number = 110;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.BeginLine);
        Article(Header(++number), Concat({{c.BeginLine}, UuLines(data), {"end"}}));
        if (c.Saved) {
            EXPECT_EQ(ReadFile(Dl() + c.Saved), data);
            // The control character does not reach the log line either.
            EXPECT_EQ(Report.Logged.back().find('\x07'), std::string::npos);
        } else {
            EXPECT_TRUE(Contains(Report.Status, "Unusable file name"));
            // The post that made no file is named in the log.
            EXPECT_EQ(Report.Logged.back().rfind("[ERROR] alt.binaries.test \"subject\": no file, "
                                                 "unusable file name",
                                                 0),
                      0u)
                << Report.Logged.back();
        }
    }
    // Nothing lands outside the download tree.
    EXPECT_FALSE(Exists(Home.Path() + "/x.dll"));
    EXPECT_FALSE(Exists("/tmp/passwd"));
    // One log line per case: a received line or an error line.
    EXPECT_EQ(Report.Logged.size(), 6u);
}

TEST_F(DriverTest, NamesAreConvertedAndPlacedByTheGroupScheme) {
    TDriverOptions& s = Options;
    // Path expansion makes folders from the group name, and case conversion 1 lowercases the file
    // name.
    s.PathExpand = 1;
    s.CaseConvert = 1;
    // Group alt.binaries.pictures.misc loses the longer prefix alt.binaries, and what is left,
    // pictures.misc, becomes pictures/misc.
    Options.PathPrefixes = {"alt", "alt.binaries"};
    Group = News.AddGroup("alt.binaries.pictures.misc");
    const std::string data = Noise(45, 19);
    // Photo.JPG is saved as photo.jpg in that folder.
    Article(Header(120), Concat({{"begin 644 Photo.JPG"}, UuLines(data), {"end"}}));
    EXPECT_EQ(ReadFile(Dl() + "pictures/misc/photo.jpg"), data);
}

TEST_F(DriverTest, RefusedFileIsNotWrittenAndItsLinesAreText) {
    // The checks refuse this name when the begin line offers it.
    Checks.RefuseName = "no.bin";
    const std::string data = Noise(45, 20);
    Article(Header(130), Concat({{"begin 644 no.bin"}, UuLines(data), {"end"}}));
    EXPECT_EQ(Checks.Refused, Lines{"no.bin"});
    EXPECT_FALSE(Exists(Dl() + "no.bin"));
    // A refused file is not logged at all.
    EXPECT_TRUE(Report.Logged.empty());
    // Once the file is refused, its lines go on as text, the end line included.
    EXPECT_TRUE(Contains(Checks.Text, "end"));
}

// A header line that rejects the article leaves no file behind: a file
// that starts in it is not written, a file waiting for it ends incomplete,
// and a later yEnc part in it ends its waiting file and refuses the rest of
// the post. The next article is taken as usual.
TEST_F(DriverTest, RejectedArticleLeavesNoFileBehind) {
    // A header line holding this text makes the checks reject the article.
    Checks.RejectLineWith = "Organization: Evil";
    const Lines evil = {"Organization: Evil Corp"};
    const std::string data = Noise(45 * 20, 41);
    const Lines uu = UuLines(data);

    // The rejected article starts its file and carries it to the end, yet no file is written and
    // no line is logged.
    Article(Header(150), Concat({{"begin 644 single.bin"}, uu, {"end"}}), evil);
    EXPECT_FALSE(Exists(Dl() + "single.bin"));
    EXPECT_TRUE(Contains(Report.Status, "A file of rejected article #150 is not written"));
    EXPECT_TRUE(Report.Logged.empty());

    THeader* a = Header(151, "bob@x");
    THeader* b = Header(152, "bob@x");
    Chain({a, b});
    // 8 of 21 uu lines, so waits.bin waits for article b.
    Article(a, Concat({{"begin 644 waits.bin"}, Lines(uu.begin(), uu.begin() + 8)}));
    ASSERT_EQ(Driver->DecodeState(), DS_AWAITING_CONTINUATION);
    // The continuation arrives in a rejected article, so the waiting file ends incomplete and the
    // driver is idle again.
    Article(b, Concat({Lines(uu.begin() + 8, uu.end()), {"end"}}), evil);
    EXPECT_EQ(Driver->DecodeState(), DS_IDLE);
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[INCOMPLETE] " + Dl() + "waits.bin", 0), 0u);

    const std::string whole = Noise(6000, 42);
    THeader* p1 = Header(153, "carol@x");
    THeader* p2 = Header(154, "carol@x");
    Chain({p1, p2});
    // Part 1 of 2 is written and part 2 is awaited.
    Article(p1, YencArticle("parts.bin", whole, 1, 0, 3000));
    ASSERT_TRUE(Driver->MorePartsToCome());
    // Part 2 comes in a rejected article: the file ends incomplete and the rest of the post is
    // refused.
    Article(p2, YencArticle("parts.bin", whole, 2, 3000, 6000), evil);
    EXPECT_TRUE(Driver->PartRefused());
    EXPECT_FALSE(Driver->MorePartsToCome());
    ASSERT_EQ(Report.Logged.size(), 2u);
    EXPECT_EQ(Report.Logged[1].rfind("[INCOMPLETE] " + Dl() + "parts.bin", 0), 0u);

    // The rejections leave no state behind, and this article is saved whole.
    Article(Header(155), Concat({{"begin 644 fine.bin"}, uu, {"end"}}));
    EXPECT_EQ(ReadFile(Dl() + "fine.bin"), data);
}

TEST_F(DriverTest, DirectoryAndDiskFailuresFinishTheFileAndTheRunGoesOn) {
    // The download path lies under a regular file: nothing can be created.
    ASSERT_TRUE(EnsureDirectory(Home.Path() + "/", true));
    // A regular file named plain stands where a directory of the download path is needed.
    std::ofstream(Home.Path() + "/plain") << "x";
    Options.DownloadPath = Home.Path() + "/plain/dl";
    // 27000 bytes, so the article is big enough for its data to pass through the stream buffer.
    const std::string data = Noise(45 * 600, 21);
    Article(Header(140), Concat({{"begin 644 a.bin"}, UuLines(data), {"end"}}));
    EXPECT_TRUE(
        Contains(Report.Status, "Unable to access download path " + Home.Path() + "/plain/dl/!"));
    ASSERT_EQ(Report.Logged.size(), 1u);
    // The driver adds the trailing slash to the path in both the status and the log line, and the
    // log names group and subject because there is no file.
    EXPECT_EQ(Report.Logged[0],
              "[ERROR] alt.binaries.test \"subject\": no file, unable to access download path " +
                  Home.Path() + "/plain/dl/");

    // The disk fills up after the first buffer: that stays, the file is an
    // error, whether the failing write comes mid-file or as the last flush.
    Options.DownloadPath = Home.Path() + "/dl";
    // 600 lines are 27000 bytes and 1500 lines are 67500 bytes, so the failing write lands at two
    // different points of the file.
    for (size_t lines : {600, 1500}) {
        SCOPED_TRACE(lines);
        const std::string big = Noise(45 * lines, 25);
        const std::string name = "full" + std::to_string(lines) + ".bin";
        Report.Logged.clear();
        // The next file write fails as if the disk were full.
        InjectFileFault(TFileFault::DISK_FULL, 1);
        // The article numbers come out as 741 and 1641, so the passes do not share a header.
        Article(Header(static_cast<TArticleNo>(141 + lines)),
                Concat({{"begin 644 " + name}, UuLines(big), {"end"}}));
        EXPECT_TRUE(Contains(Report.Status, "Decode aborted("));
        ASSERT_EQ(Report.Logged.size(), 1u);
        EXPECT_EQ(Report.Logged[0].rfind("[ERROR] " + Dl() + name, 0), 0u);
        const std::string kept = ReadFile(Dl() + name);
        // At least the first buffer, less one line, reached the disk before the failing write, and
        // what is kept is an exact start of the data.
        EXPECT_GT(kept.size(), DECODE_STREAM_BUFFER - 45);
        EXPECT_EQ(kept, big.substr(0, kept.size()));
    }
    // Neither failed file is reported to the checks as received.
    EXPECT_TRUE(Checks.Received.empty());

    // The next file is written normally.
    Article(Header(142), Concat({{"begin 644 next.bin"}, UuLines(data), {"end"}}));
    EXPECT_EQ(ReadFile(Dl() + "next.bin"), data);
}

TEST_F(DriverTest, ArticleWithoutAttachmentIsReportedOnceAfterTheThreshold) {
    Options.NoDataThresh = 512;
    THeader* h = Header(150);
    Start(h, "<x>");
    Driver->HeaderEnd();
    for (int n = 1; n <= 600; ++n) {
        Driver->BodyLine("just text", n);
        EXPECT_EQ(Checks.NoData, n >= 513 ? 1 : 0) << "line " << n;
    }
    Driver->ArticleEnd();
    // A threshold below 64 acts as 64.
    Options.NoDataThresh = 10;
    Start(Header(151), "<y>");
    Driver->HeaderEnd();
    for (int n = 1; n <= 65; ++n) Driver->BodyLine("text", n);
    EXPECT_EQ(Checks.NoData, 2);
}

TEST_F(DriverInAppTest, DailyLogCarriesSubjectAndFromLines) {
    TSettings& s = Settings.Settings();
    // The flags are set in the settings store, which the driver reads again at the start of the
    // article.
    s.LogEnabled = 1;
    s.LogSubject = 1;
    s.LogName = 1;
    const std::string data = Noise(45, 22);
    Article(Header(160, "Ann <ann@x>", "my file (1/1)"),
            Concat({{"begin 644 f.bin"}, UuLines(data), {"end"}}));
    // The daily log is closed before it is read, so its lines are on disk.
    Log->CloseDailyLog();
    std::string logged = ReadFile(Log->DailyLogPath());
    EXPECT_NE(logged.find("[RECEIVED] " + Dl() + "f.bin alt.binaries.test <160@test> 160 "),
              std::string::npos);
    // The subject and poster follow the log line, each indented by two spaces.
    EXPECT_NE(logged.find("\n  Subject: my file (1/1)\n  From: Ann <ann@x>\n"), std::string::npos);
    // The view gets only the one log line.
    EXPECT_EQ(View.Logged.size(), 1u);  // the detail lines stay in the file
}

// The lines under a finished file's log line in the daily log, by the
// options and by what its header knows.
TEST_F(DriverTest, FinishedFileDetailsFollowTheLogOptions) {
    struct Case {
        bool Subject, Name;
        const char* Poster;  // nullptr: unknown
        Lines Details;
    } const cases[] = {
        {true, true, "Ann <ann@x>", {"  Subject: my file (1/1)", "  From: Ann <ann@x>"}},
        {true, false, "Ann <ann@x>", {"  Subject: my file (1/1)"}},
        {false, true, "Ann <ann@x>", {"  From: Ann <ann@x>"}},
        {false, false, "Ann <ann@x>", {}},
        {true, true, nullptr, {"  Subject: my file (1/1)"}},
    };
    const std::string data = Noise(45, 28);
    TArticleNo number = 400;
    // Worked by case: the subject line comes when LogSubject is set, and the From line when
    // LogName is set and the header knows a poster.
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.Subject << c.Name << (c.Poster ? "" : " no poster"));
        Options.LogSubject = c.Subject;
        Options.LogName = c.Name;
        Report.Details.clear();
        THeader* h = Header(++number, "x", "my file (1/1)");
        // A null poster stands for an unknown sender, so no From line is written even with LogName
        // on.
        h->Poster = c.Poster ? News.Intern(c.Poster) : nullptr;
        const std::string name = "d" + std::to_string(number) + ".bin";
        Article(h, Concat({{"begin 644 " + name}, UuLines(data), {"end"}}));
        EXPECT_EQ(Report.Logged.back().rfind("[RECEIVED] " + Dl() + name, 0), 0u);
        EXPECT_EQ(Report.Details, c.Details);
    }
}

TEST_F(DriverTest, UserAbortClosesLogsAndDeletesTheFile) {
    const std::string data = Noise(45 * 3, 23);
    Start(Header(170), "<z>");
    Driver->HeaderEnd();
    Lines lines = Concat({{"begin 644 stop.bin"}, UuLines(data)});
    // The begin line and two data lines, so the file is open and decoding when the abort comes.
    for (size_t i = 0; i < 3; ++i) Driver->BodyLine(lines[i], static_cast<int>(i + 1));
    // The indicator shows decoding while the file is open.
    EXPECT_EQ(Report.Indicator, DECODING_INDICATOR);
    // The first abort finds an open file, logs it, deletes it and clears the indicator; a second
    // abort finds nothing.
    EXPECT_TRUE(Driver->AbortCurrentFile());
    EXPECT_EQ(Report.Logged.back().rfind("[USER ABORT] " + Dl() + "stop.bin", 0), 0u);
    EXPECT_FALSE(Exists(Dl() + "stop.bin"));
    // Known as deleted when its line went out: the received list leaves it off.
    ASSERT_FALSE(Driver->Received().empty());
    EXPECT_TRUE(Driver->Received().back().Deleted);
    EXPECT_EQ(Report.Indicator, "");
    EXPECT_FALSE(Driver->AbortCurrentFile());
}

// ---- articles cut off by the connection ----

constexpr int WHOLE = -1;          // the article arrives to its end
// Both sentinels are negative, so neither can be a count of body lines.
constexpr int CUT_IN_HEADER = -2;  // cut after its first header line

// One fetch of an article of the case: whole, or cut after CutAt body lines.
struct TFetch {
    // Several fetches may name the same article, which means the same article fetched again.
    int Article;  // 1-based within the case
    Lines Body;
    int CutAt = WHOLE;
    bool Again = true;        // what ArticleCut() answers
    // The expected content of the case's file right after this fetch, compared only when not "-".
    std::string After = "-";  // the file after this fetch; "-": not looked at
};

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable or missing directory yields an empty list, because the error is kept in ec.
    for (const auto& e : std::filesystem::directory_iterator(dir, ec))
        names.push_back(e.path().filename().string());
    // Sorted, so the list can be compared with an expected list directly.
    std::sort(names.begin(), names.end());
    return names;
}

class ArticleCutTest : public DriverTest {
  protected:
    // Fetches as the client would, with ArticleCut() in place of the end.
    void Fetch(THeader* h, const TFetch& f) {
        if (f.CutAt == WHOLE) {
            Article(h, f.Body);
            return;
        }
        Start(h, "<" + std::to_string(h->Number) + "@test>");
        // Only one header line is sent, and HeaderEnd never comes.
        if (f.CutAt == CUT_IN_HEADER) {
            Driver->HeaderLine("Subject: " + SubjectOf(h));
        } else {
            Driver->HeaderEnd();
            // A cut cannot lie beyond the body.
            ASSERT_LE(static_cast<size_t>(f.CutAt), f.Body.size());
            for (int n = 0; n < f.CutAt; ++n) Driver->BodyLine(f.Body[n], n + 1);
        }
        // ArticleCut takes the place of ArticleEnd and answers whether the article is worth
        // fetching again.
        EXPECT_EQ(Driver->ArticleCut(), f.Again);
        // Each thing the report saw start has ended, and the indicator is clear after the cut.
        EXPECT_EQ(Report.Ended, Report.Started);
        EXPECT_EQ(Report.Indicator, "");
    }
    // A header without a subject gives an empty subject line.
    static std::string SubjectOf(const THeader* h) { return h->Subject ? h->Subject : ""; }
};

TEST_F(ArticleCutTest, FetchingTheCutArticleAgainMakesTheFileWhole) {
    // Parts larger than the decoder's buffer, so a cut comes after bytes of
    // the part have already reached the disk.
    const std::string data = Noise(120000, 31);
    // d1 and d2 are the file after one and after two whole parts, what a cut part must leave
    // behind.
    const std::string d1 = data.substr(0, 40000), d2 = data.substr(0, 80000);
    const Lines single = YencArticle("one.bin", data, 0, 0, data.size());
    const Lines p1 = YencArticle("multi.bin", data, 1, 0, 40000, true);
    const Lines p2 = YencArticle("multi.bin", data, 2, 40000, 80000, true);
    const Lines p3 = YencArticle("multi.bin", data, 3, 80000, 120000, true);
    // Text after the yEnc block, so a cut can fall after =yend and still inside the article.
    const Lines singleTail = Concat({single, {"", "-- ", "signature"}});
    const Lines p2Tail = Concat({p2, {"trailing text"}});
    const std::string uu = Noise(45 * 120, 32);
    const Lines uuBody = Concat({{"begin 644 u.bin"}, UuLines(uu), {"end"}});
    const Lines uuTail = Concat({uuBody, {"-- sig"}});
    const std::string b64 = Noise(57 * 100, 33);
    Lines mime = {"Content-Type: application/octet-stream; name=\"m.dat\"",
                  "Content-Transfer-Encoding: base64", ""};
    for (size_t i = 0; i < b64.size(); i += 57) mime.push_back(Base64Line(b64.substr(i, 57)));
    // 900 bytes in 21 lines: the first article carries 8 of them, the second the other 13 after
    // one text line.
    const std::string resumed = Noise(45 * 20, 34);
    const Lines r = UuLines(resumed);
    const Lines rFirst = Concat({{"begin 644 r.bin"}, Lines(r.begin(), r.begin() + 8)});
    const Lines rSecond = Concat({{"part 2 of r.bin"}, Lines(r.begin() + 8, r.end()), {"end"}});
    // The value ReadFile gives for a file that does not exist.
    const std::string missing = "<missing>";

    struct Case {
        const char* Name;
        std::string File;
        std::vector<TFetch> Fetches;
        std::string Final;
        Lines Logs;  // the tag of each log line, in order
        // 1 deletes incomplete files in that case.
        int DeleteIncomplete = 0;
    } cases[] = {
        {"single-part yEnc cut mid-body",
         "one.bin",
         {{1, single, 400, true, missing}, {1, single}},
         data,
         {"[RECEIVED]"}},
        {"single-part yEnc cut right after =ybegin",
         "one.bin",
         {{1, single, 1, true, missing}, {1, single}},
         data,
         {"[RECEIVED]"}},
        {"part 2 of 3 cut mid-body",
         "multi.bin",
         {{1, p1}, {2, p2, 250, true, d1}, {2, p2, WHOLE, true, d2}, {3, p3}},
         data,
         {"[RECEIVED]"}},
        {"part 2 cut twice",
         "multi.bin",
         {{1, p1}, {2, p2, 100, true, d1}, {2, p2, 250, true, d1}, {2, p2}, {3, p3}},
         data,
         {"[RECEIVED]"}},
        {"part 2 cut before its data",
         "multi.bin",
         {{1, p1}, {2, p2, 2, true, d1}, {2, p2}, {3, p3}},
         data,
         {"[RECEIVED]"}},
        {"last part cut",
         "multi.bin",
         {{1, p1}, {2, p2}, {3, p3, 250, true, d2}, {3, p3}},
         data,
         {"[RECEIVED]"}},
        {"part 1 cut",
         "multi.bin",
         {{1, p1, 250, true, missing}, {1, p1, WHOLE, true, d1}, {2, p2}, {3, p3}},
         data,
         {"[RECEIVED]"}},
        {"single-part cut after =yend",
         "one.bin",
         {{1, singleTail, static_cast<int>(single.size()) + 1, false, data}},
         data,
         {"[RECEIVED]"}},
        {"part 2 cut after its =yend",
         "multi.bin",
         {{1, p1}, {2, p2Tail, static_cast<int>(p2.size()) + 1, false, d2}, {3, p3}},
         data,
         {"[RECEIVED]"}},
        {"uuencoded file cut mid-body",
         "u.bin",
         {{1, uuBody, 60, true, missing}, {1, uuBody}},
         uu,
         {"[RECEIVED]"}},
        {"uuencoded file cut after end",
         "u.bin",
         {{1, uuTail, static_cast<int>(uuBody.size()), false, uu}},
         uu,
         {"[RECEIVED]"}},
        {"base64 part cut",
         "m.dat",
         {{1, mime, 40, true, missing}, {1, mime}},
         b64,
         {"[RECEIVED]"}},
        {"cut in the header", "one.bin", {{1, single, CUT_IN_HEADER, true, missing}}, missing, {}},
        {"continued uu file cut",
         "r.bin",
         {{1, rFirst}, {2, rSecond, 5, true, resumed.substr(0, 45 * 12)}},
         resumed.substr(0, 45 * 12),
         {"[INCOMPLETE]"}},
        {"continued uu file cut, incomplete files deleted",
         "r.bin",
         {{1, rFirst}, {2, rSecond, 5, true, missing}},
         missing,
         {"[INCOMPLETE]"},
         1},
        {"uu file awaiting its continuation cut before it",
         "r.bin",
         {{1, rFirst}, {2, rSecond, 1, true}, {2, rSecond}},
         resumed,
         {"[RECEIVED]"}},
    };
    // Each case gets its own directory, so a case's file never meets an earlier case's file of the
    // same name.
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ++index;
        const std::string dir = Home.Path() + "/cut" + std::to_string(index) + "/";
        // This path ends in a slash, and the expected lines below join dir and file name with no
        // slash between.
        Options.DownloadPath = dir;
        Options.DeleteIncomplete = c.DeleteIncomplete;
        Rebuild();
        // A fresh report, so the expected log lines are this case's alone.
        Report = test::TRecordingReport{};
        // One poster's articles, so an open uu file waits for the next.
        std::vector<THeader*> headers;
        // As many headers as the highest article a fetch names, numbered from index times 100.
        for (const auto& f : c.Fetches) {
            while (static_cast<int>(headers.size()) < f.Article)
                headers.push_back(Header(static_cast<TArticleNo>(index * 100 + headers.size())));
        }
        // One poster's chain, so an open uu file waits for the next article.
        Chain(headers);
        for (size_t i = 0; i < c.Fetches.size(); ++i) {
            SCOPED_TRACE("fetch " + std::to_string(i + 1));
            const TFetch& f = c.Fetches[i];
            Fetch(headers[f.Article - 1], f);
            if (f.After != "-") {
                EXPECT_EQ(ReadFile(dir + c.File), f.After);
            }
        }
        // Worked examples: a yEnc part cut after some lines leaves the file as it was before that
        // part, d1 for part 2, and the refetch makes it whole; a uu continuation cut after five
        // lines keeps 8 plus 4 data lines, 540 bytes, and ends incomplete.
        EXPECT_EQ(ReadFile(dir + c.File), c.Final);
        // Under its own name: no "(1)" copy beside it, no fragment left.
        EXPECT_EQ(Listing(dir), c.Final == missing ? Lines{} : Lines{c.File});
        ASSERT_EQ(Report.Logged.size(), c.Logs.size());
        for (size_t i = 0; i < c.Logs.size(); ++i)
            EXPECT_EQ(Report.Logged[i].rfind(c.Logs[i] + " " + dir + c.File + " ", 0), 0u)
                << Report.Logged[i];
        // A part fetched again replaces the cut one instead of being added twice, so no CRC error
        // appears.
        EXPECT_FALSE(Contains(Report.Status, "has CRC32"));
        EXPECT_EQ(Driver->DecodeState(), DS_IDLE);
    }
}

TEST_F(ArticleCutTest, PartThatCannotBeTakenBackOutEndsTheFile) {
    const std::string data = Noise(60000, 35);
    THeader* h1 = Header(1);
    THeader* h2 = Header(2);
    // Part 1 arrives whole: 30000 bytes written, part 2 awaited.
    Fetch(h1, {1, YencArticle("gone.bin", data, 1, 0, 30000, true)});
    // The user deletes the file while its second part arrives.
    const Lines p2 = YencArticle("gone.bin", data, 2, 30000, 60000, true);
    Start(h2, "<2@test>");
    Driver->HeaderEnd();
    // Part 2 is partly decoded before the file is removed under it.
    for (int n = 0; n < 100; ++n) Driver->BodyLine(p2[n], n + 1);
    ASSERT_EQ(unlink((Dl() + "gone.bin").c_str()), 0);
    // The cut part cannot be taken back out of a file that is gone, so the file ends with one
    // error and no parts are awaited.
    EXPECT_TRUE(Driver->ArticleCut());
    EXPECT_FALSE(Exists(Dl() + "gone.bin"));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[ERROR] (1 errors) " + Dl() + "gone.bin ", 0), 0u)
        << Report.Logged[0];
    EXPECT_FALSE(Driver->MorePartsToCome());
    // Fetching the part again brings no fragment back.
    Fetch(h2, {2, p2});
    EXPECT_FALSE(Exists(Dl() + "gone.bin"));
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: part 2 of an ended file ignored"));
    EXPECT_EQ(Report.Logged.size(), 1u);
}

// Decoding a saved file runs through the program's own objects, the in-app fixture's settings, log
// and view.
class DecodeFileTest : public DriverInAppTest {};

TEST_F(DecodeFileTest, TextFileIsDecodedAsAnArticleOfTheFirstGroup) {
    // The main object is built over the settings store, the status log, the view and the news
    // store.
    TNews news(Settings, *Log, View, News);
    // 457 bytes make ten full uu lines and a 7-byte one.
    const std::string data = Noise(45 * 10 + 7, 24);
    std::ofstream out(Home.Path() + "/post.txt", std::ios::binary);
    // Lines end in CRLF, as a saved post may; the decoded file must still equal the data.
    out << "a saved post\r\n\r\nbegin 644 saved.bin\r\n";
    for (const auto& l : UuLines(data)) out << l << "\r\n";
    out << "end\r\n";
    out.close();
    EXPECT_TRUE(news.DecodeFile(Home.Path() + "/post.txt"));
    EXPECT_EQ(ReadFile(Dl() + "saved.bin"), data);
    // A file from disk has no message id or article number, so the line shows "n/a 0" and the
    // first group.
    EXPECT_EQ(View.Logged.back(),
              "[RECEIVED] " + Dl() + "saved.bin alt.binaries.test n/a 0 UUdecode");

    // A file that cannot be opened returns false and shows one message box.
    EXPECT_FALSE(news.DecodeFile(Home.Path() + "/missing.txt"));
    EXPECT_EQ(View.Boxes, Lines{"Decode File: Unable to open file"});
}

// The settings are read again for every file decoded: a change after the
// main object was built counts.
TEST_F(DecodeFileTest, SettingsChangedAfterTheStartCount) {
    TNews news(Settings, *Log, View, News);
    // Changed after the main object was built; the next decode still follows them.
    Settings.Settings().DownloadPath = Home.Path() + "/elsewhere";
    Settings.Settings().CaseConvert = 2;
    const std::string data = Noise(45 * 3, 29);
    std::ofstream out(Home.Path() + "/later.txt", std::ios::binary);
    out << "begin 644 later.bin\n";
    for (const auto& l : UuLines(data)) out << l << "\n";
    out << "end\n";
    out.close();
    EXPECT_TRUE(news.DecodeFile(Home.Path() + "/later.txt"));
    // With case conversion 2, the name is uppercased and the file lands in the new path.
    EXPECT_EQ(ReadFile(Home.Path() + "/elsewhere/LATER.BIN"), data);
    EXPECT_FALSE(Exists(Dl() + "later.bin"));
}

}  // namespace
}  // namespace zorvex

namespace zorvex {
namespace {

// Posts that break on the way: a uu/xx file goes on only in the next part
// of its own post, a post without its first part gets one line of its own,
// and the duplicate table hears only of whole files, by their posted name.
class BrokenPostTest : public DriverTest {
  protected:
    // The parts of one post by one poster, chained as the store chains
    // them; numbers gives the article numbers, parts their counters.
    std::vector<THeader*> Post(const std::string& subject, std::initializer_list<int> parts,
                               int total, TArticleNo first, const char* poster = "up@x") {
        // Numbers run on from first: Post("short.bin", {1, 2, 2}, 2, 10) gives articles 10, 11 and
        // 12 with subjects "short.bin (1/2)", "short.bin (2/2)" and "short.bin (2/2)".
        std::vector<THeader*> headers;
        TArticleNo number = first;
        for (int part : parts) {
            const std::string s =
                subject + " (" + std::to_string(part) + "/" + std::to_string(total) + ")";
            // Each subject already carries a counter, so Chain keeps it as it stands.
            headers.push_back(Header(number++, poster, News.Intern(s.c_str())));
        }
        Chain(headers);
        return headers;
    }
    // A uu/xx file cut into three articles' worth of lines.
    static std::vector<Lines> ThreeParts(const std::string& name, const std::string& data,
                                         TUuStyle style) {
        // For 1350 bytes there are 30 data lines and the closing line, 31 lines: third is 10, and
        // the parts get 10, 10 and 11 lines.
        Lines lines = UuLines(data, style);
        const size_t third = lines.size() / 3;
        std::vector<Lines> parts(3);
        parts[0] = Concat({{"begin 644 " + name}, Lines(lines.begin(), lines.begin() + third)});
        parts[1] = Lines(lines.begin() + third, lines.begin() + 2 * third);
        // The last part also takes the closing line and the end line.
        parts[2] = Concat({Lines(lines.begin() + 2 * third, lines.end()), {"end"}});
        return parts;
    }
};

TEST_F(BrokenPostTest, UuAndXxFilesGoOnOnlyInTheirPostsNextPart) {
    // 1350 bytes in 30 full uu or xx lines.
    const std::string data = Noise(45 * 30, 61);
    struct Case {
        const char* Name;
        TUuStyle Style;
        std::vector<int> Fetched;  // parts of the post fetched, in order (0: another post)
        std::vector<int> OnServer;
        bool Whole;
    } const cases[] = {
        {"uu whole", TUuStyle::BACKQUOTE, {1, 2, 3}, {1, 2, 3}, true},
        {"xx whole", TUuStyle::XX, {1, 2, 3}, {1, 2, 3}, true},
        {"uu middle part missing", TUuStyle::BACKQUOTE, {1, 3}, {1, 3}, false},
        {"xx middle part missing", TUuStyle::XX, {1, 3}, {1, 3}, false},
        {"uu last part missing", TUuStyle::BACKQUOTE, {1, 2}, {1, 2}, false},
        {"uu next part handled elsewhere, another article comes",
         TUuStyle::BACKQUOTE,
         {1, 0, 3},
         {1, 2, 3},
         false},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ++index;
        Report = test::TRecordingReport{};
        Checks.Received.clear();
        const std::string name = "f" + std::to_string(index) + ".bin";
        const auto parts = ThreeParts(name, data, c.Style);
        std::vector<THeader*> post;
        for (int part : c.OnServer) {
            const std::string s = name + " (" + std::to_string(part) + "/3)";
            // Article numbers are 1000 times the case index plus the part number; the unrelated
            // article takes 99.
            post.push_back(Header(1000 * index + part, "up@x", s.c_str()));
        }
        Chain(post);
        THeader* other = Header(1000 * index + 99, "other@x", "talk");
        bool follow = false;
        for (int part : c.Fetched) {
            if (part == 0) {
                follow = Article(other, {"just talk"});
                continue;
            }
            // The header is found by the part counter in its subject.
            THeader* h = *std::find_if(post.begin(), post.end(), [&](THeader* p) {
                return TNewsStore::PartOf(p).Part == static_cast<uint32_t>(part);
            });
            // Each article is flagged as handled before it is fetched, as the walk flags it.
            h->Flags |= HEADER_HANDLED;
            follow = Article(h, parts[static_cast<size_t>(part - 1)]);
        }
        // The last article never asks to follow, whether the file finished or ended incomplete.
        EXPECT_FALSE(follow);
        EXPECT_EQ(Driver->DecodeState(), DS_IDLE);
        const std::string tag = c.Whole ? "[RECEIVED] " : "[INCOMPLETE] ";
        ASSERT_EQ(Report.Logged.size(), 1u) << ::testing::PrintToString(Report.Logged);
        EXPECT_EQ(Report.Logged[0].rfind(tag + Dl() + name, 0), 0u) << Report.Logged[0];
        // Never spliced: an incomplete file holds the parts before the gap.
        const size_t partBytes = (UuLines(data, c.Style).size() / 3) * 45;
        size_t before = 0;
        while (before < c.Fetched.size() && c.Fetched[before] == static_cast<int>(before) + 1)
            ++before;
        EXPECT_EQ(ReadFile(Dl() + name), c.Whole ? data : data.substr(0, partBytes * before));
        // The checks hear only of a whole file, by its name.
        EXPECT_EQ(Checks.Received, c.Whole ? Lines{name} : Lines{});
    }
}

TEST_F(BrokenPostTest, NextPartCopiesAndAShortLastPartContinueTheFile) {
    // 61 bytes: the last part's only data line is a short one.
    const std::string data = Noise(45 + 16, 62);
    // 61 bytes give one full line, one 16-byte line and the closing line.
    const Lines lines = UuLines(data);
    std::vector<THeader*> post = Post("short.bin", {1, 2, 2}, 2, 10);
    // Part 1 leaves the file open, so it asks to follow.
    EXPECT_TRUE(Article(post[0], {"begin 644 short.bin", lines[0]}));
    // The walk follows to the next part, past nothing: the copy comes later.
    EXPECT_EQ(TNewsStore::NextPartOfPost(post[0]), post[1]);
    // Part 2 is flagged as handled before it arrives, as the walk does; its first line is text.
    post[1]->Flags |= HEADER_HANDLED;
    EXPECT_FALSE(Article(post[1], {"part two", lines[1], lines[2], "end"}));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED] " + Dl() + "short.bin", 0), 0u);
    EXPECT_EQ(ReadFile(Dl() + "short.bin"), data);
    // The second copy of part 2 is one the walk skips.
    EXPECT_TRUE(TNewsStore::RepeatsHandledPart(post[2]));
    EXPECT_FALSE(TNewsStore::RepeatsHandledPart(post[1]));
}

// After a reconnect the walk may bring the other copy of the awaited part.
TEST_F(BrokenPostTest, AnotherCopyOfTheAwaitedPartContinuesTheFile) {
    const std::string data = Noise(45 * 4, 67);
    const Lines lines = UuLines(data);
    // Articles 30, 31 and 32; the first copy of part 2 is never fetched, and the second one
    // carries the rest.
    std::vector<THeader*> post = Post("copy.bin", {1, 2, 2}, 2, 30);
    EXPECT_TRUE(Article(post[0], {"begin 644 copy.bin", lines[0], lines[1]}));
    // The rest of the file comes in the other copy of part 2, and the file is finished whole.
    EXPECT_FALSE(Article(post[2], {lines[2], lines[3], lines[4], "end"}));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED] " + Dl() + "copy.bin", 0), 0u);
    EXPECT_EQ(ReadFile(Dl() + "copy.bin"), data);
}

TEST_F(BrokenPostTest, PostWithoutItsFirstPartGetsOneLineAndNoFile) {
    const std::string data = Noise(45 * 30, 63);
    struct Case {
        const char* Name;
        bool Yenc;
        TUuStyle Style;
    } const cases[] = {
        {"yEnc", true, TUuStyle::BACKQUOTE},
        {"uu", false, TUuStyle::BACKQUOTE},
        {"xx", false, TUuStyle::XX},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ++index;
        Report = test::TRecordingReport{};
        const std::string name = "h" + std::to_string(index) + ".bin";
        // The post holds only parts 2 and 3 of 3, numbered from 2000 times the case index plus 2.
        std::vector<THeader*> post = Post(name, {2, 3}, 3, 2000 * index + 2);
        std::vector<Lines> bodies;
        if (c.Yenc) {
            // For yEnc, parts 2 and 3 carry bytes 450 to 1350; for uu and xx, the second and third
            // thirds of the lines.
            bodies = {YencArticle(name, data, 2, 450, 900), YencArticle(name, data, 3, 900, 1350)};
        } else {
            const auto parts = ThreeParts(name, data, c.Style);
            bodies = {parts[1], parts[2]};
        }
        // Without part 1 there is nothing to follow.
        EXPECT_FALSE(Article(post[0], bodies[0]));
        // The rest of the post is not worth asking for.
        EXPECT_TRUE(Driver->PartRefused());
        // A part without its first part is not reported as an article that has no file.
        EXPECT_EQ(Checks.NoData, 0);
        // Should the walk bring the next part all the same, it adds no line.
        Article(post[1], bodies[1]);
        ASSERT_EQ(Report.Logged.size(), 1u) << ::testing::PrintToString(Report.Logged);
        const std::string& line = Report.Logged[0];
        // The line names the group and the part's subject instead of a file, then the parts seen
        // and the one missing.
        EXPECT_EQ(line.rfind("[INCOMPLETE] alt.binaries.test \"" + name + " (2/3)\": no file", 0),
                  0u)
            << line;
        EXPECT_NE(line.find("parts 2-3 of 3, missing 1"), std::string::npos) << line;
        EXPECT_FALSE(Exists(Dl() + name));
    }
}

TEST_F(BrokenPostTest, TextPartsOfAPostAreNotAnIncompleteFile) {
    // Part 2 of 3 holding only text lines, one of which begins with "end".
    std::vector<THeader*> post = Post("my story", {2}, 3, 3000);
    Article(post[0], {"Chapter two.", "It was a dark and stormy night;", "end of chapter"});
    EXPECT_TRUE(Report.Logged.empty());
    EXPECT_FALSE(Driver->PartRefused());
}

TEST_F(BrokenPostTest, YencPartCopiesAreIgnoredAndTheDupeTableHearsOfWholeFilesOnly) {
    const std::string data = Noise(9000, 64);
    // A file of that name is there: the post lands under a free name.
    std::filesystem::create_directories(Dl());
    // An older x.jpg is there, so the post is saved as x(1).jpg.
    test::WriteFile(Dl() + "x.jpg", "older");
    // Articles 4000 to 4003 carry parts 1, 2, 2 and 3; the second part 2 is a copy.
    std::vector<THeader*> post = Post("x.jpg yEnc", {1, 2, 2, 3}, 3, 4000);
    EXPECT_TRUE(Article(post[0], YencArticle("x.jpg", data, 1, 0, 3000)));
    EXPECT_TRUE(Checks.Received.empty());
    EXPECT_TRUE(Article(post[1], YencArticle("x.jpg", data, 2, 3000, 6000)));
    // The copy of part 2 adds nothing and refuses nothing.
    EXPECT_TRUE(Article(post[2], YencArticle("x.jpg", data, 2, 3000, 6000)));
    EXPECT_TRUE(Contains(Report.Status, "multipart yenc: part 2 of x.jpg again: ignored"));
    EXPECT_FALSE(Driver->PartRefused());
    EXPECT_TRUE(Checks.Received.empty());
    EXPECT_FALSE(Article(post[3], YencArticle("x.jpg", data, 3, 6000, 9000)));
    EXPECT_EQ(ReadFile(Dl() + "x(1).jpg"), data);
    // The checks hear of the file once, when it is whole, and by its posted name, not the name it
    // was saved under.
    EXPECT_EQ(Checks.Received, Lines{"x.jpg"});
    // Four articles, three openings: the copy of part 2 opens nothing.
    EXPECT_EQ(Checks.Opened, (Lines{"x.jpg", "x.jpg", "x.jpg"}));
    ASSERT_EQ(Report.Logged.size(), 1u);
    EXPECT_EQ(Report.Logged[0].rfind("[RECEIVED] " + Dl() + "x(1).jpg", 0), 0u);
}

TEST_F(BrokenPostTest, YencPartWithoutItsTrailerEndsTheFile) {
    const std::string data = Noise(9000, 65);
    std::vector<THeader*> post = Post("t.bin yEnc", {1, 2, 3}, 3, 5000);
    EXPECT_TRUE(Article(post[0], YencArticle("t.bin", data, 1, 0, 3000)));
    Lines cut = YencArticle("t.bin", data, 2, 3000, 6000);
    // Half the lines are dropped, so the part ends without its trailer.
    cut.resize(cut.size() / 2);
    // The file ends there: nothing to follow, and the rest of the post is refused.
    EXPECT_FALSE(Article(post[1], cut));
    EXPECT_TRUE(Driver->PartRefused());
    Article(post[2], YencArticle("t.bin", data, 3, 6000, 9000));
    // Part 3 adds no line, so the one line is the incomplete line of t.bin.
    ASSERT_EQ(Report.Logged.size(), 1u) << ::testing::PrintToString(Report.Logged);
    EXPECT_EQ(Report.Logged[0].rfind("[INCOMPLETE] " + Dl() + "t.bin", 0), 0u);
    EXPECT_TRUE(Checks.Received.empty());
}

TEST_F(BrokenPostTest, Base64PartCutAtTheArticlesEndIsIncompleteWhenMorePartsAreCounted) {
    // 1140 bytes in 20 full lines of 57.
    const std::string data = Noise(57 * 20, 66);  // whole lines, no padding
    Lines body = {"Content-Type: application/octet-stream; name=\"m.bin\"",
                  "Content-Transfer-Encoding: base64", ""};
    // No closing boundary: the part ends with the article.
    for (size_t i = 0; i < data.size(); i += 57) body.push_back(Base64Line(data.substr(i, 57)));
    TArticleNo number = 6000;
    for (const auto& [subject, tag] :
         {std::pair{"m.bin (1/2)", "[INCOMPLETE] "}, std::pair{"m.bin (1/1)", "[RECEIVED] "}}) {
        SCOPED_TRACE(subject);
        Report = test::TRecordingReport{};
        Article(Header(number++, "up@x", subject), body);
        ASSERT_EQ(Report.Logged.size(), 1u);
        EXPECT_EQ(Report.Logged[0].rfind(tag, 0), 0u) << Report.Logged[0];
    }
}

}  // namespace
}  // namespace zorvex
