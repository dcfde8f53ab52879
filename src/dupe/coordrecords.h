// coordrecords: the three records a running copy sends its coordinator,
// byte for byte. The info record says who the copy is and which server it
// walks, the log record carries one log line, the dupe record one lookup,
// addition or announcement. Integers are little-endian; texts are
// NUL-terminated in fixed fields and cut to fit. Decoding checks everything
// a datagram could get wrong and says why it refuses one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "nntp/coordinator.h"

namespace zorvex {

struct THeader;

constexpr size_t COORD_INFO_SIZE = 272;
constexpr size_t COORD_LOG_SIZE = 256;
constexpr size_t COORD_DUPE_SIZE = 852;
// A text field of the dupe record, and the log line, with its NUL.
constexpr size_t COORD_TEXT_FIELD = 256;
constexpr size_t COORD_HOST_FIELD = 260;
constexpr const char* COORD_NO_SERVER = "ServerNotSpecified";

// Where the fields sit.
constexpr size_t COORD_INFO_PID = 0;
constexpr size_t COORD_INFO_WINDOW = 4;
constexpr size_t COORD_INFO_CONNECTED = 8;
constexpr size_t COORD_INFO_HOST = 12;
constexpr size_t COORD_DUPE_KEY = 0;
constexpr size_t COORD_DUPE_FROM = 256;
constexpr size_t COORD_DUPE_SUBJECT = 512;
// The sender's header record: eight words of its own pointers, then these.
constexpr size_t COORD_DUPE_HEADER = 772;
constexpr size_t COORD_DUPE_HEADER_SIZE = 56;
constexpr size_t COORD_DUPE_NUMBER = 804;
constexpr size_t COORD_DUPE_DATE = 808;
constexpr size_t COORD_DUPE_LINES = 812;
constexpr size_t COORD_DUPE_FLAGS = 816;
constexpr size_t COORD_DUPE_PID = 828;
constexpr size_t COORD_DUPE_TOUCH = 832;
constexpr size_t COORD_DUPE_TABLE = 836;
constexpr size_t COORD_DUPE_OPERATION = 844;

enum TCoordOperation : int32_t {
    COORD_ADD = 1,
    COORD_LOOKUP = 2,
    COORD_ANNOUNCE = 3,
};

// The coordinator's answer to a lookup, on the lookup stream. Any other
// non-zero value also means "not a duplicate"; 0 means no answer.
constexpr uint32_t COORD_REPLY_DUPE = 1;
constexpr uint32_t COORD_REPLY_NOT_DUPE = 2;

struct TCoordInfo {
    int32_t Pid = 0;
    uint32_t Window = 0;  // a window handle; 0 without a window
    bool Connected = true;
    std::string Host;  // empty: COORD_NO_SERVER is sent
};

struct TCoordDupe {
    std::string Key, From, Subject;
    // From the sender's header; the number saturates at 32 bits.
    uint32_t Number = 0;
    uint32_t Date = 0;
    int32_t Lines = 0;
    uint32_t Flags = 0;
    int32_t Pid = 0;
    bool Touch = true;
    TDupeTableId Table = DUPE_TABLE_SUBJECTS;
    TCoordOperation Operation = COORD_ADD;
};

// The dupe record for a question about header: from is "n/a" without a
// poster, as in the local tables.
TCoordDupe CoordDupeFor(TDupeTableId table, std::string_view key, const THeader& header,
                        TCoordOperation operation, bool touch, int32_t pid);

std::string EncodeCoordInfo(const TCoordInfo& info);
std::string EncodeCoordLog(std::string_view line);
std::string EncodeCoordDupe(const TCoordDupe& dupe);

// False, with why, for a datagram that is not such a record.
bool DecodeCoordInfo(std::string_view bytes, TCoordInfo* info, std::string* why);
bool DecodeCoordLog(std::string_view bytes, std::string* line, std::string* why);
bool DecodeCoordDupe(std::string_view bytes, TCoordDupe* dupe, std::string* why);

const char* CoordTableName(TDupeTableId table);
const char* CoordOperationName(TCoordOperation operation);

}  // namespace zorvex
