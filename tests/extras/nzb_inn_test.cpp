// An NZB as a real uploader writes it: nyuu posts two files to the local
// INN and writes their NZB; ReadNzb must find every part it posted, under
// message-ids the server knows, and the names from the subjects. Skips when
// nyuu or the server is not there.
#include <gtest/gtest.h>

#include <string>

#include "extras/nzb.h"
#include "support/files.h"
#include "support/inn_env.h"
#include "support/samples.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

using test::InnEnvPath;
using test::ReadInnEnv;
using test::RunCommand;
using test::ShellQuote;

constexpr const char* GROUP = "alt.binaries.test.zorvex.nzb";

// Bytes that do not compress or repeat, the same each run.
std::string Noise(size_t size, uint32_t seed) {
    std::string out(size, '\0');
    for (char& c : out) {
        seed = seed * 1664525u + 1013904223u;
        c = static_cast<char>(seed >> 24);
    }
    return out;
}

TEST(NzbFromNyuu, EveryPostedPartIsListedAndOnTheServer) {
    const std::string script = ShellQuote(std::string(ZORVEX_SOURCE_DIR) + "/scripts/nyuu-post.sh");
    std::string why;
    if (RunCommand(script + " --check", &why) != 0) GTEST_SKIP() << why;
    const auto env = ReadInnEnv();
    if (!env.count("ZORVEX_INN_PORT"))
        GTEST_SKIP() << "INN is not running (no " << InnEnvPath() << "; scripts/inn-up.sh)";
    const int port = std::stoi(env.at("ZORVEX_INN_PORT"));

    test::TTempDir dir;
    ASSERT_FALSE(dir.Path().empty());
    constexpr size_t PART = 64 * 1024;
    struct TPosted {
        std::string Name;
        size_t Size;
    };
    const TPosted posted[] = {{"nzb_small.bin", 1000}, {"nzb five parts.bin", 4 * PART + 17}};
    std::string paths;
    for (size_t i = 0; i < std::size(posted); ++i) {
        const std::string path = dir.Path() + "/" + posted[i].Name;
        test::WriteFile(path, Noise(posted[i].Size, static_cast<uint32_t>(i + 1)));
        paths += " " + ShellQuote(path);
    }
    const std::string nzbPath = dir.Path() + "/posted.nzb";
    std::string said;
    ASSERT_EQ(RunCommand(script + " --env " + ShellQuote(InnEnvPath()) + " --group " + GROUP +
                             " -n 2 -a 64K --nzb " + ShellQuote(nzbPath) + paths,
                         &said),
              0)
        << said;

    TNzb nzb;
    std::string error;
    ASSERT_TRUE(ReadNzb(test::ReadFile(nzbPath), &nzb, &error)) << error;
    EXPECT_TRUE(nzb.Warnings.empty()) << ::testing::PrintToString(nzb.Warnings);
    ASSERT_EQ(nzb.Files.size(), std::size(posted));

    test::TNntpLines server(port, "20");
    ASSERT_TRUE(server.Ok()) << "port " << port;
    for (const TPosted& file : posted) {
        SCOPED_TRACE(file.Name);
        const TNzbFile* listed = nullptr;
        for (const TNzbFile& f : nzb.Files)
            if (NzbFileName(f) == file.Name) listed = &f;
        ASSERT_NE(listed, nullptr) << "no subject names it";
        EXPECT_EQ(listed->Poster, "Nyuu Poster <nyuu@zorvex.invalid>");
        EXPECT_EQ(listed->Groups, std::vector<std::string>{GROUP});
        EXPECT_GT(listed->Date, 0);
        const size_t parts = (file.Size + PART - 1) / PART;
        ASSERT_EQ(listed->Segments.size(), parts);
        for (size_t i = 0; i < parts; ++i) {
            const TNzbSegment& segment = listed->Segments[i];
            EXPECT_EQ(segment.Number, i + 1);
            // The article's size with its yEnc lines, more than the part it holds.
            EXPECT_GT(segment.Bytes, i + 1 < parts ? PART : file.Size % PART);
            server.Send("STAT <" + segment.MessageId + ">\r\n");
            const std::string reply = server.ReadLine();
            EXPECT_EQ(reply.rfind("223 ", 0), 0u) << segment.MessageId << ": " << reply;
        }
    }
    server.Send("QUIT\r\n");

    TNzb back;
    ASSERT_TRUE(ReadNzb(WriteNzb(nzb), &back, &error)) << error;
    EXPECT_EQ(back, nzb);
}

}  // namespace
}  // namespace zorvex
