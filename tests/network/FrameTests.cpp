/*
 * Checks that a built frame matches hand-made bytes and that FrameReassembly gives the same frames
 * back however their bytes arrive. Tests append bytes, then drain until extraction returns
 * something other than Frame, and compare what came out. Sequence numbers decide what is skipped:
 * the stream keeps one last sequence, while datagram senders have a record each, keyed by address
 * and port. Clearing the buffer drops bytes but keeps those records, so a test can deliver
 * datagram after datagram to one object and watch its memory of the sender.
 */
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "network/PacketFrame.h"
#include "tests/network/HandBytes.h"

using namespace Zemtal;
using HandBytes::Bytes;
using Result = FrameReassembly::Result;

namespace {

struct Taken {
  std::uint32_t protocol;
  Bytes payload;
};

// Drains every frame the buffer can give right now.
std::vector<Taken> drainStream(FrameReassembly& r, Result* last = nullptr) {
  // One scratch buffer of the largest payload size serves every extraction, so each payload is
  // copied into its own Bytes before the next call overwrites it.
  std::vector<Taken> out;
  std::vector<std::uint8_t> payload(kMaxReceivedPayload);
  for (;;) {
    std::uint32_t protocol = 0, length = 0;
    Result result = r.extractStream(protocol, payload.data(), length);
    if (result != Result::Frame) {
      // The first result that is not Frame ends the drain and is handed back, letting a caller
      // tell a buffer that merely ran dry (NeedMore) from a rejected stream (Broken).
      if (last) *last = result;
      return out;
    }
    out.push_back({protocol, Bytes(payload.begin(), payload.begin() + length)});
  }
}

// Unlike drainStream, this discards the reason for stopping: a stale frame, a refused sender and
// an empty buffer all show up as an empty vector. Tests that must tell them apart read
// rejectedFrames().
std::vector<Taken> drainDatagram(FrameReassembly& r, const char* address, std::uint16_t port) {
  std::vector<Taken> out;
  std::vector<std::uint8_t> payload(kMaxReceivedPayload);
  std::uint32_t protocol = 0, length = 0;
  while (r.extractDatagram(protocol, payload.data(), length, address, port) == Result::Frame)
    out.push_back({protocol, Bytes(payload.begin(), payload.begin() + length)});
  return out;
}

// A fatal assertion leaves only this helper, not the calling test. It demands that the whole chunk
// fits, so callers must stay within freeSpace().
void appendAll(FrameReassembly& r, const Bytes& b) {
  ASSERT_EQ(r.append(b.data(), std::uint32_t(b.size())), b.size());
}

}  // namespace

TEST(PacketFrame, BuildWritesClearLengthAndScrambledRest) {
  Bytes payload = {0xAA, 0xBB, 0xCC};
  // The 0xEE fill makes the zero check on out[15] meaningful, since a byte that build never
  // touched would still read 0xEE.
  std::vector<std::uint8_t> out(kPacketBufferSize, 0xEE);
  ASSERT_EQ(PacketFrame::build(out.data(), 7, 0x10000003, payload.data(), 3), 15u);
  Bytes expected = HandBytes::frame(7, 0x10000003, payload);
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 15), expected);
  EXPECT_EQ(out[15], 0) << "the scratch past the frame is zeroed";
}

TEST(PacketFrame, SizeLimits) {
  std::vector<std::uint8_t> out(kPacketBufferSize);
  Bytes big(4084, 1);
  // The 12-byte header counts towards the total: 4083 + 12 = 4095 is the largest frame build
  // makes, and one more payload byte returns 0. The receiving side goes one further and accepts a
  // length of 4096, as LengthTable shows.
  EXPECT_EQ(PacketFrame::build(out.data(), 1, 1, big.data(), 4083), 4095u);
  EXPECT_EQ(PacketFrame::build(out.data(), 1, 1, big.data(), 4084), 0u);
  // A null payload is refused when its length is not zero; a length of 0 still yields a bare
  // 12-byte header.
  EXPECT_EQ(PacketFrame::build(out.data(), 1, 1, nullptr, 4), 0u);
  EXPECT_EQ(PacketFrame::build(out.data(), 1, 1, big.data(), 0), 12u);
}

