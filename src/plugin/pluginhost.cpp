/*
 * Loads the shared libraries the user names, resolves each known entry point by name into a
 * per-library table, and forwards events to them through methods generated from the event list.
 * Load tries the home directory for bare names and reports any library that fails to open through
 * the error box, with a message built by PlugInLoadError. The list keeps the last loaded library
 * first. Initialize tells every library; Shutdown, also run by the destructor, unlists, tells and
 * closes each in turn.
 */
#include "plugin/pluginhost.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "library/format.h"

namespace zorvex {

namespace {

bool Exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

template <typename F>
F Entry(void* handle, const char* name) {
    // POSIX guarantees that a data pointer from dlsym converts to a
    // function pointer.
    return reinterpret_cast<F>(::dlsym(handle, name));
}

}  // namespace

// Only names containing a slash are checked on disk. For "/opt/x/a.so" missing, an existing /opt/x
// gives "File not found" and a missing one "Path not found". Bare names rely on the loader's own
// text.
std::string PlugInLoadError(const std::string& path, const std::string& reason) {
    if (path.find('/') != std::string::npos) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOTDIR) return "Path not found";
            if (errno == ENOENT) {
                size_t slash = path.find_last_of('/');
                // A library directly under the root, such as "/a.so", has its slash at 0, so the
                // directory checked is "/" rather than an empty string.
                std::string dir = slash == 0 ? "/" : path.substr(0, slash);
                return IsDirectory(dir) ? "File not found" : "Path not found";
            }
        }
    } else if (reason.find("No such file or directory") != std::string::npos) {
        return "File not found";
    }
    // The code stays ENOEXEC unless the path is a directory or exists but cannot be read.
    long code = ENOEXEC;
    if (IsDirectory(path))
        code = EISDIR;
    else if (Exists(path) && ::access(path.c_str(), R_OK) != 0)
        code = EACCES;
    // The loader names the path first; the box's caption has it already.
    std::string why = reason;
    // For path "a.so" and reason "a.so: bad ELF", only "bad ELF" is kept.
    if (why.compare(0, path.size() + 2, path + ": ") == 0) why.erase(0, path.size() + 2);
    return Format("LoadLibrary() error %ld (%s)", code, why.c_str());
}

TPlugInHost::~TPlugInHost() {
    Shutdown();
}

void TPlugInHost::Load(const std::vector<std::string>& names, const std::string& homeDir,
                       const TPlugInErrorBox& box) {
    for (const std::string& name : names)
        if (!name.empty()) LoadOne(name, homeDir, box);
}

void TPlugInHost::LoadOne(const std::string& name, const std::string& homeDir,
                          const TPlugInErrorBox& box) {
    std::string path = name;
    // A bare name with no copy in homeDir is passed to dlopen unchanged, which then searches its
    // own library path.
    if (name.find('/') == std::string::npos && !homeDir.empty()) {
        std::string inHome = homeDir + "/" + name;
        if (Exists(inHome)) path = inHome;
    }
    // Every symbol resolved now: a library that cannot link fails here,
    // not in the middle of a download.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* reason = ::dlerror();
        box("PlugIn Error: " + name, PlugInLoadError(path, reason ? reason : "unknown error"));
        return;
    }
    TPlugIn p;
    p.Handle = handle;
    p.Path = path;
#define ZORVEX_PLUGIN_LOOK_UP(name, ret, params, args) \
    p.Entries.name = Entry<T##name>(handle, #name);
    ZORVEX_PLUGIN_ENTRY_POINTS(ZORVEX_PLUGIN_LOOK_UP)
#undef ZORVEX_PLUGIN_LOOK_UP
    if (!p.Entries.PlugInInitialize) box(name, "Could not link PlugInInitialize");
    // Because each library goes to the front, later libraries are initialized and shut down before
    // earlier ones, and index 0 in EntryPointsOf is the most recent.
    List.insert(List.begin(), std::move(p));
}

void TPlugInHost::Initialize() {
    // Every library is told, whatever the others answer.
    for (const TPlugIn& p : List)
        if (p.Entries.PlugInInitialize) p.Entries.PlugInInitialize();
}

void TPlugInHost::Shutdown() {
    // Each goes off the list before it is told, so that nothing reaches a
    // library after its shutdown, whatever it does in it.
    while (!List.empty()) {
        // A copy is taken because the erase destroys the list's element.
        TPlugIn p = List.front();
        List.erase(List.begin());
        if (p.Entries.PlugInShutdown) p.Entries.PlugInShutdown();
        ::dlclose(p.Handle);
    }
}

std::vector<std::string> TPlugInHost::LoadedPaths() const {
    std::vector<std::string> paths;
    for (const TPlugIn& p : List) paths.push_back(p.Path);
    return paths;
}

std::vector<std::string> TPlugInHost::EntryPointsOf(size_t index) const {
    std::vector<std::string> names;
    // An index past the end gives an empty list.
    if (index >= List.size()) return names;
    const TPlugInEntryPoints& entries = List[index].Entries;
#define ZORVEX_PLUGIN_IF_LINKED(name, ret, params, args) \
    if (entries.name) names.push_back(#name);
    ZORVEX_PLUGIN_ENTRY_POINTS(ZORVEX_PLUGIN_IF_LINKED)
#undef ZORVEX_PLUGIN_IF_LINKED
    return names;
}

#define ZORVEX_PLUGIN_CALL(name, ret, params, args)                                  \
    ret TPlugInHost::name params {                                                   \
        return Call(&TPlugInEntryPoints::name, [&](T##name fn) { return fn args; }); \
    }
ZORVEX_PLUGIN_EVENTS(ZORVEX_PLUGIN_CALL)
#undef ZORVEX_PLUGIN_CALL

}  // namespace zorvex
