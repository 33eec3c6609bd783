#include "common/in_order.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace sarkvane {
namespace {

// What a piece holds: its number, and how often its storage was reused.
struct Piece {
  std::size_t number = 0;
  std::size_t uses = 0;
};

struct InOrderCase {
  std::size_t count;
  unsigned threads;
  std::size_t held;
};
// Named by its fields, not by its bytes: the padding after threads is never
// set, and a name made of it changes from build to build.
void PrintTo(const InOrderCase& c, std::ostream* out) {
  *out << c.count << " pieces, " << c.threads << " threads, " << c.held << " held";
}

class MakeInOrderTest : public testing::TestWithParam<InOrderCase> {};

// Every piece taken once, in order, with no more than `held` of them made and
// not yet taken at any time, whatever the threads' order of work.
TEST_P(MakeInOrderTest, TakesEveryPieceInOrderHoldingNoMoreThanAsked) {
  const InOrderCase c = GetParam();
  std::atomic<std::size_t> begun{0};
  std::atomic<std::size_t> takenSoFar{0};
  std::atomic<std::size_t> mostHeld{0};
  std::vector<std::size_t> taken;
  MakeInOrder<Piece>(
      c.count, c.threads, c.held,
      [&](std::size_t i, Piece& piece) {
        const std::size_t held = ++begun - takenSoFar.load();
        for (std::size_t seen = mostHeld.load();
             held > seen && !mostHeld.compare_exchange_weak(seen, held);) {
        }
        piece.number = i;
        ++piece.uses;
      },
      [&](const Piece& piece) {
        taken.push_back(piece.number);
        ++takenSoFar;
      });
  std::vector<std::size_t> expected(c.count);
  for (std::size_t i = 0; i < c.count; ++i) expected[i] = i;
  EXPECT_EQ(taken, expected);
  EXPECT_LE(mostHeld.load(), std::max<std::size_t>(c.held, 1));
}

INSTANTIATE_TEST_SUITE_P(Shapes, MakeInOrderTest,
                         testing::Values(InOrderCase{0, 4, 8}, InOrderCase{1, 4, 8},
                                         InOrderCase{1000, 1, 8}, InOrderCase{1000, 4, 1},
                                         InOrderCase{1000, 4, 2}, InOrderCase{1000, 8, 3},
                                         InOrderCase{5, 16, 0}));

// Storage is reused: with two pieces held, a thousand pieces use two objects.
TEST(MakeInOrder, ReusesTheStorageOfTakenPieces) {
  std::vector<const Piece*> storage;
  MakeInOrder<Piece>(
      1000, 4, 2, [](std::size_t i, Piece& piece) { piece.number = i; },
      [&](const Piece& piece) {
        if (std::find(storage.begin(), storage.end(), &piece) == storage.end()) {
          storage.push_back(&piece);
        }
      });
  EXPECT_EQ(storage.size(), 2u);
}

// A failing piece ends the job: what was taken is the pieces before it, in
// order, and the failure reaches the caller.
TEST(MakeInOrder, AFailureInMakeEndsTheJobAndReachesTheCaller) {
  for (const unsigned threads : {1u, 4u}) {
    std::vector<std::size_t> taken;
    EXPECT_THROW(MakeInOrder<Piece>(
                     1000, threads, 4,
                     [](std::size_t i, Piece& piece) {
                       if (i == 300) throw std::runtime_error("piece 300");
                       piece.number = i;
                     },
                     [&](const Piece& piece) { taken.push_back(piece.number); }),
                 std::runtime_error)
        << threads;
    ASSERT_LE(taken.size(), 300u) << threads;
    for (std::size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i) << threads;
  }
}

TEST(MakeInOrder, AFailureInTakeEndsTheJobAndReachesTheCaller) {
  for (const unsigned threads : {1u, 4u}) {
    std::atomic<std::size_t> made{0};
    std::vector<std::size_t> taken;
    EXPECT_THROW(MakeInOrder<Piece>(
                     1000, threads, 4,
                     [&](std::size_t i, Piece& piece) {
                       piece.number = i;
                       ++made;
                     },
                     [&](const Piece& piece) {
                       if (piece.number == 10) throw std::runtime_error("stream closed");
                       taken.push_back(piece.number);
                     }),
                 std::runtime_error)
        << threads;
    EXPECT_EQ(taken.size(), 10u) << threads;
    EXPECT_LE(made.load(), 10u + 4) << threads;  // nothing begun past what was held
  }
}

}  // namespace
}  // namespace sarkvane
