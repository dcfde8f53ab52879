/*
 * Turns argv and the settings file's [switches] section into one TStartup. PrepareStartup parses
 * the command line once so that "-i" can choose the settings file, then loads that file's switch
 * defaults, then parses again so that every switch given on the command line overrides its INI
 * value. Command-line switches only turn flags on, apart from "-noabout", and a bare word becomes
 * ExtraArgument.
 */
#include "app/startup.h"

#include <unistd.h>

#include <climits>

#include "dupe/coordclient.h"
#include "library/ascii.h"
#include "library/profile.h"

namespace zorvex {

const TSwitchInfo SWITCHES[NUM_SWITCHES] = {
    {"-h", "Print usage information"},
    {"-i", "Specify INI filename -i xxx"},
    {"-auto", "Automatic Start"},
    {"-noabout", "Omit about dialog"},
    {"-autoexit", "Automatic Exit"},
    {"-diag", "Diagnostic Log"},
    {"-autocat", "Automatic Catalog Generation"},
    {"-autorestart", "Automatic Restart"},
    {"-minimize", "Minimize to Taskbar"},
    {"-autoshrink", "Automatically shrink to taskbar"},
    {"-noresize", "Disable resizable window"},
    {"-nzbout", "Write the articles fetched as an NZB"},
};

namespace {

// Returns the word's index in SWITCHES, or -1. ParseCommandLine chooses its case by this index, so
// the table order and those cases must change together.
int FindSwitch(std::string_view word) {
    for (int i = 0; i < NUM_SWITCHES; ++i)
        if (EqualsIgnoringCase(word, SWITCHES[i].Word)) return i;
    return -1;
}

// A file named on the command line: a bare name is in the home directory.
std::string FromHome(const TStartup& startup, std::string_view name) {
    // A name holding any slash is kept as given, even a relative one. With HomeDir "/home/u",
    // "a.ini" becomes "/home/u/a.ini", but "etc/a.ini" stays "etc/a.ini".
    return name.find('/') != std::string_view::npos ? std::string(name)
                                                    : startup.HomeDir + "/" + std::string(name);
}

}  // namespace

void ParseCommandLine(int argc, const char* const* argv, TStartup& startup) {
    TStartupSwitches& sw = startup.Switches;
    // The flag each switch turns on, in table order; null for the others.
    int* flags[NUM_SWITCHES] = {nullptr,        nullptr,           &sw.Autostart, nullptr,
                                &sw.Autoexit,   &sw.DiagnosticLog, &sw.Autocat,   &sw.Autorestart,
                                &sw.MinTaskbar, &sw.Autoshrink,    &sw.NoResize,  nullptr};
    for (int i = 1; i < argc; ++i) {
        std::string_view word = argv[i] ? argv[i] : "";
        if (word == "--help") {
            startup.HelpAsked = true;
            continue;
        }
        switch (int n = FindSwitch(word); n) {
            case -1:
                // Unknown words starting with '/' or '-' are ignored. Among the other bare words,
                // the last one wins.
                if (!word.empty() && word[0] != '/' && word[0] != '-')
                    startup.ExtraArgument = std::string(word);
                break;
            case 0:
                startup.HelpAsked = true;
                break;
            case 1:
                // A missing or empty file word leaves the setting unchanged and is not consumed.
                if (i + 1 < argc && argv[i + 1] && *argv[i + 1])
                    startup.SettingsPath = FromHome(startup, argv[++i]);
                break;
            case 3:
                sw.About = 0;
                break;
            case 11:
                if (i + 1 < argc && argv[i + 1] && *argv[i + 1])
                    startup.NzbOutPath = FromHome(startup, argv[++i]);
                break;
            default:
                *flags[n] = 1;
                break;
        }
    }
}

void ReadSwitchDefaults(const TProfile& profile, TStartupSwitches& sw) {
    // These overwrite whatever the first command-line pass set, which is why PrepareStartup parses
    // the command line again afterwards.
    sw.About = profile.GetInt("switches", "about", 1);
    sw.Autostart = profile.GetInt("switches", "autostart", 0);
    sw.Autoexit = profile.GetInt("switches", "autoexit", 0);
    sw.Autocat = profile.GetInt("switches", "autocat", 0);
    sw.DiagnosticLog = profile.GetInt("switches", "diagnosticlog", 0);
    sw.Autorestart = profile.GetInt("switches", "autorestart", 0);
    sw.MinTaskbar = profile.GetInt("switches", "mintaskbar", 0);
    sw.Autoshrink = profile.GetInt("switches", "autoshrink", 0);
    sw.NoResize = profile.GetInt("switches", "noresize", 0);
}

std::string WorkingDirectory() {
    char path[PATH_MAX];
    if (getcwd(path, sizeof path) == nullptr) return ".";
    return path;
}

TStartup PrepareStartup(int argc, const char* const* argv, std::string homeDir) {
    TStartup startup;
    startup.HomeDir = std::move(homeDir);
    startup.CoordinatorDir = CoordinatorDirectory();
    // This first pass matters only for "-i": SettingsPath must be known before the profile is
    // loaded.
    ParseCommandLine(argc, argv, startup);
    // An unreadable file gives the defaults here; the settings load reports it.
    TProfile profile;
    profile.Load(startup.SettingsPath);
    ReadSwitchDefaults(profile, startup.Switches);
    startup.ExtraArgument.clear();
    // Parsing again gives each command-line switch precedence over its INI value; SettingsPath and
    // NzbOutPath come out the same as in the first pass.
    ParseCommandLine(argc, argv, startup);
    // This is applied after both sources, so no mix of INI values and switches can start minimised
    // without automatic start.
    if (startup.Switches.MinTaskbar) startup.Switches.Autostart = 1;
    return startup;
}

std::string UsageText(std::string_view program) {
    std::string text = "usage: " + std::string(program) + " [switches]\n";
    for (const TSwitchInfo& s : SWITCHES) {
        std::string word = s.Word;
        if (word == "-i" || word == "-nzbout") word += " FILE";
        // Pads the word to a 14-column help column, with at least one space. "-i FILE" (7 chars)
        // gets 7 spaces, and "-autorestart" (12 chars) gets 2.
        text +=
            "  " + word + std::string(word.size() < 14 ? 14 - word.size() : 1, ' ') + s.Help + "\n";
    }
    return text;
}

}  // namespace zorvex
