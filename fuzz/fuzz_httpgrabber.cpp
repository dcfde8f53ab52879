// Any bytes as httpgrab.lst and as an article line. Loading and grabbing
// never crash; the list saved reads back to the same list (a save and a
// load are each other's inverse, whatever order the table keeps), and no
// markup from the bytes reaches the page unescaped.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "extras/httpgrabber.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zorvex::THttpGrabber first("/nonexistent/l", "/nonexistent/p");
    first.LoadText(text);
    first.Grab(text, "alt.fuzz", 1234);
    for (const std::string& key : zorvex::FindUrlKeys(text))
        Check(key.find_first_of(" \t\r\n\")") == std::string::npos);
    const std::string saved = first.ListText();

    zorvex::THttpGrabber second("/nonexistent/l", "/nonexistent/p");
    second.LoadText(saved);
    Check(second.Count() == first.Count());
    Check(second.ListText() == saved);

    // Every '<' of the page is one of its own tags.
    const std::string page = first.Page();
    for (size_t at = page.find('<'); at != std::string::npos; at = page.find('<', at + 1)) {
        std::string_view tag = std::string_view(page).substr(at + 1);
        Check(tag.starts_with("HTML>") || tag.starts_with("HEAD>") || tag.starts_with("TITLE>") ||
              tag.starts_with("/") || tag.starts_with("BODY>") || tag.starts_with("H1>") ||
              tag.starts_with("P>") || tag.starts_with("HR>") || tag.starts_with("TABLE ") ||
              tag.starts_with("CAPTION>") || tag.starts_with("TR>") || tag.starts_with("TD>") ||
              tag.starts_with("A HREF=\""));
    }
    return 0;
}
