// The group table and each group's header store, filled from XOVER or XHDR
// lines and sorted before a walk into article-number order and per-poster
// chains. A poster's chain holds each multipart post's parts together in
// part order, so the walk can hand the decoder part 1, 2, 3... The handled
// bit keeps an article from being offered twice. The records themselves are
// in records.h.
//
// What stays valid, so a list window can hold on to records:
//  - A TNewsGroup stays at its address until that group is deleted (the
//    GroupRemoved notice) or the store goes; adding, deleting others,
//    moving and sorting only change its index.
//  - A THeader stays at its address until the store goes: records are
//    never freed or moved, also when their group is deleted. The sorted
//    list and the chains through it are rebuilt by each sort
//    (HeadersLoaded).
// Flag changes of stored headers go through SetFlags, so that observers
// hear of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nntp/records.h"

namespace zorvex {

class TStringManager;

struct TPartCounter {
    uint32_t Part = 0;
    uint32_t Total = 0;
    bool Found = false;
};

constexpr int MAXNEWSGROUPS = 2048;
constexpr int HEADERHASH_COUNT = 1024;
constexpr int HEADER_BLOCK_COUNT = 250;
// New records are made only while a group holds this many or fewer.
constexpr int HEADER_CAP = 32000;
constexpr size_t HEADER_FIELD_CUT = 100;

enum THeaderField : int {
    FIELD_SUBJECT = 1,
    FIELD_POSTER = 2,
    FIELD_DATE = 3,
    FIELD_LINES = 7,
    FIELD_XREF = 8,
    FIELD_POSTING_HOST = 10,
};

struct THeaderStats {
    uint64_t RecordsHandedOut = 0;
    uint64_t Blocks = 0;
    uint64_t BlockBytes = 0;
    uint64_t SubjectBytes = 0;
    uint64_t PosterBytes = 0;
    uint64_t XrefBytes = 0;
    uint64_t HostBytes = 0;
};

// What a window following the store is told. Notices come on the thread
// that changes the store (the loop thread) while the change is made; an
// observer must not add or remove observers, or change the store, from a
// notice.
class TNewsStoreObserver {
  public:
    virtual ~TNewsStoreObserver() = default;
    // The group's headers were loaded and sorted: its sorted list and
    // poster chains are new, and its header count may have changed.
    virtual void HeadersLoaded(TNewsGroup& /*group*/) {}
    // A header's flags changed; before is what they were.
    virtual void HeaderFlagsChanged(TNewsGroup& /*group*/, THeader& /*header*/,
                                    uint32_t /*before*/) {}
    // A group was added at index (the last one).
    virtual void GroupAdded(TNewsGroup& /*group*/, int /*index*/) {}
    // The group at index is about to be deleted: it is still readable
    // during the notice and gone after it. The groups after it move up one.
    virtual void GroupRemoved(TNewsGroup& /*group*/, int /*index*/) {}
    // Groups changed their order (moved or sorted); the records stayed.
    virtual void GroupsRenumbered() {}
};

class TNewsStore {
  public:
    TNewsStore();
    ~TNewsStore();
    TNewsStore(const TNewsStore&) = delete;
    TNewsStore& operator=(const TNewsStore&) = delete;

    // Texts. Equal texts are one stored copy; Null() is the missing value.
    const char* Intern(const char* text, size_t len);
    const char* Intern(const char* text);
    const char* Null() const { return NullText; }
    TStringManager& Strings() { return *StringTable; }

    // Observers are the owner's: added and removed by it, and they must be
    // removed before they go.
    void AddObserver(TNewsStoreObserver* observer);
    void RemoveObserver(TNewsStoreObserver* observer);

    // Group table.
    TNewsGroup* AddGroup(const char* name);
    TNewsGroup* GetGroup(int index);
    TNewsGroup* FindGroup(const char* name);
    int IndexOfGroup(const char* name) const;
    int IndexOf(const TNewsGroup* group) const;
    void DeleteGroup(int index);
    void MoveGroupUp(int index);
    void MoveGroupDown(int index);
    void SortGroups();
    void SetEnabled(int index, bool enabled);
    bool IsEnabled(int index);
    int GroupCount() const { return static_cast<int>(Order.size()); }
    TNewsGroup& AllGroup() { return AllGroups; }
    int HighestWrittenIndex = 0;

