/*
 * Builds input/output errors and turns them into text. The factories fix an error's form, and that
 * form decides which fields mean something: the code for Os, the text for Custom, the kind alone
 * for Kind. Both text methods switch on the form, and for Os they look the system's message up
 * when called.
 */
#include "base/io_error.h"

#include <cerrno>
#include <cstring>

#include "base/quote.h"

namespace kiosk {

std::string_view kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::NotFound: return "NotFound";
    case IoErrorKind::PermissionDenied: return "PermissionDenied";
    case IoErrorKind::ConnectionRefused: return "ConnectionRefused";
    case IoErrorKind::ConnectionReset: return "ConnectionReset";
    case IoErrorKind::ConnectionAborted: return "ConnectionAborted";
    case IoErrorKind::NotConnected: return "NotConnected";
    case IoErrorKind::AddrInUse: return "AddrInUse";
    case IoErrorKind::AddrNotAvailable: return "AddrNotAvailable";
    case IoErrorKind::BrokenPipe: return "BrokenPipe";
    case IoErrorKind::AlreadyExists: return "AlreadyExists";
    case IoErrorKind::WouldBlock: return "WouldBlock";
    case IoErrorKind::InvalidInput: return "InvalidInput";
    case IoErrorKind::InvalidData: return "InvalidData";
    case IoErrorKind::TimedOut: return "TimedOut";
    case IoErrorKind::Interrupted: return "Interrupted";
    case IoErrorKind::UnexpectedEof: return "UnexpectedEof";
    case IoErrorKind::Other: return "Other";
  }
  // The switch has no default, so compilers that warn about unhandled enumerators will point at a
  // kind added without a name. This line serves values outside the enumeration.
  return "Other";
}

// InvalidData and UnexpectedEof never come from here; they arise only through custom or bare.
IoErrorKind kind_of_errno(int code) {
  switch (code) {
    case EPERM:
    case EACCES: return IoErrorKind::PermissionDenied;
    case ENOENT: return IoErrorKind::NotFound;
    case EINTR: return IoErrorKind::Interrupted;
    // On Linux EWOULDBLOCK is the same number, so a second case for it would not compile.
    case EAGAIN: return IoErrorKind::WouldBlock;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EINVAL: return IoErrorKind::InvalidInput;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EADDRINUSE: return IoErrorKind::AddrInUse;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case ECONNABORTED: return IoErrorKind::ConnectionAborted;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case ENOTCONN: return IoErrorKind::NotConnected;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    default: return IoErrorKind::Other;
  }
}

std::string os_error_text(int code) {
  char buffer[256];
  // The GNU strerror_r may return a static text instead of filling buffer.
  const char* text = ::strerror_r(code, buffer, sizeof buffer);
  // The conversion to std::string copies the text before buffer goes out of scope.
  return text;
}

IoError IoError::from_errno(int code) { return IoError(Form::Os, kind_of_errno(code), code, ""); }

IoError IoError::custom(IoErrorKind kind, std::string text) {
  return IoError(Form::Custom, kind, 0, std::move(text));
}

IoError IoError::bare(IoErrorKind kind) { return IoError(Form::Kind, kind, 0, ""); }

IoError IoError::invalid_utf8() {
  return custom(IoErrorKind::InvalidData, "stream did not contain valid UTF-8");
}

// On Linux, code 13 (EACCES) gives: Os { code: 13, kind: PermissionDenied, message: "Permission
// denied" }.
std::string IoError::description() const {
  switch (form_) {
    case Form::Os:
      return "Os { code: " + std::to_string(code_) + ", kind: " + std::string(kind_name(kind_)) +
             ", message: " + quote_text(os_error_text(code_)) + " }";
    case Form::Custom:
      return "Custom { kind: " + std::string(kind_name(kind_)) + ", error: " + quote_text(text_) +
             " }";
    case Form::Kind: return "Kind(" + std::string(kind_name(kind_)) + ")";
  }
  return {};
}

// Unlike description(), this leaves texts unquoted and shows a bare kind as its name alone, such
// as UnexpectedEof.
std::string IoError::display_text() const {
  switch (form_) {
    case Form::Os: return os_error_text(code_) + " (os error " + std::to_string(code_) + ")";
    case Form::Custom: return text_;
    case Form::Kind: return std::string(kind_name(kind_));
  }
  return {};
}

}  // namespace kiosk
