// Input/output errors as values: a kind and one of three forms (an operating
// system error, an error with a text of its own, a bare kind).
#pragma once

#include <string>
#include <string_view>

namespace kiosk {

enum class IoErrorKind {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  InvalidInput,
  InvalidData,
  TimedOut,
  Interrupted,
  UnexpectedEof,
  Other,
};

// The kind's name as descriptions show it, e.g. "NotFound".
std::string_view kind_name(IoErrorKind kind);

// The kind that a system error number maps to.
IoErrorKind kind_of_errno(int code);

class IoError {
 public:
  enum class Form { Os, Custom, Kind };

  static IoError from_errno(int code);
  static IoError custom(IoErrorKind kind, std::string text);
  static IoError bare(IoErrorKind kind);
  // The error of text input that is not valid UTF-8.
  static IoError invalid_utf8();

  Form form() const { return form_; }
  IoErrorKind kind() const { return kind_; }

  // `Os { code: 2, kind: NotFound, message: "No such file or directory" }`,
  // `Custom { kind: InvalidInput, error: "invalid gzip header" }`,
  // `Kind(UnexpectedEof)`.
  std::string description() const;
  // "No such file or directory (os error 2)", or the custom text.
  std::string display_text() const;

 private:
  IoError(Form form, IoErrorKind kind, int code, std::string text)
      : form_(form), kind_(kind), code_(code), text_(std::move(text)) {}

  Form form_;
  IoErrorKind kind_;
  int code_;
  std::string text_;
};

// The system's text for an error number, e.g. "No such file or directory".
std::string os_error_text(int code);

}  // namespace kiosk
