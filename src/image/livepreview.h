// livepreview: the JPEG being received, drawn into the Current image slot
// as its bytes arrive. It listens to the decoder's files; the slots swap
// when a new picture starts, so Previous keeps the picture before it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/picture.h"
#include "image/preview.h"
#include "nntp/articlesink.h"

namespace zorvex {

// Bytes the decoder has given and the preview not yet taken wait here.
constexpr size_t PREVIEW_BUFFER_SIZE = 2048;

// Where the picture being received is shown.
class TPicturePane {
  public:
    virtual ~TPicturePane() = default;
    // The pane's size; false without one (then no picture is decoded for it).
    virtual bool PicturePane(int* width, int* height) = 0;
    // The Current slot's picture changed (more rows, or a new one).
    virtual void PictureChanged(const TPicture& picture) = 0;
};

// The two image slots: the picture being received and the one before it.
struct TImageSlots {
    TPicture Current;
    TPicture Previous;
};

class TLivePreview final : public TArticleListener {
  public:
    TLivePreview(TImageSlots& slots, TPicturePane& pane) : Slots(slots), Pane(pane) {}

    void ArticleReady(const TArticleStart&) override {}
    void HeaderLine(std::string_view) override {}
    void BodyLine(std::string_view) override {}
    void TextLine(std::string_view) override {}
    void CodeLine(std::string_view) override {}
    void FileOpened(const TOpenedFile& file) override;
    void FileBytes(const uint8_t* bytes, size_t length, bool encoded) override;
    void FileClosed(int64_t length) override;

    bool Active() const { return Showing; }

  private:
    // Hands the waiting bytes to the preview and keeps what it left.
    void Feed();

    TImageSlots& Slots;
    TPicturePane& Pane;
    TJpegPreview Preview;
    bool Showing = false;
    std::vector<uint8_t> Waiting;
};

}  // namespace zorvex
