// A serial server's line: named by a host name, the lookup runs beside the
// caller, which goes on at once and is told when it ends, and a lookup that
// fails or hangs names the address; a server that stops reading fails the
// write.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tools/sensor-bench/line/tcp_line.h"

namespace {

using bench::TcpLine;

// A listening socket on the loopback.
class Server {
 public:
  Server() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), length), 0);
    EXPECT_EQ(::listen(fd_, 4), 0);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~Server() { ::close(fd_); }
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  std::string port() const { return std::to_string(port_); }
  int Accept() { return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC); }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A resolver that answers, as the loopback, only once it is let go (or
// with `failure`); it may outlive the test's scope on the lookup's thread.
struct HeldResolver {
  std::shared_ptr<std::promise<void>> gate =
      std::make_shared<std::promise<void>>();
  int failure = 0;

  TcpLine::Resolver Resolve() const {
    return [opened = gate->get_future().share(), failure = failure](
               const char*, const char* service, const addrinfo* hints,
               addrinfo** found) {
      opened.wait();
      if (failure != 0) return failure;
      return ::getaddrinfo("127.0.0.1", service, hints, found);
    };
  }
  void LetGo() const { gate->set_value(); }
};

bool ReadyWithin(int fd, short events, int ms) {
  pollfd wait{fd, events, 0};
  return ::poll(&wait, 1, ms) == 1;
}

TEST(TcpLineLookup, AHostNameIsLookedUpBesideTheCaller) {
  Server server;
  const HeldResolver resolver;
  TcpLine line("tcp://gateway.site.test:" + server.port(), resolver.Resolve());
  // Back at once, with the lookup under way and nothing to tell yet.
  EXPECT_TRUE(line.connecting());
  EXPECT_EQ(line.connect_events(), uint32_t{EPOLLIN});
  EXPECT_FALSE(ReadyWithin(line.fd(), POLLIN, 50));

  resolver.LetGo();
  ASSERT_TRUE(ReadyWithin(line.fd(), POLLIN, 5000));
  line.Connect();
  line.WaitConnected();
  EXPECT_FALSE(line.connecting());
  const int peer = server.Accept();
  ASSERT_GE(peer, 0);
  const uint8_t request[] = {0x01, 0x03};
  line.Write(request, sizeof request);
  char got[2] = {};
  EXPECT_EQ(::recv(peer, got, sizeof got, MSG_WAITALL), 2);
  ::close(peer);
}

TEST(TcpLineLookup, ALookupThatFailsOrHangsNamesTheAddress) {
  const std::string address = "modbus-tcp://gateway.site.test:502";
  {
    HeldResolver resolver;
    resolver.failure = EAI_NONAME;
    TcpLine line(address, resolver.Resolve());
    resolver.LetGo();
    ASSERT_TRUE(ReadyWithin(line.fd(), POLLIN, 5000));
    try {
      line.Connect();
      FAIL() << "a name not found was taken";
    } catch (const std::system_error& e) {
      // The resolver's reason, and no other after it.
      EXPECT_EQ(std::string(e.what()), "cannot resolve " + address + ": " +
                                           ::gai_strerror(EAI_NONAME));
    }
  }
  {
    const HeldResolver resolver;
    TcpLine line(address, resolver.Resolve());
    try {
      line.ConnectTimedOut();  // its deadline passed
      FAIL() << "a hanging lookup was waited for";
    } catch (const std::system_error& e) {
      EXPECT_EQ(e.code().value(), ETIMEDOUT);
      EXPECT_THAT(e.what(), ::testing::StartsWith("cannot resolve " + address));
    }
    EXPECT_FALSE(line.connecting());
    resolver.LetGo();  // the lookup ends after its line gave it up
  }
}

// A serial server that hangs with its connection open: the write gives up
// once the connection has taken nothing for the longest wait.
TEST(TcpLineWrite, AServerThatStopsReadingFailsTheWrite) {
  Server server;
  TcpLine line("tcp://127.0.0.1:" + server.port());
  line.WaitConnected();
  const int peer = server.Accept();  // and never read
  ASSERT_GE(peer, 0);
  const std::vector<uint8_t> frames(64 << 20, 0x55);
  try {
    line.Write(frames.data(), frames.size());
    FAIL() << "64 MB went to a server that reads nothing";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ETIMEDOUT);
    EXPECT_THAT(e.what(), ::testing::HasSubstr("write to tcp://127.0.0.1:"));
  }
  ::close(peer);
}

TEST(TcpLineLookup, ANumericAddressIsNotLookedUp) {
  Server server;
  const HeldResolver never;  // would hold the caller if it were asked
  TcpLine line("tcp://127.0.0.1:" + server.port(), never.Resolve());
  EXPECT_TRUE(!line.connecting() || line.connect_events() == EPOLLOUT);
  line.WaitConnected();
  EXPECT_FALSE(line.connecting());
  never.LetGo();
}

}  // namespace
