/*
 * Tests the message a second launch passes on: the working directory, a NUL pair, then the
 * arguments separated by single NULs. Parsing splits at the first NUL pair, yields an empty
 * directory and no arguments when there is no pair, and refuses text that is not valid UTF-8.
 * Building replaces such bytes with U+FFFD instead.
 */
#include "corlith/core/second_instance_message.hpp"

#include <gtest/gtest.h>

#include "corlith/core/single_instance.hpp"

namespace {

using namespace std::string_literals;

TEST(SecondInstanceMessage, FramesWorkingDirectoryThenArguments) {
  EXPECT_EQ(corlith::build_second_instance_message("/home/u", {"/usr/bin/app", "--x", ""}),
            "/home/u\0\0/usr/bin/app\0--x\0"s);
  // An empty directory leaves the message starting with the NUL pair.
  EXPECT_EQ(corlith::build_second_instance_message("", {"app"}), "\0\0app"s);
}

TEST(SecondInstanceMessage, RoundTrips) {
  std::vector<std::string> args = {"/opt/orrendal-tracel", "orrendal-tracel://login?x=1", "ä b"};
  auto parsed = corlith::parse_second_instance_message(
      corlith::build_second_instance_message("/tmp/ü", args));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->cwd, "/tmp/ü");
  EXPECT_EQ(parsed->args, args);
}

TEST(SecondInstanceMessage, SplitsAtTheFirstNulPair) {
  // A later NUL pair belongs to the arguments: an empty argument between two NULs.
  auto parsed = corlith::parse_second_instance_message("/w\0\0a\0\0b"s);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->cwd, "/w");
  EXPECT_EQ(parsed->args, (std::vector<std::string>{"a", "", "b"}));

  auto no_pair = corlith::parse_second_instance_message("just text\0x"s);
  ASSERT_TRUE(no_pair.has_value());
  EXPECT_EQ(no_pair->cwd, "");
  EXPECT_TRUE(no_pair->args.empty());
}

TEST(SecondInstanceMessage, InvalidUtf8IsDropped) {
  // Invalid bytes in either the directory or the arguments make the whole message fail.
  for (const std::string& bytes : {"/w\0\0a\xff"s, "\xc3\0\0a"s, "/w\0\0\xed\xa0\x80"s}) {
    EXPECT_FALSE(corlith::parse_second_instance_message(bytes).has_value());
  }
}

TEST(SecondInstanceMessage, SenderRepairsArgumentsThatAreNotUtf8) {
  auto parsed = corlith::parse_second_instance_message(
      corlith::build_second_instance_message("/w", {"app", "bad\xff"}));
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->args[1], "bad\uFFFD");
}

// Dots and hyphens in the identifier become underscores in /tmp/<identifier>_si.sock.
TEST(SingleInstance, SocketPathFromIdentifier) {
  EXPECT_EQ(corlith::single_instance_socket_path("com.orrendal.tracel"),
            "/tmp/com_orrendal_tracel_si.sock");
  EXPECT_EQ(corlith::single_instance_socket_path("a-b.c"), "/tmp/a_b_c_si.sock");
}

}  // namespace
