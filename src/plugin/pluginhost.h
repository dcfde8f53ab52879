// pluginhost: the plug-in libraries named in the settings, loaded once at
// start-up and called, most recently loaded first, with what the run sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "plugin/plugins.h"
#include "zorvex/plugin.h"

namespace zorvex {

// One library's entry points, each null when the library lacks it.
struct TPlugInEntryPoints {
#define ZORVEX_PLUGIN_FIELD(name, ret, params, args) T##name name = nullptr;
    ZORVEX_PLUGIN_ENTRY_POINTS(ZORVEX_PLUGIN_FIELD)
#undef ZORVEX_PLUGIN_FIELD
};

// The names the host looks up in each library, in the table's order.
inline constexpr const char* PlugInEntryPointNames[] = {
#define ZORVEX_PLUGIN_NAME(name, ret, params, args) #name,
    ZORVEX_PLUGIN_ENTRY_POINTS(ZORVEX_PLUGIN_NAME)
#undef ZORVEX_PLUGIN_NAME
};

// A library that cannot be used is shown in a box: its caption and text.
using TPlugInErrorBox = std::function<void(const std::string& caption, const std::string& text)>;

class TPlugInHost final : public TPlugIns {
  public:
    TPlugInHost() = default;
    // Shuts down what is still loaded.
    ~TPlugInHost() override;
    TPlugInHost(const TPlugInHost&) = delete;
    TPlugInHost& operator=(const TPlugInHost&) = delete;

    // Loads each name that is not empty, in order; a name without '/' is
    // looked for in homeDir first, then by the system's search. A library
    // that cannot be loaded is shown and skipped; one without
    // PlugInInitialize is shown and used all the same.
    void Load(const std::vector<std::string>& names, const std::string& homeDir,
              const TPlugInErrorBox& box);
    // PlugInInitialize of each, once all are loaded.
    void Initialize();
    // PlugInShutdown of each, then each is unloaded; later calls reach none.
    void Shutdown();

    size_t Count() const { return List.size(); }
    // The paths the libraries were loaded from, in calling order.
    std::vector<std::string> LoadedPaths() const;

    // The names of the entry points the library at index (in calling order)
    // exports, in the table's order.
    std::vector<std::string> EntryPointsOf(size_t index) const;

  private:
    struct TPlugIn {
        void* Handle = nullptr;
        std::string Path;
        TPlugInEntryPoints Entries;
    };

    void LoadOne(const std::string& name, const std::string& homeDir, const TPlugInErrorBox& box);
    // Gives the event to each library that has its entry point, in order:
    // invoke(fn) calls the entry fn with the event's arguments. An answer
    // other than zero ends the question; the libraries after it are not
    // asked.
    template <typename F, typename Invoke>
    auto Call(F TPlugInEntryPoints::*entry, const Invoke& invoke) {
        using R = std::invoke_result_t<const Invoke&, F>;
        if constexpr (std::is_void_v<R>) {
            for (const TPlugIn& p : List)
                if (F fn = p.Entries.*entry) invoke(fn);
        } else {
            for (const TPlugIn& p : List)
                if (F fn = p.Entries.*entry)
                    if (R answer = invoke(fn); answer != 0) return answer;
            return R();
        }
    }

#define ZORVEX_PLUGIN_EVENT(name, ret, params, args) ret name params override;
    ZORVEX_PLUGIN_EVENTS(ZORVEX_PLUGIN_EVENT)
#undef ZORVEX_PLUGIN_EVENT

    std::vector<TPlugIn> List;  // the most recently loaded first
};

// Why a library could not be loaded, as the box says it: "File not found",
// "Path not found" or "LoadLibrary() error %ld" with the loader's reason.
// path is what was loaded; reason is the loader's text.
std::string PlugInLoadError(const std::string& path, const std::string& reason);

}  // namespace zorvex
