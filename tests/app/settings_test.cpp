/*
 * Checks the settings store, which loads an ini file into TSettings, applying defaults and
 * fix-ups, and saves it back according to a bitmask save set. The save set decides which peer
 * units are asked to write their parts, and unknown keys and comments in the file survive a save.
 * TRecordingPeers records, in order, every peer call the store makes and what the load handed
 * over, and TRecordedStatus catches status reports. Each SettingsStore test writes the file with
 * WriteIni, calls LoadSettings before any SaveWithSet and reads the result back through
 * SavedProfile. Autosave counting, saved window positions and the README sample are checked
 * without the fixture.
 */
#include "app/settings.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>

#include "decode/crypt.h"
#include "library/fileio.h"
#include "library/statussink.h"
#include "support/tempdir.h"

namespace zorvex {
namespace {

// Keeps every status line, so a test can check that a failed save reports exactly once and with
// which text.
struct TRecordedStatus : TStatusSink {
    void PrintStatus(std::string_view text) override { Lines.emplace_back(text); }
    std::vector<std::string> Lines;
};

// Records which parts of a save set reached the other units.
struct TRecordingPeers : TSettingsPeers {
    // Stores the [plugins] count seen at load, or "none", so a test can tell whether the loaded
    // profile reached this peer.
    void ReadPluginList(const TProfile& p) override {
        PluginsRead = p.Get("plugins", "count").value_or("none");
    }
    // Stays "none" unless the loaded file has a [filemask] key 0, which lets tests show that load
    // passed the profile on even when the section is absent.
    void ReadMaskLists(const TProfile& p) override {
        MasksRead = p.Get("filemask", "0").value_or("none");
    }
    // With this true, SaveSetBitsReachTheirOwners expects the dupe bits to produce no peer calls
    // at all.
    bool CoordinatorManagesDupes() const override { return Coordinator; }
    bool SaveDupeSubjects(std::string*) override { return Note("dupesubj"); }
    bool SaveDupeFiles(std::string*) override { return Note("dupefile"); }
    bool SaveUrlGrabberFiles(std::string*) override { return Note("httpgrab"); }
    // Note always returns true, so "lockout" is recorded even when failing; the result is then
    // just !FailLockouts, and the error text is what the store must put in its status report.
    bool SaveLockouts(std::string* error) override {
        if (FailLockouts) *error = "disk full";
        return Note("lockout") && !FailLockouts;
    }
    void WriteFileMasks(TProfile&) override { Note("filemask"); }
    // Besides recording the call, writes a key into the profile being saved, so that profile
    // carries something from this peer.
    void WriteEncryptionMasks(TProfile& p) override {
        Note("masks");
        p.Set("encryption", "mask_count", "0");
    }
    void WriteViewerSettings(TProfile&) override { Note("viewer"); }
    void WritePluginList(TProfile&) override { Note("plugins"); }
    void WriteGroupList(TProfile& p) override {
        Note("groups");
        p.Set("grouplist", "count", "0");
    }
    // Appends names separated by single spaces in call order; e.g. calls for "masks" then "viewer"
    // give "masks viewer". Returning true lets the bool save methods report success.
    bool Note(const char* what) {
        Calls += std::string(Calls.empty() ? "" : " ") + what;
        return true;
    }
    bool Coordinator = false;
    bool FailLockouts = false;
    std::string Calls;
    std::string PluginsRead;
    std::string MasksRead;
};

// Each test gets its own temporary directory with vantrel.ini inside it, and a store bound to that
// path, the recording peers and the status sink.
class SettingsStore : public ::testing::Test {
  protected:
    // Clears any injected file fault so it cannot reach the next test's file operations.
    void TearDown() override { ClearFileFaults(); }
    // An ASSERT inside a void helper ends only the helper, not the calling test.
    void WriteIni(const std::string& text) {
        std::string error;
        ASSERT_TRUE(ReplaceFileAtomically(path, text, &error)) << error;
    }
    std::string ReadIni() {
        std::string s;
        EXPECT_TRUE(ReadWholeFile(path, &s));
        return s;
    }
    // Parses the file as it is on disk now, independent of the store's own copy.
    TProfile SavedProfile() {
        TProfile p;
        EXPECT_TRUE(p.Load(path));
        return p;
    }
    test::TTempDir dir;
    std::string path = dir.File("vantrel.ini");
    TRecordingPeers peers;
    TRecordedStatus status;
    // Declared after path, peers and status; members are built in declaration order, so all three
    // exist when the store is constructed.
    TSettingsStore store{path, peers, &status};
};

// Every key of the settings file with its default, as the first save of an
// empty file must write it.
const char* const EVERY_DEFAULT =
    "savepos top 0|savepos bottom 0|savepos left 0|savepos right 0|"
    "misc statesetinusethresh 3072|misc viewer_enable 1|misc maintain_newsrc 1|"
    "misc filemaskrequiresubject 0|misc rejectsuspicious 1|misc bosskeyenable 1|"
    "misc taskbar_use_password 0|misc taskbar_password |misc confirmdelete 1|"
    "misc deleteincomplete 0|misc enablehttpgrabber 0|misc loadxrefheaders 0|"
    "misc maxxref 999|misc loadpostinghostheaders 0|misc minfreespace 1048576|"
    "misc renamedupes 0|misc maxdisc 100|misc xover 0|misc forcenumericorder 0|"
    "miscpref minlines 0|miscpref maxlines 16384|miscpref pathexpand 0|"
    "miscpref caseconvert 1|miscpref nodatathresh 512|miscpref style 0|"
    "log enabled 1|log subject 1|log name 1|log comments 0|log toosmall 0|log toobig 0|"
    "log dupefile 1|log dupesubject 1|log mime 0|log trim_old_logs 1|"
    "dupe enabled 0|dupe save 0|dupe count 2048|dupe from 1|dupe lines 1|"
    "dupe_file enabled 0|dupe_file save 0|dupe_file count 2048|dupe_file from 0|"
    "dupe_file lines 0|dupe_file in_subject 1|"
    "disconnect nodata 1|disconnect delete 1|disconnect dupefile 1|disconnect nomask 1|"
    "disconnect lockout_file 1|disconnect lockout_host 1|disconnect lockout_xref 1|"
    "disconnect lockout_any 1|disconnect lockout_org 1|"
    "auth name |auth password |auth alwaysatlogon 1|auth usespa 0|auth usessl 0|"
    "autosave pointers 10|autosave everything 100|encryption enable 0|encryption key |"
    "fbbs format 0|fbbs 83 1|fbbs name files.bbs|"
    "browse sci 0|browse else 0|browse rec 0|browse comp 0|browse biz 0|browse alt 1|"
    "switches autostart 0|switches autoexit 0|switches autocat 0|switches about 1|"
    "switches diagnosticlog 0|switches autorestart 0|switches mintaskbar 0|"
    "timeout delay 300|timeout maxcount 1000|timeout msgdelay 0|"
    "headers show_lockouts 1|headers show_toobig 1|"
    "header_column_width 0 75|header_column_width 3 75|header_column_width 4 170|"
    "header_column_width 5 200|header_column_width 6 75|"
    "tips lasttip -1|tips showtips 1|"
    "color 0 12632256|color 1 216|color 7 0|color 8 8388736|color 10 24576|color 15 12632256|"
    "color 19 0|color_i 0 8388608|color_i 7 16777215|color_i 19 16777215|"
    "custom_color 0 12632256|custom_color 13 8388608|custom_color 15 0|"
    "color_revision color_revision 3|connection host |paths download |"
    "font_header face Courier|font_header height -13|font_header weight 500|"
    "font_dupelist face Courier|font_status weight 0|encrypt remember 0|decrypt remember 0";

TEST_F(SettingsStore, EmptyFileGivesDefaultsAndFirstSaveWritesEveryKey) {
    WriteIni("");
    ASSERT_TRUE(store.LoadSettings());
    EXPECT_TRUE(store.Loaded());
    const TSettings& s = store.Settings();
    EXPECT_EQ(s.MaxXref, 999);
    EXPECT_EQ(s.LastTip, -1);
    EXPECT_EQ(s.FbbsName, "files.bbs");
    EXPECT_EQ(peers.MasksRead, "none");
    // With an empty file the two lowest bits are clear; SaveSetBitsReachTheirOwners shows that
    // [dupe] save=1 and [dupe_file] save=1 raise the set to 0xFF.
    EXPECT_EQ(store.DefaultSaveSet(), 0xFCu);

    ASSERT_TRUE(store.SaveWithSet(store.DefaultSaveSet()));
    TProfile saved = SavedProfile();
    // Each row is "section key value"; getline keeps the rest of the row after the key, so
    // "font_header face Courier" yields "Courier" and "misc taskbar_password " yields an empty
    // value once the single leading space is removed.
    std::stringstream rows(EVERY_DEFAULT);
    std::string row;
    int checked = 0;
    while (std::getline(rows, row, '|')) {
        std::istringstream fields(row);
        std::string section, key, value;
        fields >> section >> key;
        std::getline(fields, value);
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        auto got = saved.Get(section, key);
        ASSERT_TRUE(got.has_value()) << "[" << section << "] " << key << " not written";
        EXPECT_EQ(*got, value) << "[" << section << "] " << key;
        ++checked;
    }
    // Guards against the table splitting into far fewer rows than it holds, which would make the
    // loop pass trivially.
    EXPECT_GT(checked, 100);
    // The peer calls for 0xFC in order; no dupe saves happen because those bits are clear.
    EXPECT_EQ(peers.Calls, "httpgrab lockout filemask masks viewer plugins groups");
}

// 8388608 is 0x800000 and 12632256 is 0xC0C0C0, matching the defaults of colour 0 and color_i 0 in
// the table above.
TEST_F(SettingsStore, ColourFixUps) {
    struct {
        const char* Stored;
        int32_t Color0, Highlighted0, Color10, Color11, Revision;
    } cases[] = {
        // The old default pair of colour 0 becomes the new one.
        {"[color]\n0=8388608\n[color_i]\n0=0\n", 0xC0C0C0, 0x800000, 0x6000, 0x6000, 3},
        // Another user choice is kept.
        {"[color]\n0=8388608\n[color_i]\n0=5\n", 0x800000, 5, 0x6000, 0x6000, 3},
        // Revision 2 already has colour 10 fixed: only 11 changes.
        {"[color]\n10=1\n11=2\n[color_revision]\ncolor_revision=2\n", 0xC0C0C0, 0x800000, 1, 0x6000,
         3},
        // Revision 3 keeps both.
        {"[color]\n10=1\n11=2\n[color_revision]\ncolor_revision=3\n", 0xC0C0C0, 0x800000, 1, 2, 3},
        // Colours are signed reads.
        {"[color]\n0=-1\n", -1, 0x800000, 0x6000, 0x6000, 3},
    };
    // Every case reloads the same store, so a key missing from a case must come back at its
    // default rather than the previous case's value; Revision is 3 after every load.
    for (const auto& c : cases) {
        WriteIni(c.Stored);
        ASSERT_TRUE(store.LoadSettings());
        const TSettings& s = store.Settings();
        EXPECT_EQ(s.Colors[0], c.Color0) << c.Stored;
        EXPECT_EQ(s.ColorsHighlighted[0], c.Highlighted0) << c.Stored;
        EXPECT_EQ(s.Colors[10], c.Color10) << c.Stored;
        EXPECT_EQ(s.Colors[11], c.Color11) << c.Stored;
        EXPECT_EQ(s.ColorRevision, c.Revision) << c.Stored;
    }
    // Index 15 gets the same fix as index 0.
    WriteIni("[color]\n15=8388608\n[color_i]\n15=0\n");
    ASSERT_TRUE(store.LoadSettings());
    EXPECT_EQ(store.Settings().Colors[15], 0xC0C0C0);
    EXPECT_EQ(store.Settings().ColorsHighlighted[15], 0x800000);
}

TEST_F(SettingsStore, ShrinkingANumberedListDeletesStaleKeys) {
    // Key 6 lies beyond a gap: deleting stops at the first absent key.
    WriteIni("[pathprefix]\n0=a/\n1=b/\n2=c/\n3=d/\n4=e/\n6=g/\n");
    ASSERT_TRUE(store.LoadSettings());
    // The file has no [filemask] section, so the peer sees no mask key.
    EXPECT_EQ(peers.MasksRead, "none");
    EXPECT_EQ(store.PathPrefixes.size(), 5u);
    // Dropping entries 2 to 4 and saving with SAVE_MAIN must delete keys 2, 3 and 4; key 6 stays
    // because deletion stops at the absent key 5.
    store.PathPrefixes.resize(2);
    ASSERT_TRUE(store.SaveWithSet(SAVE_MAIN));
    TProfile saved = SavedProfile();
    EXPECT_EQ(saved.Get("pathprefix", "0").value_or(""), "a/");
    EXPECT_EQ(saved.Get("pathprefix", "1").value_or(""), "b/");
    for (const char* gone : {"2", "3", "4"}) EXPECT_FALSE(saved.Has("pathprefix", gone)) << gone;
    EXPECT_TRUE(saved.Has("pathprefix", "6"));
}

TEST_F(SettingsStore, ListsStopAtTheFirstEmptyKeyAndCutLongEntries) {
    // Loading stops at the empty key 2, so "d" is never read, and the 1500-character entry is cut
    // to NUMBERED_ENTRY_MAX.
    WriteIni("[pathprefix]\n0=a\n1=" + std::string(1500, 'x') + "\n2=\n3=d\n");
    ASSERT_TRUE(store.LoadSettings());
    ASSERT_EQ(store.PathPrefixes.size(), 2u);
    EXPECT_EQ(store.PathPrefixes[1].size(), NUMBERED_ENTRY_MAX);
    TProfile p;
    // Writes 300 numbered keys; reading them back is capped at NUMBERED_COUNT_MAX entries.
    for (int i = 0; i < 300; ++i) p.SetInt("autoscan", std::to_string(i), 1000 + i);
    EXPECT_EQ(ReadNumberedList(p, "autoscan").size(), NUMBERED_COUNT_MAX);
}

TEST_F(SettingsStore, UnknownKeysAndCommentsSurviveASave) {
    // The file uses CRLF line endings, a leading comment, a key the store does not know and a
    // section it does not own.
    WriteIni(
        "; my settings\r\n"
        "[misc]\r\n"
        "xover=1\r\n"
        "my_own_key=keep\r\n"
        "[plugins]\r\n"
        "count=2\r\n"
        "[somebody_else]\r\n"
        "x=y\r\n");
    ASSERT_TRUE(store.LoadSettings());
    EXPECT_EQ(store.Settings().Xover, 1);
    // Load handed the [plugins] count to the peer; the recording peer writes nothing on save, so
    // "2" surviving below comes from the file itself.
    EXPECT_EQ(peers.PluginsRead, "2");
    store.Settings().Xover = 0;
    ASSERT_TRUE(store.SaveWithSet(store.DefaultSaveSet()));
    std::string text = ReadIni();
    // The comment is kept at the start, now followed by a bare LF, so the save rewrites line
    // endings.
    EXPECT_EQ(text.rfind("; my settings\n", 0), 0u) << text;
    TProfile saved = SavedProfile();
    EXPECT_EQ(saved.Get("misc", "xover").value_or(""), "0");
    EXPECT_EQ(saved.Get("misc", "my_own_key").value_or(""), "keep");
    EXPECT_EQ(saved.Get("somebody_else", "x").value_or(""), "y");
    EXPECT_EQ(saved.Get("plugins", "count").value_or(""), "2");
}

TEST_F(SettingsStore, TheFileCipherKeysAreKeptEncipheredOnlyWhileRemembered) {
    WriteIni("[encrypt]\nremember=1\nkey=" + EncodeStoredKey("sesame", VIEWER_KEY_PHRASE) +
             "\n[decrypt]\nremember=0\nkey=" + EncodeStoredKey("stale", VIEWER_KEY_PHRASE) + "\n");
    ASSERT_TRUE(store.LoadSettings());
    // A key with remember=1 is read back in the clear from its enciphered form.
    EXPECT_EQ(store.EncryptFilesKey.Remember, 1);
    EXPECT_EQ(store.EncryptFilesKey.Key, "sesame");
    // A key the user did not ask to keep is not offered.
    EXPECT_EQ(store.DecryptFilesKey.Remember, 0);
    // With remember=0 the stored key is ignored even though the file holds one.
    EXPECT_EQ(store.DecryptFilesKey.Key, "");

    store.DecryptFilesKey = {1, "open wide"};
    store.EncryptFilesKey = {0, ""};
    ASSERT_TRUE(store.SaveWithSet(SAVE_MAIN));
    TProfile saved = SavedProfile();
    EXPECT_EQ(saved.Get("decrypt", "remember").value_or(""), "1");
    const std::string hidden = saved.Get("decrypt", "key").value_or("");
    EXPECT_EQ(hidden, EncodeStoredKey("open wide", VIEWER_KEY_PHRASE));
    // The plain text must not appear in the saved value.
    EXPECT_EQ(hidden.find("open"), std::string::npos) << "the key is stored in the clear";
    EXPECT_EQ(saved.Get("encrypt", "remember").value_or(""), "0");
    // Once remember is 0, saving removes the key entirely instead of leaving the old value.
    EXPECT_FALSE(saved.Has("encrypt", "key")) << "a forgotten key stays in the file";

    // Built without a status sink; a second store reading the same file proves the round trip does
    // not depend on state in the first store.
    TSettingsStore again(path, peers);
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.DecryptFilesKey.Remember, 1);
    EXPECT_EQ(again.DecryptFilesKey.Key, "open wide");
    EXPECT_EQ(again.EncryptFilesKey.Key, "");
}

TEST_F(SettingsStore, AKeyWrittenByOthersSinceTheLoadSurvives) {
    WriteIni("[misc]\nxover=1\n");
    ASSERT_TRUE(store.LoadSettings());
    // Another writer adds [viewer] zoom after the load; the save must keep it, so it cannot simply
    // write back the snapshot taken at load time.
    WriteIni("[misc]\nxover=1\n[viewer]\nzoom=3\n");
    ASSERT_TRUE(store.SaveWithSet(SAVE_MAIN));
    EXPECT_EQ(SavedProfile().Get("viewer", "zoom").value_or(""), "3");
}

TEST_F(SettingsStore, CrashBetweenWritingAndRenamingLeavesTheOldFile) {
    WriteIni("[misc]\nxover=1\n");
    ASSERT_TRUE(store.LoadSettings());
    store.Settings().Xover = 0;
    // The threadsafe style re-runs the test binary for the child, and the fault is armed inside
    // the child's statement, so the parent's file operations stay unfaulted.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            InjectFileFault(TFileFault::EXIT_BEFORE_RENAME);
            store.SaveWithSet(SAVE_MAIN);
        },
        ::testing::ExitedWithCode(3), "");
    // The child died after writing but before renaming, so the file on disk is byte for byte the
    // old one.
    EXPECT_EQ(ReadIni(), "[misc]\nxover=1\n");
    TSettingsStore again(path, peers);
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.Settings().Xover, 1);
}

