#pragma once
// The one error type of the program. Every failure is thrown as an Exception
// (or a subclass when callers need to tell it apart); its message is what the
// user reads, so it names what failed and where.
#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "Bitmap image is not valid" and other unreadable pictures.
class EInvalidGraphic : public Exception {
public:
    using Exception::Exception;
};

// A fatal libjpeg error: "JPEG error #%d".
class EJPEG : public Exception {
public:
    explicit EJPEG(int code);
    int Code() const { return FCode; }

private:
    int FCode;
};

// A text that is no integer: "'%s' is not a valid integer value".
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// Files and streams: creation, reading and writing.
class EStreamError : public Exception {
public:
    using Exception::Exception;
};

// A value the user gave that the program cannot use (map name, caption...).
class ESettingError : public Exception {
public:
    using Exception::Exception;
};

// "<what> "<path>": <strerror(err)>"
std::string SystemMessage(const std::string& what, const std::string& path, int err);
