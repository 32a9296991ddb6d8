#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/rtl/Exception.h"
#include "script/LexemList.h"

class QIODevice;

// The text encodings a script stream can have. Ansi is the system ANSI code
// page, realised as Latin-1: byte n is code unit n, so a script without a
// byte-order mark passes through byte for byte.
enum class TTextEncoding { Ansi, Utf8, Utf16LE };

// Token codes of GetNext besides the symbol (1..28) and keyword (29 and
// above) codes of the tables.
constexpr int tcEnd = 0;
constexpr int tcSymbol = -102;
constexpr int tcIdent = -103;
constexpr int tcNumber = -105;
constexpr int tcString = -106;
constexpr int tcBlank = -107;
constexpr int tcComment = -108;

// Symbol and keyword codes that the splitter and the macro step test for.
constexpr int lxLeftParenthesis = 8;
constexpr int lxRightParenthesis = 9;
constexpr int lxColon = 16;
constexpr int lxSemicolon = 17;
constexpr int lxALL = 100;
constexpr int lxBEGIN = 103;
constexpr int lxDISTINCT = 110;
constexpr int lxEND = 112;

// A character outside the lexer's character classes (a control character
// other than TAB, LF and CR, outside quotes and comments). The message reads
// "Parser: The unknown symbol $000C  '<char>'".
class EParserError : public Exception {
  public:
    using Exception::Exception;
};

// A statement longer than a limit the reader was given (the most the server
// takes in one statement): reading it whole would only fill memory.
class EStatementTooLarge : public Exception {
  public:
    EStatementTooLarge(qint64 length, qint64 limit)
        : Exception(QStringLiteral("A statement of %1 bytes or more is larger than the server "
                                   "takes (max_allowed_packet = %2 bytes)")
                        .arg(length)
                        .arg(limit)),
          length_(length),
          limit_(limit) {}
    // How much of the statement was read (at least), and the server's limit.
    qint64 Length() const { return length_; }
    qint64 Limit() const { return limit_; }

  private:
    qint64 length_;
    qint64 limit_;
};

// The generic lexer: cuts a text, or a stream decoded block by block, into
// tokens. A lexer is used by one thread at a time; it owns neither the stream
// nor the lexeme tables. A stream lexer keeps only the current block and the
// earlier blocks the last token still spans, so memory is bounded by the
// largest token, not by the stream.
//
// Every class of the chain calls SetDefaults in its own constructor (C++ does
// not dispatch virtual calls to a derived class during construction), so a
// subclass that overrides SetDefaults must do the same.
class TParser {
  public:
    // A lexer over `text`; the text is shared, not copied.
    explicit TParser(const QString& text);
    // A lexer over `stream` from its current position, `size` bytes long (-1:
    // up to the end). `stream` must be open for reading and outlive the lexer.
    TParser(QIODevice* stream, TTextEncoding encoding = TTextEncoding::Ansi, qint64 size = -1);
    virtual ~TParser();
    TParser(const TParser&) = delete;
    TParser& operator=(const TParser&) = delete;

    // Options; SetDefaults gives each class its defaults.
    bool OmitBlank = true;
    bool OmitComment = false;
    bool OmitInlineComment = false;
    bool OmitKeywords = false;
    bool Uppered = true;
    bool QuotedString = false;
    bool AdvancedStringParsing = false;
    QChar DecSeparator = u'.';
    QString CommentBegin;
    QString CommentEnd;
    const TLexemList* SymbolLexems = nullptr;
    const TLexemList* KeywordLexems = nullptr;
    // Comments the server runs (for MySQL "/*!50001 ... */"). False: one is
    // a single comment token, whose end is found by reading what it holds as
    // code, so that a "*/" inside quotes or inside a comment within it does
    // not end it. True: its opener (the marker with its version) and its
    // closing "*/" are comment tokens of their own and what stands between
    // them comes as the tokens it holds, as the stock client reads it.
    bool ExecutableCommentsAsCode = false;
    // Whether the lexer stands within such a comment read as code, and a way
    // out where the server starts reading anew (a new statement): a "*/"
    // there is two symbols again.
    bool InExecutableComment() const { return inExecutable_; }
    // The character after "/*" of the executable comment the lexer stands
    // within ("!" or, for MariaDB's, "M").
    char16_t ExecutableCommentMark() const { return executableMark_; }
    void LeaveExecutableComment() { inExecutable_ = false; }
    // A statement delimiter that wins over a comment beginning at the same
    // character, as the stock client reads it ("//" before "/*", and
    // "*//" ending an executable comment as "*" and "//"): where it stands
    // there, it is one token of its own (tcSymbol). Empty: none.
    QString DelimiterBeforeComments;

