#pragma once

#include <QString>

#include <deque>

#include "script/DAScript.h"

// One macro: a name referenced in statement text as "&name" and the text it
// stands for. A macro is defined once a value has been given to it (an empty
// one too); until then a reference to it stays in the text as written.
class TMacro {
  public:
    explicit TMacro(QString name) : Name(std::move(name)) {}
    TMacro(QString name, QString value)
        : Name(std::move(name)), value_(std::move(value)), defined_(true) {}

    QString Name;
    const QString& Value() const { return value_; }
    void SetValue(const QString& value) {
        value_ = value;
        defined_ = true;
    }
    bool Defined() const { return defined_; }

  private:
    QString value_;
    bool defined_ = false;
};

// The macros of a script. A reference "&name" outside quotes and comments to
// a defined macro is replaced by the macro's value; any other "&" stays as
// written (a bitwise AND in a routine body must reach the server as it
// stands). Names compare without regard to the case of ASCII letters.
class TMacros {
  public:
    TMacros() = default;
    TMacros(const TMacros&) = delete;
    TMacros& operator=(const TMacros&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    TMacro& Items(int index) { return items_.at(index); }
    const TMacro& Items(int index) const { return items_.at(index); }

    // Defines `name` (or changes the value of an existing one); the returned
    // entry stays valid until the list is cleared or rescanned.
    TMacro& Add(const QString& name, const QString& value = QString());
    void Clear() { items_.clear(); }
    // The macro of that name, or nullptr.
    TMacro* FindMacro(const QString& name);
    const TMacro* FindMacro(const QString& name) const;
    // The macro of that name; throws Exception "Macro <name> not found".
    TMacro& MacroByName(const QString& name);

    // The lexer class that reads statement text for references.
    TParserClass ParserClass() const { return parserClass_; }
    void SetParserClass(TParserClass parserClass) { parserClass_ = parserClass; }

    // Makes the list the macros `text` references, in order of first use,
    // each undefined unless it was defined before (it then keeps its value).
    // A character the lexer refuses ends the scan there without an error.
    void Scan(const QString& text);
    // Whether any macro of the list is defined.
    bool AnyDefined() const;
    // `text` with every reference to a defined macro replaced; unchanged
    // (shared) when it holds none. Throws EParserError like the lexer.
    QString Expand(const QString& text) const;

  private:
    std::deque<TMacro> items_;  // stable addresses while the list grows
    TParserClass parserClass_ = ParserClassOf<TSQLParser>();
};
