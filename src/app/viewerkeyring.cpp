#include "app/viewerkeyring.h"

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

}  // namespace zorvex
