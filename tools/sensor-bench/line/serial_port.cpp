/*
 * Opens a serial device in raw, non-blocking mode with the asked baud rate, parity and stop bits,
 * then reads the settings back, since a port may accept a request and apply only part of it. The
 * read-back decides two things: the text that tells how the port deviates, and whether Read must
 * pass its bytes through ParityMarks. The descriptor belongs to the object, and failed calls come
 * out as exceptions that carry their errno.
 */
#include "tools/sensor-bench/line/serial_port.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

#include "tools/sensor-bench/line/write_all.h"

namespace bench {

namespace {

// The device numbers of pseudo-terminals' slave sides (/dev/pts/N).
constexpr unsigned int kFirstPtySlaveMajor = 136;
constexpr unsigned int kLastPtySlaveMajor = 143;

struct BaudRate {
  int baud;
  speed_t speed;
};

// The one list of rates: the lookups both ways, the support check and the text of the error
// message all walk it, so a new rate needs only a new entry.
constexpr BaudRate kBaudRates[] = {
    {1200, B1200},     {2400, B2400},     {4800, B4800},     {9600, B9600},
    {19200, B19200},   {38400, B38400},   {57600, B57600},   {115200, B115200},
    {230400, B230400}, {460800, B460800}, {921600, B921600},
};

// The baud rate of a termios speed, or 0 for one not in the table.
int BaudOf(speed_t speed) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.speed == speed) return rate.baud;
  }
  // No real rate is 0, so it differs from whatever was asked, and DeviationOf words it as "another
  // baud rate".
  return 0;
}

speed_t SpeedOf(int baud) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.baud == baud) return rate.speed;
  }
  throw std::invalid_argument("unsupported baud rate " + std::to_string(baud) +
                              " (" + SupportedBauds() + ")");
}

}  // namespace

bool SupportedBaud(int baud) {
  for (const BaudRate& rate : kBaudRates) {
    if (rate.baud == baud) return true;
  }
  return false;
}

std::string SupportedBauds() {
  std::string out;
  for (const BaudRate& rate : kBaudRates) {
    out += (out.empty() ? "" : ", ") + std::to_string(rate.baud);
  }
  return out;
}

std::string LineSettingsText(const standin::LinkSettings& link) {
  std::string text = std::to_string(link.baud) + " baud, parity " +
                     std::string(1, link.parity);
  if (link.stop_bits == 2) text += ", 2 stop bits";
  return text;
}

namespace {

// `error` is the failed call's errno, taken before anything else can
// change it.
[[noreturn]] void Fail(int error, const char* what, const std::string& path) {
  throw std::system_error(error, std::generic_category(),
                          std::string(what) + " " + path);
}

// The line settings a port's termios holds.
standin::LinkSettings SettingsOf(const termios& tio) {
  standin::LinkSettings link;
  link.baud = BaudOf(::cfgetospeed(&tio));
  // PARODD means something only with PARENB set, so PARENB is tested first.
  link.parity = (tio.c_cflag & PARENB) == 0   ? 'N'
                : (tio.c_cflag & PARODD) != 0 ? 'O'
                                              : 'E';
  link.stop_bits = (tio.c_cflag & CSTOPB) != 0 ? 2 : 1;
  return link;
}

// What of `asked` the port ignored, and what it does instead; empty when
// it does all of it.
std::string DeviationOf(const std::string& path,
                        const standin::LinkSettings& asked,
                        const standin::LinkSettings& does) {
  std::string ignored;
  std::string instead;
  // Collects both halves of the sentence in step: 9600 baud with parity E asked, 9600 with N read
  // back, gives "ignores parity E: it runs at parity N".
  const auto differs = [&](const std::string& a, const std::string& b) {
    ignored += (ignored.empty() ? "" : " and ") + a;
    instead += (instead.empty() ? "" : ", ") + b;
  };
  if (asked.baud != does.baud) {
    differs(std::to_string(asked.baud) + " baud",
            does.baud == 0 ? "another baud rate"
                           : std::to_string(does.baud) + " baud");
  }
  if (asked.parity != does.parity) {
    differs(std::string("parity ") + asked.parity,
            std::string("parity ") + does.parity);
  }
  if (asked.stop_bits != does.stop_bits) {
    differs(std::to_string(asked.stop_bits) + " stop bits",
            std::to_string(does.stop_bits) + " stop bits");
  }
  if (ignored.empty()) return "";
  return path + " ignores " + ignored + ": it runs at " + instead;
}

}  // namespace

