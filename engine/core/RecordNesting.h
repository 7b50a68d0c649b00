#pragma once

namespace Tamrin {

// Records read from files nest (scene nodes, animation nodes, an entity's own tree);
// each level of a record is one level of the reader's stack. Hostile data could nest
// them deep enough to overflow it, so readers refuse anything deeper than this.
constexpr int kMaxRecordNesting = 256;

// Held for the length of one nested read: ok() is false once the reads in progress
// on this thread nest deeper than kMaxRecordNesting.
class RecordNesting {
 public:
  RecordNesting() : m_ok(++Depth() <= kMaxRecordNesting) {}
  ~RecordNesting() { --Depth(); }
  RecordNesting(const RecordNesting&) = delete;
  RecordNesting& operator=(const RecordNesting&) = delete;
  bool ok() const { return m_ok; }

 private:
  static int& Depth() {
    thread_local int depth = 0;
    return depth;
  }
  bool m_ok;
};

}  // namespace Tamrin
