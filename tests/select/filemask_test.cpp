/*
 * Tests wildcard matching of names against masks, and the two lists of TFileMasks: the acceptable
 * file masks read from the [filemask] section and the encryption masks read from [encryption].
 * Each fixture test parses settings text into a TProfile and loads it into masks. Load returns
 * notes on what it could not read. The test then queries NameAcceptable, SubjectAcceptable,
 * EncryptionMasksMatch or EncryptThis, edits the lists with the Add, Delete and Set calls, and
 * writes them back into a profile. The cases pin the defaults used when a section is empty, the
 * length and count limits, and round trips through Serialize.
 */
#include "select/filemask.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace zorvex {
namespace {

// Takes its argument by value and sorts the copy, so lists whose iteration order is not fixed can
// be compared; duplicates are kept.
std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// Case is ignored ("*.JPG" takes "Photo.jpg"). '?' takes exactly one character, so "?.gif" refuses
// both ".gif" and "ab.gif". A mask must cover the whole name, so "*.jpg" refuses "photo.jpg.exe".
TEST(WildcardMatches, FileNamesAgainstMasks) {
    struct {
        const char* Mask;
        const char* Name;
        bool Expected;
    } cases[] = {
        {"*.JPG", "Photo.jpg", true},
        {"*.jpg", "photo.jpeg", false},
        {"*.jpg", "photo.jpg.exe", false},
        {"?.gif", "a.gif", true},
        {"?.gif", "ab.gif", false},
        {"?.gif", ".gif", false},
        {"*", "README", true},
        {"*.*", "README", true},
        {"*.*", "", true},
        {"photo*", "PHOTO", true},  // '*' takes an empty run
        {"a*b*c", "aXbYc", true},
        {"a*b*c", "aXbYcd", false},
        {"a*c", "abcbc", true},  // the last '*' has to move on past the first 'c'
        {"a\\b", "A\\B", true},  // no quoting: '\' is itself
        {"", "", true},
        {"", "x", false},
        {"*?", "", false},
        // Step 4: the mask with '.' after it, so a name ending in '.' is
        // taken by the mask without it; nothing else changes.
        {"readme", "README.", true},
        {"readme", "readme", true},
        {"readme", "readme..", false},
        {"readme", "readme.txt", false},
        {"?", "a.", true},
        {"*.", "readme", false},  // unlike a file-name list, no '.' is added to the name
    };
    // The mask and name are streamed on failure so the failing row of the table can be found.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatches(c.Mask, c.Name), c.Expected) << c.Mask << " / " << c.Name;
}

// The limit lies just past the maximum. A name of exactly WILDCARD_NAME_MAX 'x's still fails
// "*.jpg", while one of WILDCARD_NAME_MAX + 1 matches it; masks behave the same way against
// WILDCARD_MASK_MAX.
TEST(WildcardMatches, OverLongNamesAndMasksAlwaysMatch) {
    struct {
        std::string Mask;
        std::string Name;
        bool Expected;
    } cases[] = {
        {"*.jpg", std::string(WILDCARD_NAME_MAX, 'x'), false},
        {"*.jpg", std::string(WILDCARD_NAME_MAX + 1, 'x'), true},
        {std::string(WILDCARD_MASK_MAX, 'y'), "x", false},
        {std::string(WILDCARD_MASK_MAX + 1, 'y'), "x", true},
    };
    // Only the sizes are printed, since the strings run to the maximum lengths.
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatches(c.Mask, c.Name), c.Expected)
            << c.Mask.size() << " / " << c.Name.size();
}

// The mask has eight stars, seven 'a's and a final 'b'. It is run against a thousand 'a's, then
// with a 'b' appended. The third call adds "*a" after the 'b', which needs an 'a' after the last
// 'b' that the name lacks.
TEST(WildcardMatches, ManyStarsStayLinear) {
    // Trying every split of the name among the stars would not end.
    const std::string mask = "*a*a*a*a*a*a*a*b";
    const std::string as(1000, 'a');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WildcardMatches(mask, as));
    EXPECT_TRUE(WildcardMatches(mask, as + "b"));
    EXPECT_FALSE(WildcardMatches(mask + "*a", as + "b"));
    // steady_clock is used so a change of the wall clock cannot pass or fail the bound; two
    // seconds is far above a linear match of 1000 characters.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

