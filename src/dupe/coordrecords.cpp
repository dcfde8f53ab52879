/*
 * Turns the coordinator's records into fixed-size byte strings and back, and builds a dupe record
 * from an article header. Each encoder starts from a zero-filled string of the record's exact size
 * and writes integers with PutU32 and texts with PutText at the offsets the header gives, so any
 * byte not written stays zero. Each decoder first insists on the exact size, then checks the
 * enumerated fields and the pid, then the texts. It fills a local record and assigns it to the
 * caller only when every check passed, so a refused datagram leaves the caller's record as it was.
 */
#include "dupe/coordrecords.h"

#include <cstring>
#include <limits>

#include "dupe/dupetable.h"
#include "library/format.h"
#include "nntp/records.h"

namespace zorvex {
namespace {

// Least significant byte first: 0x01020304 written at at gives the bytes 04 03 02 01. The caller
// keeps at + 4 within out.
void PutU32(std::string& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The unsigned char cast matters: without it a byte such as 0xFF would sign-extend and set every
// higher bit of value.
uint32_t GetU32(std::string_view in, size_t at) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= uint32_t{static_cast<unsigned char>(in[at + i])} << (8 * i);
    return value;
}

// Only the bits are reinterpreted: the bytes FF FF FF FF read as -1.
int32_t GetI32(std::string_view in, size_t at) {
    return static_cast<int32_t>(GetU32(in, at));
}

// A field of size bytes: the text up to a NUL, cut so that its own NUL fits.
void PutText(std::string& out, size_t at, size_t size, std::string_view text) {
    // The text is cut at an embedded NUL first, so the receiver never sees the part after it.
    const size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    // At most size - 1 bytes are copied, so the field's last byte keeps the zero that the output
    // was built with. A 300-byte key in a 256-byte field keeps 255 bytes, and byte 255 is its NUL.
    text = text.substr(0, size - 1);
    std::memcpy(out.data() + at, text.data(), text.size());
}

bool GetText(std::string_view in, size_t at, size_t size, const char* name, std::string* text,
             std::string* why) {
    const std::string_view field = in.substr(at, size);
    const size_t nul = field.find('\0');
    // A field with no NUL is refused rather than read to its end; PutText always leaves one.
    if (nul == std::string_view::npos) {
        *why = Format("the %s is not terminated within its %zu bytes", name, size);
        return false;
    }
    text->assign(field.substr(0, nul));
    return true;
}

bool RightSize(std::string_view bytes, size_t size, const char* what, std::string* why) {
    // Only the exact size passes, so a record that is longer is refused just as a truncated one
    // is.
    if (bytes.size() == size) return true;
    *why = Format("%zu bytes, but %s is %zu", bytes.size(), what, size);
    return false;
}

bool ValidPid(int32_t pid, std::string* why) {
    // Zero and negative ids are refused.
    if (pid > 0) return true;
    *why = Format("process id %d is no process", pid);
    return false;
}

}  // namespace

TCoordDupe CoordDupeFor(TDupeTableId table, std::string_view key, const THeader& header,
                        TCoordOperation operation, bool touch, int32_t pid) {
    TCoordDupe d;
    d.Key.assign(key);
    // A null poster pointer is sent as DUPE_FROM_UNKNOWN and a null subject as an empty text.
    d.From = header.Poster ? header.Poster : DUPE_FROM_UNKNOWN;
    d.Subject = header.Subject ? header.Subject : "";
    const TArticleNo number = header.Number;
    // Clamped into 32 bits: -5 becomes 0 and 5000000000 becomes 4294967295.
    d.Number = number < 0 ? 0
               : number > std::numeric_limits<uint32_t>::max()
                   ? std::numeric_limits<uint32_t>::max()
                   : static_cast<uint32_t>(number);
    d.Date = header.Date;
    d.Lines = header.Lines;
    d.Flags = header.Flags;
    d.Pid = pid;
    d.Touch = touch;
    d.Table = table;
    d.Operation = operation;
    return d;
}

std::string EncodeCoordInfo(const TCoordInfo& info) {
    std::string out(COORD_INFO_SIZE, '\0');
    // The signed pid goes out as its raw bits; DecodeCoordInfo reads them back with GetI32.
    PutU32(out, COORD_INFO_PID, static_cast<uint32_t>(info.Pid));
    PutU32(out, COORD_INFO_WINDOW, info.Window);
    PutU32(out, COORD_INFO_CONNECTED, info.Connected ? 1 : 0);
    PutText(out, COORD_INFO_HOST, COORD_HOST_FIELD,
            info.Host.empty() ? std::string_view(COORD_NO_SERVER) : std::string_view(info.Host));
    return out;
}

std::string EncodeCoordLog(std::string_view line) {
    std::string out(COORD_LOG_SIZE, '\0');
    // The log line takes the whole record from offset 0, so only its first 255 bytes are sent.
    PutText(out, 0, COORD_LOG_SIZE, line);
    return out;
}

std::string EncodeCoordDupe(const TCoordDupe& d) {
    // Fields the receiver ignores, and the sender's own pointers, stay zero.
    std::string out(COORD_DUPE_SIZE, '\0');
    PutText(out, COORD_DUPE_KEY, COORD_TEXT_FIELD, d.Key);
    PutText(out, COORD_DUPE_FROM, COORD_TEXT_FIELD, d.From);
    PutText(out, COORD_DUPE_SUBJECT, COORD_TEXT_FIELD, d.Subject);
    PutU32(out, COORD_DUPE_NUMBER, d.Number);
    PutU32(out, COORD_DUPE_DATE, d.Date);
    PutU32(out, COORD_DUPE_LINES, static_cast<uint32_t>(d.Lines));
    PutU32(out, COORD_DUPE_FLAGS, d.Flags);
    PutU32(out, COORD_DUPE_PID, static_cast<uint32_t>(d.Pid));
    PutU32(out, COORD_DUPE_TOUCH, d.Touch ? 1 : 0);
    PutU32(out, COORD_DUPE_TABLE, static_cast<uint32_t>(d.Table));
    PutU32(out, COORD_DUPE_OPERATION, static_cast<uint32_t>(d.Operation));
    return out;
}

bool DecodeCoordInfo(std::string_view bytes, TCoordInfo* info, std::string* why) {
    if (!RightSize(bytes, COORD_INFO_SIZE, "an info record", why)) return false;
    TCoordInfo got;
    got.Pid = GetI32(bytes, COORD_INFO_PID);
    got.Window = GetU32(bytes, COORD_INFO_WINDOW);
    const uint32_t connected = GetU32(bytes, COORD_INFO_CONNECTED);
    // Any value other than 0 or 1 is refused, not read as true.
    if (connected > 1) {
        *why = Format("connected flag %u is neither 0 nor 1", connected);
        return false;
    }
    got.Connected = connected == 1;
    // The pid is checked after the flag, so a record with both wrong reports the flag.
    if (!ValidPid(got.Pid, why)) return false;
    if (!GetText(bytes, COORD_INFO_HOST, COORD_HOST_FIELD, "host name", &got.Host, why))
        return false;
    *info = std::move(got);
    return true;
}

bool DecodeCoordLog(std::string_view bytes, std::string* line, std::string* why) {
    if (!RightSize(bytes, COORD_LOG_SIZE, "a log record", why)) return false;
    return GetText(bytes, 0, COORD_LOG_SIZE, "log line", line, why);
}

bool DecodeCoordDupe(std::string_view bytes, TCoordDupe* dupe, std::string* why) {
    if (!RightSize(bytes, COORD_DUPE_SIZE, "a dupe record", why)) return false;
    TCoordDupe got;
    const int32_t table = GetI32(bytes, COORD_DUPE_TABLE);
    // The table is checked first, and only the two known ids pass.
    if (table != DUPE_TABLE_SUBJECTS && table != DUPE_TABLE_FILES) {
        *why = Format("table %d is neither 1 (subjects) nor 2 (files)", table);
        return false;
    }
    const int32_t operation = GetI32(bytes, COORD_DUPE_OPERATION);
    // This range check relies on the three operations being numbered 1 to 3 without gaps.
    if (operation < COORD_ADD || operation > COORD_ANNOUNCE) {
        *why = Format("operation %d is not 1 (add), 2 (lookup) or 3 (announce)", operation);
        return false;
    }
    got.Table = static_cast<TDupeTableId>(table);
    got.Operation = static_cast<TCoordOperation>(operation);
    got.Pid = GetI32(bytes, COORD_DUPE_PID);
    if (!ValidPid(got.Pid, why)) return false;
    // The || chain stops at the first unterminated text, and that text is the one named in why.
    if (!GetText(bytes, COORD_DUPE_KEY, COORD_TEXT_FIELD, "key", &got.Key, why) ||
        !GetText(bytes, COORD_DUPE_FROM, COORD_TEXT_FIELD, "from", &got.From, why) ||
        !GetText(bytes, COORD_DUPE_SUBJECT, COORD_TEXT_FIELD, "subject", &got.Subject, why))
        return false;
    // The numeric fields carry no checks: any value is accepted.
    got.Number = GetU32(bytes, COORD_DUPE_NUMBER);
    got.Date = GetU32(bytes, COORD_DUPE_DATE);
    got.Lines = GetI32(bytes, COORD_DUPE_LINES);
    got.Flags = GetU32(bytes, COORD_DUPE_FLAGS);
    // Any non-zero value counts as a touch, not only 1.
    got.Touch = GetU32(bytes, COORD_DUPE_TOUCH) != 0;
    *dupe = std::move(got);
    return true;
}

const char* CoordTableName(TDupeTableId table) {
    // Every id other than the subjects table is named "file"; a decoded record can only hold the
    // two known ids.
    return table == DUPE_TABLE_SUBJECTS ? "subject" : "file";
}

const char* CoordOperationName(TCoordOperation operation) {
    switch (operation) {
        case COORD_ADD:
            return "add";
        case COORD_LOOKUP:
            return "lookup";
        case COORD_ANNOUNCE:
            return "announce";
    }
    // Reached only for a value outside the enumeration, such as an integer cast to it.
    return "?";
}

}  // namespace zorvex