SerialPort::SerialPort(const std::string& path,
                       const standin::LinkSettings& link)
    : path_(path) {
  // Looked up before the open: an unsupported rate throws while there is no descriptor to close.
  const speed_t speed = SpeedOf(link.baud);
  // O_NONBLOCK keeps the open from waiting for a carrier, and later reads and writes from
  // blocking; O_NOCTTY keeps the port from becoming the process's controlling terminal.
  fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) Fail(errno, "cannot open", path);
  termios tio{};
  if (::tcgetattr(fd_, &tio) != 0) {
    // Saved first, as close may change errno. The close is done by hand because a constructor that
    // throws never runs its destructor.
    const int error = errno;
    ::close(fd_);
    Fail(error, "not a serial port:", path);
  }
  ::cfmakeraw(&tio);
  // CLOCAL ignores the modem control lines, which a plain adapter may leave unconnected; CREAD
  // turns the receiver on.
  tio.c_cflag |= CLOCAL | CREAD;
  // The port may still hold an earlier user's settings, so the bits are cleared before the asked
  // ones are set.
  tio.c_cflag &= ~(PARENB | PARODD | CSTOPB);
  if (link.parity != 'N') tio.c_cflag |= PARENB;
  if (link.parity == 'O') tio.c_cflag |= PARODD;
  if (link.stop_bits == 2) tio.c_cflag |= CSTOPB;
  // Check parity, and mark what fails it rather than pass it as data.
  tio.c_iflag &= ~(INPCK | PARMRK | IGNPAR | ISTRIP);
  if (link.parity != 'N') tio.c_iflag |= INPCK | PARMRK;
  // With both at 0 a read returns at once with what is there, and 0 means nothing yet rather than
  // end of file.
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  ::cfsetispeed(&tio, speed);
  ::cfsetospeed(&tio, speed);
  if (::tcsetattr(fd_, TCSANOW, &tio) != 0) {
    const int error = errno;
    // Whether it is the parity alone that the port refuses.
    termios plain = tio;
    plain.c_cflag &= ~(PARENB | PARODD);
    plain.c_iflag &= ~(INPCK | PARMRK);
    // Tries the same settings without parity: if the port takes those, the message can name the
    // parity alone instead of the whole set.
    const bool parity_alone =
        link.parity != 'N' && ::tcsetattr(fd_, TCSANOW, &plain) == 0;
    ::close(fd_);
    throw SettingsRefused(
        error, std::generic_category(),
        path + " refuses " +
            (parity_alone ? std::string("parity ") + link.parity
                          : LineSettingsText(link)));
  }
  // tcsetattr succeeds when the port took any of it: what it runs at is
  // what it reads back.
  termios set{};
  if (::tcgetattr(fd_, &set) == 0) {
    const standin::LinkSettings does = SettingsOf(set);
    deviation_ = DeviationOf(path, link, does);
    // Taken from the port, not from the request: unmarking a stream that carries no marks would
    // swallow a plain 0xFF and corrupt what follows it.
    marked_ = (set.c_iflag & PARMRK) != 0;
  }
  ::tcflush(fd_, TCIOFLUSH);
  struct stat node {};
  // Told by the device number of the open descriptor, not by the path, which may be a link with
  // any name.
  pseudo_terminal_ = ::fstat(fd_, &node) == 0 && S_ISCHR(node.st_mode) &&
                     major(node.st_rdev) >= kFirstPtySlaveMajor &&
                     major(node.st_rdev) <= kLastPtySlaveMajor;
}

SerialPort::~SerialPort() {
  if (fd_ >= 0) ::close(fd_);
}

void SerialPort::Write(const uint8_t* data, size_t len) {
  if (const int error = WriteAll(fd_, data, len, false)) {
    Fail(error, "write to", path_);
  }
}

// Returns how many bytes the port took, which may be fewer than `len`; the caller keeps the rest.
size_t SerialPort::WriteSome(const uint8_t* data, size_t len) {
  size_t taken = 0;
  if (const int error = WriteNow(fd_, data, len, false, taken)) {
    Fail(error, "write to", path_);
  }
  return taken;
}

size_t SerialPort::Read(uint8_t* data, size_t capacity) {
  for (;;) {
    const ssize_t n = ::read(fd_, data, capacity);
    if (n > 0) {
      if (!marked_) return static_cast<size_t>(n);
      const size_t kept = marks_.Unmark(data, static_cast<size_t>(n));
      // A read of marks alone is no read of nothing: look again.
      if (kept > 0) return kept;
      // Returning 0 here would tell the caller that nothing is left. A read of just FF 00 keeps no
      // byte, yet the byte it marks may already be waiting.
      continue;
    }
    // These three errors count as nothing to read, like a read of 0 bytes; any other throws.
    if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EIO) {
      Fail(errno, "read from", path_);
    }
    return 0;
  }
}

}  // namespace bench
