/*
 * Reads an NZB XML document into a TNzb with expat in namespace mode, and writes a TNzb back out
 * as an NZB 1.1 document. ReadNzb creates the parser, hooks TReader's static callbacks to it and
 * feeds the whole input in one call. TReader keeps a stack of open elements, classifies each
 * element by its parent, collects the text of meta, group and segment elements, and stops the
 * parser at the first error it records. Entity declarations, skipped or external entities, and
 * unknown references inside a tag all end the read. Finish then refuses an empty file list and
 * sorts each file's segments, dropping repeated numbers. WriteNzb sends every text through
 * AppendEscaped, so any bytes give a well-formed document.
 */
#include "extras/nzb.h"

#include <expat.h>

#include <algorithm>
#include <memory>
#include <utility>

namespace zorvex {

namespace {

constexpr const char* NZB_NAMESPACE = "http://www.newzbin.com/DTD/2003/nzb";
// Expat joins a namespace and a local name with this; no XML name holds it.
constexpr char NS_SEPARATOR = '\x01';

// The four characters XML counts as white space; other Unicode spaces are kept as text.
bool IsXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns a view into the same storage as text, so the result is valid only while the owner of
// text is unchanged (End trims Collected and copies before clearing it).
std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsXmlSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsXmlSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Digits only (white space around allowed), no overflow.
bool ParseUnsigned(std::string_view text, uint64_t* value) {
    text = Trim(text);
    // Empty or all-space input fails and leaves *value untouched.
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Refuses a digit that would pass UINT64_MAX: "18446744073709551615" is accepted, but for
        // "18446744073709551616" the last step has v = 1844674407370955161 and (UINT64_MAX - 6) /
        // 10 = 1844674407370955160, so it fails.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *value = v;
    return true;
}

// Accepts an optional leading '-' before the digits; the range is -INT64_MAX to INT64_MAX.
bool ParseSigned(std::string_view text, int64_t* value) {
    text = Trim(text);
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) text.remove_prefix(1);
    uint64_t magnitude = 0;
    // After the '-' is removed, comparing sizes with Trim refuses white space between sign and
    // digits, so "- 5" fails while " -5 " gives -5.
    if (!ParseUnsigned(text, &magnitude) || Trim(text).size() != text.size()) return false;
    if (magnitude > static_cast<uint64_t>(INT64_MAX)) return false;
    *value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// Why a message-id cannot go on an "article <id>" line, or empty when it can.
std::string MessageIdFault(std::string_view id) {
    // Checks run in order and the first fault wins. Only printable ASCII other than space and
    // angle brackets, at most NZB_MAX_MESSAGE_ID bytes, passes.
    if (id.empty()) return "an empty message-id";
    if (id.size() > NZB_MAX_MESSAGE_ID)
        return "a message-id longer than " + std::to_string(NZB_MAX_MESSAGE_ID) + " bytes";
    for (unsigned char c : id) {
        if (c == ' ') return "a message-id holding a space";
        if (c == '<' || c == '>') return "a message-id holding '<' or '>'";
        // Also catches tab and line feed; the caller trims, so only those inside the id get here.
        if (c < 0x20 || c == 0x7f) return "a message-id holding a control character";
        // Any byte above 0x7e is refused, so an id in UTF-8 is refused as well.
        if (c > 0x7e) return "a message-id holding a byte that is not ASCII";
    }
    return {};
}

// Other marks any element that is unknown or out of place; its children are still walked but
// nothing is recorded from them.
enum class EElement { Other, Nzb, Head, Meta, File, Groups, Group, Segments, Segment };

// Carries parse state between expat callbacks; ReadNzb sets this object as the parser's user data,
// and Document is the raw input that CheckTagReferences reads.
class TReader {
  public:
    TReader(XML_Parser parser, std::string_view document) : Parser(parser), Document(document) {}

