#pragma once

#include <cstddef>

// The one entry point of the PDF module (libUlmaroKitPdf.so), loaded with dlopen.
extern "C" {

/// The text of a PDF held in memory, pages joined by "\n", raw UTF-8 from poppler, about
/// `maxBytes` at most (reading stops at the first page past it). Returns 1 and a text that
/// the caller gives back with ulmaroPdfFree, or 0 when the document cannot be read.
int ulmaroPdfText(const char* data, std::size_t size, std::size_t maxBytes, char** text,
                  std::size_t* length) noexcept;

/// Frees a text of ulmaroPdfText. The module frees what it allocated: a statically linked
/// program that loads it runs it over a C library of its own, with a heap of its own.
void ulmaroPdfFree(char* text) noexcept;

using UlmaroPdfTextFunction = int (*)(const char*, std::size_t, std::size_t, char**,
                                      std::size_t*) noexcept;
using UlmaroPdfFreeFunction = void (*)(char*) noexcept;
}
