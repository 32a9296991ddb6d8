#pragma once

// Rows of a dump's INSERT statements sent as a LOAD DATA LOCAL INFILE
// stream instead: the server parses one tab-separated field per value
// rather than a statement, which halves its work for the rows of a large
// table. Pure text work (no session): which columns and heads can travel so,
// the LOAD DATA statement, and the stream of the INSERTs' rows.
//
// The stream must reach the table exactly as the INSERT would: every value
// is stored from the same bytes by the same conversion. A LOAD DATA field is
// stored as text, so the literals that an INSERT also stores as text travel
// (quoted strings, NULL, numbers into number columns, hexadecimal literals
// into string and BIT columns as the bytes they stand for), and anything
// else is refused (AppendStreamRows returns false) so that the INSERTs run
// instead. The stream is read in the binary character set: its bytes are
// the literals' bytes, which the INSERT reads in the session's character
// set; that is the same only where a string column is in that character set
// (or binary), so StreamColumn refuses the others.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/db/MyConnection.h"

// Which of a dump's row units a restore sends as streams.
enum class TRowStreams : unsigned char {
    Off,     // none: INSERTs (joined where they can be), as before streams
    Tables,  // the rows of a table's section of more than one unit
    Every,   // every unit whose rows can travel so (for tests)
};

// How a column's values may travel in a stream.
enum class TStreamColumn : unsigned char {
    Number,    // numbers as written, and quoted text: both stored from their text
    Temporal,  // quoted text only (a bare number would be read as a number)
    Text,      // quoted text, and hexadecimal literals as the bytes they stand for
    Bit,       // the same: a BIT column stores a string's bytes as its bits
};

// The class of a column of type `dataType` (information_schema's DATA_TYPE,
// any case) in the character set `charset` (its CHARACTER_SET_NAME, empty
// for a column without one), for rows sent in the session character set
// `sessionCharset`; nullopt for a kind the stream cannot carry exactly
// (spatial and other types stored from a binary form, a string column in
// another character set).
std::optional<TStreamColumn> StreamColumn(QStringView dataType, QStringView charset,
                                          QStringView sessionCharset);

// Whether statement text whose character_set_client is `client` and whose
// character_set_connection is `connection` holds its string literals' bytes
// byte for byte: the same character set, one in which no byte of a
// multi-byte character can be taken for a quote or a backslash.
bool StreamableCharset(QStringView client, QStringView connection);

// The head of a dump's INSERT: "INSERT [IGNORE] INTO <table> [(<column>,
// ...)] VALUES" or "REPLACE INTO ...".
struct TInsertHead {
    enum class TVerb { Insert, InsertIgnore, Replace };
    TVerb Verb = TVerb::Insert;
    QString Table;          // as written (quotes and database included)
    QStringList Columns;    // as written; empty without a column list
    QStringList BareNames;  // the same without their quotes
};

// Reads a head from its text (up to and including VALUES; `ansiQuotes`:
// double quotes name identifiers); nullopt for any other form.
std::optional<TInsertHead> ReadInsertHead(QStringView head, bool ansiQuotes);

// The LOAD DATA LOCAL INFILE statement that loads rows for `head` into
// `columns` (as written, in order): read in the binary character set, a
// field per value, tab-separated, a line per row, backslash escapes. The
// INSERT's IGNORE and REPLACE carry over; a plain INSERT's duplicates (which
// LOCAL turns into warnings) and every other warning are the caller's to
// see (TMyLoadResult::warnings).
QString LoadDataStatement(const TInsertHead& head, const QStringList& columns);

// A column name as the stream's statement names it when the INSERT names
// none: in backquotes.
QString StreamColumnName(const QString& bareName);

// What a stream is made of: its statement and its columns' classes in the
// statement's order, and how the INSERTs' strings are escaped (the SQL mode
// they were read under).
struct TRowStreamPlan {
    QByteArray Statement;
    std::vector<TStreamColumn> Columns;
    bool BackslashEscapes = true;
};

// Appends to `out` the stream lines of `rows`, the rows of an INSERT (its
// text after VALUES: "(v, ...)" separated by commas and blanks, no
// statement delimiter): per row its fields, tab-separated, and a line
// break. False when a row cannot travel exactly (a value of a form its
// column's class refuses, another number of values than columns, anything
// but plain literals); `out` then holds part of them.
bool AppendStreamRows(std::string_view rows, const TRowStreamPlan& plan, std::string& out);

// The stream of several INSERTs' rows, one INSERT converted at a time, as
// the session serves it to the server. `plan` and the rows must outlive it.
class TRowStreamSource : public TMyLocalSource {
  public:
    TRowStreamSource(const TRowStreamPlan& plan, std::vector<std::string_view> rows);

    qint64 Read(char* buffer, qint64 capacity) noexcept override;
    QString Failure() const override;
    // Whether it stopped at rows it cannot carry (Read gave -1).
    bool Refused() const { return refused_; }

  private:
    const TRowStreamPlan& plan_;
    std::vector<std::string_view> rows_;
    std::size_t next_ = 0;
    std::string buffer_;
    std::size_t served_ = 0;
    bool refused_ = false;
};
