#pragma once

// The byte side of the dump script's output: its three encodings with their
// byte-order marks, text lines with CR LF, the splitting of multi-line texts,
// checked writes to a stream and the large-buffered file a backup writes to.

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>
#include <QStringList>
#include <memory>

// The encoding of the dump script in a stream.
//  - Ansi: the system ANSI code page, realised as Latin-1 (code unit n is
//    byte n). Text read from the server in 8-bit mode holds the server's
//    bytes as code units, so it reaches the file as those bytes; text above
//    U+00FF cannot have come from bytes (a name typed by the caller) and goes
//    out as UTF-8, the same rule the session applies to statement text.
//  - Utf8: the same bytes after the mark EF BB BF. The session's character
//    set is utf8 then, so the server's bytes already are UTF-8.
//  - Utf16LE: UTF-16 little endian after the mark FF FE; Unicode mode, where
//    text read from the server is genuine Unicode.
enum class TDumpEncoding { Ansi, Utf8, Utf16LE };

namespace dumpout {

// The byte-order mark written first in `encoding` (empty for Ansi).
QByteArray ByteOrderMark(TDumpEncoding encoding);

// Appends `line` encoded with `encoding`, followed by CR LF in that encoding.
void AppendTextLine(QByteArray& out, const QString& line, TDumpEncoding encoding);

// The lines of a multi-line text: a line ends at CR, at LF or at CR LF taken
// as one break; a break at the very end gives no extra empty line; an empty
// text gives no line.
QStringList SplitLines(const QString& text);

// SplitLines for a statement's text: a line break inside a quoted name or a
// string stays where it is (a table's name may hold one; the statement would
// change if it became CR LF). Names are in backquotes, and in double quotes
// when `ansiQuotes`; strings are in single quotes, and in double quotes
// otherwise; a quote doubled inside its kind stands for itself, and so does
// a character after a backslash inside a string when `backslashEscapes`.
QStringList SplitStatementLines(const QString& text, bool backslashEscapes, bool ansiQuotes);

// Writes all of `size` bytes to `stream`. Throws Exception naming the
// stream's error when the stream takes fewer bytes (a full disk, a closed
// device), so a cut-off script never passes for a complete one.
void WriteAll(QIODevice& stream, const char* data, qint64 size);

}  // namespace dumpout

// A file opened for writing through a large buffer: the dump hands it every
// line as the line is completed, and the file reaches the disk in chunks of
// kBufferSize bytes. Close() writes what is buffered; check Commit() before
// closing to learn whether everything reached the file.
class TDumpFile : public QIODevice {
  public:
    static constexpr qint64 kBufferSize = 1 << 20;

    explicit TDumpFile(const QString& fileName);
    ~TDumpFile() override;

    // Creates the file or truncates an existing one. Throws Exception
    // "Cannot create file \"<name>\". <reason>" when it cannot.
    void Create();
    // Writes the buffered bytes; throws Exception when the file refuses them.
    void Commit();
    // Writes the buffered bytes (failures ignored: call Commit() first to
    // see them) and closes the file. Never throws.
    void close() override;

    bool isSequential() const override { return true; }

  protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

  private:
    bool FlushBuffer();
    bool WriteFully(const char* data, qint64 size);

    QFile file_;  // unbuffered: this device is the buffer
    std::unique_ptr<char[]> buffer_;
    qint64 used_ = 0;
};
