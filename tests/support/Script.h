#pragma once

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <ostream>
#include <vector>

#include "platform/rtl/Exception.h"
#include "script/MyParser.h"
#include "script/MyScriptProcessor.h"

// One token as the tests compare it.
struct Tok {
    int code;
    QString lexem;
    bool operator==(const Tok&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "{" << t.code << ", \"" << t.lexem.toStdString() << "\"}";
}

// Every token up to and excluding tcEnd.
inline std::vector<Tok> ReadTokens(TParser& parser) {
    std::vector<Tok> tokens;
    for (int code = parser.GetNext(); code != tcEnd; code = parser.GetNext()) {
        tokens.push_back({code, parser.Lexem().toString()});
    }
    return tokens;
}

// The settings the statement splitter and the restore use: every lexeme
// reproduces its text.
inline void UseRestoreSettings(TParser& parser) {
    parser.OmitBlank = false;
    parser.Uppered = false;
    parser.QuotedString = true;
    parser.AdvancedStringParsing = true;
}

// A MySQL lexer over a stream that reads blocks of `readSize` bytes, so that
// block boundaries fall inside small inputs.
class SmallBlockParser : public TMyParser {
  public:
    SmallBlockParser(QIODevice* stream, TTextEncoding encoding, int readSize)
        : TMyParser(stream, encoding) {
        readSize_ = readSize;
    }
};

// A MySQL lexer class whose stream blocks are `N` bytes, for processors.
template <int N>
class FixedBlockParser : public TMyParser {
  public:
    explicit FixedBlockParser(const QString& text) : TMyParser(text) {}
    FixedBlockParser(QIODevice* stream, TTextEncoding encoding, qint64 size)
        : TMyParser(stream, encoding, size) {
        readSize_ = N;
    }
};

// What the test double saw of one statement.
struct RecordedStatement {
    QString text;
    int type = 0;
    bool omit = false;
    qint64 startPos = 0;
    qint64 endPos = 0;
    qint64 startLine = 0;
    qint64 endLine = 0;
    qint64 startOffset = 0;
    qint64 endOffset = 0;
    qint64 stmtOffset = 0;
};

// The MySQL splitter with a RunStatement that records each statement (text,
// type, omit flag and the script's positions) instead of running it. Setting
// `stopAt` to n asks the run to stop at the n-th statement (0-based);
// `failAt` notes the error offset there, as a failing statement does;
// `throwAt` lets an exception out of RunStatement there.
class RecordingProcessor : public TMyScriptProcessor {
  public:
    using TMyScriptProcessor::TMyScriptProcessor;

    void RunStatement(const QString& sql, int statementType, const TDAParams* params, bool& stop,
                      bool& omit) override;
    // A refused statement is recorded too (with its type and omit set), then
    // refused as usual.
    void RefuseStatement(const QString& sql, int statementType, const QString& message,
                         bool& stop) override {
        bool omit = true;
        RunStatement(sql, statementType, nullptr, stop, omit);
        TMyScriptProcessor::RefuseStatement(sql, statementType, message, stop);
    }

    // A refused client command likewise.
    void RefuseCommand(const QString& sql, const EClientCommand& error, bool& stop) override {
        bool omit = true;
        RunStatement(sql, stPlain, nullptr, stop, omit);
        TMyScriptProcessor::RefuseCommand(sql, error, stop);
    }

    TParserClass ParserClass() const override {
        return smallBlocks ? ParserClassOf<FixedBlockParser<16>>() : ParserClassOf<TMyParser>();
    }
    bool InertRunsAllowed(int statementType) const override {
        return inertRuns && TMyScriptProcessor::InertRunsAllowed(statementType);
    }

    std::vector<RecordedStatement> recorded;
    int stopAt = -1;
    int failAt = -1;
    int throwAt = -1;
    bool smallBlocks = false;  // read streams in blocks of 16 bytes
    bool inertRuns = true;     // let the lexer read runs of inert tokens at once
};

// A script whose processor is the recording MySQL splitter.
class RecordingScript : public TDAScript {
  public:
    RecordingScript() { CheckProcessor(); }
    // A script of text lines: `text` split at CR LF.
    explicit RecordingScript(const QString& text) : RecordingScript() {
        SetSQL(text.split(QStringLiteral("\r\n")));
    }

    RecordingProcessor& processor() {
        CheckProcessor();
        return static_cast<RecordingProcessor&>(*Processor());
    }
    qint64 stmtOffset() const { return FStmtOffset; }
    void noteErrorOffset() { NoteErrorOffset(); }

    // Runs ExecuteNext until it returns false; every true call must have
    // handed over exactly one statement.
    std::vector<RecordedStatement> RunAll() {
        const size_t before = processor().recorded.size();
        size_t calls = 0;
        while (ExecuteNext()) {
            ++calls;
            if (processor().recorded.size() - before != calls) {
                ADD_FAILURE() << "call " << calls << " handed over "
                              << processor().recorded.size() - before << " statements";
            }
        }
        return processor().recorded;
    }

  protected:
    TScriptProcessorClass ProcessorClass() const override {
        return ProcessorClassOf<RecordingProcessor>();
    }
};

inline void RecordingProcessor::RunStatement(const QString& sql, int statementType,
                                             const TDAParams* params, bool& stop, bool& omit) {
    if (FStatementsPopulating) {
        TMyScriptProcessor::RunStatement(sql, statementType, params, stop, omit);
        return;
    }
    auto& s = static_cast<RecordingScript&>(*FOwner);
    recorded.push_back({sql, statementType, omit, s.StartPos(), s.EndPos(), s.StartLine(),
                        s.EndLine(), s.StartOffset(), s.EndOffset(), s.stmtOffset()});
    const int index = static_cast<int>(recorded.size()) - 1;
    if (failAt == index) s.noteErrorOffset();
    if (throwAt == index) throw Exception(QStringLiteral("statement failed"));
    stop = stopAt == index;
}

inline QStringList Texts(const std::vector<RecordedStatement>& statements) {
    QStringList texts;
    for (const auto& s : statements) texts << s.text;
    return texts;
}
