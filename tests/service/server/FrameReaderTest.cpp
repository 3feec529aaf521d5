/*
 * Checks TFrameReader, which collects a request from chunks split anywhere and ends it at the
 * first NUL byte. The request may hold at most 16384 bytes. The state is NeedMore until the NUL
 * arrives, Complete with the bytes before it, or TooLong once 16385 bytes pile up without one.
 * Both end states are final: later Feed calls change neither the state nor the request.
 */
#include "service/server/FrameReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vqtm::server {
namespace {

using State = TFrameReader::TState;

struct FrameCase {
  const char* name;
  std::vector<std::string> chunks;
  State state;
  std::string request;
};

std::string Bytes(std::size_t count, char fill = 'x') { return std::string(count, fill); }

class FrameReaderCases : public ::testing::TestWithParam<FrameCase> {};

TEST_P(FrameReaderCases, EndsAtTheFirstNulWithinTheLimit) {
  const FrameCase& c = GetParam();
  TFrameReader reader;
  for (const std::string& chunk : c.chunks) reader.Feed(chunk);
  EXPECT_EQ(reader.State(), c.state);
  // The request is only compared when Complete; in the other states it is not checked.
  if (c.state == State::Complete) {
    EXPECT_EQ(reader.Request(), c.request);
  }
}

// 16384 bytes followed by "y" is already TooLong, since the 16385th byte decides without waiting
// for a NUL.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameReaderCases,
    ::testing::Values(
        FrameCase{"OneChunk", {std::string("<a/>\0", 5)}, State::Complete, "<a/>"},
        FrameCase{"NoNulYet", {"<a/>"}, State::NeedMore, ""},
        FrameCase{"Split", {"<Door", "Request", std::string("/>\0", 3)}, State::Complete, "<DoorRequest/>"},
        FrameCase{"EmptyRequest", {std::string("\0", 1)}, State::Complete, ""},
        FrameCase{"BytesAfterNulIgnored", {std::string("one\0two\0", 8), "three"}, State::Complete, "one"},
        FrameCase{"AtLimit", {Bytes(16384) + std::string("\0", 1)}, State::Complete, Bytes(16384)},
        FrameCase{"AtLimitNulLater", {Bytes(16000), Bytes(384), std::string("\0", 1)}, State::Complete,
                  Bytes(16384)},
        FrameCase{"OneOverLimit", {Bytes(16385) + std::string("\0", 1)}, State::TooLong, ""},
        FrameCase{"OverLimitAcrossChunks", {Bytes(16384), "y"}, State::TooLong, ""},
        FrameCase{"OverLimitWithoutNul", {Bytes(20000)}, State::TooLong, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Feed returns the state reached after the chunk it was given.
TEST(FrameReader, IgnoresBytesFedAfterItFinished) {
  TFrameReader reader;
  ASSERT_EQ(reader.Feed(std::string("a\0", 2)), State::Complete);
  EXPECT_EQ(reader.Feed(Bytes(20000)), State::Complete);
  EXPECT_EQ(reader.Request(), "a");

  TFrameReader tooLong;
  ASSERT_EQ(tooLong.Feed(Bytes(16385)), State::TooLong);
  EXPECT_EQ(tooLong.Feed(std::string("\0", 1)), State::TooLong);
}

}  // namespace
}  // namespace vqtm::server
