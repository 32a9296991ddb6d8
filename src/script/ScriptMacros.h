#pragma once

#include <QString>

#include <deque>

#include "script/DAScript.h"

// One macro: a name referenced in statement text as "&name" and the text it
// stands for.
class TMacro {
  public:
    explicit TMacro(QString name, QString value = QString())
        : Name(std::move(name)), Value(std::move(value)) {}

    QString Name;
    QString Value;
};

// The macros of a script. A reference "&name" outside quotes and comments is
// replaced by the macro's value; a reference to a name that is not defined
// disappears (ampersand and name). Names compare without regard to the case
// of ASCII letters.
class TMacros {
  public:
    TMacros() = default;
    TMacros(const TMacros&) = delete;
    TMacros& operator=(const TMacros&) = delete;

    int Count() const { return static_cast<int>(FItems.size()); }
    TMacro& Items(int index) { return FItems.at(index); }
    const TMacro& Items(int index) const { return FItems.at(index); }

    // Defines `name` (or changes the value of an existing one); the returned
    // entry stays valid until the list is cleared or rescanned.
    TMacro& Add(const QString& name, const QString& value = QString());
    void Clear() { FItems.clear(); }
    // The macro of that name, or nullptr.
    TMacro* FindMacro(const QString& name);
    const TMacro* FindMacro(const QString& name) const;
    // The macro of that name; throws Exception "Macro <name> not found".
    TMacro& MacroByName(const QString& name);

    // The lexer class that reads statement text for references.
    TParserClass ParserClass() const { return FParserClass; }
    void SetParserClass(TParserClass parserClass) { FParserClass = parserClass; }

    // Makes the list the macros `text` references, in order of first use;
    // a name that was defined before keeps its value. A character the lexer
    // refuses ends the scan there without an error.
    void Scan(const QString& text);
    // `text` with every reference replaced; unchanged (shared) when it holds
    // no reference. Throws EParserError like the lexer.
    QString Expand(const QString& text) const;

  private:
    std::deque<TMacro> FItems;  // stable addresses while the list grows
    TParserClass FParserClass = ParserClassOf<TSQLParser>();
};
