/*
 * Tests the single-instance plugin. A first application built with it listens on a local socket
 * whose path comes from the app identifier. Later launches or raw clients send that listener a
 * working folder and arguments. Each delivered launch reaches record_launch and goes into a queue
 * guarded by a mutex, and tests take launches from it with next_launch under a timeout, so
 * delivery from another thread is awaited rather than assumed. The fixture unlinks the socket path
 * before and after each test, and the death tests run the competing launch in a forked child whose
 * exit code is checked.
 */
#include "corlith/core/single_instance.hpp"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

#include "corlith/core/local_socket.hpp"
#include "corlith/core/second_instance_message.hpp"
#include "corlith/services/application.hpp"
#include "fake_platform.hpp"
#include "socket_dir.hpp"
#include "src/app_context.hpp"

namespace {

// One delivered launch as the plugin's callback reported it: the sender's arguments and its
// working folder.
struct Launch {
  std::vector<std::string> args;
  std::string cwd;
};

std::mutex launches_lock;
std::condition_variable launches_changed;
// Filled by record_launch and drained in arrival order by next_launch, both under launches_lock;
// the condition variable lets a test wait for a push made on another thread.
std::deque<Launch> launches;

void record_launch(const corlith::AppHandle&, std::vector<std::string> args, std::string cwd) {
  std::lock_guard<std::mutex> hold(launches_lock);
  launches.push_back({std::move(args), std::move(cwd)});
  launches_changed.notify_all();
}

std::optional<Launch> next_launch(std::chrono::milliseconds wait) {
  std::unique_lock<std::mutex> hold(launches_lock);
  // With a predicate, wait_for absorbs spurious wakeups and returns false only if the queue is
  // still empty when the time runs out, so a launch that never comes gives nullopt instead of
  // hanging the test.
  if (!launches_changed.wait_for(hold, wait, [] { return !launches.empty(); })) return std::nullopt;
  Launch launch = std::move(launches.front());
  launches.pop_front();
  return launch;
}

corlith::AppContext context_with_own_socket() {
  corlith::AppContext context = tracel::build_app_context({});
  // The pid in the identifier gives each test process its own socket path, so separate test
  // processes running at once do not hand launches to each other.
  context.config.identifier = "test.corlith-si-" + std::to_string(::getpid());
  return context;
}

// `start_window_layer` is what the window layer's start does; empty: it succeeds.
corlith::Result<corlith::AppHandle> build_guarded(
    corlith::AppContext context, std::function<corlith::Status()> start_window_layer = {}) {
  // The fake platform runs record->init where the window layer would start, and an empty function
  // lets that start succeed.
  auto record = std::make_shared<test::Record>();
  record->init = std::move(start_window_layer);
  auto builder = corlith::create_app_builder(std::make_unique<test::FakePlatform>(record));
  corlith::add_plugin(builder, corlith::single_instance_plugin(record_launch));
  return corlith::build_application(std::move(builder), std::move(context));
}

// /proc/self/cmdline ends each argument with a NUL, and the loop cuts at each one: "a\0b\0" yields
// {"a", "b"}, which is what a forked copy of this process should forward.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t nul = bytes.find('\0', start);
    args.push_back(bytes.substr(start, nul - start));
    start = nul + 1;
  }
  return args;
}

class SingleInstanceGuard : public testing::Test {
 protected:
  void SetUp() override {
    context_ = context_with_own_socket();
    // The stale path is removed first so each test starts with no listener, and the queue is
    // cleared of launches an earlier test may have left.
    path_ = corlith::single_instance_socket_path(context_.config.identifier);
    ::unlink(path_.c_str());
    std::lock_guard<std::mutex> hold(launches_lock);
    launches.clear();
  }
  void TearDown() override { ::unlink(path_.c_str()); }

  corlith::AppContext context_;
  std::string path_;
};

// The first build must leave a socket file at the path. The second build, in a child, must hand
// its launch over and exit 0 before the window layer starts, because starting it here would exit
// with 3.
TEST_F(SingleInstanceGuard, SecondLaunchHandsOverAndExitsZero) {
  auto first = build_guarded(context_);
  ASSERT_TRUE(first.ok());
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));

  GTEST_FLAG_SET(death_test_style, "fast");  // the child must not rebuild the first instance
  // It ends before the window layer starts, so it needs no display.
  EXPECT_EXIT((void)build_guarded(context_, []() -> corlith::Status { ::_exit(3); }),
              testing::ExitedWithCode(0), "");

  // The child is a fork of this process, so the launch it hands over carries this process's own
  // arguments and folder.
  auto launch = next_launch(std::chrono::seconds(10));
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->args, own_arguments());
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  EXPECT_EQ(launch->cwd, cwd);
}

