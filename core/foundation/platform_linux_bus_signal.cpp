// The change signal sent by a D-Bus client of our own: a hook posts it after every write, and
// loading GIO, starting its worker thread and its authentication dialogue would cost the hook more
// than its write. One connect(), one write that holds the whole conversation (the EXTERNAL
// authentication, BEGIN, Hello, the signal, and a GetId call), and one read of the answers: the
// bus's reply to GetId tells that it has routed the signal before it.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "foundation/platform.h"
#include "foundation/platform_linux_bus_address.h"

namespace zunta::foundation::platform {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kAnswerTime{2000};
constexpr std::uint32_t kHeaderLimit = 1 << 16;  // the bus's own replies are far smaller

enum : std::uint8_t { methodCall = 1, methodReturn = 2, error = 3, signal = 4 };
enum : std::uint8_t { noReplyExpected = 1 };
enum : std::uint8_t {
  pathField = 1,
  interfaceField = 2,
  memberField = 3,
  replySerialField = 5,
  destinationField = 6
};

// A message without a body in the wire format, little-endian.
class Message {
 public:
  Message(std::uint8_t type, std::uint8_t flags, std::uint32_t serial) {
    bytes_ = {'l', static_cast<char>(type), static_cast<char>(flags), 1};
    number(0);  // body length
    number(serial);
    number(0);  // header fields' length, set by wire()
  }
  // A header field holding a text ('s') or an object path ('o').
  Message& field(std::uint8_t code, char type, std::string_view text) {
    pad(8);
    bytes_ += {static_cast<char>(code), 1, type, 0};
    number(static_cast<std::uint32_t>(text.size()));
    bytes_.append(text).push_back('\0');
    return *this;
  }
  std::string wire() {
    const auto fields = static_cast<std::uint32_t>(bytes_.size() - 16);
    for (int i = 0; i < 4; ++i) bytes_[12 + i] = static_cast<char>(fields >> (8 * i));
    pad(8);
    return bytes_;
  }

 private:
  void pad(std::size_t alignment) {
    bytes_.resize((bytes_.size() + alignment - 1) / alignment * alignment, '\0');
  }
  void number(std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<char>(value >> (8 * i)));
  }
  std::string bytes_;
};

Message busCall(std::uint32_t serial, std::string_view member) {
  Message call(methodCall, 0, serial);
  call.field(pathField, 'o', "/org/freedesktop/DBus")
      .field(interfaceField, 's', "org.freedesktop.DBus")
      .field(memberField, 's', member)
      .field(destinationField, 's', "org.freedesktop.DBus");
  return call;
}

std::string hexOf(std::string_view text) {
  std::string hex;
  for (unsigned char c : text) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", c);
    hex += pair;
  }
  return hex;
}

// The answers of the bus, read in order: the authentication's first line, then messages, until
// the reply to one serial. Messages are taken apart only as far as their header.
class Answers {
 public:
  explicit Answers(std::uint32_t awaited) : awaited_(awaited) {}

  enum class State { reading, authenticated, answered, rejected, broken };
  State take(std::string_view bytes) {
    buffer_.append(bytes);
    if (state_ == State::reading) {
      const auto end = buffer_.find("\r\n");
      if (end == std::string::npos) return state_;
      state_ = buffer_.compare(0, 3, "OK ") == 0 ? State::authenticated : State::rejected;
      buffer_.erase(0, end + 2);
    }
    while (state_ == State::authenticated && skipMessage()) {
    }
    return state_;
  }
  State state() const { return state_; }

 private:
  // Takes one whole message off the buffer; false when it has not all come yet.
  bool skipMessage() {
    if (skip_ > 0) {
      const std::size_t taken = std::min<std::size_t>(skip_, buffer_.size());
      buffer_.erase(0, taken);
      skip_ -= taken;
      return skip_ == 0 && !buffer_.empty();
    }
    if (buffer_.size() < 16) return false;
    little_ = buffer_[0] == 'l';
    if (!little_ && buffer_[0] != 'B') return broken();
    const std::uint32_t fields = number(12), body = number(4);
    const std::uint64_t header = 16 + (std::uint64_t{fields} + 7) / 8 * 8;
    if (header > kHeaderLimit) return broken();
    if (buffer_.size() < header) return false;
    const auto type = static_cast<std::uint8_t>(buffer_[1]);
    if ((type == methodReturn || type == error) && replySerial(16, 16 + fields) == awaited_) {
      state_ = State::answered;
      return false;
    }
    buffer_.erase(0, header);
    skip_ = body;
    return true;
  }

