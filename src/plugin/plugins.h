// plugins: what the plug-in libraries are told during a run, and the one
// thing they decide, a veto over a header. The run calls the C++ side; each
// call becomes the event of the same name in zorvex/plugin.h's table, with
// the texts and records the libraries take. TPlugInHost loads the libraries
// and answers those events; without it nothing is loaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nntp/records.h"
#include "zorvex/plugin.h"

namespace zorvex {

class TPlugIns {
  public:
    virtual ~TPlugIns() = default;
    // The connection to the server was made, or closed: host as the
    // settings give it; the libraries get PlugInHostName(host).
    void Connect(std::string_view host);
    void Disconnect(std::string_view host);
    // The client entered a group.
    void NewGroup(const TNewsGroup& group);
    // Asked for each header the list, dupe and mask checks accepted, before
    // the hand-marked and line-count checks; true when a plug-in rejects it.
    bool HeaderVetoed(const THeader& header);
    // The server starts sending an article.
    void MessageReady(std::string_view messageId);
    void HeaderLine(std::string_view line);
    // A body line while no file is decoded, and one while a file is.
    void TextLine(std::string_view line);
    void CodeLine(std::string_view line);
    // A uu/xx/yEnc file: its path when opened, its decoded bytes, and its
    // length when closed (0 when none was open).
    void File(std::string_view path);
    void FileBuffer(const uint8_t* bytes, size_t length);
    void FileDone(int64_t length);

  protected:
    // The events as the libraries take them, one for each line of the table.
#define ZORVEX_PLUGIN_EVENT(name, ret, params, args) virtual ret name params = 0;
    ZORVEX_PLUGIN_EVENTS(ZORVEX_PLUGIN_EVENT)
#undef ZORVEX_PLUGIN_EVENT

  private:
    // The text as a C string for the call (lines arrive without a NUL).
    const char* CText(std::string_view text);

    std::string Text;
};

// Every event does nothing; a header is never vetoed.
class TNoPlugInsLoaded : public TPlugIns {
  public:
    static TNoPlugInsLoaded& Instance() {
        static TNoPlugInsLoaded none;
        return none;
    }

  protected:
#define ZORVEX_PLUGIN_NOTHING(name, ret, params, args) \
    ret name params override {                         \
        Unused args;                                   \
        return ret();                                  \
    }
    ZORVEX_PLUGIN_EVENTS(ZORVEX_PLUGIN_NOTHING)
#undef ZORVEX_PLUGIN_NOTHING

  private:
    template <typename... A>
    static void Unused(const A&...) {}
};

// The server's name as plug-ins are told it: the [connection] host without
// its port, and an IPv6 literal without its brackets.
std::string_view PlugInHostName(std::string_view host);

}  // namespace zorvex