    // Header store.
    THeader* NewHeader();
    void CreateHash(TNewsGroup* group);
    THeader* FindOrAddHeader(TNewsGroup* group, TArticleNo number);
    void AddFieldLine(TNewsGroup* group, THeaderField kind, const char* line);
    void AddOverviewLine(TNewsGroup* group, const char* line);
    // Number order, and per poster: posts by their earliest date, then the
    // subject of their first part, then their lowest number; within a post
    // the parts by the part counter of the subject (see the .cpp). Ends a
    // load of the group: observers hear HeadersLoaded.
    void SortHeaders(TNewsGroup* group);
    // Whether next is a later part of the same post as header: same poster,
    // subjects equal but for the part number, and a higher part number (a
    // lower or equal one starts a repost).
    static bool LaterPartOfPost(const THeader* header, const THeader* next);
    // Whether two headers are parts of one post; a header is of its own
    // post when its subject has a part counter.
    static bool SamePost(const THeader* a, const THeader* b);
    // The "(n/m)" or "[n/m]" counter of a header's subject.
    static TPartCounter PartOf(const THeader* header);
    // The subject without the digits of its part number: the same for
    // every part of a post. Empty when the subject counts no parts.
    static std::string PostName(const THeader* header);
    // The header of the next part of header's post (among the post's parts
    // and their copies in the poster's chain), one not yet handled when
    // there is one; null when that part is not there, or header's subject
    // counts no parts.
    static THeader* NextPartOfPost(const THeader* header);
    // Whether header is a copy of a part of its post that another copy
    // already dealt with.
    static bool RepeatsHandledPart(const THeader* header);
    // "parts 2-3 of 3, missing 1": what the store holds of header's post.
    static std::string DescribePost(const THeader* header);
    // Sets and clears bits of a stored header of group; observers hear of a
    // change. Cheap when nothing changes or nobody listens: the walk calls
    // it for every header.
    void SetFlags(TNewsGroup& group, THeader& header, uint32_t set, uint32_t clear = 0) {
        const uint32_t before = header.Flags;
        header.Flags = (before & ~clear) | set;
        if (header.Flags != before && !Observers.empty()) NotifyFlagsChanged(group, header, before);
    }
    // Handled below the group's pointer, not handled from it on.
    void ApplyPointer(TNewsGroup* group);
    const THeaderStats& Stats() const { return Statistics; }
    // Bytes the last sort used for its scratch, which it released at its end.
    size_t SortScratchBytes() const;

  private:
    struct TSortItem;
    struct TPostKey;
    struct TPostRun;
    // Text copies for the string table: packed in large chunks, freed with
    // the store, instead of one heap block per interned text.
    struct TTextArena {
        std::vector<std::unique_ptr<char[]>> Chunks;
        char* Next = nullptr;
        size_t Left = 0;
        char* Copy(const char* text, size_t len);
    };
    static char* ArenaCopy(const char* text, size_t len, void* arena);
    static void ArenaRelease(char* text, void* arena);
    void SortInto(TNewsGroup* group);
    void LinkPosterChains(size_t n);
    void NotifyFlagsChanged(TNewsGroup& group, THeader& header, uint32_t before);
    void NotifyRenumbered();

    // Interns and counts the bytes (len, or counted when given) of a text
    // that was not yet stored.
    const char* InternCounted(const char* text, size_t len, uint64_t* counter, size_t counted = 0);
    // The leading article number of a header line, noted as loaded; 0 or
    // less when the line has none. rest points past the number.
    TArticleNo LineNumber(TNewsGroup* group, const char* line, const char** rest);
    const char* CrossPostText(const char* value, size_t len);

    TTextArena Texts;  // before the table: the table gives its texts back here
    std::unique_ptr<TStringManager> StringTable;
    const char* NullText = nullptr;
    // Each group in its own allocation, so that it never moves; Order is
    // the table's order, which the commands change.
    std::vector<std::unique_ptr<TNewsGroup>> GroupRecords;
    std::vector<TNewsGroup*> Order;
    TNewsGroup AllGroups{};
    std::vector<TNewsStoreObserver*> Observers;
    THeader* HeaderFreeList = nullptr;
    std::vector<std::unique_ptr<THeader[]>> HeaderBlocks;
    std::vector<std::unique_ptr<THeader*[]>> Hashes;
    // Sort scratch, released when the sort ends.
    std::vector<TSortItem> SortItems;
    std::vector<TSortItem> PostOrder;
    std::vector<uint32_t> KeySlots;
    std::vector<TPostKey> PostKeys;
    std::vector<TPostRun> PostRuns;
    size_t LastScratchBytes = 0;
    THeaderStats Statistics;
};

}  // namespace zorvex