TEST(FrameReassembly, ManyFramesInEveryChunking) {
  std::mt19937 random(99);
  Bytes stream;
  std::vector<Bytes> payloads;
  for (std::uint32_t i = 0; i < 40; ++i) {
    // Every fifth frame is empty. Of the rest, multiples of 7 (7, 14, 21, 28) can reach 4083
    // bytes, the largest payload build accepts, and the others stay below 300.
    std::size_t size = i % 5 == 0 ? 0 : random() % (i % 7 == 0 ? 4084 : 300);
    payloads.push_back(HandBytes::pattern(size, std::uint8_t(i)));
    Bytes f = HandBytes::frame(i + 1, 0x10000000 + i, payloads.back());
    stream.insert(stream.end(), f.begin(), f.end());
  }
  // The sizes fall on and beside the boundaries that matter: the 4-byte length word, the 12-byte
  // header and the 4096-byte frame limit.
  std::vector<std::size_t> chunkings = {1, 2, 3, 4, 5, 11, 12, 13, 100, 1000, 4095, 4096, 4097, 12288};
  for (int r = 0; r < 20; ++r) chunkings.push_back(0);  // 0: random sizes
  for (std::size_t chunk : chunkings) {
    // Each chunking needs a fresh object because the sequences start again at 1; a reused one
    // would skip every frame as stale.
    auto reassembly = std::make_unique<FrameReassembly>();
    std::vector<Taken> got;
    std::size_t at = 0;
    while (at < stream.size()) {
      std::size_t n = chunk ? chunk : 1 + random() % 5000;
      // Capping by freeSpace() lets appendAll insist on a full append. If draining ever stopped
      // freeing room, n would become 0 and the next assertion would end the test rather than let
      // it loop forever.
      n = std::min({n, stream.size() - at, std::size_t(reassembly->freeSpace())});
      ASSERT_GT(n, 0u);
      appendAll(*reassembly, Bytes(stream.begin() + at, stream.begin() + at + n));
      at += n;
      Result last;
      auto more = drainStream(*reassembly, &last);
      ASSERT_EQ(last, Result::NeedMore);
      got.insert(got.end(), more.begin(), more.end());
    }
    ASSERT_EQ(got.size(), payloads.size()) << "chunk " << chunk;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].protocol, 0x10000000 + i);
      EXPECT_EQ(got[i].payload, payloads[i]) << "frame " << i << " chunk " << chunk;
    }
    // The stream ends exactly on a frame boundary, so nothing may be left over.
    EXPECT_EQ(reassembly->byteCount(), 0u);
  }
}

