#pragma once

#include <QString>
#include <cstdio>

namespace rtl {

// Writes `text` as UTF-8 to `stream` (standard output or error) and
// flushes it, so that a line reaches a terminal, a pipe or the journal
// before the program goes on. Returns false when it could not be written.
bool WriteText(std::FILE* stream, const QString& text);

}  // namespace rtl