    // Back to the first character: positions 1, lines 0, token tcBlank. A
    // stream lexer goes on reading from the stream's current position.
    virtual void ToBegin();
    // Reads the next token and returns its code; the lexeme is in Lexem().
    // Throws EParserError at a character outside the classes (the lexer stays
    // at it) and Exception when the stream cannot be read.
    virtual int GetNext();
    // The same, with a copy of the lexeme in `lexem`.
    int GetNext(QString& lexem);
    int GetNextToken() { return GetNext(); }
    // Reads on over a run of tokens that cannot end, start or change a plain
    // statement, within the block in memory and without handing them out one
    // by one: blanks, numbers, quoted strings, words other than DELIMITER,
    // and the symbols ( ) , . + and a minus that is not followed by another.
    // Stops before any other token, before a word DELIMITER and before a
    // token the block does not hold whole. Afterwards the lexer stands as
    // after GetNext of the run's last token (Token, Lexem, positions,
    // lines); the run stays readable like a lexeme. Returns the run's text,
    // empty when no token was read; `lastSignificant`, when given, receives
    // the run's last token that is not a blank (empty when none). Reads
    // nothing unless every lexeme reproduces its text (the restore settings)
    // and the block comment starts with a slash.
    QStringView ReadInertRun(QStringView* lastSignificant = nullptr);
    // Reads the rest of the current line as one token (tcComment), raw:
    // quotes, comments and symbols in it mean nothing. It ends before the
    // line's CR or LF, or at the end of the text, and may be empty. Back and
    // CutToken undo or shorten it like any token.
    QStringView ReadRestOfLine();
    // The next character, or 0 at the end of the text; nothing is read.
    char16_t PeekChar() { return pos_ <= textLength_ ? CharAt(pos_) : char16_t(0); }
    // Reads the next character as a token of its own (tcSymbol), whatever
    // it would begin: for a character that is no line break.
    QStringView ReadChar();
    // Undoes the last GetNext once.
    void Back();
    // Shortens the last token to its first `length` characters: reading goes
    // on right after them. Only for a token without a line break (a word,
    // number or symbol), as read by GetNext.
    void CutToken(int length);
    // Replaces the text (the lexer becomes a text lexer) and goes to the start.
    void SetText(const QString& text);

    // Reads tokens until `code` or the end; with `skipSubQueries` only at
    // parenthesis depth 0. Returns the last code read (`code` or tcEnd).
    int ToLexem(int code, bool skipSubQueries = false);
    // Reads tokens until one of `codes` at parenthesis depth 0, or the end;
    // with `isNestedQuery` also until a right parenthesis below depth 0.
    int ToLexem(std::span<const int> codes, bool isNestedQuery = false);

    int Token() const { return token_; }
    // The lexeme of the last token: valid until the next GetNext, Back,
    // ToBegin or SetText. A lexeme that is no copy (LexemIsCopy false) lies in
    // a text block whose memory is kept until the GetNext after the next one,
    // so a caller may gather consecutive lexemes as one span and copy them
    // after the next GetNext has shown that the span does not go on.
    QStringView Lexem() const { return QStringView(lexemData_, lexemViewLength_); }
    bool LexemIsCopy() const { return lexemData_ == lexemBuffer_.data() && lexemViewLength_ > 0; }

    // 0-based absolute character offsets: next character, start of the last
    // token, start of the token before it.
    qint64 CurrPos() const { return pos_ + offset_ - 1; }
    qint64 PrevPos() const { return oldPos_ + offset_ - 1; }
    qint64 PrevPrevPos() const { return oldOldPos_ - 1; }
    // 0-based lines and columns of the next character and of the last token.
    qint64 CurrLine() const { return FCurrLine; }
    qint64 PrevLine() const { return FPrevLine; }
    int CurrCol() const { return pos_ - FCurrBegLine; }
    int PrevCol() const { return oldPos_ - FPrevBegLine; }

    static bool IsSymbolCode(int code) { return code >= 1 && code <= 28; }
    // The symbol text of a token code, or empty.
    QString GetSymbolByCode(int code) const;
    QIODevice* GetStream() const { return FStream; }
    TTextEncoding Encoding() const { return FEncoding; }

