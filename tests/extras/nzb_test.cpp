// The NZB reader and writer: a document as indexers write it, what is
// refused (and that nothing of it is kept), the way back through WriteNzb
// with hostile texts, and the file name guessed from a subject.
#include "extras/nzb.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvex {
namespace {

// Drives ReadNzb, WriteNzb and NzbFileName through googletest cases. One full document checks how
// files, segments, meta and warnings are filled in. Parameter tables list documents that must be
// read, with their single expected file and warnings, and documents that must be refused, with
// part of their error message; a refusal must leave the caller's TNzb as it was. Round trips write
// a TNzb and read it back unchanged, and bytes XML cannot carry must still give a readable
// document. kDoctype is the declaration and DOCTYPE that WriteNzb's output must start with and
// that some inputs are prefixed by.
const std::string kDoctype =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" "
    "\"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">\n";

// One file of one segment around the given segment element.
std::string OneSegment(const std::string& segment) {
    return "<nzb>\n<file subject=\"s\">\n<segments>\n" + segment +
           "\n</segments>\n</file>\n</nzb>\n";
}

// A document with a namespaced root, head meta, escapes in attributes and text, segments out of
// order, a repeated number, spaces around groups and message-ids, and a foreign-namespace element.
// The reader must decode, trim, sort segments by number and keep the first of a repeated number.
TEST(NzbRead, DocumentAsIndexersWriteIt) {
    const std::string doc = kDoctype +
                            "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n"
                            " <head>\n"
                            "  <meta type=\"title\">Holiday &amp; Friends</meta>\n"
                            "  <meta type=\"password\">s3cret</meta>\n"
                            " </head>\n"
                            " <file poster=\"Up &lt;up@example.com&gt;\" date=\"1700000000\"\n"
                            "       subject=\"[1/3] &quot;holiday.part1.rar&quot; yEnc (1/3)\">\n"
                            "  <groups>\n"
                            "   <group>alt.binaries.test</group>\n"
                            "   <group> alt.binaries.misc </group>\n"
                            "  </groups>\n"
                            "  <segments>\n"
                            "   <segment bytes=\"500\" number=\"3\">c3@example</segment>\n"
                            "   <segment bytes=\"768000\" number=\"1\">\n"
                            "      a1$x@example</segment>\n"
                            "   <segment bytes=\"768000\" number=\"2\">b2@example</segment>\n"
                            "   <segment bytes=\"1\" number=\"2\">dup@example</segment>\n"
                            "  </segments>\n"
                            " </file>\n"
                            " <file poster=\"p\" date=\"1700000001\" subject=\"two\">\n"
                            "  <groups><group>alt.binaries.test</group></groups>\n"
                            "  <x:note xmlns:x=\"urn:elsewhere\"><segment number=\"9\">"
                            "not@ours</segment></x:note>\n"
                            "  <segments>\n"
                            "   <segment bytes=\"10\" number=\"7\">z7@e</segment>\n"
                            "   <segment bytes=\"10\" number=\"5\">z5@e</segment>\n"
                            "  </segments>\n"
                            " </file>\n"
                            " <file subject=\"three\">\n"
                            "  <segments><segment number=\"1\">only@e</segment></segments>\n"
                            " </file>\n"
                            "</nzb>\n";
    TNzb nzb;
    std::string error;
    // The reader's message is streamed, so a failed read shows why; every check below needs the
    // files.
    ASSERT_TRUE(ReadNzb(doc, &nzb, &error)) << error;

    using Meta = std::pair<std::string, std::string>;
    // Meta keeps document order, pairs the type attribute with the element text, and decodes
    // &amp;.
    EXPECT_EQ(nzb.Meta,
              (std::vector<Meta>{{"title", "Holiday & Friends"}, {"password", "s3cret"}}));
    ASSERT_EQ(nzb.Files.size(), 3u);

    const TNzbFile& first = nzb.Files[0];
    // Attribute values come back with &lt;, &gt; and &quot; decoded.
    EXPECT_EQ(first.Poster, "Up <up@example.com>");
    EXPECT_EQ(first.Date, 1700000000);
    EXPECT_EQ(first.Subject, "[1/3] \"holiday.part1.rar\" yEnc (1/3)");
    // Group text is trimmed: the second group was written with a space at each end.
    EXPECT_EQ(first.Groups, (std::vector<std::string>{"alt.binaries.test", "alt.binaries.misc"}));
    // Sorted by number although 3 is listed first; the line break and indentation before
    // a1$x@example are trimmed; number 2 keeps b2@example, the one listed first, and dup@example
    // is dropped.
    EXPECT_EQ(first.Segments,
              (std::vector<TNzbSegment>{
                  {1, 768000, "a1$x@example"}, {2, 768000, "b2@example"}, {3, 500, "c3@example"}}));

    // Elements of another namespace are not ours, even one named segment.
    EXPECT_EQ(nzb.Files[1].Segments, (std::vector<TNzbSegment>{{5, 10, "z5@e"}, {7, 10, "z7@e"}}));
    // The third file has only a subject: a missing poster, date, groups or bytes give an empty
    // string, 0 and an empty list.
    EXPECT_EQ(nzb.Files[2].Poster, "");
    EXPECT_EQ(nzb.Files[2].Date, 0);
    EXPECT_TRUE(nzb.Files[2].Groups.empty());
    EXPECT_EQ(nzb.Files[2].Segments, (std::vector<TNzbSegment>{{1, 0, "only@e"}}));

    // The one warning is for the repeated number 2 and mentions holiday.part1.rar, which appears
    // in that file's subject.
    ASSERT_EQ(nzb.Warnings.size(), 1u);
    EXPECT_NE(nzb.Warnings[0].find("segment 2 is listed more than once"), std::string::npos)
        << nzb.Warnings[0];
    EXPECT_NE(nzb.Warnings[0].find("holiday.part1.rar"), std::string::npos) << nzb.Warnings[0];
}

// Documents that are read, each with the one thing it shows.
struct AcceptCase {
    const char* Label;
    std::string Document;
    // The only file the document must yield, compared as a whole.
    TNzbFile Expected;
    // Texts that each warning must contain, in the order the warnings are made; the number of
    // warnings must match as well.
    std::vector<std::string> WarningsHolding;
};

class NzbAccept : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(NzbAccept, Reads) {
    TNzb nzb;
    std::string error;
    ASSERT_TRUE(ReadNzb(GetParam().Document, &nzb, &error)) << error;
    ASSERT_EQ(nzb.Files.size(), 1u);
    EXPECT_EQ(nzb.Files[0], GetParam().Expected);
    // The count is asserted first, so the loop never indexes past WarningsHolding.
    ASSERT_EQ(nzb.Warnings.size(), GetParam().WarningsHolding.size());
    for (size_t i = 0; i < nzb.Warnings.size(); ++i)
        EXPECT_NE(nzb.Warnings[i].find(GetParam().WarningsHolding[i]), std::string::npos)
            << nzb.Warnings[i];
}

// 246 + 4 = 250 bytes, the longest message-id that is read; MessageIdTooLong adds one byte and is
// refused.
const std::string kId250 = std::string(246, 'm') + "@e.x";

// Expected files are given in member order: poster, date, subject, groups, segments, each segment
// being {number, bytes, message-id}. A date that is not a number only warns, with its line, and
// leaves Date at 0; a negative date is kept; the largest number 2147483647 and a size of
// UINT64_MAX are read exactly; a third listing of a number warns a second time.
INSTANTIATE_TEST_SUITE_P(
    Cases, NzbAccept,
    ::testing::Values(
        AcceptCase{"NoNamespaceNoDeclaration",
                   "<nzb><file poster=\"p\" date=\"5\" subject=\"s\"><segments>"
                   "<segment bytes=\"2\" number=\"1\">a@b</segment></segments></file></nzb>",
                   {"p", 5, "s", {}, {{1, 2, "a@b"}}},
                   {}},
        AcceptCase{"Latin1Document",
                   "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                   "<nzb><file subject=\"caf\xe9\"><segments>"
                   "<segment number=\"1\">a@b</segment></segments></file></nzb>",
                   {"", 0, "caf\xc3\xa9", {}, {{1, 0, "a@b"}}},
                   {}},
        AcceptCase{"LongestMessageIdAndHighestNumber",
                   OneSegment("<segment number=\"2147483647\" bytes=\"18446744073709551615\">" +
                              kId250 + "</segment>"),
                   {"", 0, "s", {}, {{2147483647u, UINT64_MAX, kId250}}},
                   {}},
        AcceptCase{"CharacterReferencesInMessageId",
                   OneSegment("<segment number=\"1\">&#x61;&amp;b&quot;@c</segment>"),
                   {"", 0, "s", {}, {{1, 0, "a&b\"@c"}}},
                   {}},
        AcceptCase{"DateThatIsNoNumberIsWarnedAbout",
                   "<nzb>\n<file date=\"yesterday\" subject=\"s\"><segments>"
                   "<segment number=\"1\">a@b</segment></segments></file></nzb>",
                   {"", 0, "s", {}, {{1, 0, "a@b"}}},
                   {"line 2: the date \"yesterday\" is not a number"}},
        AcceptCase{"NegativeDate",
                   "<nzb><file date=\"-86400\" subject=\"s\"><segments>"
                   "<segment number=\"1\">a@b</segment></segments></file></nzb>",
                   {"", -86400, "s", {}, {{1, 0, "a@b"}}},
                   {}},
        AcceptCase{"ThirdOfANumberKeepsTheFirst",
                   OneSegment("<segment number=\"4\">x@1</segment><segment number=\"4\">x@2"
                              "</segment><segment number=\"4\">x@3</segment>"),
                   {"", 0, "s", {}, {{4, 0, "x@1"}}},
                   {"segment 4 is listed more than once", "segment 4 is listed more than once"}}),
    [](const auto& info) { return std::string(info.param.Label); });

// A document ReadNzb must refuse, with a text its error message must contain.
struct RefuseCase {
    const char* Label;
    std::string Document;
    std::string Message;  // a part of the error
};

class NzbRefuse : public ::testing::TestWithParam<RefuseCase> {};

// A refused document leaves what the caller had.
TEST_P(NzbRefuse, SaysWhyAndKeepsNothing) {
    TNzb nzb;
    // A non-empty starting value, so a reader that cleared or partly filled the output fails the
    // equality at the end.
    nzb.Meta.emplace_back("kept", "as it was");
    const TNzb before = nzb;
    std::string error;
    // EXPECT rather than ASSERT, so the message and the untouched output are still checked if the
    // read wrongly succeeds.
    EXPECT_FALSE(ReadNzb(GetParam().Document, &nzb, &error));
    EXPECT_NE(error.find(GetParam().Message), std::string::npos) << error;
    // rfind at position 0 checks that the error starts with "NZB: ".
    EXPECT_EQ(error.rfind("NZB: ", 0), 0u) << error;
    EXPECT_EQ(nzb, before);
}

const std::string kLaughs =
    "<?xml version=\"1.0\"?>\n"
    "<!DOCTYPE nzb [\n"
    " <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
    "]>\n"
    "<nzb><file subject=\"&lol3;\"><segments><segment number=\"1\">a@b</segment>"
    "</segments></file></nzb>\n";

// Groups of cases: malformed XML reported with its line; any entity declared in the DOCTYPE;
// entities XML does not predefine; a wrong root name or namespace; files or segments missing;
// numbers outside 1 to 2147483647; sizes that are empty or not numbers; and message-ids that are
// empty after trimming, longer than 250 bytes, or hold a space, angle bracket, control character
// or non-ASCII byte. NulByte passes an explicit length so the zero byte stays in the string.
INSTANTIATE_TEST_SUITE_P(
    Cases, NzbRefuse,
    ::testing::Values(
        RefuseCase{"Empty", "", "not well-formed XML: no element found"},
        RefuseCase{"MismatchedTag", "<nzb>\n<file>\n</segments>\n</nzb>",
                   "line 3: not well-formed XML: mismatched tag"},
        RefuseCase{"NulByte", std::string("<nzb>\n\0</nzb>", 13), "line 2: not well-formed XML"},
        RefuseCase{"BillionLaughs", kLaughs, "line 3: the document declares an entity (lol)"},
        RefuseCase{"ExternalFileEntity",
                   "<!DOCTYPE nzb [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n" +
                       OneSegment("<segment number=\"1\">&x;</segment>"),
                   "declares an entity (x)"},
        RefuseCase{"ParameterEntity",
                   "<!DOCTYPE nzb [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]>\n" +
                       OneSegment("<segment number=\"1\">a@b</segment>"),
                   "declares an entity (p)"},
        RefuseCase{"UndeclaredEntityWithoutDoctype",
                   OneSegment("<segment number=\"1\">a&nbsp;b</segment>"),
                   "not well-formed XML: undefined entity"},
        RefuseCase{"UndeclaredEntityInTextUnderExternalDtd",
                   kDoctype + OneSegment("<segment number=\"1\">a&nbsp;b</segment>"),
                   "unknown entity (nbsp)"},
        RefuseCase{"UndeclaredEntityInAttributeUnderExternalDtd",
                   kDoctype + "<nzb>\n<file subject=\"caf&eacute;\"><segments><segment "
                              "number=\"1\">a@b</segment></segments></file></nzb>",
                   "line 4: the document uses an unknown entity (eacute)"},
        RefuseCase{"RootIsNotNzb", "<html><body/></html>", "the root element is <html>, not <nzb>"},
        RefuseCase{"NzbOfAnotherNamespace", "<nzb xmlns=\"urn:other\"><file/></nzb>",
                   "the root element is <urn:other nzb>, not <nzb>"},
        RefuseCase{"NoFiles", kDoctype + "<nzb><head/></nzb>", "the NZB lists no files"},
        RefuseCase{"FileWithoutSegments", "<nzb>\n<file subject=\"lonely\">\n</file></nzb>",
                   "line 2: the file \"lonely\" has no segments"},
        RefuseCase{"FileWithEmptySegments",
                   "<nzb>\n<file subject=\"e\"><groups><group>a.b</group></groups>"
                   "<segments/></file></nzb>",
                   "the file \"e\" has no segments"},
        RefuseCase{"SegmentWithoutNumber", OneSegment("<segment bytes=\"1\">a@b</segment>"),
                   "line 4: a segment without a number"},
        RefuseCase{"NumberZero", OneSegment("<segment number=\"0\">a@b</segment>"),
                   "the segment number \"0\" is not from 1 to 2147483647"},
        RefuseCase{"NumberPast31Bits", OneSegment("<segment number=\"2147483648\">a@b</segment>"),
                   "the segment number \"2147483648\" is not"},
        RefuseCase{"NumberPast64Bits",
                   OneSegment("<segment number=\"99999999999999999999\">a@b</segment>"),
                   "is not from 1 to"},
        RefuseCase{"NumberNegative", OneSegment("<segment number=\"-1\">a@b</segment>"),
                   "the segment number \"-1\""},
        RefuseCase{"NumberNotANumber", OneSegment("<segment number=\"1a\">a@b</segment>"),
                   "the segment number \"1a\""},
        RefuseCase{"BytesNotANumber",
                   OneSegment("<segment number=\"1\" bytes=\"12k\">a@b</segment>"),
                   "the segment size \"12k\" is not a number"},
        RefuseCase{"BytesEmpty", OneSegment("<segment number=\"1\" bytes=\"\">a@b</segment>"),
                   "the segment size \"\" is not a number"},
        RefuseCase{"MessageIdEmpty", OneSegment("<segment number=\"3\"></segment>"),
                   "segment 3 has an empty message-id"},
        RefuseCase{"MessageIdOnlySpace", OneSegment("<segment number=\"3\">  \n </segment>"),
                   "an empty message-id"},
        RefuseCase{"MessageIdTooLong",
                   OneSegment("<segment number=\"1\">x" + kId250 + "</segment>"),
                   "a message-id longer than 250 bytes"},
        RefuseCase{"MessageIdSpace", OneSegment("<segment number=\"1\">a b@c</segment>"),
                   "a message-id holding a space"},
        RefuseCase{"MessageIdAngle", OneSegment("<segment number=\"1\">&lt;a@b&gt;</segment>"),
                   "a message-id holding '<' or '>'"},
        RefuseCase{"MessageIdCarriageReturn",
                   OneSegment("<segment number=\"1\">a&#13;@b</segment>"),
                   "a message-id holding a control character"},
        RefuseCase{"MessageIdLineFeed", OneSegment("<segment number=\"1\">a\n@b</segment>"),
                   "a message-id holding a control character"},
        RefuseCase{"MessageIdTab", OneSegment("<segment number=\"1\">a\t@b</segment>"),
                   "a message-id holding a control character"},
        RefuseCase{"MessageIdDelete", OneSegment("<segment number=\"1\">a&#127;@b</segment>"),
                   "a message-id holding a control character"},
        RefuseCase{"MessageIdNotAscii", OneSegment("<segment number=\"1\">caf\xc3\xa9@b</segment>"),
                   "a message-id holding a byte that is not ASCII"},
        RefuseCase{"MessageIdControlReference",
                   OneSegment("<segment number=\"1\">a&#1;b</segment>"),
                   "reference to invalid character number"}),
    [](const auto& info) { return std::string(info.param.Label); });

// count files of one segment each, or one file of count segments.
std::string ManyFiles(size_t count) {
    std::string doc = "<nzb>";
    // Reserves roughly one file element's length per file, so the string is not regrown inside the
    // loop.
    doc.reserve(count * 80);
    for (size_t i = 0; i < count; ++i)
        doc += "<file><segments><segment number=\"1\">" + std::to_string(i) +
               "@e</segment></segments></file>\n";
    return doc + "</nzb>";
}

// One file whose segments are numbered 1 to count with distinct message-ids, so the only possible
// refusal is the segment limit.
std::string ManySegments(size_t count) {
    std::string doc = "<nzb><file><segments>";
    doc.reserve(count * 40);
    for (size_t i = 1; i <= count; ++i)
        doc +=
            "<segment number=\"" + std::to_string(i) + "\">" + std::to_string(i) + "@e</segment>";
    return doc + "</segments></file></nzb>";
}

// Tests each limit at its edge: exactly NZB_MAX_FILES files are read and one more is refused, one
// segment past NZB_MAX_SEGMENTS is refused, and the byte size has its own limit.
TEST(NzbLimits, FilesSegmentsAndSize) {
    TNzb nzb;
    std::string error;
    ASSERT_TRUE(ReadNzb(ManyFiles(NZB_MAX_FILES), &nzb, &error)) << error;
    EXPECT_EQ(nzb.Files.size(), NZB_MAX_FILES);

    TNzb refused;
    EXPECT_FALSE(ReadNzb(ManyFiles(NZB_MAX_FILES + 1), &refused, &error));
    // The messages spell the limits out, so these texts tie the constants to 100000 files, 1000000
    // segments and 64 MB.
    EXPECT_NE(error.find("more than 100000 files"), std::string::npos) << error;
    // The refused read leaves refused empty, as it was before.
    EXPECT_TRUE(refused.Files.empty());

    EXPECT_FALSE(ReadNzb(ManySegments(NZB_MAX_SEGMENTS + 1), &refused, &error));
    EXPECT_NE(error.find("more than 1000000 segments"), std::string::npos) << error;

    // Well-formed up to the limit and one byte past it: the size alone refuses.
    std::string big = OneSegment("<segment number=\"1\">a@b</segment>");
    const std::string ok = big;
    // Spaces after </nzb> keep the document well-formed, so only the size differs between the two
    // reads.
    big.resize(NZB_MAX_BYTES + 1, ' ');
    EXPECT_FALSE(ReadNzb(big, &refused, &error));
    EXPECT_NE(error.find("larger than 64 MB"), std::string::npos) << error;
    // Cutting back to exactly NZB_MAX_BYTES must be read.
    big.resize(NZB_MAX_BYTES);
    EXPECT_TRUE(ReadNzb(big, &refused, &error)) << error;
    EXPECT_EQ(refused.Files.size(), 1u);
    // The error pointer may be null.
    EXPECT_TRUE(ReadNzb(ok, &refused, nullptr));
}

// Output begins with the declaration, DOCTYPE and namespaced root; a head appears only with meta;
// segment attributes come bytes first, then number.
TEST(NzbWrite, StandaloneNzb11) {
    TNzb nzb;
    nzb.Files.push_back({"p", 1, "s", {"a.b"}, {{1, 2, "x@y"}}});
    const std::string doc = WriteNzb(nzb);
    EXPECT_EQ(doc.rfind(kDoctype + "<nzb xmlns=\"http://www.newzbin.com/DTD/2003/nzb\">\n", 0), 0u)
        << doc;
    EXPECT_EQ(doc.find("<head>"), std::string::npos) << "no head without meta: " << doc;
    EXPECT_NE(doc.find("<segment bytes=\"2\" number=\"1\">x@y</segment>"), std::string::npos)
        << doc;
}

struct RoundTripCase {
    const char* Label;
    TNzb Nzb;
};

class NzbRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

// Whole TNzb equality means every field, including meta and segment order, survives writing and
// reading.
TEST_P(NzbRoundTrip, ReadGivesBackWhatWasWritten) {
    const std::string doc = WriteNzb(GetParam().Nzb);
    TNzb back;
    std::string error;
    ASSERT_TRUE(ReadNzb(doc, &back, &error)) << error << "\n" << doc;
    EXPECT_EQ(back, GetParam().Nzb) << doc;
}

// One file with a fixed date, one group and one 100-byte segment, so each case varies only poster,
// subject or message-id.
TNzb OneFile(std::string poster, std::string subject, std::string id = "id@host") {
    TNzb nzb;
    nzb.Files.push_back({std::move(poster),
                         1700000000,
                         std::move(subject),
                         {"alt.binaries.x"},
                         {{1, 100, std::move(id)}}});
    return nzb;
}

// Covers every field at once: meta names and values with markup characters, a tab, line ends,
// trailing spaces and an empty value; a negative date; the largest segment number and size;
// message-ids holding & and quotes; and a second file with empty poster, subject and groups.
TNzb Full() {
    TNzb nzb;
    nzb.Meta = {{"title", "A & B <C> \"D\" 'E'"},
                {"password", "p\tw\nline\r\nend  "},
                {"category", ""},
                {"t&y<p>\"e'", "\xe6\x97\xa5\xe6\x9c\xac"}};
    nzb.Files.push_back(
        {"Poster <p@q.r>",
         -1,
         "[01/10] - \"f&le<1>.bin\" yEnc (1/3) 'q'",
         {"alt.binaries.a", "alt.binaries.b"},
         {{1, 0, "a&b\"c'd@x"}, {2, UINT64_MAX, "e$f%g@x"}, {2147483647u, 7, "z@x"}}});
    nzb.Files.push_back({"", 0, "", {}, {{9, 1, "only@x"}}});
    return nzb;
}

// Text that looks like closing tags, a CDATA end, comments and entity references, line ends and
// tabs at the ends of attributes, and non-ASCII text must all come back byte for byte. XML turns
// literal tabs and line ends in attributes into spaces, so these pass only if the writer escapes
// them.
INSTANTIATE_TEST_SUITE_P(
    Cases, NzbRoundTrip,
    ::testing::Values(
        RoundTripCase{"Full", Full()},
        RoundTripCase{"MarkupInSubject", OneFile("<b>&amp;", "</file>\"]]><!--&lol;")},
        RoundTripCase{"LineEndsAndTabsInAttributes", OneFile("a\r\nb", "\tlead and trail \n\r\t")},
        RoundTripCase{"NonAscii", OneFile("J\xc3\xb6rg",
                                          "\xf0\x9f\x8e\x89 \xe2\x82\xac \xc3\x9f\xc3\xa9 "
                                          "\xef\xbf\xbd \xc2\x85")},
        RoundTripCase{"DeleteCharacter", OneFile("\x7f",
                                                 "a\x7f"
                                                 "b")},
        RoundTripCase{"IdWithMarkup", OneFile("p", "s", "&quot;@&amp;")}),
    [](const auto& info) { return std::string(info.param.Label); });

// Bytes XML cannot hold as they are: still a well-formed document, with the
// text as documented in WriteNzb.
struct ForeignBytesCase {
    const char* Label;
    // The text put into the subject, the poster, the meta name and the meta value alike.
    std::string Written;
    // What each of those four places must read back as.
    std::string ReadBack;
};

class NzbForeignBytes : public ::testing::TestWithParam<ForeignBytesCase> {};

// One value goes into attributes and into element text, so both escape paths are checked.
TEST_P(NzbForeignBytes, WrittenAsCharacters) {
    TNzb nzb = OneFile(GetParam().Written, GetParam().Written);
    nzb.Meta = {{GetParam().Written, GetParam().Written}};
    const std::string doc = WriteNzb(nzb);
    TNzb back;
    std::string error;
    ASSERT_TRUE(ReadNzb(doc, &back, &error)) << error << "\n" << doc;
    ASSERT_EQ(back.Files.size(), 1u);
    EXPECT_EQ(back.Files[0].Subject, GetParam().ReadBack);
    EXPECT_EQ(back.Files[0].Poster, GetParam().ReadBack);
    EXPECT_EQ(back.Meta, (decltype(back.Meta){{GetParam().ReadBack, GetParam().ReadBack}}));
}

// Each byte of an invalid sequence reads back as two bytes, as in the Latin1 case, while valid
// UTF-8 next to it is kept as it is; NotACharacter and ControlCharacters come back as the same
// three-byte sequence once per character. ControlCharacters passes an explicit length to keep its
// zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, NzbForeignBytes,
    ::testing::Values(
        ForeignBytesCase{"Latin1", "caf\xe9 na\xefve", "caf\xc3\xa9 na\xc3\xafve"},
        ForeignBytesCase{"Latin1NextToUtf8", "\xe9\xc3\xa9", "\xc3\xa9\xc3\xa9"},
        ForeignBytesCase{"TruncatedSequence", "a\xe6\x97", "a\xc3\xa6\xc2\x97"},
        ForeignBytesCase{"SequenceAtTheEnd", "\xf0\x9f\x8e", "\xc3\xb0\xc2\x9f\xc2\x8e"},
        ForeignBytesCase{"Overlong", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
        ForeignBytesCase{"Surrogate", "\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},
        ForeignBytesCase{"PastUnicode", "\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xc2\x80\xc2\x80"},
        ForeignBytesCase{"NotACharacter", "\xef\xbf\xbe", "\xef\xbf\xbd"},
        ForeignBytesCase{"ControlCharacters", std::string("a\x01\x1b\0z", 5),
                         "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz"},
        ForeignBytesCase{"LoneContinuation", "\x80\xbf", "\xc2\x80\xc2\xbf"}),
    [](const auto& info) { return std::string(info.param.Label); });

struct NameCase {
    const char* Label;
    std::string Subject;
    std::string Name;
};

class NzbFileNameFromSubject : public ::testing::TestWithParam<NameCase> {};

// Only Subject is set, so the name can come from nothing else.
TEST_P(NzbFileNameFromSubject, QuotedNameOrNone) {
    TNzbFile file;
    file.Subject = GetParam().Subject;
    EXPECT_EQ(NzbFileName(file), GetParam().Name);
}

// The name is the text between the first pair of double quotes. It is empty when the quotes are
// unclosed or empty, when it holds a slash, backslash or any control character including delete,
// or when it is exactly . or ..; other dots, spaces and non-ASCII bytes are kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, NzbFileNameFromSubject,
    ::testing::Values(
        NameCase{"Quoted", "\"name.bin\" yEnc (1/5)", "name.bin"},
        NameCase{"AfterACounter", "[03/12] - \"Holiday 2026.part03.rar\" yEnc (1/40)",
                 "Holiday 2026.part03.rar"},
        NameCase{"FirstQuotedOfTwo", "\"a.par2\" and \"b.par2\"", "a.par2"},
        NameCase{"NonAsciiKept", "\"\xc3\xa9t\xc3\xa9.mkv\"", "\xc3\xa9t\xc3\xa9.mkv"},
        NameCase{"NoQuotes", "name.bin yEnc (1/5)", ""},
        NameCase{"Unclosed", "\"name.bin yEnc (1/5)", ""}, NameCase{"EmptyQuotes", "\"\" yEnc", ""},
        NameCase{"Slash", "\"../../etc/passwd\"", ""}, NameCase{"Absolute", "\"/tmp/x\"", ""},
        NameCase{"Backslash", "\"..\\\\x.exe\"", ""}, NameCase{"Dot", "\".\"", ""},
        NameCase{"DotDot", "\"..\"", ""}, NameCase{"DotsInAName", "\"...\"", "..."},
        NameCase{"Nul", std::string("\"a\0b\"", 5), ""}, NameCase{"LineFeed", "\"a\nb\"", ""},
        NameCase{"Escape", "\"a\x1b[2Jb\"", ""}, NameCase{"Delete", "\"a\x7f\"", ""}),
    [](const auto& info) { return std::string(info.param.Label); });

}  // namespace
}  // namespace zorvex
