/*
 * Checks how system error numbers are sorted into kinds and how an IoError is put into words, both
 * as a description for diagnosis and as plain display text. Tables pair inputs with the exact text
 * expected, so any change of wording fails here. The numbers and messages spelled out are those of
 * Linux.
 */
#include "base/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace kiosk {
namespace {

TEST(IoErrorTest, KindFollowsTheErrorNumber) {
  // Two numbers may share a kind, as EPERM and EACCES do. Numbers without a kind of their own must
  // fall back to Other, as must 0 and 9999, which name no error.
  const std::pair<int, std::string_view> cases[] = {
      {EPERM, "PermissionDenied"},
      {EACCES, "PermissionDenied"},
      {ENOENT, "NotFound"},
      {EINTR, "Interrupted"},
      {EAGAIN, "WouldBlock"},
      {EEXIST, "AlreadyExists"},
      {EINVAL, "InvalidInput"},
      {EPIPE, "BrokenPipe"},
      {EADDRINUSE, "AddrInUse"},
      {EADDRNOTAVAIL, "AddrNotAvailable"},
      {ECONNABORTED, "ConnectionAborted"},
      {ECONNRESET, "ConnectionReset"},
      {ENOTCONN, "NotConnected"},
      {ETIMEDOUT, "TimedOut"},
      {ECONNREFUSED, "ConnectionRefused"},
      {EISDIR, "Other"},
      {ENOSPC, "Other"},
      {EBADF, "Other"},
      {EIO, "Other"},
      {ENOTDIR, "Other"},
      {ELOOP, "Other"},
      {0, "Other"},
      {9999, "Other"},
  };
  // The free function and the kind kept by from_errno are checked apart, so that they cannot come
  // to disagree.
  for (const auto& [code, kind] : cases) {
    EXPECT_EQ(kind_name(kind_of_errno(code)), kind) << code;
    EXPECT_EQ(kind_name(IoError::from_errno(code).kind()), kind) << code;
  }
}

// System errors show number, kind and message, custom ones kind and quoted text, bare ones the
// kind alone. In the row with "hi", quotes, tab, apostrophe, backslash and newline must all come
// out escaped, which keeps a description on one line.
TEST(IoErrorTest, DescriptionsInTheirThreeForms) {
  const std::pair<IoError, std::string> cases[] = {
      {IoError::from_errno(ENOENT),
       "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }"},
      {IoError::from_errno(EISDIR), "Os { code: 21, kind: Other, message: \"Is a directory\" }"},
      {IoError::from_errno(EACCES),
       "Os { code: 13, kind: PermissionDenied, message: \"Permission denied\" }"},
      {IoError::custom(IoErrorKind::InvalidInput, "invalid gzip header"),
       "Custom { kind: InvalidInput, error: \"invalid gzip header\" }"},
      {IoError::custom(IoErrorKind::Other, "say \"hi\"\tit's\\\n"),
       "Custom { kind: Other, error: \"say \\\"hi\\\"\\tit\\'s\\\\\\n\" }"},
      {IoError::invalid_utf8(),
       "Custom { kind: InvalidData, error: \"stream did not contain valid UTF-8\" }"},
      {IoError::bare(IoErrorKind::UnexpectedEof), "Kind(UnexpectedEof)"},
  };
  for (const auto& [error, description] : cases) {
    EXPECT_EQ(error.description(), description);
  }
}

// This form leaves out the kind and puts the number after the message.
TEST(IoErrorTest, DisplayTextOfTheFailedWriteMessage) {
  EXPECT_EQ(IoError::from_errno(ENOSPC).display_text(), "No space left on device (os error 28)");
  EXPECT_EQ(IoError::from_errno(EPIPE).display_text(), "Broken pipe (os error 32)");
  // A custom text is shown as it stands, unquoted and unescaped.
  EXPECT_EQ(IoError::custom(IoErrorKind::Other, "a \"b\"\n").display_text(), "a \"b\"\n");
}

}  // namespace
}  // namespace kiosk