class FileMasks : public ::testing::Test {
  protected:
    // Parses text into a fresh profile and returns the notes from masks.Load. Each call replaces
    // both lists, which is why the table-driven tests can call it once per case.
    std::vector<std::string> Load(const std::string& text) {
        TProfile p;
        p.Parse(text);
        return masks.Load(p);
    }
    // ASSERT_TRUE inside a void helper returns only from the helper, but it still marks the test
    // failed and prints the refused mask with its error.
    void AddAll(std::initializer_list<const char*> list, bool encryption) {
        for (const char* m : list) {
            std::string error;
            ASSERT_TRUE(encryption ? masks.AddEncryptionMask(m, &error)
                                   : masks.AddFileMask(m, &error))
                << m << ": " << error;
        }
    }

    TReSystem pool;  // before the lists, which give their nodes back to it
    TFileMasks masks{pool};
};

// Reading stops at the first missing or empty numbered key: "gap" keeps only key 0, and "empty
// first" reads nothing and falls back to "*.*". A repeated mask is stored once.
TEST_F(FileMasks, ReadingTheFileMaskSection) {
    struct {
        const char* Name;
        const char* Text;
        std::vector<std::string> Expected;
    } cases[] = {
        {"no section", "", {"*.*"}},
        {"empty section", "[filemask]\n", {"*.*"}},
        {"gap", "[filemask]\n0=*.jpg\n2=*.gif\n", {"*.jpg"}},
        {"empty first", "[filemask]\n0=\n1=*.gif\n", {"*.*"}},
        {"two", "[filemask]\n0=*.jpg\n1=*.gif\n", {"*.gif", "*.jpg"}},
        {"repeated", "[filemask]\n0=*.jpg\n1=*.jpg\n", {"*.jpg"}},
    };
    for (const auto& c : cases) {
        // None of these texts produce a note, not even the gap or the empty entry.
        EXPECT_TRUE(Load(c.Text).empty()) << c.Name;
        EXPECT_EQ(Sorted(masks.FileMasks()), c.Expected) << c.Name;
    }
}

TEST_F(FileMasks, NamesAgainstTheAcceptableList) {
    // The default "*.*" list accepts every name, even the empty one and a name with several dots.
    Load("");
    for (const char* name : {"Photo.jpg", "README", "", "a.b.c"})
        EXPECT_TRUE(masks.NameAcceptable(name)) << "default list: " << name;

    Load("[filemask]\n0=*.JPG\n1=?.gif\n");
    struct {
        const char* Name;
        bool Expected;
    } cases[] = {
        {"Photo.jpg", true}, {"a.gif", true},  {"ab.gif", false},
        {"README", false},   {"x.png", false}, {"photo.jpg.exe", false},
    };
    for (const auto& c : cases) EXPECT_EQ(masks.NameAcceptable(c.Name), c.Expected) << c.Name;

    // DeleteFileMask returns true only for a mask that is in the list.
    ASSERT_TRUE(masks.DeleteFileMask("*.JPG"));
    EXPECT_FALSE(masks.NameAcceptable("Photo.jpg"));
    ASSERT_TRUE(masks.DeleteFileMask("?.gif"));
    // After both deletions the list is empty. Unlike Load, which falls back to "*.*" for an empty
    // section, an emptied list accepts no name.
    EXPECT_FALSE(masks.NameAcceptable("a.gif")) << "an empty list takes nothing";
}

