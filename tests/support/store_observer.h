// A store observer for tests: each notice as one line, in order, such as
// "loaded a.b", "flags a.b #3 0->9", "added c.d @2", "removed c.d @1" or
// "renumbered".
#pragma once

#include <string>
#include <vector>

#include "nntp/newsstore.h"

namespace zorvex::test {

class TRecordingStoreObserver final : public TNewsStoreObserver {
  public:
    explicit TRecordingStoreObserver(TNewsStore& store) : Store(store) { Store.AddObserver(this); }
    ~TRecordingStoreObserver() override { Store.RemoveObserver(this); }
    TRecordingStoreObserver(const TRecordingStoreObserver&) = delete;
    TRecordingStoreObserver& operator=(const TRecordingStoreObserver&) = delete;

    void HeadersLoaded(TNewsGroup& group) override {
        Notices.push_back("loaded " + std::string(group.Name));
    }
    void HeaderFlagsChanged(TNewsGroup& group, THeader& header, uint32_t before) override {
        Notices.push_back("flags " + std::string(group.Name) + " #" +
                          std::to_string(header.Number) + " " + std::to_string(before) + "->" +
                          std::to_string(header.Flags));
    }
    void GroupAdded(TNewsGroup& group, int index) override {
        Notices.push_back("added " + std::string(group.Name) + " @" + std::to_string(index));
    }
    void GroupRemoved(TNewsGroup& group, int index) override {
        // The record is still there to read, and still at its index.
        const bool inPlace = Store.GetGroup(index) == &group;
        Notices.push_back("removed " + std::string(group.Name) + " @" + std::to_string(index) +
                          (inPlace ? "" : " (not in place)"));
    }
    void GroupsRenumbered() override { Notices.push_back("renumbered"); }

    // The notices so far, which are then forgotten.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(Notices);
        return out;
    }

  private:
    TNewsStore& Store;
    std::vector<std::string> Notices;
};

}  // namespace zorvex::test