    // Expat takes plain function pointers, so these static members cast the user data back to the
    // reader.
    static void XMLCALL OnStart(void* self, const XML_Char* name, const XML_Char** attrs) {
        static_cast<TReader*>(self)->Start(name, attrs);
    }
    // The name is not needed: the Open stack pairs each end with its start.
    static void XMLCALL OnEnd(void* self, const XML_Char*) { static_cast<TReader*>(self)->End(); }
    static void XMLCALL OnText(void* self, const XML_Char* text, int len) {
        static_cast<TReader*>(self)->Text(text, len);
    }
    // Any declaration, internal or external, is refused, so no entity is ever expanded.
    static void XMLCALL OnEntityDecl(void* self, const XML_Char* name, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
        static_cast<TReader*>(self)->Fail(std::string("the document declares an entity (") + name +
                                          "); NZB files have none");
    }
    // Expat calls this when it skips a reference to an entity it has no declaration for.
    static void XMLCALL OnSkippedEntity(void* self, const XML_Char* name, int) {
        static_cast<TReader*>(self)->Fail(std::string("the document uses an unknown entity (") +
                                          name + ")");
    }
    static int XMLCALL OnExternalEntity(XML_Parser parser, const XML_Char*, const XML_Char*,
                                        const XML_Char*, const XML_Char*) {
        // Expat hands this one the parser, not the user data.
        static_cast<TReader*>(XML_GetUserData(parser))
            ->Fail("the document refers to an external entity");
        // Returning an error also makes XML_Parse fail; ReadNzb checks the reader first, so this
        // message is the one reported.
        return XML_STATUS_ERROR;
    }

    bool Failed() const { return !Error.empty(); }
    const std::string& ErrorText() const { return Error; }
    TNzb& Result() { return Nzb; }

    // What is left to check once the whole document is read.
    void Finish() {
        // Called only after XML_Parse succeeded, but an earlier error still takes precedence.
        if (Failed()) return;
        if (Nzb.Files.empty()) {
            Error = "the NZB lists no files";
            return;
        }
        // Sorting waits until the end so that the warnings carry each file's final index and
        // subject.
        for (size_t i = 0; i < Nzb.Files.size(); ++i) SortSegments(i);
    }

    void Fail(std::string message) {
        // Only the first error is kept; XML_StopParser with XML_FALSE cannot be resumed, and it
        // makes XML_Parse return an error.
        if (Failed()) return;
        Error = "line " + std::to_string(XML_GetCurrentLineNumber(Parser)) + ": " + message;
        XML_StopParser(Parser, XML_FALSE);
    }

  private:
    // Line is taken at the start tag, so the check at the end of a file can name the line where
    // that file began.
    struct TOpen {
        EElement Kind;
        unsigned long Line;
    };

    // The local name when the element is in no namespace or NZB's; other
    // namespaces' elements are none of ours.
    static std::string_view LocalName(const XML_Char* name) {
        // With namespace processing a qualified name arrives as the namespace, NS_SEPARATOR and
        // the local name. Names in another namespace give an empty view, which Classify treats as
        // Other and which fails the root check.
        std::string_view full(name);
        const size_t sep = full.find(NS_SEPARATOR);
        if (sep == std::string_view::npos) return full;
        if (full.substr(0, sep) != NZB_NAMESPACE) return {};
        return full.substr(sep + 1);
    }

    // Attributes of ours have no namespace.
    static const XML_Char* Attribute(const XML_Char** attrs, std::string_view wanted) {
        // attrs is a null-terminated array of name/value pairs. Namespaced attribute names contain
        // the separator, so they never match a plain wanted name.
        for (size_t i = 0; attrs[i]; i += 2)
            if (wanted == attrs[i]) return attrs[i + 1];
        return nullptr;
    }

    // Expat drops a reference to an undeclared entity in an attribute value
    // without a word when the document names an external DTD (as NZBs do),
    // so the tag as written is looked at: within a well-formed tag a '&'
    // only starts a reference.
    void CheckTagReferences() {
        // The byte index and count of the current event span the start tag exactly as written in
        // the input.
        const XML_Index at = XML_GetCurrentByteIndex(Parser);
        const int count = XML_GetCurrentByteCount(Parser);
        // When expat cannot give a span that lies inside the input, the check is skipped.
        if (at < 0 || count <= 0 || static_cast<size_t>(at) + count > Document.size()) return;
        std::string_view tag = Document.substr(static_cast<size_t>(at), static_cast<size_t>(count));
        if (tag.find('&') == std::string_view::npos) return;
        std::string narrow;  // UTF-16 to the ASCII that matters here
        // A NUL byte means UTF-16 input; dropping every NUL leaves the ASCII characters adjacent,
        // so '&', ';' and names can be matched.
        if (tag.find('\0') != std::string_view::npos) {
            narrow.reserve(tag.size());
            for (char c : tag)
                if (c != '\0') narrow.push_back(c);
            tag = narrow;
        }
        for (size_t amp = tag.find('&'); amp != std::string_view::npos;
             amp = tag.find('&', amp + 1)) {
            // A '&' with no ';' after it gives an empty name and is refused.
            const size_t end = tag.find(';', amp);
            const std::string_view name =
                tag.substr(amp + 1, end == std::string_view::npos ? 0 : end - amp - 1);
            // Character references such as "&#38;" or "&#x26;" are always allowed.
            if (!name.empty() && name.front() == '#') continue;
            if (name == "lt" || name == "gt" || name == "amp" || name == "quot" || name == "apos")
                continue;
            Fail("the document uses an unknown entity (" + std::string(name) + ")");
            return;
        }
    }

