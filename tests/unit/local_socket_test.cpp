#include "corlith/core/local_socket.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "socket_dir.hpp"

namespace {

using namespace std::chrono_literals;

corlith::UniqueFd connect_to(const std::string& path) {
  auto address = corlith::unix_socket_address(path);
  corlith::Connection connection = corlith::connect_unix(*address);
  EXPECT_EQ(connection.outcome, corlith::ConnectOutcome::Connected);
  return std::move(connection.fd);
}

// Clients that never finish, one silent and one sending a byte at a time, hold up the one
// behind them only for their time limit, and what they sent is never handed on.
TEST(LocalSocket, ClientsThatNeverFinishAreCutOffAtTheirTimeLimit) {
  test::SocketDir dir;
  const std::string path = dir.path() + "/s.sock";
  auto listener = corlith::listen_unix(path, *corlith::unix_socket_address(path));
  ASSERT_TRUE(listener.has_value());

  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::string> handed;
  std::thread server([&] {
    corlith::serve_same_user_connections(listener->get(), 1024, 1, [&](std::string bytes) {
      std::lock_guard hold(lock);
      handed.push_back(std::move(bytes));
      changed.notify_all();
    });
  });

  corlith::UniqueFd silent = connect_to(path);
  corlith::UniqueFd dripping = connect_to(path);
  std::thread drip([&] {
    for (int i = 0; i < 8; ++i) {
      (void)::send(dripping.get(), "x", 1, MSG_NOSIGNAL);
      std::this_thread::sleep_for(250ms);
    }
  });
  using namespace std::string_literals;
  ASSERT_TRUE(test::send_raw(path, "whole"s));

  {
    std::unique_lock hold(lock);
    EXPECT_TRUE(changed.wait_for(hold, 10s, [&] { return !handed.empty(); }));
    EXPECT_EQ(handed, std::vector<std::string>{"whole"});
  }
  drip.join();
  ::shutdown(listener->get(), SHUT_RDWR);  // ends the accept loop
  server.join();
}

}  // namespace