  // The REPLY_SERIAL field among the header fields in [at, end); 0 when there is none.
  std::uint32_t replySerial(std::size_t at, std::size_t end) {
    while (at < end) {
      at = (at + 7) / 8 * 8;
      if (at + 3 > end) return 0;
      const auto code = static_cast<std::uint8_t>(buffer_[at]);
      const auto signatureLength = static_cast<std::uint8_t>(buffer_[at + 1]);
      if (signatureLength != 1) return 0;  // header fields hold single basic values
      const char type = buffer_[at + 2];
      at += 4;
      if (type == 'u') {
        at = (at + 3) / 4 * 4;
        if (at + 4 > end) return 0;
        if (code == replySerialField) return number(at);
        at += 4;
      } else if (type == 's' || type == 'o') {
        at = (at + 3) / 4 * 4;
        if (at + 4 > end) return 0;
        at += 4 + std::size_t{number(at)} + 1;
      } else if (type == 'g') {
        at += 1 + std::size_t{static_cast<std::uint8_t>(buffer_[at])} + 1;
      } else {
        return 0;
      }
    }
    return 0;
  }

  std::uint32_t number(std::size_t at) const {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
      const auto byte = static_cast<std::uint8_t>(buffer_[at + (little_ ? i : 3 - i)]);
      value |= std::uint32_t{byte} << (8 * i);
    }
    return value;
  }

  bool broken() {
    state_ = State::broken;
    return false;
  }

  std::uint32_t awaited_;
  State state_ = State::reading;
  std::string buffer_;
  std::uint64_t skip_ = 0;  // the rest of a message's body, still to come
  bool little_ = true;
};

bool sendAll(int fd, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t wrote = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    sent += static_cast<std::size_t>(wrote);
  }
  return true;
}

BusSignal converse(int fd, const char* path, const char* interfaceName, const char* member) {
  constexpr std::uint32_t hello = 1, emitted = 2, getId = 3;
  std::string conversation(1, '\0');
  conversation += "AUTH EXTERNAL " + hexOf(std::to_string(::geteuid())) + "\r\nBEGIN\r\n";
  conversation += busCall(hello, "Hello").wire();
  conversation += Message(signal, noReplyExpected, emitted)
                      .field(pathField, 'o', path)
                      .field(interfaceField, 's', interfaceName)
                      .field(memberField, 's', member)
                      .wire();
  conversation += busCall(getId, "GetId").wire();
  if (!sendAll(fd, conversation)) return BusSignal::needsLibrary;

  Answers answers(getId);
  const auto until = Clock::now() + kAnswerTime;
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    const int polled = left > 0 ? ::poll(&ready, 1, static_cast<int>(left)) : 0;
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return BusSignal::unreachable;  // a bus that does not answer is not waited on twice
    const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    // Closed before it authenticated us: the bus may want what only the library speaks.
    if (got <= 0)
      return answers.state() == Answers::State::reading ? BusSignal::needsLibrary : BusSignal::unreachable;
    switch (answers.take(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      case Answers::State::answered:
        return BusSignal::sent;
      case Answers::State::rejected:
        return BusSignal::needsLibrary;
      case Answers::State::broken:
        return BusSignal::unreachable;
      default:
        break;
    }
  }
}

}  // namespace

BusSignal emitBusSignal(const std::string& address, const char* path, const char* interfaceName,
                        const char* member) {
  // The entries are tried in order, as the library would; what this client does not speak is left
  // to the library whole.
  for (const auto& entry : busAddressEntries(address)) {
    if (entry.transport != "unix") return BusSignal::needsLibrary;
    const auto file = entry.value("path"), abstract = entry.value("abstract");
    if (!file && !abstract) return BusSignal::needsLibrary;
    const int fd = connectUnixSocket(file ? *file : *abstract, !file);
    if (fd < 0) continue;
    const BusSignal outcome = converse(fd, path, interfaceName, member);
    ::close(fd);
    return outcome;
  }
  return BusSignal::unreachable;
}

}  // namespace zunta::foundation::platform