    // Window state, for callers that report on memory and length.
    int TextLength() const { return textLength_; }
    qint64 StreamLength() const { return streamLength_; }
    qint64 Offset() const { return offset_; }
    qint64 StartStreamPosition() const { return startStreamPosition_; }
    int StoredBlockCount() const { return static_cast<int>(FStoredBlocks.size()); }

  protected:
    virtual void SetDefaults();
    virtual bool IsSymbolChar(char16_t c) const;
    virtual bool IsWordChar(char16_t c) const;
    virtual bool IsDigitChar(char16_t c) const;
    virtual bool IsStringQuoteChar(char16_t c) const;
    // From Pos (just after the opening quote) to the closing `quote` or past
    // the end; leaves Pos on the quote. Counts line breaks.
    virtual void SkipToQuote(char16_t quote);
    // The quote scanner of the class; the generic one is SkipToQuote.
    virtual void SkipQuotedText(char16_t quote);
    virtual bool IsIdentQuoteChar(char16_t c) const;
    // True when a line comment starts at window position `pos`.
    virtual bool StartsLineComment(int pos);
    // The length of the opener of a comment the server runs at window
    // position `pos` (where CommentBegin stands), 0 for a plain comment.
    // None in the generic lexer.
    virtual int ExecutableCommentOpener(int pos);
    // The end of quoted text that starts at `p` (just after the opening
    // `quote`) within [p, e): the closing quote, with the line breaks before
    // it counted in `lines` and the character after the last one in
    // `lineStart`. nullptr when the block may not hold the end, and always
    // for a class without this in-block scan (ReadInertRun then stops before
    // quoted text).
    virtual const char16_t* ScanQuotedInBlock(const char16_t* p, const char16_t* e, char16_t quote,
                                              int& lines, const char16_t*& lineStart) const;
    // False for every character that can never start a line comment, so
    // that StartsLineComment is asked only where it may hold. Asked once per
    // lexer, like the character classes; a class that overrides
    // StartsLineComment overrides this too.
    virtual bool MayStartLineComment(char16_t c) const;

    // The character at window position `pos`, 0 beyond the text. Reads the
    // next stream block when needed.
    char16_t CharAt(int pos) {
        const int i = pos - FBlockOffset;
        if (static_cast<unsigned>(i) < static_cast<unsigned>(FBlockSize)) return FCurrentBlock[i];
        return CharAtSlow(pos);
    }
    // The contiguous characters from window position `pos` on: a pointer and
    // their count, or nullptr at the end of the text. Reads blocks as needed.
    const char16_t* SpanAt(int pos, int& avail) {
        const int i = pos - FBlockOffset;
        if (static_cast<unsigned>(i) < static_cast<unsigned>(FBlockSize)) {
            avail = FBlockSize - i;
            return FCurrentBlock + i;
        }
        return SpanAtSlow(pos, avail);
    }
    // Counts the line break at Pos (CR, LF or CR LF) and steps past it.
    void StepLineBreak();

    // Read size of a stream block in bytes. Tests lower it (to an even count
    // of at least 8) to exercise block boundaries on small inputs.
    int readSize_ = 65536;

  public:
    // The longest token a stream lexer holds, in characters (0: no limit):
    // reading a block that a longer token spans throws EStatementTooLarge
    // with `TokenLimitReported` as its limit, so that an endless string does
    // not fill memory.
    qint64 MaxTokenLength = 0;
    qint64 TokenLimitReported = 0;

  protected:
    // Positions (window positions are 1-based).
    int pos_ = 1;
    int oldPos_ = 1;
    qint64 oldOldPos_ = 1;
    qint64 FCurrLine = 0;
    qint64 FPrevLine = 0;
    int FCurrBegLine = 1;
    int FPrevBegLine = 1;
    int textLength_ = 0;

  private:
    struct TBlock {
        std::unique_ptr<char16_t[]> data;
        int size = 0;
    };

    enum : uint8_t {
        kSymbol = 1,
        kWord = 2,
        kDigit = 4,
        kStringQuote = 8,
        kIdentQuote = 16,
        kWordContinue = 32,
        kLineCommentStart = 64,
    };