    EElement Parent() const { return Open.empty() ? EElement::Other : Open.back().Kind; }

    EElement Classify(std::string_view local) const {
        const EElement parent = Parent();
        // Only the first element can be the root; below it, names that are not NZB's become Other.
        if (Open.empty()) return local == "nzb" ? EElement::Nzb : EElement::Other;
        if (parent == EElement::Nzb && local == "head") return EElement::Head;
        if (parent == EElement::Head && local == "meta") return EElement::Meta;
        if (parent == EElement::Nzb && local == "file") return EElement::File;
        if (parent == EElement::File && local == "groups") return EElement::Groups;
        if (parent == EElement::Groups && local == "group") return EElement::Group;
        if (parent == EElement::File && local == "segments") return EElement::Segments;
        if (parent == EElement::Segments && local == "segment") return EElement::Segment;
        return EElement::Other;
    }

    void Start(const XML_Char* name, const XML_Char** attrs) {
        if (Failed()) return;
        const std::string_view local = LocalName(name);
        // Open is empty only before the root, because expat itself refuses a second root element.
        if (Open.empty() && local != "nzb") {
            std::string shown(name);
            // The separator is shown as a space so that the message stays printable.
            std::replace(shown.begin(), shown.end(), NS_SEPARATOR, ' ');
            Fail("the root element is <" + shown + ">, not <nzb>");
            return;
        }
        // References are checked before classification, so an unknown reference fails the read
        // even in an element that would be ignored.
        CheckTagReferences();
        if (Failed()) return;
        const EElement kind = Classify(local);
        const unsigned long line = XML_GetCurrentLineNumber(Parser);
        // Every start pushes an entry, Other included, so each End pops the entry that belongs to
        // it.
        Open.push_back({kind, line});
        // Meta, group and segment cannot nest inside one another, so one buffer, reset at each
        // start, serves all three.
        if (kind == EElement::Meta || kind == EElement::Group || kind == EElement::Segment)
            Collected.clear();
        switch (kind) {
            case EElement::Meta: {
                const XML_Char* type = Attribute(attrs, "type");
                // The pair is added now with an empty value and filled in by End; a missing type
                // becomes an empty string.
                Nzb.Meta.emplace_back(type ? type : "", std::string());
                break;
            }
            case EElement::File:
                StartFile(attrs);
                break;
            case EElement::Segment:
                StartSegment(attrs);
                break;
            default:
                break;
        }
    }

    void StartFile(const XML_Char** attrs) {
        // The limit is checked before emplacing, so at most NZB_MAX_FILES files are ever stored.
        if (Nzb.Files.size() >= NZB_MAX_FILES) {
            Fail("the NZB lists more than " + std::to_string(NZB_MAX_FILES) + " files");
            return;
        }
        TNzbFile& file = Nzb.Files.emplace_back();
        if (const XML_Char* poster = Attribute(attrs, "poster")) file.Poster = poster;
        if (const XML_Char* subject = Attribute(attrs, "subject")) file.Subject = subject;
        if (const XML_Char* date = Attribute(attrs, "date")) {
            // A date that is not a number is only a warning; Date is set to 0, the value that
            // stands for no date.
            if (!ParseSigned(date, &file.Date)) {
                file.Date = 0;
                Warn("the date \"" + std::string(date) + "\" is not a number; taken as none");
            }
        }
    }