TEST(FrameReassembly, EverySplitPointOfThreeFrames) {
  Bytes stream;
  for (std::uint32_t i = 0; i < 3; ++i) {
    // Payloads of 5, 8 and 11 bytes make frames of 17, 20 and 23, a 60-byte stream. Sequences
    // start at 1 because a stream frame numbered 0 is skipped.
    Bytes f = HandBytes::frame(i + 1, i, HandBytes::pattern(5 + i * 3, std::uint8_t(i)));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  for (std::size_t a = 0; a <= stream.size(); ++a) {
    // With b starting at a, the middle piece is empty on the first pass, and a = 0 empties the
    // first piece too, so appends of zero bytes are covered as well.
    for (std::size_t b = a; b <= stream.size(); b += 3) {
      auto r = std::make_unique<FrameReassembly>();
      std::vector<Taken> got;
      for (auto [from, to] : {std::pair{std::size_t(0), a}, std::pair{a, b}, std::pair{b, stream.size()}}) {
        r->append(stream.data() + from, std::uint32_t(to - from));
        auto more = drainStream(*r);
        got.insert(got.end(), more.begin(), more.end());
      }
      ASSERT_EQ(got.size(), 3u) << a << " " << b;
      for (std::uint32_t i = 0; i < 3; ++i) ASSERT_EQ(got[i].payload, HandBytes::pattern(5 + i * 3, std::uint8_t(i)));
    }
  }
}

TEST(FrameReassembly, LengthTable) {
  struct Case {
    std::uint32_t length;
    bool accepted;
  };
  // The length word includes the header, so 12 means an empty payload and 4096 means 4084 bytes.
  // The values just outside, 11 and 4097, must break the stream.
  const Case cases[] = {{0, false}, {5, false}, {11, false}, {12, true}, {4096, true}, {4097, false},
                        {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    auto r = std::make_unique<FrameReassembly>();
    // For a bad length the body stays empty and only the length word lies, so the 0xFFFFFFFF case
    // needs no huge allocation.
    Bytes f = HandBytes::frame(1, 2, Bytes(c.length >= 12 && c.length <= 4096 ? c.length - 12 : 0, 9),
                               c.length);
    Bytes good = HandBytes::frame(2, 3, {1, 2, 3});
    f.insert(f.end(), good.begin(), good.end());
    r->append(f.data(), std::uint32_t(f.size()));
    Result last;
    auto got = drainStream(*r, &last);
    if (c.accepted) {
      ASSERT_EQ(got.size(), 2u) << c.length;
      EXPECT_EQ(got[0].payload.size(), c.length - 12);
      EXPECT_EQ(last, Result::NeedMore);
    } else {
      EXPECT_TRUE(got.empty()) << c.length;
      EXPECT_EQ(last, Result::Broken) << c.length;
      EXPECT_EQ(r->byteCount(), 0u) << "the good frame behind a bad length goes too";
    }
  }
}

TEST(FrameReassembly, StreamSequenceMustGrowAndStaleFramesAreSkipped) {
  auto r = std::make_unique<FrameReassembly>();
  Bytes s;
  // Frame 0 does not exceed the starting value, the second 1 is a repeat, and 2 arrives after 3;
  // all are skipped. Gaps are fine, so 1, 3 and 4 come out.
  for (std::uint32_t seq : {0u, 1u, 1u, 3u, 2u, 4u}) {
    Bytes f = HandBytes::frame(seq, seq, {std::uint8_t(seq)});
    s.insert(s.end(), f.begin(), f.end());
  }
  appendAll(*r, s);
  auto got = drainStream(*r);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].protocol, 1u);
  EXPECT_EQ(got[1].protocol, 3u);
  EXPECT_EQ(got[2].protocol, 4u);
  EXPECT_EQ(r->lastStreamSequence(), 4u);
}

TEST(FrameReassembly, SequenceZeroFloodAndOversizedAppendsStayInside) {
  auto r = std::make_unique<FrameReassembly>();
  Bytes zero = HandBytes::frame(0, 1, Bytes(100, 5));
  Bytes flood;
  // 500 frames of 112 bytes give 56000 bytes, all with sequence 0, so none is ever delivered.
  for (int i = 0; i < 500; ++i) flood.insert(flood.end(), zero.begin(), zero.end());
  std::size_t at = 0;
  int rounds = 0;
  while (at < flood.size()) {
    std::uint32_t taken = r->append(flood.data() + at, std::uint32_t(flood.size() - at));
    ASSERT_LE(r->byteCount(), kReassemblySize);
    // Progress here proves that skipped frames give their space back; without that, append would
    // return 0 and the loop would never end.
    ASSERT_GT(taken, 0u);
    at += taken;
    EXPECT_TRUE(drainStream(*r).empty());
    ++rounds;
  }
  EXPECT_GT(rounds, 1) << "one append must never take more than the buffer holds";

  Bytes huge(3 * kReassemblySize, 0x01);
  auto fresh = std::make_unique<FrameReassembly>();
  // An append larger than the buffer takes what fits and reports that count. Once full, append
  // takes nothing and commit refuses even one byte.
  EXPECT_EQ(fresh->append(huge.data(), std::uint32_t(huge.size())), kReassemblySize);
  EXPECT_EQ(fresh->append(huge.data(), 10), 0u);
  EXPECT_EQ(fresh->freeSpace(), 0u);
  EXPECT_FALSE(fresh->commit(1));
}

