/*
 * Gives each picture loader its own file-cipher object per key, with its own copy of the key and
 * its own crypt state, and keeps the session's typed keys newest first.
 */
#include "app/viewerkeyring.h"

#include <algorithm>

#include "decode/crypt.h"

namespace zorvex {

namespace {

class TFileCipher final : public TPictureCipher {
  public:
    explicit TFileCipher(std::string_view key) : Key(key) {}
    int ReadHeader(const uint8_t* bytes, size_t count) override {
        return CryptReadHeader(State, Key, bytes, count);
    }
    void Decrypt(uint8_t* bytes, size_t count) override { CryptDecrypt(State, bytes, count); }

  private:
    std::string Key;
    CryptState State;
};

}  // namespace

std::unique_ptr<TPictureCipher> TViewerKeyring::CipherFor(std::string_view key) {
    return std::make_unique<TFileCipher>(key);
}

void TViewerKeyring::Remember(std::string_view key) {
    if (key.empty()) return;
    // Removing any earlier copy first keeps each key once: remembering B in [A, B] gives [B, A].
    Keys.erase(std::remove(Keys.begin(), Keys.end(), key), Keys.end());
    Keys.insert(Keys.begin(), std::string(key));
}

}  // namespace zorvex
