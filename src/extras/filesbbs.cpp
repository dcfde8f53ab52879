#include "extras/filesbbs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "library/fileio.h"
#include "library/format.h"

namespace zorvex {

namespace {

// Subjects may hold a tab; a blank keeps the words apart.
char SubjectByte(char c) {
    return c == '\t' ? ' ' : c;
}

std::tm FallbackDate() {
    std::tm date{};
    date.tm_year = 80;
    date.tm_mon = 0;
    date.tm_mday = 1;
    return date;
}

}  // namespace

std::string FilesBbsPath(std::string_view listingName, std::string_view directory) {
    if (listingName.find('/') != std::string_view::npos) return std::string(listingName);
    return std::string(directory) + std::string(listingName);
}

std::tm ListingDate(const THeader* header) {
    // The store keeps 0 for a date it could not read.
    if (!header || header->Date == 0) return FallbackDate();
    const time_t when = static_cast<time_t>(header->Date);
    std::tm date{};
    if (!localtime_r(&when, &date)) return FallbackDate();
    return date;
}

std::string ListingText(std::string_view text, char replacement) {
    std::string out(text);
    for (char& c : out) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7f) c = replacement;
    }
    return out;
}

std::string FilesBbsLine(int format, std::string_view name, int64_t size, const std::tm& date,
                         std::string_view subject) {
    // '_' in a name, as the name cleaner puts it for the same bytes.
    const std::string n = ListingText(name, '_');
    std::string s(subject);
    for (char& c : s) c = SubjectByte(c);
    s = ListingText(s, '?');
    switch (format) {
        case 1:
            return Format("%s %s\n", n.c_str(), s.c_str());
        case 2:
            return Format("%-12s %s\n", n.c_str(), s.c_str());
        case 3:
            return Format("%s [0] %s\n", n.c_str(), s.c_str());
        case 4:
            return Format("%-12s [0]  %s\n", n.c_str(), s.c_str());
        case 5: {
            int year = date.tm_year;
            if (year >= 100) year -= 100;
            return Format("%-12s%9lld  %02d/%02d/%02d  %s\n", n.c_str(),
                          static_cast<long long>(size), date.tm_mon + 1, date.tm_mday, year,
                          s.c_str());
        }
        default:
            return std::string();
    }
}

bool TFilesBbs::List(const TListedFile& file, std::string* note) {
    if (Options.Format <= FBBS_FORMAT_NONE) return false;
    const char* subject = file.Header && file.Header->Subject ? file.Header->Subject : "";
    const std::string line =
        FilesBbsLine(Options.Format, file.Name, file.Size, ListingDate(file.Header), subject);
    if (line.empty()) return false;

    const std::string path = FilesBbsPath(Options.Name, file.Directory);
    // A listing inside the download tree is opened as the downloads are,
    // never through a link; one the user named may be a link.
    const bool inTree = Options.Name.find('/') == std::string::npos;
    int flags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (inTree) flags |= O_NOFOLLOW;
    bool written = false;
    int error = EINVAL;
    if (!path.empty() && path.find('\0') == std::string::npos) {
        TFd fd(open(path.c_str(), flags, 0666));
        struct stat before {};
        if (fd.Get() < 0 || fstat(fd.Get(), &before) != 0) {
            error = errno;
        } else if (!WriteAll(fd.Get(), line.data(), line.size())) {
            // One write, so that copies of the program sharing a listing do
            // not mix their lines; a part of one that landed is taken back,
            // or the next line would run on from it.
            error = errno;
            if (S_ISREG(before.st_mode)) (void)!ftruncate(fd.Get(), before.st_size);
        } else if (!fd.Close()) {
            error = errno;
        } else {
            written = true;
        }
    }
    if (written) {
        Failing.erase(path);
        return true;
    }
    if (Failing.insert(path).second && note)
        *note = Format(
            "Unable to write the file listing %s (%s): files are left out of it until it can be "
            "written",
            path.c_str(), std::strerror(error));
    return false;
}

}  // namespace zorvex