TEST(FrameReassembly, DatagramSendersAreTrackedApart) {
  auto r = std::make_unique<FrameReassembly>();
  auto deliver = [&](const char* address, std::uint16_t port, std::uint32_t seq) {
    Bytes f = HandBytes::frame(seq, 7, {1});
    // Only the bytes are cleared. The sender records survive, which is why the repeated 50 below
    // is stale.
    r->clearBuffer();
    r->append(f.data(), std::uint32_t(f.size()));
    return drainDatagram(*r, address, port).size();
  };
  EXPECT_EQ(deliver("127.0.0.1", 5000, 50), 1u) << "a new sender is taken whatever its sequence";
  EXPECT_EQ(deliver("127.0.0.1", 5000, 50), 0u);
  EXPECT_EQ(deliver("127.0.0.1", 5000, 49), 0u);
  EXPECT_EQ(deliver("127.0.0.1", 5001, 1), 1u) << "another port is another sender";
  EXPECT_EQ(deliver("127.0.0.2", 5000, 1), 1u);
  EXPECT_EQ(deliver("127.0.0.1", 5000, 51), 1u);
}

TEST(FrameReassembly, PeerRecordsStayBoundedUnderManySources) {
  auto r = std::make_unique<FrameReassembly>();
  Bytes f = HandBytes::frame(5, 7, {1});
  for (int i = 0; i < 5000; ++i) {
    r->clearBuffer();
    r->append(f.data(), std::uint32_t(f.size()));
    // Address and port both change with i, so all 5000 deliveries come from new senders and their
    // shared sequence 5 is accepted each time.
    std::string address = "127.0." + std::to_string(i / 250) + "." + std::to_string(i % 250);
    ASSERT_EQ(drainDatagram(*r, address.c_str(), std::uint16_t(1000 + i)).size(), 1u);
  }
  int used = 0;
  // A lastUse of 0 marks a slot never used; after the flood every slot must be taken.
  for (int i = 0; i < FrameReassembly::kPeerRecords; ++i) used += r->peerRecords()[i].lastUse != 0;
  EXPECT_EQ(used, FrameReassembly::kPeerRecords);
  // The most recent sender is still known.
  r->clearBuffer();
  r->append(f.data(), std::uint32_t(f.size()));
  // This is sender i = 4999 (4999 / 250 = 19, remainder 249). Its repeated sequence 5 is dropped
  // only because its record remains; an evicted sender would be taken as new.
  EXPECT_TRUE(drainDatagram(*r, "127.0.19.249", std::uint16_t(1000 + 4999)).empty());
}

namespace {

// Frames taken from one datagram holding one frame.
std::size_t deliverOne(FrameReassembly& r, const char* address, std::uint16_t port, std::uint32_t seq) {
  Bytes f = HandBytes::frame(seq, 7, {1});
  r.clearBuffer();
  r.append(f.data(), std::uint32_t(f.size()));
  return drainDatagram(r, address, port).size();
}

}  // namespace

