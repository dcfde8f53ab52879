// What TNews hands the client and the driver from the settings: the
// client's options record, and the URL grabber, which listens only while
// [misc] enablehttpgrabber is on.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/news.h"
#include "app/statuslog.h"
#include "extras/urlgrabber.h"
#include "support/recording_view.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

class NewsOptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings.LoadSettings();
        Log = std::make_unique<TStatusLog>(View, Settings.Settings(), Home.Path(), Diagnostics);
        News = std::make_unique<TNews>(Settings, *Log, View, Store);
    }
    test::TTempDir Home;
    TSettingsStore Settings{Home.File("vantrel.ini"), TNoOtherSettingsKept::Instance()};
    test::TRecordingView View;
    TDiagnosticLog Diagnostics{Home.File("diagnost.log")};
    std::unique_ptr<TStatusLog> Log;
    TNewsStore Store;
    TPlainEventLoop Loop;  // outlives the client
    std::unique_ptr<TNews> News;
};

// A swapped or forgotten flag shows as an option on or off where it should
// not be.
TEST_F(NewsOptionsTest, EachFlagTurnsOnItsOwnOptionOnly) {
    struct TFlag {
        const char* Name;
        int32_t TSettings::*Setting;
        bool TNewsIoOptions::*Option;
    } const flags[] = {
        {"Xover", &TSettings::Xover, &TNewsIoOptions::UseXover},
        {"MaintainNewsrc", &TSettings::MaintainNewsrc, &TNewsIoOptions::MaintainNewsrc},
        {"AuthAlwaysAtLogon", &TSettings::AuthAlwaysAtLogon, &TNewsIoOptions::AuthAtLogon},
        {"LoadXrefHeaders", &TSettings::LoadXrefHeaders, &TNewsIoOptions::LoadXrefHeaders},
        {"LoadPostingHostHeaders", &TSettings::LoadPostingHostHeaders,
         &TNewsIoOptions::LoadPostingHostHeaders},
        {"AuthUseSsl", &TSettings::AuthUseSsl, &TNewsIoOptions::UseSsl},
        {"AuthUseSpa", &TSettings::AuthUseSpa, &TNewsIoOptions::UseSpa},
    };
    TSettings& s = Settings.Settings();
    for (const TFlag& on : flags) {
        SCOPED_TRACE(on.Name);
        for (const TFlag& f : flags) s.*f.Setting = 0;
        s.*on.Setting = 3;  // any value but 0 is on
        const TNewsIoOptions o = NewsIoOptionsFrom(s);
        for (const TFlag& f : flags) EXPECT_EQ(o.*f.Option, &f == &on) << f.Name;
    }
}

TEST_F(NewsOptionsTest, ValuesAndTheReversedFlagsComeAcross) {
    TSettings& s = Settings.Settings();
    s.ForceNumericOrder = 1;
    s.AuthSslVerify = 0;
    s.AuthSslCaFile = "/etc/ca.pem";
    s.MaxXref = 7;
    s.MinLines = 12;
    s.MaxLines = 3400;
    s.AuthName = "name";
    s.AuthPassword = "secret";
    TNewsIoOptions o = NewsIoOptionsFrom(s);
    EXPECT_FALSE(o.FollowPoster);
    EXPECT_FALSE(o.Tls.Verify);
    EXPECT_EQ(o.Tls.CaFile, "/etc/ca.pem");
    EXPECT_EQ(o.MaxXref, 7);
    EXPECT_EQ(o.MinLines, 12);
    EXPECT_EQ(o.MaxLines, 3400);
    EXPECT_EQ(o.AuthName, "name");
    EXPECT_EQ(o.AuthPassword, "secret");
    s.ForceNumericOrder = 0;
    s.AuthSslVerify = 1;
    o = NewsIoOptionsFrom(s);
    EXPECT_TRUE(o.FollowPoster);
    EXPECT_TRUE(o.Tls.Verify);
}

// The client works with the settings as they are when it connects and
// after each article, not as they were when the object was made.
TEST_F(NewsOptionsTest, TheClientSeesSettingsChangedSinceItWasMade) {
    Settings.Settings().Xover = 0;
    Settings.Settings().Host = "127.0.0.1:1";  // refused at once, or soon
    ASSERT_FALSE(News->Options().UseXover);
    Settings.Settings().Xover = 1;
    News->AttachLoop(Loop);
    News->Connect();
    EXPECT_TRUE(News->Options().UseXover);
    News->DisconnectCommand();
    // A window that says so hands a change over at once.
    Settings.Settings().MinLines = 77;
    News->SettingsChanged();
    EXPECT_EQ(News->Options().MinLines, 77);
}

class TGrabbedLines final : public TUrlGrabber {
  public:
    std::vector<std::string> Lines;
    void Grab(std::string_view line, std::string_view, uint32_t) override {
        Lines.emplace_back(line);
    }
};

TEST_F(NewsOptionsTest, TheUrlGrabberReadsLinesOnlyWhileItIsOn) {
    TGrabbedLines grabbed;
    TSelection lists;
    lists.Urls = &grabbed;
    News->SetSelection(lists);
    const std::string text = Home.File("article.txt");
    std::ofstream(text) << "see http://example.com/a\nmore text\n";

    Settings.Settings().EnableHttpGrabber = 0;
    ASSERT_TRUE(News->DecodeFile(text));
    EXPECT_TRUE(grabbed.Lines.empty());

    Settings.Settings().EnableHttpGrabber = 1;
    ASSERT_TRUE(News->DecodeFile(text));
    EXPECT_EQ(grabbed.Lines, (std::vector<std::string>{"see http://example.com/a", "more text"}));

    Settings.Settings().EnableHttpGrabber = 0;
    ASSERT_TRUE(News->DecodeFile(text));
    EXPECT_EQ(grabbed.Lines.size(), 2u);
}

}  // namespace
}  // namespace zorvex
