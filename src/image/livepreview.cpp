#include "image/livepreview.h"

#include <algorithm>
#include <string>
#include <utility>

namespace zorvex {

void TLivePreview::FileOpened(const TOpenedFile& file) {
    // A file opened while another is shown ends that one first.
    if (Showing) FileClosed(0);
    int width = 0, height = 0;
    if (!file.NewPicture || !Pane.PicturePane(&width, &height)) return;
    std::swap(Slots.Current, Slots.Previous);
    Preview.Start(Slots.Current, std::string(file.Path), width, height);
    Pane.PictureChanged(Slots.Current);
    Waiting.clear();
    Waiting.reserve(PREVIEW_BUFFER_SIZE);
    Showing = true;
}

void TLivePreview::Feed() {
    size_t taken = std::min(Preview.Feed(Waiting.data(), Waiting.size()), Waiting.size());
    Waiting.erase(Waiting.begin(), Waiting.begin() + static_cast<std::ptrdiff_t>(taken));
    Pane.PictureChanged(Slots.Current);
}

void TLivePreview::FileBytes(const uint8_t* bytes, size_t length, bool) {
    if (!Showing) return;
    // The preview reads in steps of the buffer; what does not fit after a
    // step is not shown (the file on disk has it all).
    if (length >= PREVIEW_BUFFER_SIZE - Waiting.size()) Feed();
    if (length <= PREVIEW_BUFFER_SIZE - Waiting.size())
        Waiting.insert(Waiting.end(), bytes, bytes + length);
}

void TLivePreview::FileClosed(int64_t) {
    if (!Showing) return;
    if (!Waiting.empty()) Feed();
    Preview.Finish();
    Pane.PictureChanged(Slots.Current);
    Showing = false;
    Waiting.clear();
}

}  // namespace zorvex