// A subject is accepted when some word of it fits a mask: "beach.jpg" inside the subject fits
// "*.jpg", "beach.jpgx" does not, and case is ignored.
TEST_F(FileMasks, SubjectsAgainstTheMasksAsWords) {
    Load("[filemask]\n0=*.jpg\n");
    struct {
        const char* Subject;
        bool Expected;
    } cases[] = {
        {"Holiday - beach.jpg (1/2)", true},
        {"Holiday - beach.jpgx (1/2)", false},
        {"Holiday - BEACH.JPG", true},
        {"Holiday - beach.gif (1/2)", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masks.SubjectAcceptable(c.Subject), c.Expected) << c.Subject;
}

// Five masks are read and three deleted; deleting "*.tga" a second time returns false because it
// is already gone.
TEST_F(FileMasks, ShrinkingTheFileMasksDeletesTheirKeys) {
    TProfile p;
    p.Parse("[filemask]\n0=*.jpg\n1=*.gif\n2=*.png\n3=*.bmp\n4=*.tga\n");
    masks.Load(p);
    for (const char* m : {"*.png", "*.bmp", "*.tga"}) ASSERT_TRUE(masks.DeleteFileMask(m)) << m;
    EXPECT_FALSE(masks.DeleteFileMask("*.tga"));
    masks.WriteFileMasks(p);
    // The two written keys may hold the masks in either order, so both sides are sorted.
    EXPECT_EQ(Sorted({p.Get("filemask", "0").value_or(""), p.Get("filemask", "1").value_or("")}),
              Sorted({"*.jpg", "*.gif"}));
    for (const char* gone : {"2", "3", "4"}) EXPECT_FALSE(p.Has("filemask", gone)) << gone;
    // Written in iteration order.
    EXPECT_EQ(ReadNumberedList(p, "filemask"), masks.FileMasks());
}

// mask_count drives the read. A missing section or a count of 0 gives the three defaults, and
// count 2 reads mask0 and mask1 but never mask2. A negative count gives the defaults plus one
// note. An empty key is skipped with one note while reading goes on to mask2. If every counted key
// is missing, the defaults are used.
TEST_F(FileMasks, ReadingTheEncryptionSection) {
    const std::vector<std::string> defaults = {"*.bmp", "*.gif", "*.jpg"};
    struct {
        const char* Name;
        const char* Text;
        std::vector<std::string> Expected;
        size_t Notes;
    } cases[] = {
        {"missing", "", defaults, 0},
        {"count 0", "[encryption]\nmask_count=0\nmask0=*.png\n", defaults, 0},
        {"count 2",
         "[encryption]\nmask_count=2\nmask0=*.png\nmask1=*.tif\nmask2=*.x\n",
         {"*.png", "*.tif"},
         0},
        {"negative", "[encryption]\nmask_count=-3\nmask0=*.png\n", defaults, 1},
        {"absurd", "[encryption]\nmask_count=2000000000\nmask0=*.png\n", {"*.png"}, 2},
        {"empty key skipped",
         "[encryption]\nmask_count=3\nmask0=*.png\nmask1=\nmask2=*.tif\n",
         {"*.png", "*.tif"},
         1},
        {"all keys missing", "[encryption]\nmask_count=2\n", defaults, 1},
    };
    for (const auto& c : cases) {
        std::vector<std::string> notes = Load(c.Text);
        EXPECT_EQ(Sorted(masks.EncryptionMasks()), c.Expected) << c.Name;
        // The absurd count: one line for the count, one for the missing keys.
        EXPECT_EQ(notes.size(), c.Notes) << c.Name;
    }
    // The note quotes the bad count, as "mask_count -3", so the user can find it in the file.
    std::vector<std::string> notes = Load("[encryption]\nmask_count=-3\n");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("mask_count -3"), std::string::npos) << notes[0];
}

// Load("") gives the default encryption masks, and "notes.*" is added to them. Each mask must fit
// the whole name, so "my photo.gif" matches "*.gif" while "photojpg" and "jpg" match nothing.
TEST_F(FileMasks, EncryptionMatchesWholeNamesAsFileNames) {
    Load("");
    AddAll({"notes.*"}, true);
    struct {
        const char* Name;
        bool Expected;
    } cases[] = {
        {"Photo.JPG", true},
        {"photo.jpg.exe", false},
        {"photo.jpgx", false},
        {"my photo.gif", true},
        {"photojpg", false},
        {"jpg", false},
        // Without a '.', the name is also tried as "notes.".
        {"notes", true},
        {"NOTES.txt", true},
        {"mynotes", false},
    };
    for (const auto& c : cases) EXPECT_EQ(masks.EncryptionMasksMatch(c.Name), c.Expected) << c.Name;
}

