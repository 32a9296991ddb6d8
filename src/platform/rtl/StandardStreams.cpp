/*
 * Turns a text into UTF-8 and pushes it through a C stream.
 */
#include "platform/rtl/StandardStreams.h"

namespace rtl {

bool WriteText(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const bool written = std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()),
                                     stream) == static_cast<std::size_t>(bytes.size());
    // The flush stands first so that it runs even after a short write.
    return std::fflush(stream) == 0 && written;
}

}  // namespace rtl
