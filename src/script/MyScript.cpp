#include "script/MyScript.h"

#include "platform/rtl/ScopeGuard.h"
#include "script/ScriptMacros.h"

TMyScript::TMyScript(QObject* owner) : TDAScript(owner) {
    macros_->SetParserClass(ParserClassOf<TMyParser>());
    CheckProcessor();
    SetDelimiter(QStringLiteral(";"));
}

void TMyScript::Execute() {
    // Written back also after an exception, so that the processor's
    // delimiter in force is reset after the run.
    rtl::TScopeGuard restoreDelimiter([this, delimiter = Delimiter()] { SetDelimiter(delimiter); });
    TDAScript::Execute();
    restoreDelimiter.RunNow();
}

TScriptProcessorClass TMyScript::ProcessorClass() const {
    return ProcessorClassOf<TMyScriptProcessor>();
}
