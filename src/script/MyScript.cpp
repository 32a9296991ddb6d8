#include "script/MyScript.h"

#include "script/ScriptMacros.h"

TMyScript::TMyScript(QObject* owner) : TDAScript(owner) {
    FMacros->SetParserClass(ParserClassOf<TMyParser>());
    CheckProcessor();
    SetDelimiter(QStringLiteral(";"));
}

void TMyScript::Execute() {
    const QString delimiter = Delimiter();
    try {
        TDAScript::Execute();
    } catch (...) {
        SetDelimiter(delimiter);
        throw;
    }
    SetDelimiter(delimiter);
}

TScriptProcessorClass TMyScript::ProcessorClass() const {
    return ProcessorClassOf<TMyScriptProcessor>();
}