    void StartSegment(const XML_Char** attrs) {
        // The counter covers all files and is raised before any check, so refused segments count
        // too.
        if (++SegmentCount > NZB_MAX_SEGMENTS) {
            Fail("the NZB lists more than " + std::to_string(NZB_MAX_SEGMENTS) + " segments");
            return;
        }
        TNzbSegment segment;
        const XML_Char* number = Attribute(attrs, "number");
        uint64_t value = 0;
        if (!number) {
            Fail("a segment without a number");
            return;
        }
        // The number must lie between 1 and NZB_MAX_SEGMENT_NUMBER, so the cast below never
        // truncates.
        if (!ParseUnsigned(number, &value) || value == 0 || value > NZB_MAX_SEGMENT_NUMBER) {
            Fail("the segment number \"" + std::string(number) + "\" is not from 1 to " +
                 std::to_string(NZB_MAX_SEGMENT_NUMBER));
            return;
        }
        segment.Number = static_cast<uint32_t>(value);
        // bytes is optional and stays 0 when absent.
        if (const XML_Char* bytes = Attribute(attrs, "bytes")) {
            if (!ParseUnsigned(bytes, &segment.Bytes)) {
                Fail("the segment size \"" + std::string(bytes) + "\" is not a number");
                return;
            }
        }
        // A Segment is only classified inside Segments inside File, and a File start either
        // emplaced a file or stopped the parser, so Files.back() exists here.
        Nzb.Files.back().Segments.push_back(std::move(segment));
    }

    void Text(const XML_Char* text, int len) {
        // Expat may split one run of text over several calls, so text is appended rather than
        // assigned; text inside a child Other element is skipped.
        if (Failed() || Open.empty()) return;
        const EElement kind = Open.back().Kind;
        if (kind == EElement::Meta || kind == EElement::Group || kind == EElement::Segment)
            Collected.append(text, static_cast<size_t>(len));
    }

    void End() {
        if (Failed() || Open.empty()) return;
        const TOpen closing = Open.back();
        Open.pop_back();
        switch (closing.Kind) {
            case EElement::Meta:
                // exchange moves the text out and leaves Collected empty; meta text keeps its
                // surrounding white space.
                Nzb.Meta.back().second = std::exchange(Collected, {});
                break;
            case EElement::Group: {
                // Group names are trimmed, and an empty one is dropped.
                const std::string_view group = Trim(Collected);
                if (!group.empty()) Nzb.Files.back().Groups.emplace_back(group);
                Collected.clear();
                break;
            }
            case EElement::Segment: {
                const std::string_view id = Trim(Collected);
                const std::string fault = MessageIdFault(id);
                if (!fault.empty()) {
                    Fail("segment " + std::to_string(Nzb.Files.back().Segments.back().Number) +
                         " has " + fault);
                    return;
                }
                // Segments.back() is the segment that StartSegment pushed for this element, since
                // segments cannot nest.
                Nzb.Files.back().Segments.back().MessageId = id;
                Collected.clear();
                break;
            }
            case EElement::File:
                // The error is written directly instead of through Fail so that it names the
                // file's start line, not the current line.
                if (Nzb.Files.back().Segments.empty()) {
                    Error = "line " + std::to_string(closing.Line) + ": the file \"" +
                            Nzb.Files.back().Subject + "\" has no segments";
                    XML_StopParser(Parser, XML_FALSE);
                    return;
                }
                break;
            default:
                break;
        }
    }

    // By number, keeping the first of a number listed twice.
    void SortSegments(size_t index) {
        // stable_sort keeps equal numbers in document order, so the first one listed comes first
        // and is the one kept.
        std::vector<TNzbSegment>& segments = Nzb.Files[index].Segments;
        std::stable_sort(
            segments.begin(), segments.end(),
            [](const TNzbSegment& a, const TNzbSegment& b) { return a.Number < b.Number; });
        auto kept = segments.begin();
        // Compacts in place: kept points one past the last kept segment. Numbers 3,1,3,2 sort to
        // 1,2,3,3; the second 3 raises a warning and is skipped, leaving 1,2,3.
        for (auto it = segments.begin(); it != segments.end(); ++it) {
            if (it != segments.begin() && it->Number == std::prev(kept)->Number) {
                Nzb.Warnings.push_back("file " + std::to_string(index + 1) + " (\"" +
                                       Nzb.Files[index].Subject + "\"): segment " +
                                       std::to_string(it->Number) +
                                       " is listed more than once; the first is kept");
                continue;
            }
            if (kept != it) *kept = std::move(*it);
            ++kept;
        }
        // Removes the moved-from tail left behind by the compaction.
        segments.erase(kept, segments.end());
    }

