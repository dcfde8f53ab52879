/*
 * Decides whether a header, or an article as it arrives, is rejected by the lockout lists, dupe
 * tables, file masks and plug-ins, and reports each rejection as a tagged line through the host.
 * In the header phase, Judge runs its checks in a fixed order and stops at the first that rejects.
 * HeaderRejected then reports the header and marks it handled, while ForeseenRejected only asks,
 * without keeping dupe entries young, consulting a coordinator or asking plug-ins. In the article
 * phase, ArticleReady resets the per-article state, ArticleHeaderLine checks each header line, and
 * FileAccepted checks each file name; these report and may cut the article short instead of
 * marking the header. ArticleRequested must come before FileAccepted for a dupe file to mark its
 * header, and ArticleReady must come before FileOpened, which uses the header it stored.
 */
#include "app/acceptance.h"

#include <algorithm>

#include "app/settings.h"
#include "app/statuslog.h"
#include "decode/placement.h"
#include "dupe/dupetable.h"
#include "library/ascii.h"
#include "library/format.h"
#include "library/strings.h"
#include "nntp/crosspost.h"
#include "plugin/plugins.h"
#include "select/filemask.h"
#include "select/lockout.h"

namespace zorvex {

namespace {

constexpr const char* NULL_TEXT = "null";

std::string_view TextOf(const char* text) {
    return text ? std::string_view(text) : std::string_view(NULL_TEXT);
}

constexpr std::string_view kSuspiciousExtensions[] = {".exe", ".vbs", ".shs",
                                                      ".scr", ".chm", ".bat"};

}  // namespace

// Each integer switch becomes true when nonzero; MaxXref and CaseConvert are copied as they are.
TAcceptanceOptions AcceptanceOptionsFrom(const TSettings& s) {
    TAcceptanceOptions o;
    o.MaxXref = s.MaxXref;
    o.RejectSuspicious = s.RejectSuspicious != 0;
    o.FileMaskRequiresSubject = s.FileMaskRequireSubject != 0;
    o.DupeSubjects = s.DupeEnabled != 0;
    o.DupeFiles = s.DupeFileEnabled != 0;
    o.DupeFileInSubject = s.DupeFileInSubject != 0;
    o.CaseConvert = s.CaseConvert;
    o.LogTooSmall = s.LogTooSmall != 0;
    o.LogTooBig = s.LogTooBig != 0;
    o.LogDupeFile = s.LogDupeFile != 0;
    o.LogDupeSubject = s.LogDupeSubject != 0;
    o.CutNoData = s.DisconnectNoData != 0;
    o.CutDupeFile = s.DisconnectDupeFile != 0;
    o.CutNoMask = s.DisconnectNoMask != 0;
    o.CutLockoutFile = s.DisconnectLockoutFile != 0;
    o.CutLockoutHost = s.DisconnectLockoutHost != 0;
    o.CutLockoutXref = s.DisconnectLockoutXref != 0;
    o.CutLockoutAny = s.DisconnectLockoutAny != 0;
    o.CutLockoutOrg = s.DisconnectLockoutOrg != 0;
    return o;
}

// Starts from an empty selection, so PlugIns is set from the start; every other list may stay
// null, and each use checks it.
TAcceptanceChecks::TAcceptanceChecks(TAcceptanceHost& host) : Host(host) {
    SetSelection(TSelection{});
}

void TAcceptanceChecks::SetSelection(const TSelection& selection) {
    Lists = selection;
    // A missing plug-in set is replaced by the shared no-plug-in instance, so Judge calls
    // HeaderVetoed without a null check.
    if (!Lists.PlugIns) Lists.PlugIns = &TNoPlugInsLoaded::Instance();
}

// Without lockout lists nothing matches; the lists used are those of the group that
// Host.GroupChecked names.
bool TAcceptanceChecks::Matches(int kind, std::string_view text) {
    return Lists.Lockouts && Lists.Lockouts->Matches(Host.GroupChecked(), kind, text);
}

bool TAcceptanceChecks::HasEntries(int kind) {
    return Lists.Lockouts && Lists.Lockouts->HasEntries(Host.GroupChecked(), kind);
}

// ---- reporting ----

std::string TAcceptanceChecks::RejectText(std::string_view tag, TArticleNo number,
                                          std::string_view from, std::string_view subject,
                                          std::string_view extra) {
    // Each field is cut to REJECT_FIELD_MAX before formatting, and the whole line to
    // REJECT_LINE_MAX afterwards, e.g. "[TOOSMALL] 42: from=a, subj=b".
    std::string f(CutText(from, REJECT_FIELD_MAX));
    std::string s(CutText(subject, REJECT_FIELD_MAX));
    std::string e(CutText(extra, REJECT_FIELD_MAX));
    std::string t(tag);
    long long n = static_cast<long long>(number);
    // An empty extra drops both its field and its comma; with one the line reads "[LOCKOUT HOST]
    // 42: h1, from=a, subj=b".
    std::string line = e.empty()
                           ? Format("%s %lld: from=%s, subj=%s", t.c_str(), n, f.c_str(), s.c_str())
                           : Format("%s %lld: %s, from=%s, subj=%s", t.c_str(), n, e.c_str(),
                                    f.c_str(), s.c_str());
    return std::string(CutText(line, REJECT_LINE_MAX));
}

void TAcceptanceChecks::Report(const THeader* header, std::string_view tag, bool toLog,
                               std::string_view extra) {
    // A null header is reported as number 0 with "null" for both texts.
    TArticleNo number = header ? header->Number : 0;
    std::string_view from = header ? TextOf(header->Poster) : NULL_TEXT;
    std::string_view subject = header ? TextOf(header->Subject) : NULL_TEXT;
    Host.RejectLine(header, RejectText(tag, number, from, subject, extra), toLog);
}

// Always returns true, so a caller can hand back Reject(...) as its verdict.
bool TAcceptanceChecks::Reject(THeader* header, std::string_view tag, bool toLog,
                               std::string_view extra) {
    Report(header, tag, toLog, extra);
    Host.MarkHandled(header);
    return true;
}

// Article-phase reports do not mark the header handled; at most they cut the transfer short.
void TAcceptanceChecks::ReportArticle(const THeader* header, std::string_view tag,
                                      std::string_view extra, bool cut, bool toLog) {
    Report(header, tag, toLog, extra);
    if (cut) Host.CutArticleShort(header);
}

void TAcceptanceChecks::RejectDupeSubject(THeader* header) {
    // Without [dupe] enabled the lookup only keeps the entry young.
    if (!Options.DupeSubjects) return;
    Reject(header, "[DUPE SUBJ]", Options.LogDupeSubject);
}

void TAcceptanceChecks::RejectTooSmall(THeader* header) {
    Reject(header, "[TOOSMALL]", Options.LogTooSmall);
}

void TAcceptanceChecks::RejectTooLong(THeader* header) {
    Reject(header, "[TOOLONG]", Options.LogTooBig);
}

void TAcceptanceChecks::RejectMarked(THeader* header) {
    Reject(header, "[REJECTED]", true);
}

// ---- the header phase ----

int TAcceptanceChecks::ScanXref(std::string_view text, bool countInTally,
                                std::string* lockedGroup) {
    int groups = 0;
    bool found = false;
    size_t i = 0;
    // Words are split at ASCII blanks. "h a.b:12 c.d:7" gives 2 groups, a.b and c.d. Only the
    // first locked-out group is kept, cut to XREF_GROUP_MAX, but every group is still counted and
    // tallied.
    while (i < text.size()) {
        while (i < text.size() && IsSpaceAscii(text[i])) ++i;
        size_t start = i;
        while (i < text.size() && !IsSpaceAscii(text[i])) ++i;
        std::string_view word = text.substr(start, i - start);
        size_t colon = word.find(':');
        // The server's name leads an Xref value and has no colon.
        if (colon == std::string_view::npos || colon == 0) continue;
        std::string_view name = word.substr(0, colon);
        ++groups;
        if (countInTally && Lists.Tally) Lists.Tally->Count(name);
        if (!found && Matches(LOCKOUT_XREF, name)) {
            found = true;
            if (lockedGroup) lockedGroup->assign(name.substr(0, XREF_GROUP_MAX));
        }
    }
    return groups;
}

bool TAcceptanceChecks::HeaderRejected(THeader* header) {
    // A header already handled counts as rejected, with no new report.
    if (header->Flags & HEADER_HANDLED) return true;
    THeaderRejection why;
    if (!Judge(*header, false, &why)) return false;
    return Reject(header, why.Tag, why.ToLog, why.Extra);
}

bool TAcceptanceChecks::ForeseenRejected(const THeader& header) {
    THeaderRejection why;
    return Judge(header, true, &why);
}

bool TAcceptanceChecks::Judge(const THeader& header, bool foresee, THeaderRejection* why) {
    // Fills in the reason and returns true, so each check's "return reject(...)" is the rejection
    // verdict.
    auto reject = [why](std::string_view tag, bool toLog = true, std::string_view extra = {}) {
        why->Tag = tag;
        why->ToLog = toLog;
        why->Extra.assign(extra);
        return true;
    };
    std::string_view from = TextOf(header.Poster);
    std::string_view subject = TextOf(header.Subject);

    // When the keyword list has entries, either the poster or the subject must match one of them,
    // or the header is rejected.
    if (HasEntries(LOCKOUT_KEYWORDS) && !Matches(LOCKOUT_KEYWORDS, from) &&
        !Matches(LOCKOUT_KEYWORDS, subject))
        return reject("[No KeyWords]");
    if (Matches(LOCKOUT_POSTER, from)) return reject("[LOCKOUT FROM]");
    if (Matches(LOCKOUT_SUBJECT, subject)) return reject("[LOCKOUT SUBJECT]");
    if (Matches(LOCKOUT_ANY, from) || Matches(LOCKOUT_ANY, subject)) return reject("[LOCKOUT ANY]");
    std::string_view xref = TextOf(header.CrossPosts);
    // The cross-post text itself is matched against LOCKOUT_ANY and is given as the extra field.
    if (Matches(LOCKOUT_ANY, xref)) return reject("[LOCKOUT ANY]", true, xref);
    if (xref != NULL_TEXT) {
        std::string locked;
        int groups = ScanXref(xref, false, &locked);
        if (!locked.empty()) return reject("[LOCKOUT XREF]", true, locked);
        // A MaxXref of 0 or less turns the limit off; with MaxXref 3, four groups are rejected.
        if (Options.MaxXref > 0 && groups > Options.MaxXref) return reject("[TOO MANY XREF]");
    }
    std::string_view host = TextOf(header.PostingHost);
    if (Matches(LOCKOUT_HOST, host)) return reject("[LOCKOUT HOST]", true, host);
    // Foreseen, a lookup touches no entry and asks no coordinator.
    if (Lists.Dupes && !(foresee && Lists.Dupes->Coordinated())) {
        // Runs whatever [dupe] enabled says: a hit keeps its entry young.
        if (Lists.Dupes->LookupSubject(header, !foresee) && Options.DupeSubjects)
            return reject("[DUPE SUBJ]", Options.LogDupeSubject);
        // A dupe file is looked for in the subject only when both file switches are on.
        if (Options.DupeFileInSubject && Options.DupeFiles) {
            std::string name = ConvertCase(FileNameFromSubject(subject), Options.CaseConvert);
            if (!name.empty() && Lists.Dupes->LookupFile(name, header, false))
                return reject("[DUPE FILE]", Options.LogDupeFile, name);
        }
    }
    if (Options.FileMaskRequiresSubject && Lists.Masks && !Lists.Masks->SubjectAcceptable(subject))
        return reject("[NO MASK in SUBJ]");
    // A plug-in is asked only at the header's turn.
    if (!foresee && Lists.PlugIns->HeaderVetoed(header)) return reject("[PLUGIN REJECT]");
    return false;
}

void TAcceptanceChecks::ArticleRequested(THeader& header) {
    // Remembered so that FileAccepted marks a dupe file's header only when it is the header just
    // requested.
    Requested = &header;
    if (Lists.Dupes) Lists.Dupes->AnnounceSubject(header);
}

void TAcceptanceChecks::ArticleCompleted(const THeader& header) {
    if (Lists.Dupes) Lists.Dupes->AddSubject(header);
}

// ---- while the article arrives ----

void TAcceptanceChecks::ArticleReady(const THeader* header, std::string_view) {
    Article = header;
    // Cleared for each article, so one article's posting host is never kept for the next.
    PostingHost.clear();
}

bool TAcceptanceChecks::ArticleHeaderLine(const THeader* header, std::string_view line) {
    bool rejected = false;
    // The whole line is matched first. On a LOCKOUT_ANY hit, the more specific lockout tags of
    // that line are not reported, but its Xref groups are still tallied.
    bool anyHit = Matches(LOCKOUT_ANY, line);
    if (anyHit) {
        ReportArticle(header, "[LOCKOUT ANY]", line, Options.CutLockoutAny);
        rejected = true;
    }
    // The Xref prefix is compared with case; the posting-host and organization prefixes are
    // compared ignoring case.
    if (line.starts_with(XREF_LINE_PREFIX)) {
        std::string locked;
        int groups = ScanXref(line.substr(XREF_LINE_PREFIX.size()), true, &locked);
        if (!locked.empty()) {
            if (!anyHit) {
                ReportArticle(header, "[LOCKOUT XREF]", locked, Options.CutLockoutXref);
                rejected = true;
            }
        } else if (Options.MaxXref > 0 && groups > Options.MaxXref) {
            ReportArticle(header, "[TOO MANY XREF]", {}, Options.CutLockoutXref);
            rejected = true;
        }
    } else if (StartsWithIgnoringCase(line, POSTING_HOST_PREFIX)) {
        std::string_view host = line.substr(POSTING_HOST_PREFIX.size());
        // Kept even when the host is locked out.
        PostingHost.assign(host);
        if (!anyHit && Matches(LOCKOUT_HOST, host)) {
            ReportArticle(header, "[LOCKOUT HOST]", host, Options.CutLockoutHost);
            rejected = true;
        }
    } else if (StartsWithIgnoringCase(line, ORGANIZATION_PREFIX)) {
        std::string_view org = line.substr(ORGANIZATION_PREFIX.size());
        if (!anyHit && Matches(LOCKOUT_ORGANIZATION, org)) {
            ReportArticle(header, "[LOCKOUT ORG]", org, Options.CutLockoutOrg);
            rejected = true;
        }
    }
    return rejected;
}

// Needs at least two dots: "setup.exe" passes, "a.jpg.exe" fails. Otherwise the blanks between the
// first and last dot are counted, e.g. "x.a b c.txt" has 2.
bool TAcceptanceChecks::SuspiciousName(std::string_view name) {
    size_t first = name.find('.');
    size_t last = name.rfind('.');
    if (first == std::string_view::npos || first == last) return false;
    std::string_view extension = name.substr(last);
    for (std::string_view bad : kSuspiciousExtensions)
        if (EqualsIgnoringCase(extension, bad)) return true;
    int blanks = 0;
    for (size_t i = first; i < last; ++i)
        if (IsSpaceAscii(name[i])) ++blanks;
    return blanks > SUSPICIOUS_BLANKS_MAX;
}

// Checks run in a fixed order, and the first failure is the one reported; a suspicious name always
// cuts the transfer.
bool TAcceptanceChecks::FileAccepted(const THeader* header, const std::string& name) {
    if (Lists.Masks && !Lists.Masks->NameAcceptable(name)) {
        ReportArticle(header, "[NO MASK]", name, Options.CutNoMask);
        return false;
    }
    if (Options.RejectSuspicious && SuspiciousName(name)) {
        ReportArticle(header, "[SUSPICIOUS FILENAME]", name, true);
        return false;
    }
    // A null header skips the dupe-file check.
    if (Options.DupeFiles && Lists.Dupes && header &&
        Lists.Dupes->LookupFile(name, *header, true)) {
        // The one file-phase tag that marks the header, so that a cut never
        // offers the article again.
        if (header == Requested) Host.MarkHandled(Requested);
        ReportArticle(header, "[DUPE FILE]", name, Options.CutDupeFile, Options.LogDupeFile);
        return false;
    }
    if (Matches(LOCKOUT_FILE, name)) {
        ReportArticle(header, "[LOCKOUT FILE]", name, Options.CutLockoutFile);
        return false;
    }
    return true;
}

void TAcceptanceChecks::RejectNoData(const THeader* header) {
    ReportArticle(header, "[NO DATA]", {}, Options.CutNoData);
}

bool TAcceptanceChecks::EncryptionMaskMatches(const std::string& name) {
    // Without masks, every name matches.
    return !Lists.Masks || Lists.Masks->EncryptionMasksMatch(name);
}

void TAcceptanceChecks::FileOpened(const std::string& name) {
    // Uses the header stored by ArticleReady, not a parameter; nothing is announced while that
    // header is null.
    if (Lists.Dupes && Article) Lists.Dupes->AnnounceFile(name, *Article);
}

void TAcceptanceChecks::FileReceived(const THeader* header, const std::string& name) {
    if (Lists.Dupes && header) Lists.Dupes->AddFile(name, *header);
}

}  // namespace zorvex
