/*
 * Turns a file into searchable UTF-8 text by dispatching on its lower-cased extension. PDFs go to
 * a module loaded at run time, office and iWork packages to selected zip entries, and everything
 * else to plainText, which reads the file's head and rejects it when a NUL appears early. XML
 * entries are reduced to their text by dropping markup, and iWork entries to their printable runs.
 * Results are repaired to valid UTF-8, and extracted text is capped at maxDocumentBytes without
 * splitting a character.
 */
#include "UlmaroKit/Content/DocumentText.h"

#include "UlmaroKit/Content/DocumentBytes.h"
#include "UlmaroKit/Content/ZipReader.h"
#include "UlmaroKit/PdfModule/PdfTextModule.h"
#include "UlmaroKit/Platform/ProgramLocation.h"
#include "UlmaroKit/Platform/UniqueFd.h"
#include "UlmaroKit/Platform/Utf8.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace ulmaro::DocumentText {
namespace {

constexpr std::array<std::string_view, 7> kExtractedExtensions = {"pdf",   "docx", "pptx",   "xlsx",
                                                                  "pages", "key",  "numbers"};
constexpr std::size_t kIWorkMinimumRun = 4;

// Cuts text to at most `limit` bytes without splitting a UTF-8 sequence.
void capText(std::string& text, std::uint64_t limit) {
    // Example with limit 5 and "abcdé…", where é takes bytes 4 and 5: text[5] is a continuation
    // byte, so the cut moves back to 4 and keeps "abcd".
    if (text.size() <= limit) return;
    std::size_t end = static_cast<std::size_t>(limit);
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
}

// The PDF module's two functions.
struct PdfModule {
    UlmaroPdfTextFunction read = nullptr;
    UlmaroPdfFreeFunction free = nullptr;
};

// The PDF module is loaded on first use (see PdfTextModule.cpp) from the program's private
// library folder, else from the library path; nothing when it is missing.
const PdfModule& pdfModule() {
    // A function-local static loads the module once, on first call. The handle is never closed, so
    // the function pointers stay valid.
    static const PdfModule module = [] {
        void* handle = nullptr;
        auto folder = ProgramLocation::privateLibraryDirectory(ProgramLocation::executable());
        if (!folder.empty())
            handle = ::dlopen((folder / ULMARO_PDF_MODULE_NAME).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) handle = ::dlopen(ULMARO_PDF_MODULE_NAME, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return PdfModule{};
        PdfModule found{reinterpret_cast<UlmaroPdfTextFunction>(::dlsym(handle, "ulmaroPdfText")),
                        reinterpret_cast<UlmaroPdfFreeFunction>(::dlsym(handle, "ulmaroPdfFree"))};
        // A module lacking either symbol counts as missing, so read and free are both set or both
        // null.
        return found.read != nullptr && found.free != nullptr ? found : PdfModule{};
    }();
    return module;
}

std::optional<std::string> pdfText(const std::filesystem::path& path) {
    const PdfModule& module = pdfModule();
    if (module.read == nullptr) return std::nullopt;
    auto file = DocumentBytes::open(path, maxDocumentBytes);
    // A file that cannot be opened, or an empty one, gives no text rather than an empty string.
    if (!file || file->bytes().empty()) return std::nullopt;
    auto pdf = file->bytes();
    char* raw = nullptr;
    std::size_t length = 0;
    if (!module.read(reinterpret_cast<const char*>(pdf.data()), pdf.size(), maxDocumentBytes, &raw,
                     &length))
        return std::nullopt;
    // The buffer comes from the module and goes back to it through the module's own free function,
    // on every exit below.
    std::unique_ptr<char, UlmaroPdfFreeFunction> owned(raw, module.free);
    std::string text = repairUtf8(std::string_view(raw, length));
    capText(text, maxDocumentBytes);
    return text;
}

std::optional<std::string> zipDocumentText(const std::filesystem::path& path,
                                           std::string_view extension) {
    auto matching = officeTextEntries(extension);
    if (!matching) return std::nullopt;
    auto found = ZipReader::entries(path, matching);
    if (found.empty()) return std::nullopt;
    bool iWork = extension == "pages" || extension == "key" || extension == "numbers";
    std::string text;
    // Collection stops once the text passes the cap. Entries are joined by line feeds, and capText
    // then trims the overshoot.
    for (std::size_t i = 0; i < found.size() && text.size() <= maxDocumentBytes; ++i) {
        if (i > 0) text.push_back('\n');
        text += iWork ? printableRuns(found[i].data, kIWorkMinimumRun) : textFromXML(found[i].data);
    }
    capText(text, maxDocumentBytes);
    return text;
}

// Alphanumerics as the platform counts them: letters, marks and numbers.
bool isAlphanumeric(UChar32 c) {
    return (U_GET_GC_MASK(c) & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

// A run of printable bytes is kept when it is valid UTF-8 and at least half of its
// characters are letters, digits or spaces.
bool isWordyRun(std::string_view run) {
    const auto* s = reinterpret_cast<const uint8_t*>(run.data());
    auto length = static_cast<int32_t>(run.size());
    std::size_t scalars = 0, wordy = 0;
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        U8_NEXT(s, i, length, c);
        // An ill-formed sequence gives a negative c, and a literal U+FFFD is treated the same way,
        // so a run that is not clean UTF-8 is dropped.
        if (c < 0 || c == 0xFFFD) return false;
        ++scalars;
        if (c == ' ' || isAlphanumeric(c)) ++wordy;
    }
    // At least half must be wordy: "ab#$" (2 of 4) is kept, "a#$%" (1 of 4) is not.
    return scalars <= 2 * wordy;
}

} // namespace

std::optional<std::size_t> readFileHead(const std::filesystem::path& path, std::uint64_t maxBytes,
                                        std::string& buffer) {
    std::uint64_t size = 0;
    UniqueFd fd = openRegularFile(path, size);
    if (!fd) return std::nullopt;
    // Reads no more than asked, nor more than the size found at open. The buffer only grows, so a
    // caller can reuse it across files.
    auto want = static_cast<std::size_t>(std::min(maxBytes, size));
    if (buffer.size() < want) buffer.resize(want);
    // The file may have grown or shrunk since fstat: read up to `want` or the end.
    return readUpTo(fd.get(), buffer.data(), want);
}

bool looksBinary(std::string_view bytes) {
    // Only a NUL within the first binaryProbeBytes counts as binary; later NULs and other control
    // bytes do not.
    std::size_t probe = std::min(bytes.size(), binaryProbeBytes);
    return std::memchr(bytes.data(), 0, probe) != nullptr;
}

std::optional<std::string> plainText(const std::filesystem::path& path) {
    std::string buffer;
    auto length = readFileHead(path, maxBytesPerFile, buffer);
    // An empty file gives no text, just like an unreadable one.
    if (!length || *length == 0) return std::nullopt;
    buffer.resize(*length);
    if (looksBinary(buffer)) return std::nullopt;
    // Valid text is returned as read; otherwise bad sequences are replaced.
    if (isValidUtf8(buffer)) return buffer;
    return repairUtf8(buffer);
}

std::optional<std::string> extractedText(const std::filesystem::path& path) {
    std::string extension = lowerExtension(path.native());
    if (!isExtractedExtension(extension)) return std::nullopt;
    if (extension == "pdf") return pdfText(path);
    return zipDocumentText(path, extension);
}

std::optional<std::string> text(const std::filesystem::path& path) {
    // A file with an extracted extension never falls back to plain reading, even when extraction
    // fails.
    if (isExtractedExtension(lowerExtension(path.native()))) return extractedText(path);
    return plainText(path);
}

bool isExtractedExtension(std::string_view lowerExtension) {
    for (std::string_view e : kExtractedExtensions) {
        if (e == lowerExtension) return true;
    }
    return false;
}

std::string lowerExtension(std::string_view path) {
    std::size_t slash = path.rfind('/');
    // Only the last path component counts: "a.b/c" has no extension, "x.tar.gz" gives "gz" and
    // ".profile" gives "profile".
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    std::string extension(name.substr(dot + 1));
    for (char& c : extension) {
        // Only ASCII letters are lowered.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return extension;
}

std::function<bool(std::string_view)> officeTextEntries(std::string_view extension) {
    if (extension == "docx") {
        return [](std::string_view name) {
            return name == "word/document.xml" || name.starts_with("word/footnotes");
        };
    }
    if (extension == "pptx") {
        return [](std::string_view name) {
            return name.starts_with("ppt/slides/slide") && name.ends_with(".xml");
        };
    }
    if (extension == "xlsx") {
        return [](std::string_view name) { return name == "xl/sharedStrings.xml"; };
    }
    if (extension == "pages" || extension == "key" || extension == "numbers") {
        return [](std::string_view name) {
            return name.starts_with("Index/") && name.ends_with(".iwa");
        };
    }
    // Other extensions get an empty function, which zipDocumentText tests for.
    return {};
}

std::string textFromXML(std::string_view xml) {
    std::string out;
    out.reserve(xml.size() / 2);
    bool lastWasSpace = false;
    // Tags and whitespace together collapse into at most one space in a row.
    auto space = [&] {
        if (!lastWasSpace) out.push_back(' ');
        lastWasSpace = true;
    };
    const char* p = xml.data();
    const char* end = p + xml.size();
    while (p < end) {
        char c = *p;
        if (c == '<') {
            space();
            // Everything up to the next ">" is markup, quotes and all.
            const void* close = std::memchr(p, '>', static_cast<std::size_t>(end - p));
            // An unclosed tag swallows the rest of the input.
            p = close == nullptr ? end : static_cast<const char*>(close) + 1;
        } else if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
            space();
            ++p;
        } else if (c == '>') {
            // A stray '>' outside a tag is dropped.
            ++p;
        } else {
            // Entity references such as &amp; are copied as they stand. Example: "<t>Hi</t>
            // <t>there</t>" gives " Hi there ".
            const char* run = p;
            while (p < end && *p != '<' && *p != '>' && *p != '\t' && *p != '\n' && *p != '\r' &&
                   *p != ' ') {
                ++p;
            }
            out.append(run, p);
            lastWasSpace = false;
        }
    }
    // Parts are UTF-8 by their format; anything else is replaced, never passed on raw.
    if (isValidUtf8(out)) return out;
    return repairUtf8(out);
}

std::string printableRuns(std::string_view bytes, std::size_t minimumLength) {
    std::string out;
    bool keptAny = false;
    std::size_t runStart = 0;
    // Keeps the bytes from runStart up to end when the run is long enough and wordy, with one
    // space between kept runs.
    auto flush = [&](std::size_t end) {
        std::string_view run = bytes.substr(runStart, end - runStart);
        if (run.size() >= minimumLength && isWordyRun(run)) {
            if (keptAny) out.push_back(' ');
            out += run;
            keptAny = true;
        }
    };
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<unsigned char>(bytes[i]);
        // Control bytes and DEL end a run, while bytes of 0x80 and up stay inside it, so multibyte
        // characters survive. Example with a minimum of 4: "ab\x01Hello" keeps only "Hello".
        if (b < 0x20 || b == 0x7F) {
            flush(i);
            runStart = i + 1;
        }
    }
    // The last run has no control byte after it, so it is flushed here.
    flush(bytes.size());
    return out;
}

} // namespace ulmaro::DocumentText
