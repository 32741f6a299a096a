#include "tests/unit/loopback_http.hpp"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <memory>

namespace {

int connect_to(const LoopbackHttp& server) {
  const std::string url = server.url("");
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(std::stoi(url.substr(url.rfind(':') + 1))));
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return fd;
}

// The whole answer to one request, or what came before the client gave up waiting.
std::string fetch(const LoopbackHttp& server, const std::string& path) {
  int fd = connect_to(server);
  timeval limit{20, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  const std::string head = "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n";
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  std::string answer;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;)
    answer.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  return answer;
}

// A browser opens connections ahead of need and may leave them unused, or send half a head.
TEST(LoopbackHttp, ConnectionsThatSendNothingHoldUpNoOtherRequest) {
  auto server = std::make_unique<LoopbackHttp>([](const LoopbackRequest& r) {
    return LoopbackReply{200, "at " + r.path, ""};
  });
  // Closed before the server on an early return, so that a failure cannot hang as well.
  struct Clients {
    int idle, half;
    ~Clients() {
      close(idle);
      close(half);
    }
  } clients{connect_to(*server), connect_to(*server)};
  send(clients.half, "GET /half HTTP/1.1\r\n", 20, MSG_NOSIGNAL);

  const std::string answer = fetch(*server, "/wanted");
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 200 ")) << answer;
  EXPECT_TRUE(answer.ends_with("\r\n\r\nat /wanted")) << answer;
  ASSERT_EQ(server->requests().size(), 1u);
  EXPECT_EQ(server->requests()[0].path, "/wanted");

  // Stopping must not wait on the clients that are still open.
  server.reset();
  char byte;
  EXPECT_EQ(read(clients.idle, &byte, 1), 0);
}

}  // namespace
