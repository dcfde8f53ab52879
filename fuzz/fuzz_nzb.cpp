// Any bytes as an NZB: the reader must refuse or read, never crash; what it
// reads must survive the writer and read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "extras/nzb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    zorvex::TNzb nzb;
    std::string error;
    if (!zorvex::ReadNzb(bytes, &nzb, &error)) {
        if (error.empty()) std::abort();
        return 0;
    }
    for (const zorvex::TNzbFile& file : nzb.Files) zorvex::NzbFileName(file);
    // Read texts are UTF-8 and their message-ids valid, so the way back is exact.
    zorvex::TNzb back;
    if (!zorvex::ReadNzb(zorvex::WriteNzb(nzb), &back, &error)) std::abort();
    nzb.Warnings.clear();
    if (!(back == nzb)) std::abort();
    return 0;
}
