/*
 * Keeps two mask lists in pattern matchers. The acceptable masks are held against a subject as
 * word patterns and against a file name one at a time by the wildcard rule. The encryption masks
 * are exact patterns. Load fills both lists from the profile and falls back to built-in masks when
 * a list ends up empty. The write methods put the lists back, and EncryptionKeys remembers how
 * many mask<N> keys the profile holds so that a shorter write deletes the rest. Every edit trims
 * the mask first, so the text that is checked, found and removed is the same.
 */
#include "select/filemask.h"

#include <algorithm>
#include <set>

#include "library/ascii.h"

namespace zorvex {

namespace {

constexpr const char* DEFAULT_FILE_MASK = "*.*";
constexpr const char* DEFAULT_ENCRYPTION_MASKS[] = {"*.jpg", "*.gif", "*.bmp"};

// Whether mask (with a '.' after it when dotted) covers the whole name. On a
// mismatch only the last '*' is retried one character further on: the runs
// an earlier '*' could take instead never lead to a match the last one
// misses, so the work stays linear in the tries.
bool Covers(std::string_view mask, std::string_view name, bool dotted) {
    // When dotted, m counts one position past the mask, and at() gives '.' there: mask "readme"
    // reaches "readme." through that extra '.'.
    const size_t m = mask.size() + (dotted ? 1 : 0);
    auto at = [&](size_t i) { return i < mask.size() ? ToLowerAscii(mask[i]) : '.'; };
    constexpr size_t NONE = static_cast<size_t>(-1);
    size_t p = 0, n = 0, star = NONE, resume = 0;
    while (n < name.size()) {
        if (p < m && at(p) == '*') {
            star = p++;
            resume = n;
        } else if (p < m && (at(p) == '?' || at(p) == ToLowerAscii(name[n]))) {
            ++p;
            ++n;
        } else if (star != NONE) {
            // Mask "*.txt" on "a.b.txt": the '.' first matches at index 1 and 'b' then fails
            // against 't'. The star takes one more character each time, so matching resumes at 2,
            // then at 3, where ".txt" runs to the end.
            p = star + 1;
            n = ++resume;
        } else {
            return false;
        }
    }
    while (p < m && at(p) == '*') ++p;
    return p == m;
}

// The result is a copy, so SetMasks can remove entries from the list while walking it.
std::vector<std::string> Texts(TReStringManager& list) {
    std::vector<std::string> out;
    out.reserve(list.Count());
    for (TStringEntry* e = list.First(); e; e = e->IterNext) out.emplace_back(e->Text);
    return out;
}

// Whether the mask was there is read from the count falling, so an absent mask answers false.
bool RemoveMask(TReStringManager& list, std::string_view mask) {
    std::string text(TrimSpaces(mask));
    size_t before = list.Count();
    list.Remove(text.c_str());
    return list.Count() < before;
}

std::string MaskKey(size_t i) {
    return "mask" + std::to_string(i);
}

}  // namespace

bool WildcardMatches(std::string_view mask, std::string_view name) {
    if (name.size() > WILDCARD_NAME_MAX || mask.size() > WILDCARD_MASK_MAX) return true;
    if (mask == "*" || mask == "*.*") return true;
    return Covers(mask, name, false) || Covers(mask, name, true);
}

TFileMasks::TFileMasks(TReSystem& pool)
    : Acceptable(10, 0, pool), Encryption(10, RE_FILE_NAME_LIST, pool) {
    // Every acceptable mask is a word of the subject, not any run of it.
    Acceptable.SetDefaultEntryFlags(RE_WORD);
    Acceptable.SetStateThreshold(RE_STATE_THRESHOLD_INITIAL);
}

std::vector<std::string> TFileMasks::Load(const TProfile& profile) {
    std::vector<std::string> notes;
    // Clearing first means a profile without [filemask] leaves only "*.*".
    Acceptable.Clear();
    for (const std::string& mask : ReadNumberedList(profile, "filemask"))
        Acceptable.AddPattern(mask);
    if (Acceptable.Count() == 0) Acceptable.AddPattern(DEFAULT_FILE_MASK);

    Encryption.Clear();
    // A negative count is treated as 0, which leads to the built-in masks below.
    int32_t count = profile.GetInt("encryption", "mask_count", 0);
    if (count < 0) {
        notes.push_back("[encryption] mask_count " + std::to_string(count) +
                        " is not a count: the built-in masks are used");
        count = 0;
    } else if (static_cast<size_t>(count) > FILE_MASK_COUNT_MAX) {
        notes.push_back("[encryption] mask_count " + std::to_string(count) + " is more than " +
                        std::to_string(FILE_MASK_COUNT_MAX) + ": only the first " +
                        std::to_string(FILE_MASK_COUNT_MAX) + " masks are read");
        count = static_cast<int32_t>(FILE_MASK_COUNT_MAX);
    }
    // mask_count 3 with mask1 empty adds mask0 and mask2 and notes "1 of mask0 to mask2 missing or
    // empty". EncryptionKeys stays 3, so a later write of two masks deletes mask2.
    EncryptionKeys = static_cast<size_t>(count);
    // An empty key is skipped rather than ending the list, so the masks
    // after it survive the next save.
    size_t skipped = 0;
    for (size_t i = 0; i < EncryptionKeys; ++i) {
        std::string mask = profile.GetString("encryption", MaskKey(i), "", FILE_MASK_MAX);
        if (mask.empty())
            ++skipped;
        else
            Encryption.AddPattern(mask, RE_EXACT);
    }
    // skipped > 0 implies EncryptionKeys >= 1, so MaskKey(EncryptionKeys - 1) does not wrap.
    if (skipped > 0)
        notes.push_back("[encryption] " + std::to_string(skipped) + " of " + MaskKey(0) + " to " +
                        MaskKey(EncryptionKeys - 1) + " missing or empty: skipped");
    // The built-in masks also apply when every key was empty, not only when the count is 0.
    if (Encryption.Count() == 0)
        for (const char* mask : DEFAULT_ENCRYPTION_MASKS) Encryption.AddPattern(mask, RE_EXACT);
    return notes;
}

void TFileMasks::WriteFileMasks(TProfile& profile) {
    WriteNumberedList(profile, "filemask", Texts(Acceptable));
}

void TFileMasks::WriteEncryptionMasks(TProfile& profile) {
    std::vector<std::string> masks = Texts(Encryption);
    // For example, 5 keys read and 2 masks now: mask0 and mask1 are written, the count is set to
    // 2, and mask2 to mask4 are deleted.
    for (size_t i = 0; i < masks.size(); ++i) profile.Set("encryption", MaskKey(i), masks[i]);
    profile.SetInt("encryption", "mask_count", static_cast<int32_t>(masks.size()));
    for (size_t i = masks.size(); i < EncryptionKeys; ++i) profile.Delete("encryption", MaskKey(i));
    EncryptionKeys = masks.size();
}

// Each mask is tried in turn with the plain wildcard rule. The subject test below uses the word
// patterns instead.
bool TFileMasks::NameAcceptable(std::string_view name) {
    for (TStringEntry* e = Acceptable.First(); e; e = e->IterNext)
        if (WildcardMatches(e->Text, name)) return true;
    return false;
}

bool TFileMasks::SubjectAcceptable(std::string_view subject) {
    return Acceptable.Match(subject);
}

bool TFileMasks::EncryptionMasksMatch(std::string_view name) {
    return Encryption.Match(name);
}

bool TFileMasks::EncryptThis(std::string_view name, bool enable, std::string_view key) {
    // The matcher runs only when encryption is enabled and a key is given.
    return enable && !key.empty() && Encryption.Match(name);
}

bool TFileMasks::AddMask(TReStringManager& list, uint32_t flags, std::string_view mask,
                         std::string* error) {
    auto refuse = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    if (!CheckMask(mask, error)) return false;
    std::string text(TrimSpaces(mask));
    // At a full list only a new mask is refused; a mask already present gets through.
    if (list.Count() >= FILE_MASK_COUNT_MAX && list.Find(text.c_str()) == nullptr)
        return refuse("A list holds at most " + std::to_string(FILE_MASK_COUNT_MAX) + " masks.");
    list.AddPattern(text, flags);
    return true;
}

bool TFileMasks::CheckMask(std::string_view mask, std::string* error) {
    auto refuse = [&](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    mask = TrimSpaces(mask);
    // A mask of only white space is empty after trimming.
    if (mask.empty()) return refuse("A mask cannot be empty.");
    // A line break would split the settings line the mask is saved on.
    if (std::any_of(mask.begin(), mask.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return refuse("A mask cannot contain control characters.");
    // The length is checked on the trimmed text.
    if (mask.size() > FILE_MASK_MAX)
        return refuse("A mask can be at most " + std::to_string(FILE_MASK_MAX) + " characters.");
    return true;
}

bool TFileMasks::SetMasks(TReStringManager& list, uint32_t flags,
                          const std::vector<std::string>& masks, std::string* error) {
    // The set counts distinct trimmed masks, so " a" and "a" use one place toward the limit.
    std::set<std::string> wanted;
    for (const std::string& mask : masks) {
        // Every mask is checked before anything changes, so a failure leaves the list as it was.
        if (!CheckMask(mask, error)) return false;
        wanted.insert(std::string(TrimSpaces(mask)));
    }
    if (wanted.size() > FILE_MASK_COUNT_MAX) {
        if (error)
            *error = "A list holds at most " + std::to_string(FILE_MASK_COUNT_MAX) + " masks.";
        return false;
    }
    for (const std::string& old : Texts(list))
        if (wanted.count(old) == 0) list.Remove(old.c_str());
    // Walking masks rather than the set adds new masks in the caller's order.
    for (const std::string& mask : masks) {
        std::string text(TrimSpaces(mask));
        if (!list.Find(text.c_str())) list.AddPattern(text, flags);
    }
    return true;
}

bool TFileMasks::SetFileMasks(const std::vector<std::string>& masks, std::string* error) {
    if (masks.empty()) return SetMasks(Acceptable, 0, {DEFAULT_FILE_MASK}, error);
    return SetMasks(Acceptable, 0, masks, error);
}

bool TFileMasks::SetEncryptionMasks(const std::vector<std::string>& masks, std::string* error) {
    // An empty vector empties Encryption; the built-in masks come back only at the next Load.
    return SetMasks(Encryption, RE_EXACT, masks, error);
}

bool TFileMasks::AddFileMask(std::string_view mask, std::string* error) {
    return AddMask(Acceptable, 0, mask, error);
}

bool TFileMasks::DeleteFileMask(std::string_view mask) {
    return RemoveMask(Acceptable, mask);
}

std::vector<std::string> TFileMasks::FileMasks() {
    return Texts(Acceptable);
}

bool TFileMasks::AddEncryptionMask(std::string_view mask, std::string* error) {
    return AddMask(Encryption, RE_EXACT, mask, error);
}

bool TFileMasks::DeleteEncryptionMask(std::string_view mask) {
    return RemoveMask(Encryption, mask);
}

std::vector<std::string> TFileMasks::EncryptionMasks() {
    return Texts(Encryption);
}

}  // namespace zorvex