    void Warn(std::string message) {
        Nzb.Warnings.push_back("line " + std::to_string(XML_GetCurrentLineNumber(Parser)) + ": " +
                               std::move(message));
    }

    // Not owned: ReadNzb's unique_ptr frees the parser.
    XML_Parser Parser;
    // A view of the caller's bytes, which must outlive the reader.
    std::string_view Document;
    TNzb Nzb;
    std::vector<TOpen> Open;
    std::string Collected;
    // Counts segments over all files against NZB_MAX_SEGMENTS.
    size_t SegmentCount = 0;
    // Empty while nothing has failed; Failed tests only this.
    std::string Error;
};

// Deleter so that unique_ptr frees the parser on every return path of ReadNzb.
struct TParserFree {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

void SetError(std::string* error, std::string text) {
    // A null error pointer is allowed and skips the message.
    if (error) *error = "NZB: " + std::move(text);
}

// The length of the valid UTF-8 sequence at text[i] and its code point, or
// 0 when the bytes there are not one (overlong forms and surrogates are not).
size_t Utf8Sequence(std::string_view text, size_t i, uint32_t* codePoint) {
    // E2 82 AC gives length 3 and cp = (2 << 12) | (2 << 6) | 0x2c = 0x20ac. An overlong C0 80
    // gives cp 0, below min 0x80, and returns 0.
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t cp;
    uint32_t min;
    if (lead < 0x80) {
        *codePoint = lead;
        return 1;
    } else if ((lead & 0xe0) == 0xc0) {
        length = 2, cp = lead & 0x1f, min = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
        length = 3, cp = lead & 0x0f, min = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        // A continuation byte or a byte from F8 to FF cannot start a sequence.
        return 0;
    }
    // A sequence cut off by the end of the text is not valid.
    if (i + length > text.size()) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        if ((c & 0xc0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3f);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    *codePoint = cp;
    return length;
}

void AppendUtf8(std::string* out, uint32_t cp) {
    // Writes up to three bytes; every caller passes a code point below 0x10000 (a byte or U+FFFD).
    // For 0xe9 it appends C3 A9.
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

constexpr uint32_t REPLACEMENT = 0xfffd;

// text as XML character data, or as an attribute value in double quotes.
void AppendEscaped(std::string* out, std::string_view text, bool attribute) {
    for (size_t i = 0; i < text.size();) {
        uint32_t cp = 0;
        size_t length = Utf8Sequence(text, i, &cp);
        // A byte that does not start valid UTF-8 is taken as its Latin-1 character, so a lone 0xe9
        // is written as C3 A9.
        if (length == 0) {
            cp = static_cast<unsigned char>(text[i]);  // Latin-1
            length = 1;
        } else if (length > 1) {
            if (cp == 0xfffe || cp == 0xffff) {
                AppendUtf8(out, REPLACEMENT);
            } else {
                out->append(text.substr(i, length));
            }
            i += length;
            continue;
        }
        i += length;
        switch (cp) {
            case '<':
                out->append("&lt;");
                continue;
            case '>':
                out->append("&gt;");
                continue;
            case '&':
                out->append("&amp;");
                continue;
            case '"':
                // Text is written inside double-quoted attributes, so only there does '"' need a
                // reference.
                out->append(attribute ? "&quot;" : "\"");
                continue;
            // A carriage return is read as a line feed, and in an attribute all
            // three are read as spaces, unless written as references.
            case '\r':
                out->append("&#13;");
                continue;
            case '\n':
                out->append(attribute ? "&#10;" : "\n");
                continue;
            case '\t':
                out->append(attribute ? "&#9;" : "\t");
                continue;
            default:
                break;
        }
        // The remaining controls below U+0020 are not allowed in XML 1.0 and become U+FFFD; 0x7f
        // and U+0080 to U+009F pass through.
        AppendUtf8(out, cp < 0x20 ? REPLACEMENT : cp);
    }
}

// Escapes text for a double-quoted attribute value.
std::string Attr(std::string_view text) {
    std::string out;
    AppendEscaped(&out, text, true);
    return out;
}

// Escapes text for element content.
std::string Text(std::string_view text) {
    std::string out;
    AppendEscaped(&out, text, false);
    return out;
}

}  // namespace

bool ReadNzb(std::string_view bytes, TNzb* out, std::string* error) {
    // The size check runs before expat sees anything, and it keeps the length within the int that
    // XML_Parse takes.
    if (bytes.size() > NZB_MAX_BYTES) {
        // Shifting by 20 gives the limit in MB (64).
        SetError(error, "the file is larger than " + std::to_string(NZB_MAX_BYTES >> 20) + " MB");
        return false;
    }
    std::unique_ptr<XML_ParserStruct, TParserFree> parser(
        XML_ParserCreateNS(nullptr, NS_SEPARATOR));
    if (!parser) {
        SetError(error, "out of memory");
        return false;
    }
    XML_Parser p = parser.get();
    TReader reader(p, bytes);
    XML_SetUserData(p, &reader);
    XML_SetElementHandler(p, TReader::OnStart, TReader::OnEnd);
    XML_SetCharacterDataHandler(p, TReader::OnText);
    XML_SetEntityDeclHandler(p, TReader::OnEntityDecl);
    XML_SetSkippedEntityHandler(p, TReader::OnSkippedEntity);
    XML_SetExternalEntityRefHandler(p, TReader::OnExternalEntity);
    // With parameter entities never parsed, the external DTD an NZB names is never read.
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);

    // The whole input goes in a single call marked final.
    const XML_Status status = XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    // The reader is checked before the status because XML_StopParser also makes the status an
    // error, and the reader's message is more precise.
    if (reader.Failed()) {
        SetError(error, reader.ErrorText());
        return false;
    }
    if (status != XML_STATUS_OK) {
        SetError(error, "line " + std::to_string(XML_GetCurrentLineNumber(p)) +
                            ": not well-formed XML: " + XML_ErrorString(XML_GetErrorCode(p)));
        return false;
    }
    // Checks that need the complete document run only after a successful parse; *out is assigned
    // only on success.
    reader.Finish();
    if (reader.Failed()) {
        SetError(error, reader.ErrorText());
        return false;
    }
    *out = std::move(reader.Result());
    return true;
}

std::string NzbFileName(const TNzbFile& file) {
    const std::string& subject = file.Subject;
    // Takes the text between the first two double quotes: a subject such as "[1/5] \"name.bin\"
    // yEnc (1/5)" gives name.bin.
    const size_t open = subject.find('"');
    if (open == std::string::npos) return {};
    const size_t close = subject.find('"', open + 1);
    if (close == std::string::npos) return {};
    std::string name = subject.substr(open + 1, close - open - 1);
    // An empty name, "." or ".." gives no name.
    if (name.empty() || name == "." || name == "..") return {};
    // Separators and control bytes give no name; bytes above 0x7f are accepted.
    for (unsigned char c : name)
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return {};
    return name;
}

std::string WriteNzb(const TNzb& nzb) {
    // The head element is omitted when there is no meta, but groups and segments are always
    // written, even empty, and date always appears, as 0 when there is none.
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE nzb PUBLIC \"-//newzBin//DTD NZB 1.1//EN\" "
        "\"http://www.newzbin.com/DTD/nzb/nzb-1.1.dtd\">\n";
    out += "<nzb xmlns=\"" + std::string(NZB_NAMESPACE) + "\">\n";
    if (!nzb.Meta.empty()) {
        out += "  <head>\n";
        for (const auto& [type, value] : nzb.Meta)
            out += "    <meta type=\"" + Attr(type) + "\">" + Text(value) + "</meta>\n";
        out += "  </head>\n";
    }
    for (const TNzbFile& file : nzb.Files) {
        out += "  <file poster=\"" + Attr(file.Poster) + "\" date=\"" + std::to_string(file.Date) +
               "\" subject=\"" + Attr(file.Subject) + "\">\n";
        out += "    <groups>\n";
        for (const std::string& group : file.Groups)
            out += "      <group>" + Text(group) + "</group>\n";
        out += "    </groups>\n";
        out += "    <segments>\n";
        for (const TNzbSegment& segment : file.Segments)
            out += "      <segment bytes=\"" + std::to_string(segment.Bytes) + "\" number=\"" +
                   std::to_string(segment.Number) + "\">" + Text(segment.MessageId) +
                   "</segment>\n";
        out += "    </segments>\n";
        out += "  </file>\n";
    }
    out += "</nzb>\n";
    return out;
}

}  // namespace zorvex
