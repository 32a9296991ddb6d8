#include "script/ScriptMacros.h"

#include <QStringList>

namespace {

// A token after "&" that names a macro: a word, quoted or not, or a keyword.
bool NamesMacro(int code) {
    return code == tcIdent || code > 28;
}

bool IsAmpersand(QStringView lexem) {
    return lexem.size() == 1 && lexem[0] == u'&';
}

std::unique_ptr<TSQLParser> ReaderOf(const TParserClass& parserClass, const QString& text) {
    std::unique_ptr<TSQLParser> parser = parserClass.FromText(text);
    // Every lexeme reproduces its text: blanks, comments and quotes kept.
    parser->OmitBlank = false;
    parser->Uppered = false;
    parser->QuotedString = true;
    parser->AdvancedStringParsing = true;
    return parser;
}

}  // namespace

TMacro& TMacros::Add(const QString& name, const QString& value) {
    if (TMacro* existing = FindMacro(name)) {
        existing->SetValue(value);
        return *existing;
    }
    items_.emplace_back(name, value);
    return items_.back();
}

TMacro* TMacros::FindMacro(const QString& name) {
    for (TMacro& macro : items_) {
        if (macro.Name.compare(name, Qt::CaseInsensitive) == 0) return &macro;
    }
    return nullptr;
}

const TMacro* TMacros::FindMacro(const QString& name) const {
    return const_cast<TMacros*>(this)->FindMacro(name);
}

TMacro& TMacros::MacroByName(const QString& name) {
    if (TMacro* macro = FindMacro(name)) return *macro;
    throw Exception(QStringLiteral("Macro %1 not found").arg(name));
}

void TMacros::Scan(const QString& text) {
    std::deque<TMacro> scanned;
    if (text.contains(u'&')) {
        const std::unique_ptr<TSQLParser> parser = ReaderOf(parserClass_, text);
        QStringList seen;
        try {
            for (int code = parser->GetNext(); code != tcEnd; code = parser->GetNext()) {
                if (!IsAmpersand(parser->Lexem())) continue;
                code = parser->GetNext();
                if (!NamesMacro(code)) continue;
                const QString name = parser->Lexem().toString();
                if (seen.contains(name, Qt::CaseInsensitive)) continue;
                seen << name;
                const TMacro* old = FindMacro(name);
                if (old && old->Defined()) {
                    scanned.emplace_back(name, old->Value());
                } else {
                    scanned.emplace_back(name);
                }
            }
        } catch (const EParserError&) {
            // A character the lexer refuses ends the scan; running the text
            // reports it at the statement that holds it.
        }
    }
    items_ = std::move(scanned);
}

bool TMacros::AnyDefined() const {
    for (const TMacro& macro : items_) {
        if (macro.Defined()) return true;
    }
    return false;
}

QString TMacros::Expand(const QString& text) const {
    if (!text.contains(u'&') || !AnyDefined()) return text;
    const std::unique_ptr<TSQLParser> parser = ReaderOf(parserClass_, text);
    // Most texts hold "&" only inside strings: nothing is copied until the
    // first reference is met.
    QString out;
    bool changed = false;
    qint64 copiedTo = 0;
    int code = parser->GetNext();
    while (code != tcEnd) {
        if (!IsAmpersand(parser->Lexem())) {
            code = parser->GetNext();
            continue;
        }
        const qint64 ampersandAt = parser->PrevPos();
        code = parser->GetNext();
        // Anything but the name of a defined macro after "&" (blank, number,
        // symbol, string, an unknown name) stays with the ampersand.
        const TMacro* macro = NamesMacro(code) ? FindMacro(parser->Lexem().toString()) : nullptr;
        if (macro && macro->Defined()) {
            out += QStringView(text).mid(copiedTo, ampersandAt - copiedTo);
            out += macro->Value();
            copiedTo = parser->CurrPos();
            changed = true;
        }
        if (code != tcEnd) code = parser->GetNext();
    }
    if (!changed) return text;
    out += QStringView(text).mid(copiedTo);
    return out;
}
