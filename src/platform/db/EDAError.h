#pragma once

#include <QString>
#include <utility>

#include "platform/rtl/Exception.h"

// A failure of the database session: the server's error number (1044, 1146,
// ...) or the client library's (2003, 2013, ...) and the error's text as the
// server or library wrote it, read as UTF-8. Raised by platform/db only after
// the session's error event has let it pass (see TMyConnection::OnError).
class EDAError : public Exception {
  public:
    EDAError(int errorCode, QString message)
        : Exception(std::move(message)), errorCode_(errorCode) {}

    int ErrorCode() const noexcept { return errorCode_; }

  private:
    int errorCode_;
};
