/*
 * Turns script text into bytes and puts them into the dump file. The free functions encode and
 * split lines and write to a QIODevice, throwing on a short write; TDumpFile is such a device,
 * collecting small writes in one buffer. Create must come before the first write, and Commit
 * before close, since of these two only Commit throws when the last buffered bytes cannot be
 * written.
 */
#include "dump/DumpOutput.h"

#include <cstring>

#include "platform/db/MyConnection.h"
#include "platform/rtl/Exception.h"

namespace dumpout {

QByteArray ByteOrderMark(TDumpEncoding encoding) {
    switch (encoding) {
        case TDumpEncoding::Utf8:
            return QByteArray("\xEF\xBB\xBF", 3);
        case TDumpEncoding::Utf16LE:
            return QByteArray("\xFF\xFE", 2);
        case TDumpEncoding::Ansi:
            break;
    }
    return {};
}

void AppendTextLine(QByteArray& out, const QString& line, TDumpEncoding encoding) {
    if (encoding == TDumpEncoding::Utf16LE) {
        const qsizetype start = out.size();
        // Two bytes per UTF-16 unit, line break included: a line of 3 characters adds (3 + 2) * 2
        // = 10 bytes. The low byte goes first on every host.
        out.resize(start + (line.size() + 2) * 2);
        char* o = out.data() + start;
        for (const QChar c : line) {
            const char16_t u = c.unicode();
            *o++ = static_cast<char>(u & 0xFF);
            *o++ = static_cast<char>(u >> 8);
        }
        std::memcpy(o, "\r\0\n\0", 4);
        return;
    }
    out.append(TMyConnection::EncodeText(line, false));
    out.append("\r\n", 2);
}

QStringList SplitLines(const QString& text) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            // CR LF counts as one break, so no empty line appears between the two characters. A
            // text that ends with a break gets no empty last line.
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = ++i;
        } else {
            ++i;
        }
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

// Line breaks inside quotes belong to the value or name, so only those outside split the text.
QStringList SplitStatementLines(const QString& text, bool backslashEscapes, bool ansiQuotes) {
    QStringList lines;
    qsizetype start = 0;
    const qsizetype n = text.size();
    QChar quote;  // the open quote, if any
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (!quote.isNull()) {
            // A backslash escapes only in strings; backticks, and double quotes under ansiQuotes,
            // enclose names, where it is an ordinary character.
            const bool isString = quote == u'\'' || (quote == u'"' && !ansiQuotes);
            if (isString && backslashEscapes && c == u'\\') {
                ++i;
            } else if (c == quote) {
                // A doubled quote stands for one quote character and leaves the quote open, as in
                // 'it''s'.
                if (i + 1 < n && text.at(i + 1) == quote)
                    ++i;
                else
                    quote = QChar();
            }
            continue;
        }
        if (c == u'`' || c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'\r' || c == u'\n') {
            lines.append(text.mid(start, i - start));
            if (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ++i;
            start = i + 1;
        }
    }
    if (start < n) lines.append(text.mid(start));
    return lines;
}

void WriteAll(QIODevice& stream, const char* data, qint64 size) {
    if (size <= 0) return;
    const qint64 written = stream.write(data, size);
    if (written != size) {
        const QString reason = stream.errorString();
        throw Exception(
            QStringLiteral("Cannot write the dump script: %1")
                .arg(reason.isEmpty() ? QStringLiteral("the stream took fewer bytes") : reason));
    }
}

}  // namespace dumpout

TDumpFile::TDumpFile(const QString& fileName) : file_(fileName) {}

TDumpFile::~TDumpFile() {
    close();
}

void TDumpFile::Create() {
    // Owner only: a script holds the whole database.
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered,
                    QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw Exception(QStringLiteral("Cannot create file \"%1\". %2")
                            .arg(file_.fileName(), file_.errorString()));
    buffer_.reset(new char[kBufferSize]);
    used_ = 0;
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

void TDumpFile::Commit() {
    if (!FlushBuffer())
        throw Exception(QStringLiteral("Cannot write file \"%1\". %2")
                            .arg(file_.fileName(), file_.errorString()));
}

void TDumpFile::close() {
    // Makes a second call do nothing, such as the destructor's after an explicit close.
    if (!isOpen()) return;
    FlushBuffer();
    file_.close();
    buffer_.reset();
    QIODevice::close();
}

qint64 TDumpFile::readData(char*, qint64) {
    return -1;
}

qint64 TDumpFile::writeData(const char* data, qint64 size) {
    // A write that just fills the buffer is still held. Otherwise the held bytes go out first,
    // which keeps the file in the order of the writes.
    if (used_ + size > kBufferSize) {
        if (!FlushBuffer()) {
            setErrorString(file_.errorString());
            return -1;
        }
        // A piece larger than the buffer goes straight to the file.
        if (size >= kBufferSize) {
            if (!WriteFully(data, size)) {
                setErrorString(file_.errorString());
                return -1;
            }
            return size;
        }
    }
    std::memcpy(buffer_.get() + used_, data, static_cast<size_t>(size));
    used_ += size;
    return size;
}

bool TDumpFile::FlushBuffer() {
    if (used_ == 0) return true;
    const bool ok = WriteFully(buffer_.get(), used_);
    // Emptied on failure too: part of the bytes may already be in the file, and another try would
    // write them twice.
    used_ = 0;
    return ok;
}

bool TDumpFile::WriteFully(const char* data, qint64 size) {
    while (size > 0) {
        const qint64 n = file_.write(data, size);
        // A write may take only part of the bytes, so the loop goes on with the rest; 0 counts as
        // failure, or the loop might never end.
        if (n <= 0) return false;
        data += n;
        size -= n;
    }
    return true;
}