TEST_F(SettingsStore, AFailedSaveIsReportedAndLosesNothing) {
    WriteIni("[misc]\nxover=1\n");
    ASSERT_TRUE(store.LoadSettings());
    store.Settings().Xover = 0;
    // The save must fail, leave the old file untouched and add exactly one status line naming the
    // path.
    InjectFileFault(TFileFault::DISK_FULL);
    EXPECT_FALSE(store.SaveWithSet(SAVE_MAIN));
    EXPECT_EQ(ReadIni(), "[misc]\nxover=1\n");
    ASSERT_EQ(status.Lines.size(), 1u);
    EXPECT_NE(status.Lines[0].find("Could not save " + path), std::string::npos) << status.Lines[0];
    // The block still holds the change: the next save writes it.
    ASSERT_TRUE(store.SaveWithSet(SAVE_MAIN));
    EXPECT_EQ(SavedProfile().Get("misc", "xover").value_or(""), "0");

    // A peer failure is reported with the peer's file name and the error text from SaveLockouts.
    peers.FailLockouts = true;
    EXPECT_FALSE(store.SaveWithSet(SAVE_LOCKOUTS));
    EXPECT_EQ(status.Lines.back(), "Could not save lockout.lst: disk full");
}

TEST_F(SettingsStore, AFileThatCannotBeReadIsNeverOverwritten) {
    // A directory where the file should be makes the load fail.
    std::string asDirectory = dir.File("dir.ini");
    ASSERT_EQ(mkdir(asDirectory.c_str(), 0700), 0);
    TSettingsStore blocked(asDirectory, peers, &status);
    EXPECT_FALSE(blocked.LoadSettings());
    EXPECT_FALSE(blocked.Loaded());
    // A failed load still leaves the defaults in place.
    EXPECT_EQ(blocked.Settings().MaxXref, 999);  // defaults still apply
    // The return value is not checked; what matters is that the directory is still a directory
    // afterwards.
    blocked.SaveWithSet(blocked.DefaultSaveSet());
    struct stat st {};
    ASSERT_EQ(stat(asDirectory.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(SettingsStore, SaveSetBitsReachTheirOwners) {
    WriteIni("[dupe]\nsave=1\n[dupe_file]\nsave=1\n");
    ASSERT_TRUE(store.LoadSettings());
    EXPECT_EQ(store.DefaultSaveSet(), 0xFFu);
    struct {
        uint32_t Bits;
        bool Coordinator;
        const char* Calls;
    } cases[] = {
        {SAVE_DUPE_SUBJECTS | SAVE_DUPE_FILES, false, "dupesubj dupefile"},
        {SAVE_DUPE_SUBJECTS | SAVE_DUPE_FILES, true, ""},
        {SAVE_URL_GRABBER, false, "httpgrab"},
        {SAVE_LOCKOUTS, false, "lockout"},
        {SAVE_GROUP_LIST, false, "groups"},
        {SAVE_MAIN, false, "masks viewer plugins"},
        {SAVE_FONTS | SAVE_FILE_MASKS, false, "filemask"},
    };
    // Calls is cleared before each case, so each expectation lists only the peers that case's bits
    // reach; SAVE_MAIN does not reach the file-mask peer, and SAVE_FONTS reaches no peer.
    for (const auto& c : cases) {
        peers.Calls.clear();
        peers.Coordinator = c.Coordinator;
        EXPECT_TRUE(store.SaveWithSet(c.Bits));
        EXPECT_EQ(peers.Calls, c.Calls) << std::hex << c.Bits;
    }
}

TEST_F(SettingsStore, SecretsAreStoredEnciphered) {
    WriteIni("");
    ASSERT_TRUE(store.LoadSettings());
    store.Settings().EncryptionKey = "my secret key";
    store.Settings().TaskbarPassword = std::string(200, 'p');
    store.Settings().AuthPassword = "plain";
    ASSERT_TRUE(store.SaveWithSet(SAVE_MAIN));
    TProfile saved = SavedProfile();
    // "my secret key" has 13 characters and is stored as 26 upper-case hex digits, two per byte.
    std::string hex = saved.Get("encryption", "key").value_or("");
    EXPECT_EQ(hex, EncodeStoredKey("my secret key", SETTINGS_KEY_PHRASE));
    EXPECT_EQ(hex.size(), 26u);
    EXPECT_EQ(hex.find_first_not_of("0123456789ABCDEF"), std::string::npos) << hex;
    // The 200-character password is cut to SETTINGS_NAME_MAX before enciphering, so it is stored
    // as twice that many digits; the auth password is written as given.
    EXPECT_EQ(saved.Get("misc", "taskbar_password").value_or("").size(), 2 * SETTINGS_NAME_MAX);
    EXPECT_EQ(saved.Get("auth", "password").value_or(""), "plain");

    TSettingsStore again(path, peers);
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.Settings().EncryptionKey, "my secret key");
    EXPECT_EQ(again.Settings().TaskbarPassword, std::string(SETTINGS_NAME_MAX, 'p'));

    // Lower-case digits read the same; an odd last digit is dropped.
    std::string lower = hex;
    for (char& c : lower) c = static_cast<char>(tolower(c));
    // The lower-cased digits plus a stray "7" must still decode to the same key, and an empty
    // taskbar_password reads as empty.
    WriteIni("[encryption]\nkey=" + lower + "7\n[misc]\ntaskbar_password=\n");
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_EQ(again.Settings().EncryptionKey, "my secret key");
    EXPECT_EQ(again.Settings().TaskbarPassword, "");
}

TEST_F(SettingsStore, ScreenDependentDefaultsAndSignedReads) {
    // " -12 " reads as -12 despite the spaces, while "abc" for lasttip gives 0, not the default
    // -1.
    WriteIni("[dupe]\ncount= -12 \n[tips]\nlasttip=abc\n");
    TDisplayFacts narrow;
    narrow.ScreenWidth = 640;
    ASSERT_TRUE(store.LoadSettings(narrow));
    // A 640-pixel-wide screen gives Style 1, while default display facts give 0.
    EXPECT_EQ(store.Settings().Style, 1);
    EXPECT_EQ(store.Settings().DupeCount, -12);
    EXPECT_EQ(store.Settings().LastTip, 0);
    ASSERT_TRUE(store.LoadSettings(TDisplayFacts{}));
    EXPECT_EQ(store.Settings().Style, 0);
}

TEST_F(SettingsStore, FontsReadOverTheirBuiltIns) {
    TDisplayFacts display;
    display.DotsPerInchY = 120;  // 10 points: -16.67, rounded as MulDiv does
    display.SystemFont.FaceName = "System";
    display.SystemFont.Height = 16;
    auto builtIn = TSettingsStore::BuiltInFonts(display);
    EXPECT_EQ(builtIn[FONT_HEADER].Height, -17);
    EXPECT_EQ(builtIn[FONT_HEADER].Weight, 500);
    // The dupe list font equals the header font, and the status font comes from the system font.
    EXPECT_EQ(builtIn[FONT_DUPELIST], builtIn[FONT_HEADER]);
    EXPECT_EQ(builtIn[FONT_STATUS].FaceName, "System");
    display.GroupListHasFont = true;
    display.GroupListFont.FaceName = "Sans";
    // The log list takes the group list's font only when GroupListHasFont is set.
    EXPECT_EQ(TSettingsStore::BuiltInFonts(display)[FONT_LOGLIST].FaceName, "Sans");
    display.GroupListHasFont = false;

    // A 40-character face is cut to FONT_FACE_MAX, and the weight is read over the built-in.
    WriteIni("[font_status]\nface=" + std::string(40, 'F') + "\nweight=700\n");
    ASSERT_TRUE(store.LoadSettings(display));
    EXPECT_EQ(store.Fonts[FONT_STATUS].Weight, 700);
    EXPECT_EQ(store.Fonts[FONT_STATUS].FaceName, std::string(FONT_FACE_MAX, 'F'));
    EXPECT_EQ(store.Fonts[FONT_STATUS].Height, 16);  // missing key keeps the built-in
    // An italic change on another font must survive SAVE_FONTS and a reload, making both stores'
    // font tables equal.
    store.Fonts[FONT_LVHEADER].Italic = 1;
    ASSERT_TRUE(store.SaveWithSet(SAVE_FONTS));
    TSettingsStore again(path, peers);
    ASSERT_TRUE(again.LoadSettings(display));
    EXPECT_EQ(again.Fonts, store.Fonts);
}

TEST(Autosave, CountsArticlesUpToEachLimit) {
    TSettings s;
    s.AutosavePointers = 2;
    s.AutosaveEverything = 3;
    TAutosave autosave;
    std::vector<unsigned> due;
    // Pointers are due at calls 2, 4 and 6 (limit 2), everything at calls 3 and 6 (limit 3); at
    // call 6 both bits are set together.
    for (int i = 0; i < 6; ++i) due.push_back(autosave.Count(s));
    const unsigned P = TAutosave::DUE_POINTERS, E = TAutosave::DUE_EVERYTHING;
    EXPECT_EQ(due, (std::vector<unsigned>{0, P, E, P, 0, P | E}));
    // A limit of 0 means the pointer bit is never set.
    s.AutosavePointers = 0;  // never
    TAutosave off;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(off.Count(s) & P, 0u);
}

TEST(SavedPosition, PlausibleRectanglesOnly) {
    struct {
        int32_t Top, Bottom, Left, Right;
        bool Usable;
    } cases[] = {
        {0, 600, 0, 800, true},   {0, 200, 0, 800, false},  {0, 600, 0, 200, false},
        {-4, 600, -4, 800, true}, {-5, 600, 0, 800, false}, {0, 600, -5, 800, false},
        {0, 817, 0, 800, true},   {0, 818, 0, 800, false},  {0, 600, 0, 1073, true},
        {0, 600, 0, 1074, false},
    };
    for (const auto& c : cases) {
        TSettings s;
        s.PosTop = c.Top;
        s.PosBottom = c.Bottom;
        s.PosLeft = c.Left;
        s.PosRight = c.Right;
        // On a 1024x768 screen, top and left may go down to -4 but not -5, bottom may reach 817
        // but not 818 (49 past 768), and right may reach 1073 but not 1074 (49 past 1024);
        // 200-pixel heights or widths are refused.
        EXPECT_EQ(SavedPositionUsable(s, 1024, 768), c.Usable)
            << c.Top << " " << c.Bottom << " " << c.Left << " " << c.Right;
    }
}

// The sample settings file of the README, loaded as a user would copy it:
// every value it shows must come out as written.
TEST(ReadmeSample, LoadsWithTheValuesItShows) {
    std::string readme;
    ASSERT_TRUE(ReadWholeFile(ZORVEX_SOURCE_DIR "/README.md", &readme));
    // The 7 skipped characters are the opening fence "```ini\n", so the sample text starts right
    // after it.
    const size_t start = readme.find("```ini\n");
    ASSERT_NE(start, std::string::npos) << "no ini sample in the README";
    const size_t end = readme.find("```", start + 7);
    ASSERT_NE(end, std::string::npos);
    test::TTempDir dir;
    const std::string path = dir.File("vantrel.ini");
    // Only the text between the fences is written, as a user copying the sample would save it.
    ASSERT_TRUE(ReplaceFileAtomically(path, readme.substr(start + 7, end - start - 7), nullptr));

    TRecordingPeers peers;
    TSettingsStore store(path, peers);
    ASSERT_TRUE(store.LoadSettings());
    const TSettings& s = store.Settings();
    EXPECT_EQ(s.Host, "news.example.net:119");
    EXPECT_EQ(s.DownloadPath, "/home/me/usenet/");
    EXPECT_EQ(s.PathExpand, 3);
    EXPECT_EQ(s.AuthName, "me");
    // The sample leaves the password empty, and it must load as empty.
    EXPECT_EQ(s.AuthPassword, "");
    TProfile profile;
    ASSERT_TRUE(profile.Load(path));
    // Group list lines are read from the raw profile because the store hands that section to its
    // peers.
    EXPECT_EQ(profile.Get("grouplist", "0").value_or(""), "alt.binaries.example 1 0");
    EXPECT_EQ(profile.Get("grouplist", "1").value_or(""), "alt.binaries.other 1 0");
}

}  // namespace
}  // namespace zorvex
