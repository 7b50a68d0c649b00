/*
 * Runs a ClientSession against real loopback sockets and checks what each side sees: which frames
 * arrive, which answers go back, and which connects and disconnects are reported. The session
 * works on its own event thread, which raises the callbacks and fills a read ring; the test thread
 * empties that ring into a vector and compares it with bytes built by hand. Since the two threads
 * run freely, tests poll with a time limit for something to happen, and wait a short quiet spell
 * to show that something does not. The UDP tests set their own resend timing before udpBegin, so
 * that resending, giving up and removal take milliseconds. Thread and descriptor counts are
 * compared with a baseline taken at the start of a test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "network/ClientSession.h"
#include "network/Log.h"
#include "network/PacketFrame.h"
#include "tests/network/HandBytes.h"
#include "tests/network/LoopbackPeer.h"

using namespace Zemtal;
using HandBytes::Bytes;
using LoopbackPeer::waitUntil;

namespace {

// Counts the callbacks and collects received packets. The counters are atomic because the
// callbacks come from the event thread; `packets` needs no lock because only drain() adds to it,
// and that runs on the test thread.
class TestSession : public ClientSession {
 public:
  // The thread must be gone before this part of the object is: once this destructor returns, the
  // counters are destroyed and the overrides no longer apply, yet a running event thread could
  // still call them. Most tests have already called end(), so it has to bear a second call.
  ~TestSession() override { end(); }
  void OnIoConnected() override { ++connected; }
  void OnIoDisconnected() override { ++disconnected; }

  struct Packet {
    std::uint32_t protocol;
    Bytes payload;
    std::string address;
    std::uint16_t port;
  };
  // Takes what the read ring holds (from the test thread).
  void drain() {
    // The ring hands out an owner with each packet; these tests pop it because the call asks for
    // it and do not look at it.
    void* owner;
    std::uint32_t protocol, length;
    std::uint8_t bytes[kPacketBufferSize];
    char address[32];
    std::uint16_t port;
    // Only the UDP pop tells who sent the packet, so packets from a stream are stored with an
    // empty address and port 0.
    if (isUdp()) {
      while (readRing().popReceivedFrom(&owner, &protocol, bytes, &length, address, &port))
        packets.push_back({protocol, Bytes(bytes, bytes + length), address, port});
    } else {
      while (readRing().popReceived(&owner, &protocol, bytes, &length))
        packets.push_back({protocol, Bytes(bytes, bytes + length), "", 0});
    }
  }
  // Packets pile up over the life of the session, so n is the total since it was made, not the
  // number of new ones. The UDP test waits for 2 and later for 3, although just one more packet
  // has come.
  bool waitForPackets(std::size_t n, int timeoutMs) {
    return waitUntil([&] {
      drain();
      return packets.size() >= n;
    }, timeoutMs);
  }

  std::atomic<int> connected{0};
  std::atomic<int> disconnected{0};
  std::vector<Packet> packets;
};

// The count includes "." and "..", and for /proc/self/fd also the descriptor opendir itself holds.
// That surplus is the same at each call, so a result means something only when compared with
// another one. A folder that cannot be opened gives -1.
int countEntries(const char* folder) {
  DIR* dir = opendir(folder);
  if (!dir) return -1;
  int n = 0;
  while (readdir(dir)) ++n;
  closedir(dir);
  return n;
}
int threadCount() { return countEntries("/proc/self/task"); }
int descriptorCount() { return countEntries("/proc/self/fd"); }

// Undoes the scrambling of one whole frame. The first four bytes, the length, travel in plain, so
// the work starts at offset 4 with a fixed start value, afresh for each frame.
Bytes unscrambled(const Bytes& frame) {
  // Reverse of the recurrence, written out for the check.
  Bytes b = frame;
  std::uint16_t s = 0xC1A7;
  // The state moves on with the scrambled byte, so c is kept before b[i] is overwritten. A wire
  // byte 0xC0 at offset 4 is XORed with 0xC1 and gives 1; s then becomes 0x4F04, so the next byte
  // is XORed with 0x4F.
  for (std::size_t i = 4; i < b.size(); ++i) {
    std::uint8_t c = b[i];
    b[i] = std::uint8_t(c ^ (s >> 8));
    s = std::uint16_t(((s + c) * 0x6B1Du + 0x3C59u) & 0xFFFFu);
  }
  return b;
}

const Bytes kAck = {0x0F, 0x27};  // 9999, naming nothing
// 9999 followed by the sequence of the frame it answers.
Bytes namedAck(std::uint32_t sequence) {
  // Both numbers go low byte first: 9999 is 0x270F, so namedAck(4) is 0F 27 04 00 00 00, six bytes
  // and so shorter than a frame header.
  return {0x0F, 0x27, std::uint8_t(sequence), std::uint8_t(sequence >> 8), std::uint8_t(sequence >> 16),
          std::uint8_t(sequence >> 24)};
}

// Counts the warnings logged while it lives. The callback holds `this` and may run on the event
// thread, hence the mutex and the reset in the destructor. Tests declare it before the session, so
// it is destroyed after the session has ended.
class LogCapture {
 public:
  LogCapture() {
    SetLogCallback([this](LogLevel level, const char* text) {
      std::lock_guard<std::mutex> guard(m_lock);
      if (level == LogLevel::Warning) m_warnings.push_back(text);
    });
  }
  ~LogCapture() { SetLogCallback(nullptr); }
  std::size_t warnings() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_warnings.size();
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_warnings;
};

}  // namespace

// Bad arguments must be refused by the return value, before a thread or socket exists. A socket
// handle of 0 stands for no socket.
TEST(ClientSession, RefusedBeginsStartNoThreads) {
  const int threads = threadCount();
  auto session = std::make_unique<TestSession>();
  EXPECT_FALSE(session->udpBegin(0));
  EXPECT_FALSE(session->tcpBegin(nullptr, 80));
  EXPECT_FALSE(session->tcpBegin("127.0.0.1", 0));
  EXPECT_EQ(threadCount(), threads);
  EXPECT_EQ(session->packetSession().socketHandle(), 0u);
}

TEST(ClientSession, ConnectToNobodyReportsNothingAndTheThreadEnds) {
  // Opening a listener and closing it again yields a port that was just free, on which nobody
  // answers.
  LoopbackPeer::TcpListener closed;
  const std::uint16_t port = closed.port();
  close(closed.fd);
  // The kernel may give the closed number to the next socket, so the listener must not keep it.
  closed.fd = -1;
  const int threads = threadCount();
  auto session = std::make_unique<TestSession>();
  // tcpBegin succeeds even though nobody listens: the outcome of the connect is not part of its
  // result. The event thread must then end by itself, before end() is called, and a connection
  // that never came up must not be reported as lost.
  ASSERT_TRUE(session->tcpBegin("127.0.0.1", port));
  EXPECT_TRUE(waitUntil([&] { return threadCount() == threads; }, 3000)) << "event thread still runs";
  EXPECT_EQ(session->connected, 0);
  EXPECT_EQ(session->disconnected, 0);
  session->end();
}

TEST(ClientSession, TcpDataThenCloseGivesAllDataAndOneDisconnect) {
  LoopbackPeer::TcpListener listener;
  auto session = std::make_unique<TestSession>();
  ASSERT_TRUE(session->tcpBegin("127.0.0.1", listener.port()));
  int peer = listener.accept(3000);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(waitUntil([&] { return session->connected == 1; }, 3000));

  // More than the reassembly buffer holds, in odd pieces, then the close at once.
  Bytes stream;
  const int kFrames = 40;
  for (int i = 0; i < kFrames; ++i) {
    // Sequences start at 1, as frames numbered 0 are dropped. Payload sizes run 0, 97, 194 and so
    // on, wrapping at 1500: frame 15 carries 1455 bytes and frame 16 only 52, so empty and large
    // payloads both occur.
    Bytes f = HandBytes::frame(std::uint32_t(i + 1), std::uint32_t(100 + i),
                               HandBytes::pattern(std::size_t(i * 97 % 1500), std::uint8_t(i)));
    stream.insert(stream.end(), f.begin(), f.end());
  }
  ASSERT_GT(stream.size(), kReassemblySize);
  std::size_t at = 0;
  // The pieces are 1, 4, 13, 40, 121, 364, 1093, 3280, 4841, 4524 and so on, so the first header
  // is already split over three sends and later pieces hold several frames or end inside one.
  for (std::size_t piece = 1; at < stream.size(); piece = piece * 3 % 5000 + 1) {
    std::size_t n = std::min(piece, stream.size() - at);
    ASSERT_EQ(::send(peer, stream.data() + at, n, MSG_NOSIGNAL), ssize_t(n));
    at += n;
  }
  // The close follows the last byte directly, so the session may learn of it with frames still
  // unread; they have to be delivered all the same.
  close(peer);

  ASSERT_TRUE(session->waitForPackets(kFrames, 5000)) << session->packets.size();
  ASSERT_TRUE(waitUntil([&] { return session->disconnected > 0; }, 3000));
  // Leaves time for a wrong second disconnect to be counted before the exact comparison.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(session->disconnected, 1);
  for (int i = 0; i < kFrames; ++i) {
    EXPECT_EQ(session->packets[i].protocol, std::uint32_t(100 + i));
    EXPECT_EQ(session->packets[i].payload, HandBytes::pattern(std::size_t(i * 97 % 1500), std::uint8_t(i)));
  }
  session->end();
}

TEST(ClientSession, TcpImpossibleLengthClosesTheStreamOnce) {
  LogCapture log;
  LoopbackPeer::TcpListener listener;
  auto session = std::make_unique<TestSession>();
  ASSERT_TRUE(session->tcpBegin("127.0.0.1", listener.port()));
  int peer = listener.accept(3000);
  ASSERT_GE(peer, 0);
  Bytes good = HandBytes::frame(1, 7, {1, 2, 3});
  Bytes bad = HandBytes::frame(2, 7, {1, 2, 3}, 5000);
  Bytes both = good;
  // Both frames leave in one send, so the session meets the bad length right behind a good frame.
  // The good one must still be delivered, and the bad one must end the connection.
  both.insert(both.end(), bad.begin(), bad.end());
  ::send(peer, both.data(), both.size(), MSG_NOSIGNAL);
  ASSERT_TRUE(waitUntil([&] { return session->disconnected > 0; }, 3000));
  session->drain();
  ASSERT_EQ(session->packets.size(), 1u);
  EXPECT_EQ(session->packets[0].protocol, 7u);
  EXPECT_EQ(session->packetSession().socketHandle(), 0u);
  char byte;
  // A closed connection makes the socket readable, so poll covers both ways it can end: recv then
  // gives 0 for an orderly close or -1 for a reset.
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  EXPECT_LE(recv(peer, &byte, 1, 0), 0) << "the peer sees the connection closed";
  EXPECT_GE(log.warnings(), 1u);
  session->end();
  // end() on a session whose connection is already gone must not report the disconnect a second
  // time.
  EXPECT_EQ(session->disconnected, 1);
  close(peer);
}

TEST(ClientSession, TcpStreamSendWritesOneFrame) {
  LoopbackPeer::TcpListener listener;
  auto session = std::make_unique<TestSession>();
  ASSERT_TRUE(session->tcpBegin("127.0.0.1", listener.port()));
  int peer = listener.accept(3000);
  ASSERT_GE(peer, 0);
  ASSERT_TRUE(waitUntil([&] { return session->connected == 1; }, 3000));
  Bytes payload = {9, 8, 7, 6};
  ASSERT_TRUE(session->packetSession().sendStreamPacket(payload.data(), 0x10000016, 4));
  Bytes got(64);
  pollfd p{peer, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  ssize_t n = recv(peer, got.data(), got.size(), 0);
  // Twelve header bytes and four of payload. The expected frame has sequence 1, the first number a
  // new session hands out.
  ASSERT_EQ(n, 16);
  got.resize(16);
  EXPECT_EQ(got, HandBytes::frame(1, 0x10000016, payload));
  // A sent packet keeps its staging slot until the caller gives it back, so the slot is still
  // counted here although the bytes have already arrived.
  EXPECT_EQ(session->packetSession().stagedWrites(), 1u);
  EXPECT_TRUE(session->packetSession().releaseOldestWrite());
  session->end();
  close(peer);
}

TEST(ClientSession, UdpDataIsAcknowledgedOnceAndAcksAreNeverAnswered) {
  LoopbackPeer::Udp peer;
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  auto session = std::make_unique<TestSession>();
  ASSERT_TRUE(session->udpBegin(port));
  EXPECT_EQ(session->packetSession().localPort(), port);

  Bytes datagram = HandBytes::frame(4, 0x10000003, {1, 2});
  Bytes second = HandBytes::frame(5, 0x10000004, {3});
  datagram.insert(datagram.end(), second.begin(), second.end());
  // This frame is 16 bytes long but only 8 go along, not even a whole header. The two whole frames
  // before it must still be delivered and answered with a single datagram.
  Bytes cut = HandBytes::frame(6, 0x10000005, {4, 4, 4, 4});
  datagram.insert(datagram.end(), cut.begin(), cut.begin() + 8);
  peer.sendTo(port, datagram);

  Bytes answer;
  ASSERT_TRUE(peer.receive(answer, 3000));
  EXPECT_EQ(answer, namedAck(4)) << "the answer names the datagram's first frame";
  ASSERT_TRUE(session->waitForPackets(2, 3000));
  EXPECT_EQ(session->packets[0].protocol, 0x10000003u);
  EXPECT_EQ(session->packets[0].address, "127.0.0.1");
  EXPECT_EQ(session->packets[0].port, peer.port());
  EXPECT_EQ(session->packets[1].protocol, 0x10000004u);

  // None of these three may be answered. A wrong answer would reach the peer before the one for
  // frame 7 and fail the comparison below.
  peer.sendTo(port, kAck);
  peer.sendTo(port, Bytes{0x01});
  peer.sendTo(port, Bytes(5000, 0x11));  // too long: dropped whole, not cut
  Bytes later = HandBytes::frame(7, 0x10000006, {5});
  peer.sendTo(port, later);
  ASSERT_TRUE(peer.receive(answer, 3000));
  EXPECT_EQ(answer, namedAck(7));
  EXPECT_FALSE(peer.receive(answer, 100)) << "only the data datagram is answered";
  // The sender repeats a frame when the answer to it got lost, so the copy must be answered again.
  // It is not handed up again: the packet count below stays at 3.
  peer.sendTo(port, later);
  ASSERT_TRUE(peer.receive(answer, 3000)) << "a duplicate is answered again";
  EXPECT_EQ(answer, namedAck(7));
  ASSERT_TRUE(session->waitForPackets(3, 3000));
  EXPECT_EQ(session->packets[2].protocol, 0x10000006u);
  EXPECT_EQ(session->packets.size(), 3u);
  session->end();
}

TEST(ClientSession, ReliableSendResendsUntilTheDestinationAcknowledges) {
  LoopbackPeer::Udp peer, stranger;
  auto session = std::make_unique<TestSession>();
  // The first resend comes after 5 ms, and the session gives up after 5000 ms, far beyond what
  // this test needs.
  session->packetSession().setReliableTiming({5, 5000, 250});
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  ASSERT_TRUE(session->udpBegin(port));

  // An acknowledgement that comes while nothing is in flight releases nothing later.
  peer.sendTo(port, kAck);
  // Gives the event thread time to read the early answer before the send; otherwise it could meet
  // the frame in flight and release it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));

  Bytes payload = {0xAB, 0xCD};
  ASSERT_TRUE(session->packetSession().sendDatagramPacket("127.0.0.1", peer.port(), 0x10000004,
                                                           payload.data(), 2));
  // The slot is given back at once and the copies still keep coming, so resending does not depend
  // on the staged write.
  session->packetSession().releaseOldestWrite();
  Bytes got;
  std::uint16_t from = 0;
  ASSERT_TRUE(peer.receive(got, 3000, &from));
  EXPECT_EQ(from, port);
  ASSERT_EQ(got.size(), 14u);
  Bytes plain = unscrambled(got);
  // Length 14 is 12 header bytes plus 2 of payload, then sequence 1 and protocol 0x10000004, each
  // low byte first, which puts 0x10 last in the protocol.
  EXPECT_EQ(plain, (Bytes{14, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0x10, 0xAB, 0xCD}));
  ASSERT_TRUE(peer.receive(got, 3000)) << "unanswered: sent again";
  // The bytes are the same as in the peer's own answer; only the source port differs, so the
  // session has to match an answer by sender.
  stranger.sendTo(port, kAck);  // from someone else: no release
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.receive(got, 3000)) << "still resent after a stranger's ack";
  peer.sendTo(port, kAck);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Clears out copies sent before the answer was handled, so that the quiet spell below looks at
  // new ones only.
  while (peer.receive(got, 0)) {
  }
  EXPECT_FALSE(peer.receive(got, 60)) << "the destination's ack ends the resending";
  session->end();
}

TEST(ClientSession, ANamedAcknowledgementReleasesOnlyTheFrameItNames) {
  LoopbackPeer::Udp peer;
  auto session = std::make_unique<TestSession>();
  session->packetSession().setReliableTiming({5, 5000, 250});
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  ASSERT_TRUE(session->udpBegin(port));
  Bytes payload = {0x42};
  ASSERT_TRUE(session->packetSession().sendDatagramPacket("127.0.0.1", peer.port(), 1, payload.data(), 1));
  session->packetSession().releaseOldestWrite();
  Bytes got;
  ASSERT_TRUE(peer.receive(got, 3000));
  EXPECT_EQ(unscrambled(got)[4], 1) << "the first frame's sequence";
  // Spare answers to frames that are not in flight, as a duplicate or a late copy
  // brings them, must not release the frame that is.
  peer.sendTo(port, namedAck(0));
  peer.sendTo(port, namedAck(2));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(peer.receive(got, 3000)) << "still resent after spare answers";
  peer.sendTo(port, namedAck(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  while (peer.receive(got, 0)) {
  }
  EXPECT_FALSE(peer.receive(got, 60)) << "the answer naming it ends the resending";
  session->end();
}

// The frames of one datagram, each unscrambled: {sequence, protocol, first payload byte}.
struct SeenFrame {
  std::uint32_t sequence, protocol;
  std::uint8_t first;
};
// Splits a datagram by the plain length at the start of each frame and unscrambles each frame by
// itself. An acknowledgement is shorter than a header and gives an empty list, which callers use
// to tell answers from data.
std::vector<SeenFrame> framesOf(const Bytes& datagram) {
  std::vector<SeenFrame> frames;
  for (std::size_t at = 0; at + kFrameHeaderSize <= datagram.size();) {
    const std::uint32_t length = GetU32(datagram.data() + at);
    // A length below the header size would make no headway, and 0 would loop for good; one that
    // passes the end would read beyond the datagram. Either ends the walk and keeps the frames
    // found so far.
    if (length < kFrameHeaderSize || at + length > datagram.size()) break;
    const Bytes plain = unscrambled(Bytes(datagram.begin() + std::ptrdiff_t(at), datagram.begin() + std::ptrdiff_t(at + length)));
    frames.push_back({GetU32(plain.data() + 4), GetU32(plain.data() + 8), length > kFrameHeaderSize ? plain[12] : std::uint8_t(0)});
    at += length;
  }
  return frames;
}

TEST(ClientSession, ASilentPeerDelaysNobodyIsNotFloodedAndIsRemoved) {
  LogCapture log;
  LoopbackPeer::Udp silent, live;
  auto session = std::make_unique<TestSession>();
  // 5 ms to the first resend, 400 ms until the peer is given up, and at most 80 ms between two
  // copies.
  session->packetSession().setReliableTiming({5, 400, 250, 80});
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  ASSERT_TRUE(session->udpBegin(port));
  PacketSession& ps = session->packetSession();
  Bytes payload = {1};
  ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", silent.port(), 1, payload.data(), 1));
  // The live peer answers each datagram; all of them go out while the silent one waits.
  for (std::uint8_t i = 0; i < 20; ++i) {
    Bytes one = {i};
    ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", live.port(), 2, one.data(), 1));
    std::vector<SeenFrame> frames;
    // A copy of the previous frame may still arrive after its answer. It carries i - 1 as its
    // payload, so it is taken and ignored until frame i itself comes.
    ASSERT_TRUE(waitUntil([&] {
      Bytes got;
      if (!live.receive(got, 0)) return false;
      frames = framesOf(got);
      return frames.size() == 1 && frames[0].first == i;  // not a late copy of the one before
    }, 3000)) << i;
    live.sendTo(port, namedAck(frames[0].sequence));
  }
  EXPECT_EQ(log.warnings(), 0u) << "the live peer was served before the silent one gave out";

  ASSERT_TRUE(waitUntil([&] { return ps.peerRemoved("127.0.0.1", silent.port()); }, 5000));
  EXPECT_EQ(log.warnings(), 1u);
  EXPECT_EQ(ps.framesWaiting("127.0.0.1", silent.port()), 0u);
  EXPECT_FALSE(ps.sendDatagramPacket("127.0.0.1", silent.port(), 1, payload.data(), 1)) << "nothing more is queued";
  // Resent at 5, 10, 20, 40 then every 80 ms over 400 ms: a handful, not one every 5 ms.
  int copies = 0;
  Bytes got;
  while (silent.receive(got, 0)) ++copies;
  // Gaps of 5, 10, 20 and 40 ms use up 75 of the 400 ms, and the remaining 325 hold about four
  // gaps of 80. With the first sending that makes about nine copies, while a fixed 5 ms would make
  // about eighty; the bounds leave room for a slow machine.
  EXPECT_GE(copies, 3);
  EXPECT_LE(copies, 15);
  // 150 ms is longer than the widest gap of 80 ms, so a resend still going on would show.
  EXPECT_FALSE(silent.receive(got, 150)) << "a removed peer is sent nothing";
  EXPECT_EQ(log.warnings(), 1u) << "one line per removal";

  // Once it speaks again, its link is back: it is sent to again.
  silent.sendTo(port, HandBytes::frame(1, 9, {1}));
  ASSERT_TRUE(waitUntil([&] { return !ps.peerRemoved("127.0.0.1", silent.port()); }, 3000));
  ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", silent.port(), 3, payload.data(), 1));
  // The session first answers the peer's own frame. That answer holds no frames, so the wait
  // passes over it to the data.
  ASSERT_TRUE(waitUntil([&] { return silent.receive(got, 0) && !framesOf(got).empty(); }, 3000))
      << "past the answer to its own frame";
  EXPECT_EQ(framesOf(got).at(0).protocol, 3u);

  // A peer its owner removes (one the server says has left) is dropped at once.
  ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", live.port(), 4, payload.data(), 1));
  // The frame just sent is probably still unanswered, so the removal has to discard it as well as
  // refuse later sends.
  ps.removePeer("127.0.0.1", live.port());
  EXPECT_TRUE(ps.peerRemoved("127.0.0.1", live.port()));
  EXPECT_EQ(ps.framesWaiting("127.0.0.1", live.port()), 0u);
  EXPECT_FALSE(ps.sendDatagramPacket("127.0.0.1", live.port(), 4, payload.data(), 1));
  live.sendTo(port, HandBytes::frame(30, 9, {1}));
  // The total is 2 because the silent peer's frame was the first. Once this packet is here the
  // session has certainly handled the frame, so the next check does not run too early.
  ASSERT_TRUE(session->waitForPackets(2, 3000)) << "its frame handled";
  // The two kinds of removal differ: a peer dropped for silence returns when it speaks, one
  // removed by its owner returns only through admitPeer.
  EXPECT_TRUE(ps.peerRemoved("127.0.0.1", live.port())) << "what it sends does not take it back";
  ps.admitPeer("127.0.0.1", live.port());
  EXPECT_TRUE(ps.sendDatagramPacket("127.0.0.1", live.port(), 4, payload.data(), 1));
  EXPECT_EQ(log.warnings(), 1u) << "the owner logs its own removals";
  session->end();
}

TEST(ClientSession, QueuedStatesAreSupersededAndEventsKeptInOrder) {
  LoopbackPeer::Udp peer;
  auto session = std::make_unique<TestSession>();
  session->packetSession().setReliableTiming({5, 5000, 250, 40});
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  ASSERT_TRUE(session->udpBegin(port));
  PacketSession& ps = session->packetSession();
  constexpr std::uint32_t kState = 0x10000005, kOtherState = 0x10000006, kEvent = 0x10000007;
  Bytes first = {0};
  ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", peer.port(), kEvent, first.data(), 1));
  Bytes got;
  ASSERT_TRUE(peer.receive(got, 3000));
  const std::uint32_t inFlight = framesOf(got).at(0).sequence;
  // While that one waits for its answer: states of two objects and events between them.
  for (std::uint8_t i = 1; i <= 30; ++i) {
    Bytes one = {i};
    // The tens are events, sent without the last argument. The other multiples of three go out
    // under one key and the rest under another, and a waiting frame gives way to a newer one with
    // the same key. The last ones are therefore 27 for kOtherState and 29 for kState.
    if (i % 10 == 0) ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", peer.port(), kEvent, one.data(), 1));
    else if (i % 3 == 0) ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", peer.port(), kOtherState, one.data(), 1, kOtherState));
    else ASSERT_TRUE(ps.sendDatagramPacket("127.0.0.1", peer.port(), kState, one.data(), 1, kState));
  }
  EXPECT_EQ(ps.framesWaiting("127.0.0.1", peer.port()), 6u) << "in flight, three events and one state of each object";
  while (peer.receive(got, 0)) {
  }
  peer.sendTo(port, namedAck(inFlight));
  std::vector<SeenFrame> frames;
  ASSERT_TRUE(waitUntil([&] {
    Bytes datagram;
    while (peer.receive(datagram, 0)) {
      const std::vector<SeenFrame> more = framesOf(datagram);
      // Copies of the frame in flight may still be on their way after the answer; the first
      // datagram that starts with another sequence is the one built from the queue.
      if (!more.empty() && more[0].sequence != inFlight) {
        frames = more;
        return true;
      }
    }
    return false;
  }, 3000));
  // The newest of each state, every event, all in sequence order in one datagram.
  std::vector<std::pair<std::uint32_t, int>> seen;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    seen.push_back({frames[i].protocol, frames[i].first});
    if (i > 0) {
      EXPECT_LT(frames[i - 1].sequence, frames[i].sequence);
    }
  }
  // A newer state does not inherit the place of the one it replaces. Both states were first queued
  // before event 10, yet 27 and 29 come after event 20, where they were sent.
  const std::vector<std::pair<std::uint32_t, int>> expected = {
      {kEvent, 10}, {kEvent, 20}, {kOtherState, 27}, {kState, 29}, {kEvent, 30}};
  EXPECT_EQ(seen, expected);
  session->end();
}

TEST(ClientSession, TheResendIntervalBacksOffAndReturnsOnceAnswered) {
  LoopbackPeer::Udp peer;
  auto session = std::make_unique<TestSession>();
  session->packetSession().setReliableTiming({10, 10000, 250, 160});
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  ASSERT_TRUE(session->udpBegin(port));
  PacketSession& ps = session->packetSession();
  using Clock = std::chrono::steady_clock;
  // Arrival times of the first copies of one datagram, answered after `copies`.
  auto copyGaps = [&](std::uint8_t tag, int copies) {
    Bytes payload = {tag};
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a lambda
    // returning a vector cannot do. A copy that fails to come shortens the result, and the size
    // checks after the calls catch it.
    EXPECT_TRUE(ps.sendDatagramPacket("127.0.0.1", peer.port(), 1, payload.data(), 1));
    std::vector<double> gaps;
    Clock::time_point last{};
    std::uint32_t sequence = 0;
    for (int i = 0; i < copies; ++i) {
      Bytes got;
      if (!peer.receive(got, 3000)) break;
      const Clock::time_point now = Clock::now();
      sequence = framesOf(got).at(0).sequence;
      if (i > 0) gaps.push_back(std::chrono::duration<double, std::milli>(now - last).count());
      last = now;
    }
    peer.sendTo(port, namedAck(sequence));
    // Copies already on their way are not part of the next datagram.
    Bytes spare;
    // Goes on until 30 ms pass without another copy of this sequence.
    while (waitUntil([&] { return peer.receive(spare, 0) && framesOf(spare).at(0).sequence == sequence; }, 30)) {
    }
    return gaps;
  };
  const std::vector<double> first = copyGaps(1, 6);
  ASSERT_EQ(first.size(), 5u);
  // 10, 20, 40, 80, 160 ms apart: the last gaps are far above the first interval.
  EXPECT_GT(first[3], 50.0);
  // The fourth and fifth gaps should be about 80 and 160 ms. The limits lie well below that, since
  // a late arrival shortens the gap that follows it.
  EXPECT_GT(first[4], 100.0);
  const std::vector<double> again = copyGaps(2, 3);
  ASSERT_EQ(again.size(), 2u);
  // Had the peer kept its last interval, this gap would be about 160 ms instead of 10.
  EXPECT_LT(again[0], 60.0) << "back at the first interval once the peer answered";
  session->end();
}

TEST(ClientSession, RefusedSendsGiveTheirWriteSlotBack) {
  LoopbackPeer::Udp silent;
  auto session = std::make_unique<TestSession>();
  // With a first resend after a second and a minute before giving up, no frame leaves the queue
  // while the loop runs, so the number accepted is the peer's limit itself.
  session->packetSession().setReliableTiming({1000, 60000, 250});
  const std::uint16_t port = LoopbackPeer::freeUdpPort();
  ASSERT_TRUE(session->udpBegin(port));
  Bytes payload(100, 3);
  int accepted = 0, refused = 0;
  for (int i = 0; i < 1200; ++i) {
    if (session->packetSession().sendDatagramPacket("127.0.0.1", silent.port(), 1, payload.data(), 100)) {
      ++accepted;
      session->packetSession().releaseOldestWrite();
    } else {
      ++refused;
    }
  }
  EXPECT_EQ(accepted, int(NetworkSession::kPeerFrames)) << "queued and in flight together";
  EXPECT_EQ(refused, 1200 - accepted);
  // The loop releases slots only for accepted sends. Anything left here would be a slot that a
  // refused send had kept.
  EXPECT_EQ(session->packetSession().stagedWrites(), 0u);
  EXPECT_EQ(session->packetSession().sendCounter(), 1200u) << "refused sends still use a number";
  session->end();
}

TEST(ClientSession, BeginEndCyclesLeakNoThreadsOrDescriptors) {
  LoopbackPeer::TcpListener listener;
  const int threads = threadCount();
  const int descriptors = descriptorCount();
  for (int i = 0; i < 1000; ++i) {
    auto session = std::make_unique<TestSession>();
    if (i % 4 == 0) {
      ASSERT_TRUE(session->tcpBegin("127.0.0.1", listener.port()));
      int peer = listener.accept(3000);
      // The accepted socket belongs to the test, and left open it would count as a leaked
      // descriptor. A quarter of the 1000 rounds use TCP, the rest UDP.
      if (peer >= 0) close(peer);
    } else {
      ASSERT_TRUE(session->udpBegin(LoopbackPeer::freeUdpPort())) << i;
    }
    session->end();
  }
  // A joined thread can stay listed in /proc for a moment after it has exited.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (threadCount() != threads && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(threadCount(), threads);
  EXPECT_EQ(descriptorCount(), descriptors);
}

TEST(ClientSession, DatagramsToAClosedPortDoNotEndTheSession) {
  std::uint16_t closedPort;
  {
    LoopbackPeer::Udp gone;
    closedPort = gone.port();
  }
  LoopbackPeer::Udp live;
  auto session = std::make_unique<TestSession>();
  // Giving up on the closed port takes only 60 ms. An unreachable destination may cost its own
  // frames, but not the socket or the other peer.
  session->packetSession().setReliableTiming({5, 60, 250});
  ASSERT_TRUE(session->udpBegin(LoopbackPeer::freeUdpPort()));
  Bytes payload = {1};
  ASSERT_TRUE(session->packetSession().sendDatagramPacket("127.0.0.1", closedPort, 1, payload.data(), 1));
  ASSERT_TRUE(session->packetSession().sendDatagramPacket("127.0.0.1", live.port(), 2, payload.data(), 1));
  Bytes got;
  ASSERT_TRUE(live.receive(got, 3000));
  EXPECT_NE(session->packetSession().socketHandle(), 0u);
  EXPECT_FALSE(session->packetSession().endedByError());
  session->end();
}

TEST(ClientSession, TcpSequenceZeroFloodIsDroppedWithinTheBuffer) {
  LoopbackPeer::TcpListener listener;
  auto session = std::make_unique<TestSession>();
  ASSERT_TRUE(session->tcpBegin("127.0.0.1", listener.port()));
  int peer = listener.accept(3000);
  ASSERT_GE(peer, 0);
  Bytes flood;
  Bytes zero = HandBytes::frame(0, 1, Bytes(1000, 0x77));
  // Each frame is 1012 bytes, so about 202 KB go by. If dropped frames stayed in the reassembly
  // buffer, the good frame behind them would never get through.
  for (int i = 0; i < 200; ++i) flood.insert(flood.end(), zero.begin(), zero.end());
  Bytes good = HandBytes::frame(1, 2, {5});
  flood.insert(flood.end(), good.begin(), good.end());
  ASSERT_EQ(::send(peer, flood.data(), flood.size(), MSG_NOSIGNAL), ssize_t(flood.size()));
  ASSERT_TRUE(session->waitForPackets(1, 5000));
  EXPECT_EQ(session->packets[0].protocol, 2u);
  // Sequence 0 costs only the frame: unlike an impossible length, it does not break the
  // connection.
  EXPECT_EQ(session->disconnected, 0);
  session->end();
  close(peer);
}

namespace {

class SelfEndingSession : public TestSession {
 public:
  void OnIoDisconnected() override {
    TestSession::OnIoDisconnected();
    // Joining the event thread here would make it wait for itself. The counter goes up only after
    // end() has returned, so seeing it at 1 proves that the call came back.
    end();  // from the event thread itself
    ++endedInside;
  }
  std::atomic<int> endedInside{0};
};

}  // namespace

TEST(ClientSession, EndingFromItsOwnEventThreadDoesNotWaitForItself) {
  LoopbackPeer::TcpListener listener;
  const int threads = threadCount();
  auto session = std::make_unique<SelfEndingSession>();
  ASSERT_TRUE(session->tcpBegin("127.0.0.1", listener.port()));
  int peer = listener.accept(3000);
  ASSERT_GE(peer, 0);
  close(peer);
  ASSERT_TRUE(waitUntil([&] { return session->endedInside == 1; }, 3000));
  EXPECT_EQ(session->packetSession().socketHandle(), 0u);
  // The second end(), now from another thread, has to cope with a session that is already ended.
  // After the reset no thread may be left over.
  session->end();
  session.reset();
  EXPECT_EQ(threadCount(), threads);
}

TEST(ClientSession, EndingWhileDataPoursInReturns) {
  LoopbackPeer::Udp peer;
  for (int round = 0; round < 20; ++round) {
    auto session = std::make_unique<TestSession>();
    const std::uint16_t port = LoopbackPeer::freeUdpPort();
    ASSERT_TRUE(session->udpBegin(port));
    std::atomic<bool> stop{false};
    std::thread flood([&] {
      for (std::uint32_t seq = 1; !stop; ++seq) peer.sendTo(port, HandBytes::frame(seq, 3, Bytes(200, 1)));
    });
    Bytes payload = {1};
    for (int i = 0; i < 20; ++i)
      session->packetSession().sendDatagramPacket("127.0.0.1", peer.port(), 1, payload.data(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The flood stops only after end() has returned, so ending cannot count on a quiet socket.
    session->end();
    stop = true;
    // The thread uses `stop` and `peer` by reference and has to be finished before this round's
    // variables go away.
    flood.join();
    Bytes drained;
    while (peer.receive(drained, 0)) {
    }
  }
}