    uint8_t ClassOf(char16_t c) const { return c < 128 ? charClass_[c] : highClass_; }
    void BuildCharClasses();
    char16_t CharAtSlow(int pos);
    const char16_t* SpanAtSlow(int pos, int& avail);
    bool MatchAt(int pos, const QString& text);
    // The start of a token read raw: what GetNext remembers first.
    void StartRawToken();
    void SkipBlanks();
    void SkipLineComment();
    void SkipBlockComment();
    // From just after an executable comment's opener to just past its end.
    void SkipExecutableComment();
    // Whether DelimiterBeforeComments stands at window position `pos`.
    bool DelimiterAt(int pos) {
        return !DelimiterBeforeComments.isEmpty() && !readingExecutable_ &&
               MatchAt(pos, DelimiterBeforeComments);
    }
    void ScanWhile(uint8_t mask);
    void SetLexem(int start, int length) {
        FLexemPos = start;
        FLexemLength = length;
        const int i = start - FBlockOffset;
        if (i >= 0 && length > 0 && i + length <= FBlockSize) {
            lexemData_ = FCurrentBlock + i;
            lexemViewLength_ = length;
            return;
        }
        SetLexemSlow(start, length);
    }
    void SetLexemSlow(int start, int length);
    void CopyText(int start, int length, std::u16string& out);
    [[noreturn]] void RaiseUnknownSymbol(char16_t c);

    void ReadNextBlock();
    void ReleaseStoredBlocks();
    void NoteStreamEnd();
    std::unique_ptr<char16_t[]> TakeBlockBuffer();
    void RecycleBlockBuffer(std::unique_ptr<char16_t[]> buffer);
    qint64 ReadBytes(char* into, qint64 count);

    // Text source.
    QString text_;                        // text lexer: the whole text
    const char16_t* FCurrentBlock = u"";  // the text, or the current stream block
    int FBlockOffset = 1;                 // window position of FCurrentBlock[0]
    int FBlockSize = 0;
    QIODevice* FStream = nullptr;
    TTextEncoding FEncoding = TTextEncoding::Ansi;
    qint64 startStreamPosition_ = 0;
    qint64 FStreamSize = 0;
    qint64 bytesLeft_ = 0;
    qint64 streamLength_ = 0;
    qint64 offset_ = 0;
    std::unique_ptr<char16_t[]> currentBuffer_;  // owns FCurrentBlock for a stream
    std::deque<TBlock> FStoredBlocks;
    // Blocks released at the start of the last token; reused from the next one on.
    std::vector<std::unique_ptr<char16_t[]>> retiredBlocks_;
    std::vector<std::unique_ptr<char16_t[]>> freeBlocks_;
    std::unique_ptr<char[]> FTmpBuffer;
    int tmpCarry_ = 0;  // bytes of a split UTF-8 character kept for the next block

    // Executable comments: within one, the same at the start of the last
    // token (for Back), and whether one is being read as a single token.
    bool inExecutable_ = false;
    char16_t executableMark_ = 0;
    bool prevInExecutable_ = false;
    bool readingExecutable_ = false;
    int executableStart_ = 1;  // window position of the one being read as one token

    // Token.
    int token_ = tcBlank;
    int FLexemPos = 1;
    int FLexemLength = 0;
    const char16_t* lexemData_ = u"";
    int lexemViewLength_ = 0;
    std::u16string lexemBuffer_;

    // The one-character symbols of SymbolLexems below 128 (INT_MIN: no key),
    // taken from the table version symbolVersion_.
    const TLexemList* symbolTable_ = nullptr;
    unsigned symbolVersion_ = 0;
    int symbolMaxLength_ = 0;
    int symbolCode_[128] = {};
    void CacheSymbols();

    uint8_t charClass_[128] = {};
    uint8_t highClass_ = 0;
    bool classesReady_ = false;
};

// SQL character rules and the SQL lexeme tables, with predicates the macro
// step and the database layer use.
class TSQLParser : public TParser {
  public:
    explicit TSQLParser(const QString& text);
    TSQLParser(QIODevice* stream, TTextEncoding encoding = TTextEncoding::Ansi, qint64 size = -1);

    virtual bool IsMacroAllowed(int code) const { return code != tcString; }
    virtual bool IsSelectModifier(int code) const { return code == lxALL || code == lxDISTINCT; }
    virtual bool IsNumericMacroNameAllowed() const { return false; }
    // True for a function name or constant that is no column: only NULL.
    virtual bool IsFunctionOrConst(const QString& upperName) const {
        return upperName == QLatin1String("NULL");
    }
    virtual bool IsQuasiColumn(const QString& /*name*/) const { return false; }

  protected:
    void SetDefaults() override;
    bool IsWordChar(char16_t c) const override;
    bool IsStringQuoteChar(char16_t c) const override;
    bool IsIdentQuoteChar(char16_t c) const override;
    bool StartsLineComment(int pos) override;
    bool MayStartLineComment(char16_t c) const override;
};