// Encryption needs all three conditions: Enable set, a non-empty key, and a name that matches the
// encryption list. The default list has no "*.png", so the last row is refused.
TEST_F(FileMasks, EncryptThisNeedsEnableAndAKey) {
    Load("");
    struct {
        bool Enable;
        const char* Key;
        const char* Name;
        bool Expected;
    } cases[] = {
        {true, "secret", "Photo.jpg", true},
        {true, "", "Photo.jpg", false},
        {false, "secret", "Photo.jpg", false},
        {true, "secret", "Photo.png", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masks.EncryptThis(c.Name, c.Enable, c.Key), c.Expected)
            << c.Enable << " '" << c.Key << "' " << c.Name;
}

// Trace: five masks are read and three deleted. The write sets mask_count 2, fills mask0 and
// mask1, and removes mask2 through mask4, which were left from the read.
TEST_F(FileMasks, WritingTheEncryptionMasksDeletesTheOldKeys) {
    TProfile p;
    p.Parse("[encryption]\nmask_count=5\nmask0=*.a\nmask1=*.b\nmask2=*.c\nmask3=*.d\nmask4=*.e\n");
    masks.Load(p);
    for (const char* m : {"*.c", "*.d", "*.e"}) ASSERT_TRUE(masks.DeleteEncryptionMask(m)) << m;
    masks.WriteEncryptionMasks(p);
    EXPECT_EQ(p.GetInt("encryption", "mask_count", -1), 2);
    EXPECT_EQ(Sorted({p.Get("encryption", "mask0").value_or(""),
                      p.Get("encryption", "mask1").value_or("")}),
              Sorted({"*.a", "*.b"}));
    for (const char* gone : {"mask2", "mask3", "mask4"})
        EXPECT_FALSE(p.Has("encryption", gone)) << gone;

    // The count last written, larger than the 5 read, is the old count of
    // the next write.
    AddAll({"*.f", "*.g", "*.h", "*.i"}, true);
    masks.WriteEncryptionMasks(p);
    // Two plus four added gives 6, more than the 5 first read, so the next write must clear keys
    // up to mask5.
    EXPECT_EQ(p.GetInt("encryption", "mask_count", -1), 6);
    for (const char* m : {"*.a", "*.f", "*.g", "*.h", "*.i"})
        ASSERT_TRUE(masks.DeleteEncryptionMask(m)) << m;
    // One mask is left, so the count becomes 1. Every key from mask1 to mask5 is removed, which
    // covers the range of the previous count of 6.
    masks.WriteEncryptionMasks(p);
    EXPECT_EQ(p.GetInt("encryption", "mask_count", -1), 1);
    EXPECT_EQ(p.Get("encryption", "mask0").value_or(""), "*.b");
    for (const char* gone : {"mask1", "mask2", "mask3", "mask4", "mask5"})
        EXPECT_FALSE(p.Has("encryption", gone)) << gone;

    // Defaults read from nothing are written out in full.
    TProfile fresh;
    // An empty profile loads the three defaults. They are written with count 3 and keys mask0 to
    // mask2, even though nothing was read.
    masks.Load(fresh);
    masks.WriteEncryptionMasks(fresh);
    EXPECT_EQ(fresh.GetInt("encryption", "mask_count", -1), 3);
    EXPECT_TRUE(fresh.Has("encryption", "mask2"));
}

// AddFileMask trims surrounding blanks and accepts a mask already present without adding it twice.
// It takes a mask of exactly FILE_MASK_MAX characters. It refuses a mask that is empty, only
// blanks, holds a CR or LF, or is longer than FILE_MASK_MAX. A refusal fills the error and leaves
// the list unchanged; an accepted mask leaves the error empty.
TEST_F(FileMasks, EditingRefusesMasksThatWouldNotSurviveASave) {
    Load("[filemask]\n0=*.jpg\n");
    struct {
        std::string Mask;
        bool Accepted;
    } cases[] = {
        {"  *.png\t", true},
        {"*.jpg", true},  // already there
        {std::string(FILE_MASK_MAX, 'm'), true},
        {"", false},
        {"   ", false},
        {"*.a\nb=c", false},
        {"*.a\rb", false},
        {std::string(FILE_MASK_MAX + 1, 'm'), false},
    };
    for (const auto& c : cases) {
        std::vector<std::string> before = masks.FileMasks();
        // Declared per case so each check sees only the message from this call.
        std::string error;
        EXPECT_EQ(masks.AddFileMask(c.Mask, &error), c.Accepted) << c.Mask;
        EXPECT_EQ(error.empty(), c.Accepted) << c.Mask << ": " << error;
        if (!c.Accepted) {
            EXPECT_EQ(masks.FileMasks(), before) << c.Mask;
        }
    }
    EXPECT_EQ(Sorted(masks.FileMasks()),
              Sorted({"*.jpg", "*.png", std::string(FILE_MASK_MAX, 'm')}));

    // A full list takes no new mask, but an existing one is still fine.
    for (size_t i = masks.EncryptionMasks().size(); i < FILE_MASK_COUNT_MAX; ++i)
        AddAll({("*." + std::to_string(i)).c_str()}, true);
    // The loop above starts at the current size, which is 3 after the defaults, so it stops with
    // the list exactly full.
    ASSERT_EQ(masks.EncryptionMasks().size(), FILE_MASK_COUNT_MAX);
    std::string error;
    EXPECT_FALSE(masks.AddEncryptionMask("*.new", &error));
    EXPECT_FALSE(error.empty());
    // Adding a mask that is already present succeeds on a full list and does not raise the count.
    EXPECT_TRUE(masks.AddEncryptionMask("*.jpg", &error)) << error;
    EXPECT_EQ(masks.EncryptionMasks().size(), FILE_MASK_COUNT_MAX);
}

// The masks window hands back the whole list on Ok.
TEST_F(FileMasks, SettingTheWholeListKeepsTheMasksThatStay) {
    struct {
        const char* Name;
        std::vector<std::string> Masks;
        bool Accepted;
        std::vector<std::string> After;  // sorted
    } cases[] = {
        {"one gone, one new", {"*.jpg", " *.png "}, true, {"*.jpg", "*.png"}},
        {"unchanged", {"*.gif", "*.jpg"}, true, {"*.gif", "*.jpg"}},
        {"twice the same", {"*.gif", "*.gif"}, true, {"*.gif"}},
        {"empty is every file", {}, true, {"*.*"}},
        {"an empty mask refuses all", {"*.png", ""}, false, {"*.gif", "*.jpg"}},
        {"an over-long mask refuses all",
         {"*.png", std::string(FILE_MASK_MAX + 1, 'm')},
         false,
         {"*.gif", "*.jpg"}},
        {"a line break refuses all", {"*.a\nb"}, false, {"*.gif", "*.jpg"}},
    };
    // Each case starts again from "*.jpg" and "*.gif". An accepted list is trimmed and
    // deduplicated, and an empty file list becomes "*.*". One bad mask refuses the whole list and
    // leaves the previous masks in place.
    for (const auto& c : cases) {
        Load("[filemask]\n0=*.jpg\n1=*.gif\n");
        std::string error;
        EXPECT_EQ(masks.SetFileMasks(c.Masks, &error), c.Accepted) << c.Name;
        EXPECT_EQ(error.empty(), c.Accepted) << c.Name << ": " << error;
        EXPECT_EQ(Sorted(masks.FileMasks()), c.After) << c.Name;
    }

    // Past a full list nothing is taken.
    std::vector<std::string> many;
    // Builds FILE_MASK_COUNT_MAX + 1 masks "*.0", "*.1" and so on. That is one too many, so the
    // set is refused; after pop_back the list is exactly full and accepted.
    for (size_t i = 0; i <= FILE_MASK_COUNT_MAX; ++i) many.push_back("*." + std::to_string(i));
    std::string error;
    EXPECT_FALSE(masks.SetEncryptionMasks(many, &error));
    EXPECT_FALSE(error.empty());
    many.pop_back();
    EXPECT_TRUE(masks.SetEncryptionMasks(many, &error)) << error;
    EXPECT_EQ(masks.EncryptionMasks().size(), FILE_MASK_COUNT_MAX);
    // The set list replaces the defaults entirely: "*.17" from the new list matches, and the
    // default "*.jpg" no longer does.
    EXPECT_TRUE(masks.EncryptionMasksMatch("x.17"));
    EXPECT_FALSE(masks.EncryptionMasksMatch("x.jpg"));
    // An empty encryption list stays empty: nothing is enciphered.
    EXPECT_TRUE(masks.SetEncryptionMasks({}, &error)) << error;
    EXPECT_TRUE(masks.EncryptionMasks().empty());
    EXPECT_FALSE(masks.EncryptThis("x.17", true, "key"));
}

// Masks that survive SetFileMasks keep their iteration order. New masks may appear anywhere, so
// they are erased from the result before it is compared with kept.
TEST_F(FileMasks, SettingTheListMovesNoMaskThatStays) {
    Load("[filemask]\n0=*.jpg\n1=*.gif\n2=*.png\n3=*.tif\n4=Disc ?.rar\n5=*.mpg\n");
    const std::vector<std::string> before = masks.FileMasks();
    std::vector<std::string> kept = before;
    std::erase(kept, "*.png");
    std::vector<std::string> edited = kept;
    edited.push_back("*.avi");
    edited.push_back("*.new");
    ASSERT_TRUE(masks.SetFileMasks(edited));
    std::vector<std::string> after = masks.FileMasks();
    EXPECT_EQ(Sorted(after), Sorted(edited));
    std::erase_if(after, [](const std::string& m) { return m == "*.avi" || m == "*.new"; });
    EXPECT_EQ(after, kept);
    // Changes apply at once: the added "*.avi" accepts names and subjects, and the removed "*.png"
    // no longer does.
    EXPECT_TRUE(masks.NameAcceptable("clip.AVI"));
    EXPECT_FALSE(masks.NameAcceptable("pic.png"));
    EXPECT_TRUE(masks.SubjectAcceptable("a clip.avi (1/2)"));
}

// Edits both lists and then writes them into a profile that already has a [misc] section. The
// serialized text is reparsed and loaded into a second TFileMasks, which must read it without
// notes.
TEST_F(FileMasks, RoundTripThroughTheSettingsText) {
    Load("[misc]\nxover=1\n[filemask]\n0=*.jpg\n");
    AddAll({"*.gif", "Disc ?.rar"}, false);
    ASSERT_TRUE(masks.DeleteEncryptionMask("*.bmp"));
    AddAll({"*.tif"}, true);
    TProfile p;
    p.Parse("[misc]\nxover=1\n");
    masks.WriteFileMasks(p);
    masks.WriteEncryptionMasks(p);

    TProfile back;
    back.Parse(p.Serialize());
    // The second list shares the fixture's pool with masks while both are alive.
    TFileMasks again(pool);
    EXPECT_TRUE(again.Load(back).empty());
    EXPECT_EQ(Sorted(again.FileMasks()), Sorted({"*.jpg", "*.gif", "Disc ?.rar"}));
    EXPECT_EQ(Sorted(again.EncryptionMasks()), Sorted({"*.jpg", "*.gif", "*.tif"}));
    EXPECT_TRUE(again.NameAcceptable("disc 1.RAR"));
    EXPECT_TRUE(again.EncryptionMasksMatch("scan.TIF"));
    EXPECT_FALSE(again.EncryptionMasksMatch("scan.bmp"));
    // Writing the mask sections leaves the unrelated [misc] key intact.
    EXPECT_EQ(back.Get("misc", "xover").value_or(""), "1");
}

}  // namespace
}  // namespace zorvex