TEST(FrameReassembly, AFarAheadFrameIsDroppedCountedAndMovesNothing) {
  auto r = std::make_unique<FrameReassembly>();
  ASSERT_EQ(deliverOne(*r, "10.0.0.2", 4000, 1000), 1u);
  struct Case {
    std::uint32_t sequence;
    bool taken;
    bool counted;  // dropped as out of the window (stale frames are not)
  };
  // The order matters, as each case starts from the state the last one left. Had a dropped frame
  // moved the last sequence from 1000, then 1001 would be stale. Once 1001 is taken, the window's
  // edge moves up by one and is itself still accepted.
  const Case cases[] = {
      {0xFFFFFFF0u, false, true},                                  // the forged jump
      {1000 + FrameReassembly::kSequenceWindow + 1, false, true},  // just beyond the window
      {1001, true, false},                                         // the real stream goes on
      {1001 + FrameReassembly::kSequenceWindow, true, false},      // the window's far edge
      {1002, false, false},                                        // stale after that edge
  };
  std::uint64_t rejected = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4000, c.sequence), c.taken ? 1u : 0u);
    rejected += c.counted ? 1 : 0;
    EXPECT_EQ(r->rejectedFrames(), rejected);
  }
}

TEST(FrameReassembly, RestrictedToAdmittedSendersWhoseRecordsSurviveAFlood) {
  auto r = std::make_unique<FrameReassembly>();
  ASSERT_TRUE(r->admitSender("10.0.0.2", 4000));
  ASSERT_EQ(deliverOne(*r, "10.0.0.2", 4000, 10), 1u);
  // Unrestricted, strangers are taken but cannot push the admitted record out.
  for (int i = 0; i < 200; ++i)
    ASSERT_EQ(deliverOne(*r, ("10.1.0." + std::to_string(i)).c_str(), 5000, 0xFFFFFFF0u), 1u);
  EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4000, 10), 0u) << "its last sequence was kept";
  EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4000, 11), 1u);

  r->restrictSenders(true);
  // Taken after the flood, so the count below covers just the two refusals that follow.
  const std::uint64_t before = r->rejectedFrames();
  // Sequence 1 from an unknown sender would pass without the restriction, so the refusal can come
  // only from the sender check.
  EXPECT_EQ(deliverOne(*r, "10.0.0.3", 4000, 1), 0u) << "not announced";
  EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4001, 1), 0u) << "same address, other port";
  EXPECT_EQ(r->rejectedFrames(), before + 2);
  EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4000, 12), 1u);
  r->forgetSender("10.0.0.2", 4000);
  EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4000, 13), 0u) << "forgotten";
  ASSERT_TRUE(r->admitSender("10.0.0.2", 4000));
  EXPECT_EQ(deliverOne(*r, "10.0.0.2", 4000, 14), 1u) << "admitted again";
}

TEST(FrameReassembly, DatagramLeftoversAreDropped) {
  auto r = std::make_unique<FrameReassembly>();
  Bytes a = HandBytes::frame(1, 1, {1, 1});
  Bytes b = HandBytes::frame(2, 2, {2, 2, 2});
  Bytes datagram = a;
  // Six bytes of the second frame hold its length word and half of its sequence, enough to
  // announce a frame that never completes.
  datagram.insert(datagram.end(), b.begin(), b.begin() + 6);  // a cut-off second frame
  appendAll(*r, datagram);
  auto got = drainDatagram(*r, "127.0.0.1", 9);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].protocol, 1u);
  EXPECT_EQ(r->byteCount(), 0u);
  // The rest of the cut frame, arriving alone, is not joined to the start.
  appendAll(*r, Bytes(b.begin() + 6, b.end()));
  EXPECT_TRUE(drainDatagram(*r, "127.0.0.1", 9).empty());
  // Two whole frames in one datagram both count.
  Bytes two = HandBytes::frame(3, 3, {3});
  Bytes four = HandBytes::frame(4, 4, {});
  two.insert(two.end(), four.begin(), four.end());
  // Nothing calls clearBuffer in this test, so these frames parse only if the previous drain
  // dropped its leftover fragment.
  appendAll(*r, two);
  got = drainDatagram(*r, "127.0.0.1", 9);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].protocol, 4u);
}