// Raw messages are a folder, two NULs, then NUL-separated arguments: "/c\0\0three\0x" gives cwd
// "/c" and args {"three", "x"}. The s suffix keeps the embedded NULs. The second message must be
// dropped while the first and third still arrive, in order.
TEST_F(SingleInstanceGuard, MessagesOneAtATimeAndInvalidOnesDropped) {
  ASSERT_TRUE(build_guarded(context_).ok());
  using namespace std::string_literals;
  ASSERT_TRUE(test::send_raw(path_, "/a\0\0one"s));
  ASSERT_TRUE(test::send_raw(path_, "/b\0\0bad\xff"s));
  ASSERT_TRUE(test::send_raw(path_, "/c\0\0three\0x"s));
  auto one = next_launch(std::chrono::seconds(10));
  auto three = next_launch(std::chrono::seconds(10));
  ASSERT_TRUE(one && three);
  EXPECT_EQ(one->cwd, "/a");
  EXPECT_EQ(one->args, std::vector<std::string>{"one"});
  EXPECT_EQ(three->cwd, "/c");
  EXPECT_EQ(three->args, (std::vector<std::string>{"three", "x"}));
}

// Binding and then closing leaves a socket file that refuses connections; the build must still
// succeed and serve the path, as the later message shows.
TEST_F(SingleInstanceGuard, StaleSocketFileIsTakenOver) {
  // A socket file nobody accepts on, as a killed instance leaves it.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ::close(fd);

  ASSERT_TRUE(build_guarded(context_).ok());
  using namespace std::string_literals;
  ASSERT_TRUE(test::send_raw(path_, "/w\0\0app"s));
  EXPECT_TRUE(next_launch(std::chrono::seconds(10)).has_value());
}

TEST_F(SingleInstanceGuard, MessagesFromAnotherUserAreDropped) {
  // Only root can switch the forked child to uid and gid 65534.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  ASSERT_TRUE(build_guarded(context_).ok());
  ASSERT_EQ(::chmod(path_.c_str(), 0777), 0);  // let the other user reach the socket at all
  using namespace std::string_literals;
  pid_t child = ::fork();
  if (child == 0) {
    // The child exits with 2 if it cannot switch users, 3 if it cannot connect, and 0 once
    // connected, so the parent's check of 0 proves the message was actually offered.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    ::_exit(test::send_raw(path_, "/evil\0\0app"s) ? 0 : 3);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0) << "the other user could not connect";
  // Handled in order: the same user's launch arrives first only when the other was dropped.
  ASSERT_TRUE(test::send_raw(path_, "/mine\0\0app"s));
  auto launch = next_launch(std::chrono::seconds(10));
  ASSERT_TRUE(launch.has_value());
  EXPECT_EQ(launch->cwd, "/mine");
  // No further launch turns up in 200 ms, so the other user's message was not queued after this
  // one either.
  EXPECT_FALSE(next_launch(std::chrono::milliseconds(200)).has_value());
}

// The arguments can carry a login link: a launch that finds another user's process on the
// shared path sends it nothing, says so, and starts as an instance of its own.
TEST_F(SingleInstanceGuard, AListenerOfAnotherUserGetsNothingAndTheLaunchStartsUnguarded) {
  // Root only: the child takes the socket path first as uid 65534.
  if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  int ready[2];
  int heard[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(heard), 0);
  pid_t other = ::fork();
  // The ready pipe holds the parent back until the child listens, and the heard pipe returns how
  // many bytes its first connection carried, or -1 if none came within ten seconds.
  if (other == 0) {
    // Another user's listener: reports how many bytes its first connection brought.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    auto address = corlith::unix_socket_address(path_);
    auto listener = corlith::listen_unix(path_, *address);
    if (!listener) ::_exit(3);
    (void)!::write(ready[1], "r", 1);
    long total = -1;  // nobody connected
    pollfd asked{listener->get(), POLLIN, 0};
    if (::poll(&asked, 1, 10000) == 1) {
      int connection = ::accept(listener->get(), nullptr, nullptr);
      corlith::set_socket_timeout(connection, 10);
      total = 0;
      char chunk[4096];
      for (ssize_t n; (n = ::read(connection, chunk, sizeof chunk)) > 0;) total += n;
    }
    (void)!::write(heard[1], &total, sizeof total);
    ::_exit(0);
  }
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);

  GTEST_FLAG_SET(death_test_style, "fast");
  // The child exits with 7 only if its build succeeds. EXPECT_EXIT matches the notice on standard
  // error as a regex, hence the escaped brackets.
  EXPECT_EXIT(::_exit(build_guarded(context_).ok() ? 7 : 8), testing::ExitedWithCode(7),
              "\\[single-instance\\] " + path_ +
                  " belongs to another user; starting without the single-instance guard");
  long total = -1;
  ASSERT_EQ(::read(heard[0], &total, sizeof total), static_cast<ssize_t>(sizeof total));
  // Zero means the launch connected but wrote nothing before closing.
  EXPECT_EQ(total, 0);
  struct stat info {};
  ASSERT_EQ(::stat(path_.c_str(), &info), 0);
  // The socket is still owned by 65534, so the launch left the other user's listener in place.
  EXPECT_EQ(info.st_uid, 65534u) << "the other user's socket was replaced";
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  for (int fd : {ready[0], ready[1], heard[0], heard[1]}) ::close(fd);
}

}  // namespace
