// Reading the coordinator's records the way its receiver would, without the
// program's own decoder: little-endian words and NUL-terminated fields at
// fixed offsets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvex::test {

inline uint32_t WordAt(std::string_view bytes, size_t at) {
    uint32_t value = 0;
    for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

// The text of a field; "<unterminated>" when no NUL ends it in size bytes.
inline std::string FieldAt(std::string_view bytes, size_t at, size_t size) {
    if (at >= bytes.size()) return "<outside>";
    const std::string_view field = bytes.substr(at, size);
    const size_t nul = field.find('\0');
    if (nul == std::string_view::npos) return "<unterminated>";
    return std::string(field.substr(0, nul));
}

// Whether bytes [from, to) are all zero.
inline bool ZeroBetween(std::string_view bytes, size_t from, size_t to) {
    if (to > bytes.size()) return false;
    for (size_t i = from; i < to; ++i)
        if (bytes[i] != '\0') return false;
    return true;
}

// Whether every byte of a field after its text's NUL is zero.
inline bool FieldZeroFilled(std::string_view bytes, size_t at, size_t size) {
    const size_t nul = bytes.substr(at, size).find('\0');
    return nul != std::string_view::npos && ZeroBetween(bytes, at + nul, at + size);
}

inline std::string Word(uint32_t value) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((value >> (8 * i)) & 0xFF);
    return out;
}

}  // namespace zorvex::test
