#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace ulmaro {

/// Turns the bytes of a file list into UTF-8 as they arrive, in pieces of any size. A UTF-8
/// byte-order mark is dropped; a list that begins with a UTF-16 one (what Windows
/// PowerShell 5 writes by default) is UTF-16 in that byte order, each lone surrogate and a
/// last odd byte becoming U+FFFD; one that begins with a UTF-32 mark is refused
/// (EFUError `utf32`). Anything else passes unchanged.
class EFUTextDecoder {
public:
    /// The UTF-8 of `bytes`; valid until the next call.
    std::span<const unsigned char> decode(std::span<const unsigned char> bytes);
    /// What the end of the input leaves: the first bytes of a list too short to tell, a
    /// surrogate or byte without its pair.
    std::span<const unsigned char> finish();

private:
    enum class Form { unknown, utf8, utf16LittleEndian, utf16BigEndian };
    /// Sets the form if `head` tells it (at the end of the input it always does); the bytes
    /// of its mark. Throws EFUError `utf32`.
    std::size_t decideForm(std::span<const unsigned char> head, bool atEnd);
    /// The first bytes, once the form is known.
    void takeHead(std::span<const unsigned char> text);
    void appendUtf16(std::span<const unsigned char> bytes);
    void appendUnit(std::uint16_t unit);
    void appendScalar(char32_t c);

    Form form_ = Form::unknown;
    std::vector<unsigned char> head_;
    std::vector<unsigned char> out_;
    int oddByte_ = -1;
    std::uint16_t highSurrogate_ = 0;
};

} // namespace ulmaro
