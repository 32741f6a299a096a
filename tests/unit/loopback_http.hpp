#pragma once
// A tiny HTTP/1.1 server on 127.0.0.1 and an ephemeral port, one request per connection and a
// thread per connection: a browser opens connections it may never use, and one of those must
// not hold up the rest.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct LoopbackRequest {
  std::string path;
  std::map<std::string, std::string> headers;  // names in lower case
};

struct LoopbackReply {
  int status = 200;
  std::string body;
  std::string extra_headers;  // whole lines, each ending in "\r\n"
};

class LoopbackHttp {
 public:
  // Called on the connection's own thread, so at times on several at once.
  using Handler = std::function<LoopbackReply(const LoopbackRequest&)>;

  explicit LoopbackHttp(Handler handler) : handler_(std::move(handler)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    listen(fd_, 16);
    socklen_t len = sizeof addr;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { accept_all(); });
  }

  ~LoopbackHttp() {
    stopping_ = true;
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
    // Wakes the connections still waiting on their client.
    std::vector<std::thread> connections;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (int client : open_) shutdown(client, SHUT_RDWR);
      connections.swap(connections_);
    }
    for (auto& connection : connections) connection.join();
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  std::vector<LoopbackRequest> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

 private:
  void accept_all() {
    while (!stopping_) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::lock_guard<std::mutex> lock(mutex_);
      open_.insert(client);
      connections_.emplace_back([this, client] { serve(client); });
    }
  }

  void serve(int client) {
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = read(client, buffer, sizeof buffer);
      if (n <= 0) break;
      head.append(buffer, static_cast<std::size_t>(n));
    }
    // A connection closed before its head ended was never a request.
    if (head.find("\r\n\r\n") != std::string::npos) answer(client, head);
    // Out of the set before it closes, so that shutting down never reaches a reused number.
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_.erase(client);
    }
    close(client);
  }

  void answer(int client, const std::string& head) {
    LoopbackRequest request = parse(head);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    LoopbackReply reply = handler_(request);
    std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " Whatever\r\n";
    out += reply.extra_headers;
    if (reply.status != 204 && reply.status != 304) {
      out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    if (reply.status != 204 && reply.status != 304) out += reply.body;
    std::size_t sent = 0;
    while (sent < out.size()) {
      // A client that gave up must not end the test with SIGPIPE.
      ssize_t n = send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  }

  static LoopbackRequest parse(const std::string& head) {
    LoopbackRequest request;
    auto line_end = head.find("\r\n");
    auto first = head.substr(0, line_end);
    auto sp1 = first.find(' '), sp2 = first.rfind(' ');
    if (sp1 != std::string::npos && sp2 > sp1) request.path = first.substr(sp1 + 1, sp2 - sp1 - 1);
    std::size_t at = line_end + 2;
    while (at < head.size()) {
      auto end = head.find("\r\n", at);
      if (end == std::string::npos || end == at) break;
      auto line = head.substr(at, end - at);
      auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string name = line.substr(0, colon);
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        auto value = line.substr(colon + 1);
        value.erase(0, value.find_first_not_of(' '));
        request.headers[name] = value;
      }
      at = end + 2;
    }
    return request;
  }

  Handler handler_;
  int fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::mutex mutex_;  // guards the three below
  std::vector<LoopbackRequest> requests_;
  std::set<int> open_;
  std::vector<std::thread> connections_;
};
