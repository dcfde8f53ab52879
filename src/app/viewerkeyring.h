// viewerkeyring: the viewer and the catalogs read pictures enciphered with
// the program's file cipher. The picture windows also keep the keys the
// user typed, for the rest of the session.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image/source.h"

namespace zorvex {

class TViewerKeyring final : public TPictureKeyring {
  public:
    std::unique_ptr<TPictureCipher> CipherFor(std::string_view key) override;

    // The window's thread only (the loader threads call CipherFor alone).
    // A key given again moves to the front: the newest is tried first.
    void Remember(std::string_view key);
    const std::vector<std::string>& Known() const { return Keys; }

  private:
    std::vector<std::string> Keys;  // newest first, no empty key
};

}  // namespace zorvex
