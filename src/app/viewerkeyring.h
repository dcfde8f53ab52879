// viewerkeyring: the viewer and the catalogs read pictures enciphered with
// the program's file cipher.
#pragma once

#include <memory>
#include <string_view>

#include "image/source.h"

namespace zorvex {

class TViewerKeyring final : public TPictureKeyring {
  public:
    std::unique_ptr<TPictureCipher> CipherFor(std::string_view key) override;
};

}  // namespace zorvex
