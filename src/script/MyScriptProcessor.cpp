#include "script/MyScriptProcessor.h"

void TMyScriptProcessor::ResetStatementState() {
    FLexemNo = 1;
    FBeginCount = 0;
    FPrevCode = 0;
}

void TMyScriptProcessor::ClassifyToken(int code, int& statementType, bool& /*omit*/) {
    if (code == tcBlank || code == tcComment) return;
    // DELIMITER starts a command wherever it stands, except inside a block.
    if (code == lxDELIMITER && statementType != stBlock) {
        FDelimiterState = dsDelimiter;
        statementType = stDelimiter;
    }
    switch (FLexemNo) {
        case 1:
            FFirstCode = code;
            FLexemNo = 2;
            break;
        case 2:
            if (FFirstCode == lxCREATE || FFirstCode == lxALTER) {
                // Everything up to the first MySQL keyword (a definer clause,
                // for instance) is passed over.
                if (code >= lxFirstMySQLKeyword) {
                    FLexemNo = 3;
                    if (code == lxFUNCTION || code == lxPROCEDURE || code == lxTRIGGER) {
                        statementType = stBlock;
                    }
                }
            } else {
                FLexemNo = 3;
            }
            break;
        default:
            if (statementType == stBlock) {
                if (code == lxBEGIN) {
                    ++FBeginCount;
                } else if (code == lxSemicolon && FPrevCode == lxEND) {
                    --FBeginCount;
                }
                if (code != tcSymbol && !TParser::IsSymbolCode(code)) FPrevCode = code;
            }
            break;
    }
}

bool TMyScriptProcessor::IsInsideBlock(int statementType) {
    // Only BEGIN opens a level, and only END directly before the delimiter
    // closes one: the END of IF, LOOP, WHILE, REPEAT and CASE is followed by
    // its word and leaves the count alone.
    if (FPrevCode == lxEND) --FBeginCount;
    return statementType == stBlock && FBeginCount > 0;
}

bool TMyScriptProcessor::CanBatch(const QString& text, int statementType) {
    if (!TDAScriptProcessor::CanBatch(text, statementType)) return false;
    const TMyConnection* session = FOwner->Connection();
    return session && session->IsProtocol41();
}

void TMyScriptProcessor::BeforeStatementHook(QString& sql, int statementType, bool& omit) {
    TDAScriptProcessor::BeforeStatementHook(sql, statementType, omit);
    // A dump ends its lines with CR LF, also the lines of a routine or
    // trigger body; the server keeps a body as sent, so the CRs would become
    // part of every restored definition.
    if (!omit && statementType == stBlock && sql.contains(u'\r')) {
        sql.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }
    if (omit || !FParser || !FParser->GetStream()) return;
    TMyConnection* session = FOwner->Connection();
    if (!session) return;
    if (!session->Connected()) session->Connect();
    FOldTextMode = session->TextMode();
    const bool unicode = FEncoding != TTextEncoding::Ansi;
    session->SetTextMode({unicode, unicode});
}

void TMyScriptProcessor::AfterStatementHook(const QString& /*sql*/,
                                            int /*statementType*/) noexcept {
    // Put back whatever was saved, even when a stop request dropped the
    // lexer during the statement.
    if (!FOldTextMode) return;
    if (TMyConnection* session = FOwner->Connection()) session->SetTextMode(*FOldTextMode);
    FOldTextMode.reset();
}
